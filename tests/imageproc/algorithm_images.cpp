/*
 * Builds bitmaps with repeatable content for the pixel algorithm tests and gives sample-level
 * access to them. MakeImage draws its bytes from the caller's generator, and SampleAt and
 * SetSampleAt both find a sample through SampleAddress, so reader and writer agree on the layout.
 * ShortBitmap and GuardedRows shape buffers whose end matters: one lacks its last byte, the other
 * ends exactly at its last pixel. AlgorithmRun ties one algorithm to the parameter and result
 * objects it created and returns them to it at the end.
 */
#include "algorithm_images.h"

#include <cstring>
#include <new>

#include "acquisition/pixel_type.h"

namespace lmvx::test {

namespace {

// The range test relies on the four 16-bit Bayer codes being consecutive. Types not named here
// count as one byte per sample, so their remaining bytes appear as further channels.
uint32_t SampleBytes(uint32_t pixelType) {
  return pixelType == pfnc::Mono16 || pixelType == pfnc::RGB16 || (pixelType >= pfnc::BayerGR16 && pixelType <= pfnc::BayerBG16)
             ? 2
             : 1;
}

uint8_t* SampleAddress(const IImageBitmap& bitmap, uint32_t x, uint32_t y, uint32_t c) {
  uint32_t type = 0;
  bitmap.GetPixelType(&type);
  const uint32_t bytes = SampleBytes(type);
  const uint32_t channels = BytesPerPixel(type) / bytes;
  // The cast lets one helper serve reading and writing; only SetSampleAt writes through it, and
  // that takes a non-const bitmap.
  auto* row = const_cast<uint8_t*>(bitmap.GetRawData(y));
  // For RGB16, x = 2 and c = 1 give (2 * 3 + 1) * 2 = byte 14 of the row.
  return row + (size_t{x} * channels + c) * bytes;
}

}  // namespace

CImageBitmap MakeImage(uint32_t pixelType, uint32_t width, uint32_t height, uint32_t paddingX, uint32_t paddingY,
                       std::mt19937& rng, Fill fill) {
  CImageBitmap bitmap;
  if (!bitmap.Resize(pixelType, width, height, paddingX, paddingY)) throw std::bad_alloc();
  uint8_t* data = bitmap.GetRawData(0);
  // One draw per byte, padding included, so the generator's later values depend on the padding as
  // well as on the size.
  for (uint32_t i = 0; data != nullptr && i < bitmap.GetRawDataSize(); ++i) data[i] = static_cast<uint8_t>(rng());
  // Without whole bytes per pixel there is no sample to address, and the random bytes stay.
  // Otherwise only samples are overwritten and padding keeps its garbage.
  if (fill == Fill::kExtreme && BytesPerPixel(pixelType) != 0) {
    const uint32_t bytes = SampleBytes(pixelType);
    const uint32_t channels = BytesPerPixel(pixelType) / bytes;
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x)
        for (uint32_t c = 0; c < channels; ++c) SetSampleAt(bitmap, x, y, c, (rng() & 1) ? 0xFFFFu : 0u);
  }
  return bitmap;
}

// An image of no lines gives an empty vector, even where padding y gives it bytes.
std::vector<uint8_t> BytesOf(const IImageBitmap& bitmap) {
  const uint8_t* data = bitmap.GetRawData(0);
  return data ? std::vector<uint8_t>(data, data + bitmap.GetRawDataSize()) : std::vector<uint8_t>{};
}

std::vector<uint8_t> PixelsOf(const IImageBitmap& bitmap) {
  uint32_t type = 0;
  bitmap.GetPixelType(&type);
  std::vector<uint8_t> pixels;
  const size_t rowBytes = size_t{bitmap.GetWidth()} * BytesPerPixel(type);
  for (uint32_t y = 0; y < bitmap.GetHeight(); ++y)
    pixels.insert(pixels.end(), bitmap.GetRawData(y), bitmap.GetRawData(y) + rowBytes);
  return pixels;
}

// A Mono8 image of 4 x 3 gets 11 bytes instead of 12. The geometry must not be empty, because 0 -
// 1 would wrap to a huge size.
ShortBitmap::ShortBitmap(uint32_t pixelType, uint32_t width, uint32_t height)
    : type_(pixelType),
      width_(width),
      height_(height),
      lineSize_(width * BytesPerPixel(pixelType)),
      bytes_(size_t{lineSize_} * height - 1, 0x40) {}

// The last line still gets an address, so only GetRawDataSize reveals the missing byte.
uint8_t* ShortBitmap::GetRawData(uint32_t line) {
  return line < height_ ? bytes_.data() + size_t{line} * lineSize_ : nullptr;
}

const uint8_t* ShortBitmap::GetRawData(uint32_t line) const {
  return line < height_ ? bytes_.data() + size_t{line} * lineSize_ : nullptr;
}

bool ShortBitmap::GetSize(uint32_t* w, uint32_t* h) const {
  *w = width_;
  *h = height_;
  return true;
}

bool ShortBitmap::GetPadding(uint32_t* x, uint32_t* y) const {
  *x = *y = 0;
  return true;
}

bool ShortBitmap::GetPixelType(uint32_t* t) const {
  *t = type_;
  return true;
}

uint32_t SampleAt(const IImageBitmap& bitmap, uint32_t x, uint32_t y, uint32_t c) {
  uint32_t type = 0;
  bitmap.GetPixelType(&type);
  const uint8_t* p = SampleAddress(bitmap, x, y, c);
  if (SampleBytes(type) == 1) return *p;
  uint16_t v = 0;
  // Odd padding can put a 16-bit sample at an odd address, where a direct uint16_t access would be
  // undefined.
  std::memcpy(&v, p, 2);
  return v;
}

// The value is cut to the sample's width: 0xFFFF is stored as 0xFF in an 8-bit image, which lets
// MakeImage use one maximum for both widths.
void SetSampleAt(IImageBitmap& bitmap, uint32_t x, uint32_t y, uint32_t c, uint32_t value) {
  uint32_t type = 0;
  bitmap.GetPixelType(&type);
  uint8_t* p = SampleAddress(bitmap, x, y, c);
  if (SampleBytes(type) == 1) {
    *p = static_cast<uint8_t>(value);
  } else {
    const auto v = static_cast<uint16_t>(value);
    std::memcpy(p, &v, 2);
  }
}

size_t GuardedRows::BytesOf(uint32_t width, uint32_t height, uint32_t bytesPerPixel, uint32_t padding) {
  const size_t rowBytes = size_t{width} * bytesPerPixel;
  // The last row has no padding, so the buffer ends at its last pixel: width 4, height 3, one byte
  // per pixel and padding 2 give 6 * 2 + 4 = 16. Height 0 is handled apart because height - 1
  // would wrap.
  return height == 0 ? 0 : (rowBytes + padding) * (height - 1) + rowBytes;
}

GuardedRows::GuardedRows(uint32_t width, uint32_t height, uint32_t bytesPerPixel, uint32_t padding)
    : buffer_(BytesOf(width, height, bytesPerPixel, padding)),
      stride_(size_t{width} * bytesPerPixel + padding),
      width_(width),
      height_(height) {}

std::vector<RgbPath> RunnableRgbPaths() {
  std::vector<RgbPath> paths;
  for (RgbPath path : {RgbPath::kScalar, RgbPath::kSse2, RgbPath::kSsse3, RgbPath::kAvx2})
    if (Runs(path)) paths.push_back(path);
  return paths;
}

const char* NameOf(RgbPath path) {
  switch (path) {
    case RgbPath::kScalar: return "scalar";
    case RgbPath::kSse2: return "SSE2";
    case RgbPath::kSsse3: return "SSSE3";
    case RgbPath::kAvx2: return "AVX2";
  }
  return "?";
}

// api_ is declared before algorithm_ and is therefore constructed before this lookup uses it.
AlgorithmRun::AlgorithmRun(const char* key) : algorithm_(api_.GetAlgorithmByName(key)) {
  if (algorithm_ == nullptr) throw std::runtime_error(std::string("no algorithm ") + key);
  if (!algorithm_->CreateParams(&params_) || !algorithm_->CreateResults(&results_))
    throw std::runtime_error("parameter or result object not made");
}

AlgorithmRun::~AlgorithmRun() {
  algorithm_->DestroyParams(params_);
  algorithm_->DestroyResults(results_);
}

}  // namespace lmvx::test
