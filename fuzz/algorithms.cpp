// Every registered image algorithm over any bytes: the input picks the algorithm, the pixel
// type (listed or any 32-bit value), a size of 0 to 40 each way, paddings, the SSE switch,
// where the result goes (the source itself, a separate bitmap, none), register writes to its
// parameter and result objects, and the sample bytes. The source buffer holds exactly its
// geometry's bytes, so the sanitizers see any read past an image.
// An execution may succeed or fail; it must not crash, throw or touch memory it does not own.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/bitmap_geometry.h"
#include "acquisition/image_bitmap.h"
#include "imageproc/algorithm_registry.h"
#include "imageproc/feature_table.h"
#include "imageproc/image_proc_api.h"
#include "imageproc/node_tree_base.h"
#include "support/pixel_type_mix.h"

namespace {

// Takes bytes from the front of the input; past its end every read gives zeros.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{Byte()} << (8 * i);
    return v;
  }
  void Fill(uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = Byte();
  }
  bool Empty() const { return pos_ >= size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// A bitmap whose buffer is exactly its geometry's size (the library's own bitmap rounds its
// block up for alignment, which would hide short over-reads from the sanitizer).
class ExactBitmap final : public lmvx::IImageBitmap {
 public:
  uint8_t* GetRawData(uint32_t line) override {
    return const_cast<uint8_t*>(static_cast<const ExactBitmap*>(this)->GetRawData(line));
  }
  const uint8_t* GetRawData(uint32_t line) const override {
    if (data_ == nullptr || line >= height_) return nullptr;
    const uint64_t offset = lmvx::BitmapRowOffset(type_, width_, paddingX_, line);
    return offset <= size_ ? data_.get() + offset : nullptr;
  }
  uint32_t GetRawDataSize() const override { return size_; }
  uint32_t GetLineSize() const override { return lineSize_; }
  bool GetSize(uint32_t* width, uint32_t* height) const override {
    *width = width_;
    *height = height_;
    return true;
  }
  uint32_t GetWidth() const override { return width_; }
  uint32_t GetHeight() const override { return height_; }
  bool GetPadding(uint32_t* paddingX, uint32_t* paddingY) const override {
    *paddingX = paddingX_;
    *paddingY = paddingY_;
    return true;
  }
  uint32_t GetPaddingX() const override { return paddingX_; }
  uint32_t GetPaddingY() const override { return paddingY_; }
  bool GetPixelType(uint32_t* pixelType) const override {
    *pixelType = type_;
    return true;
  }
  bool Resize(uint32_t type, uint32_t width, uint32_t height, uint32_t paddingX, uint32_t paddingY) override {
    const auto geometry = lmvx::ComputeBitmapGeometry(type, width, height, paddingX, paddingY);
    if (!geometry || geometry->size > (64u << 20)) return false;
    const auto size = static_cast<uint32_t>(geometry->size);
    // A fresh block of the new size every time, its bytes set so that reads are defined.
    data_.reset(size == 0 ? nullptr : new uint8_t[size]);
    if (size != 0) std::memset(data_.get(), 0xA5, size);
    size_ = size;
    lineSize_ = static_cast<uint32_t>(geometry->lineSize);
    type_ = type;
    width_ = width;
    height_ = height;
    paddingX_ = paddingX;
    paddingY_ = paddingY;
    return true;
  }
  void Reset() override {
    data_.reset();
    size_ = lineSize_ = type_ = width_ = height_ = paddingX_ = paddingY_ = 0;
  }
  uint8_t* Data() { return data_.get(); }

 private:
  std::unique_ptr<uint8_t[]> data_;
  uint32_t size_ = 0, lineSize_ = 0, type_ = 0, width_ = 0, height_ = 0, paddingX_ = 0, paddingY_ = 0;
};

// Mostly a type some algorithm names; now and then one none names, or any 32-bit code.
uint32_t PixelType(Input& in) {
  using lmvx::test::kListedPixelTypes;
  using lmvx::test::kUnlistedPixelTypes;
  const uint8_t pick = in.Byte();
  if (pick < 240) return kListedPixelTypes[pick % std::size(kListedPixelTypes)];
  if (pick < 250) return kUnlistedPixelTypes[pick % std::size(kUnlistedPixelTypes)];
  return in.U32();
}

// Where file-writing algorithms may write: a private folder, made for each input and removed
// after it, so nothing is left in the temporary folder when the fuzzer stops.
const std::filesystem::path& ScratchDir() {
  static const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("lmvx-fuzz-algorithms-" + std::to_string(::getpid()));
  return dir;
}

struct ScratchFolder {
  ScratchFolder() {
    std::error_code ignored;
    std::filesystem::create_directories(ScratchDir(), ignored);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(ScratchDir(), ignored);
  }
};

// Register writes chosen by the input: a feature of the object's class and its bytes. File
// names point into the scratch folder; parameter-file paths and load outcomes are left alone.
void WriteRegisters(Input& in, lmvx::INodeTree* tree, const char* className) {
  auto* port = dynamic_cast<lmvx::CNodeTree*>(tree);
  const lmvx::NodeTreeClass* cls = className == nullptr ? nullptr : lmvx::FindNodeTreeClass(className);
  if (port == nullptr || cls == nullptr || cls->features.empty()) return;
  for (uint8_t writes = in.Byte() % 8; writes > 0; --writes) {
    const lmvx::FeatureRow& feature = cls->features[in.Byte() % cls->features.size()];
    std::vector<uint8_t> bytes(lmvx::RegisterWidth(feature), 0);
    switch (feature.kind) {
      case lmvx::FeatureKind::kFloat:
      case lmvx::FeatureKind::kInteger:
      case lmvx::FeatureKind::kIndexed:
      case lmvx::FeatureKind::kFlag:
        in.Fill(bytes.data(), bytes.size());
        break;
      case lmvx::FeatureKind::kText: {
        std::string text;
        if (std::string(feature.name) == "FileName") {
          static const char* kExtensions[] = {".png", ".tif", ".bmp", ".jpg", ".PNG", ""};
          text = (ScratchDir() / ("out" + std::string(kExtensions[in.Byte() % std::size(kExtensions)]))).string();
        } else {
          for (uint8_t n = in.Byte() % 16; n > 0; --n) text.push_back(static_cast<char>(in.Byte()));
        }
        if (bytes.empty()) break;
        text.resize(std::min(text.size(), bytes.size() - 1));
        std::memcpy(bytes.data(), text.data(), text.size());
        break;
      }
      default:
        bytes.clear();
    }
    if (!bytes.empty()) port->Write(bytes.data(), feature.reg, static_cast<int64_t>(bytes.size()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static lmvx::CImageProcAPI api;
  const ScratchFolder scratch;
  Input in(data, size);
  const uint32_t index = in.Byte() % api.GetAlgorithmCount();
  lmvx::IAlgorithm* algorithm = api.GetAlgorithmByIndex(index);
  const lmvx::AlgorithmRow& row = lmvx::AlgorithmRegistry()[index];

  ExactBitmap source;
  const uint32_t type = PixelType(in);
  const uint32_t width = in.Byte() % 41, height = in.Byte() % 41;
  const uint8_t paddings = in.Byte();
  if (!source.Resize(type, width, height, paddings & 7u, (paddings >> 3) & 7u)) return 0;

  const uint8_t mode = in.Byte();
  algorithm->SetUsingSSE((mode & 0x10) == 0);
  ExactBitmap destination;
  if ((mode & 3) == 2) {  // a separate destination of any starting shape
    const uint32_t destType = PixelType(in);
    if (!destination.Resize(destType, in.Byte() % 9, in.Byte() % 9, in.Byte() % 4, in.Byte() % 4)) destination.Reset();
  }

  lmvx::IParams* params = nullptr;
  lmvx::IResults* results = nullptr;
  const bool withObjects = (mode & 0x20) == 0;
  if (withObjects) {
    algorithm->CreateParams(&params);
    algorithm->CreateResults(&results);
    WriteRegisters(in, params, row.paramsClass);
    WriteRegisters(in, results, row.resultsClass);
  }

  // The rest of the input is the sample bytes, zeros past its end.
  if (source.GetRawDataSize() != 0) in.Fill(source.Data(), source.GetRawDataSize());

  switch (mode & 3) {
    case 0: api.ExecuteAlgorithm(algorithm, &source, &source, params, results); break;
    case 1: api.ExecuteAlgorithm(algorithm, &source, nullptr, params, results); break;
    default: api.ExecuteAlgorithm(algorithm, &source, &destination, params, results); break;
  }
  // A second run reuses what the first left behind (cached tables, resized destinations).
  if (mode & 0x40) api.ExecuteAlgorithm(algorithm, &source, &destination, params, results);

  algorithm->DestroyParams(params);
  algorithm->DestroyResults(results);
  return 0;
}
