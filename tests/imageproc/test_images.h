// Helpers for the algorithm tests: bitmaps filled with random bytes (padding included, so
// a kernel that reads or copies padding shows it), and a registered algorithm with its
// parameter object.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "acquisition/image_bitmap.h"
#include "imageproc/image_proc_api.h"

namespace lmvx::test {

class GuardedBuffer;

// A bitmap of the geometry whose every byte is random.
CImageBitmap RandomBitmap(std::mt19937& random, uint32_t type, uint32_t width, uint32_t height, uint32_t paddingX = 0,
                          uint32_t paddingY = 0);

// Every byte of the bitmap set to the value (a destination that must be overwritten).
void Fill(IImageBitmap& bitmap, uint8_t value);

uint32_t PixelTypeOf(const IImageBitmap& bitmap);

// A source whose buffer ends at a page that faults on access: a kernel that reads past the
// image's last byte crashes. It has the geometry and bytes of the bitmap it copies and
// refuses to be reshaped.
class GuardedSource final : public IImageBitmap {
 public:
  explicit GuardedSource(const CImageBitmap& from);
  ~GuardedSource() override;
  GuardedSource(const GuardedSource&) = delete;
  GuardedSource& operator=(const GuardedSource&) = delete;
  uint8_t* GetRawData(uint32_t line) override;
  const uint8_t* GetRawData(uint32_t line) const override;
  uint32_t GetRawDataSize() const override { return size_; }
  uint32_t GetLineSize() const override { return lineSize_; }
  bool GetSize(uint32_t* width, uint32_t* height) const override;
  uint32_t GetWidth() const override { return width_; }
  uint32_t GetHeight() const override { return height_; }
  bool GetPadding(uint32_t* paddingX, uint32_t* paddingY) const override;
  uint32_t GetPaddingX() const override { return paddingX_; }
  uint32_t GetPaddingY() const override { return paddingY_; }
  bool GetPixelType(uint32_t* pixelType) const override;
  bool Resize(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override { return false; }
  void Reset() override {}

 private:
  std::unique_ptr<GuardedBuffer> buffer_;
  uint32_t size_, lineSize_, width_, height_, paddingX_, paddingY_, pixelType_;
};

// One registered algorithm of a private API object, with its parameter and result objects
// (null where the algorithm has none); both are destroyed with the runner.
class AlgorithmRunner {
 public:
  explicit AlgorithmRunner(const std::string& key);
  ~AlgorithmRunner();
  AlgorithmRunner(const AlgorithmRunner&) = delete;
  AlgorithmRunner& operator=(const AlgorithmRunner&) = delete;

  IAlgorithm* Algorithm() const { return algorithm_; }
  IParams* Params() const { return params_; }
  IResults* Results() const { return results_; }
  bool Run(IImageBitmap* source, IImageBitmap* destination);

 private:
  CImageProcAPI api_;
  IAlgorithm* algorithm_ = nullptr;
  IParams* params_ = nullptr;
  IResults* results_ = nullptr;
};

}  // namespace lmvx::test
