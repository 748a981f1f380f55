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

// A bitmap of the geometry whose every byte is random.
CImageBitmap RandomBitmap(std::mt19937& random, uint32_t type, uint32_t width, uint32_t height, uint32_t paddingX = 0,
                          uint32_t paddingY = 0);

// Every byte of the bitmap set to the value (a destination that must be overwritten).
void Fill(IImageBitmap& bitmap, uint8_t value);

uint32_t PixelTypeOf(const IImageBitmap& bitmap);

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
