// Test images for the pixel algorithms: bitmaps of any pixel type, size and padding filled
// with random or extreme samples (padding bytes hold garbage), row buffers that end at an
// inaccessible page, and running an algorithm of the registry by key.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "acquisition/image_bitmap.h"
#include "imageproc/image_proc_api.h"
#include "imageproc/kernel_support/image_view.h"
#include "imageproc/rgb_path.h"
#include "support/guarded_buffer.h"

namespace lmvx::test {

enum class Fill { kRandom, kExtreme };

// A bitmap whose bytes are all random; with kExtreme every sample is 0 or its maximum.
CImageBitmap MakeImage(uint32_t pixelType, uint32_t width, uint32_t height, uint32_t paddingX, uint32_t paddingY,
                       std::mt19937& rng, Fill fill = Fill::kRandom);

// A copy of the bitmap's bytes (pixels and padding), for comparing whole buffers.
std::vector<uint8_t> BytesOf(const IImageBitmap& bitmap);

// The pixel bytes of every line, without padding.
std::vector<uint8_t> PixelsOf(const IImageBitmap& bitmap);

// A received image whose buffer is one byte shorter than its geometry claims: every
// algorithm that would read it must refuse it. Resizes are refused like an image object's.
class ShortBitmap final : public IImageBitmap {
 public:
  ShortBitmap(uint32_t pixelType, uint32_t width, uint32_t height);
  uint8_t* GetRawData(uint32_t line) override;
  const uint8_t* GetRawData(uint32_t line) const override;
  uint32_t GetRawDataSize() const override { return static_cast<uint32_t>(bytes_.size()); }
  uint32_t GetLineSize() const override { return lineSize_; }
  bool GetSize(uint32_t* w, uint32_t* h) const override;
  uint32_t GetWidth() const override { return width_; }
  uint32_t GetHeight() const override { return height_; }
  bool GetPadding(uint32_t* x, uint32_t* y) const override;
  uint32_t GetPaddingX() const override { return 0; }
  uint32_t GetPaddingY() const override { return 0; }
  bool GetPixelType(uint32_t* t) const override;
  bool Resize(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override { return false; }
  void Reset() override {}

 private:
  uint32_t type_, width_, height_, lineSize_;
  std::vector<uint8_t> bytes_;
};

// A sample of an interleaved image: channel c of pixel (x, y), 8 or 16 bits by the type.
uint32_t SampleAt(const IImageBitmap& bitmap, uint32_t x, uint32_t y, uint32_t c);
void SetSampleAt(IImageBitmap& bitmap, uint32_t x, uint32_t y, uint32_t c, uint32_t value);

// Rows of `rowBytes` each, `padding` bytes apart, whose last byte touches a page that faults on
// access: a kernel reading or writing past the image crashes the test.
class GuardedRows {
 public:
  GuardedRows(uint32_t width, uint32_t height, uint32_t bytesPerPixel, uint32_t padding);
  ConstImage Const() const { return {buffer_.data(), stride_, width_, height_}; }
  MutableImage Mutable() const { return {buffer_.data(), stride_, width_, height_}; }
  uint8_t* Bytes() const { return buffer_.data(); }
  size_t Size() const { return buffer_.size(); }

 private:
  static size_t BytesOf(uint32_t width, uint32_t height, uint32_t bytesPerPixel, uint32_t padding);
  GuardedBuffer buffer_;
  size_t stride_;
  uint32_t width_, height_;
};

// The vector paths of the colour kernels this processor runs, scalar first.
std::vector<RgbPath> RunnableRgbPaths();
const char* NameOf(RgbPath path);

// The registry with one algorithm chosen by key, its parameter and result objects.
class AlgorithmRun {
 public:
  explicit AlgorithmRun(const char* key);
  ~AlgorithmRun();
  AlgorithmRun(const AlgorithmRun&) = delete;
  AlgorithmRun& operator=(const AlgorithmRun&) = delete;
  bool Execute(IImageBitmap* source, IImageBitmap* destination) {
    return api_.ExecuteAlgorithm(algorithm_, source, destination, params_, results_);
  }
  IAlgorithm* Algorithm() const { return algorithm_; }
  IParams* Params() const { return params_; }
  IResults* Results() const { return results_; }
  template <typename T>
  T& ParamsAs() const {
    return *dynamic_cast<T*>(static_cast<INodeTree*>(params_));
  }
  template <typename T>
  T& ResultsAs() const {
    return *dynamic_cast<T*>(static_cast<INodeTree*>(results_));
  }
  INodeTree& ParamsTree() const { return *params_; }
  INodeTree& ResultsTree() const { return *results_; }

 private:
  CImageProcAPI api_;
  IAlgorithm* algorithm_ = nullptr;
  IParams* params_ = nullptr;
  IResults* results_ = nullptr;
};

inline constexpr uint32_t kSizes[] = {1, 2, 3, 4, 7, 13, 33};

}  // namespace lmvx::test
