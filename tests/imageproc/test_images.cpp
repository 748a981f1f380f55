#include "test_images.h"

#include <gtest/gtest.h>

#include <cstring>

namespace lmvx::test {

CImageBitmap RandomBitmap(std::mt19937& random, uint32_t type, uint32_t width, uint32_t height, uint32_t paddingX,
                          uint32_t paddingY) {
  CImageBitmap bitmap;
  EXPECT_TRUE(bitmap.Resize(type, width, height, paddingX, paddingY));
  uint8_t* data = bitmap.GetRawData(0);
  for (uint32_t i = 0; data != nullptr && i < bitmap.GetRawDataSize(); ++i) data[i] = static_cast<uint8_t>(random());
  return bitmap;
}

void Fill(IImageBitmap& bitmap, uint8_t value) {
  if (bitmap.GetRawDataSize() != 0) std::memset(bitmap.GetRawData(0), value, bitmap.GetRawDataSize());
}

uint32_t PixelTypeOf(const IImageBitmap& bitmap) {
  uint32_t type = 0;
  bitmap.GetPixelType(&type);
  return type;
}

AlgorithmRunner::AlgorithmRunner(const std::string& key) : algorithm_(api_.GetAlgorithmByName(key)) {
  EXPECT_NE(algorithm_, nullptr) << key;
  if (algorithm_ == nullptr) return;
  EXPECT_TRUE(algorithm_->CreateParams(&params_));
  EXPECT_TRUE(algorithm_->CreateResults(&results_));
}

AlgorithmRunner::~AlgorithmRunner() {
  if (algorithm_ == nullptr) return;
  algorithm_->DestroyParams(params_);
  algorithm_->DestroyResults(results_);
}

bool AlgorithmRunner::Run(IImageBitmap* source, IImageBitmap* destination) {
  return api_.ExecuteAlgorithm(algorithm_, source, destination, params_, results_);
}

}  // namespace lmvx::test
