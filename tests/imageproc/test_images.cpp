/*
 * Builds the inputs for algorithm tests and runs one algorithm looked up by key. GuardedSource
 * copies a bitmap's bytes and geometry once, at construction, and answers every query from that
 * copy. AlgorithmRunner obtains the algorithm and its two helper objects from its own API object,
 * passes them to each run and hands them back at the end.
 */
#include "test_images.h"

#include <gtest/gtest.h>

#include <cstring>

#include "acquisition/bitmap_geometry.h"
#include "support/guarded_buffer.h"

namespace lmvx::test {

CImageBitmap RandomBitmap(std::mt19937& random, uint32_t type, uint32_t width, uint32_t height, uint32_t paddingX,
                          uint32_t paddingY) {
  CImageBitmap bitmap;
  EXPECT_TRUE(bitmap.Resize(type, width, height, paddingX, paddingY));
  uint8_t* data = bitmap.GetRawData(0);
  // A failed Resize is only recorded by EXPECT_TRUE, so the loop checks the pointer itself.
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

// buffer_ is declared before size_ and so initialised first; it must take its size from the
// bitmap, not from size_.
GuardedSource::GuardedSource(const CImageBitmap& from)
    : buffer_(std::make_unique<GuardedBuffer>(from.GetRawDataSize())),
      size_(from.GetRawDataSize()),
      lineSize_(from.GetLineSize()),
      width_(from.GetWidth()),
      height_(from.GetHeight()),
      paddingX_(from.GetPaddingX()),
      paddingY_(from.GetPaddingY()),
      pixelType_(PixelTypeOf(from)) {
  if (size_ != 0) std::memcpy(buffer_->data(), from.GetRawData(0), size_);
}

// Defined here because destroying the unique_ptr needs the complete GuardedBuffer, which the
// header only declares.
GuardedSource::~GuardedSource() = default;

const uint8_t* GuardedSource::GetRawData(uint32_t line) const {
  // Lines past the height give null instead of an address in the guard page.
  if (size_ == 0 || line >= height_) return nullptr;
  return buffer_->data() + BitmapRowOffset(pixelType_, width_, paddingX_, line);
}

uint8_t* GuardedSource::GetRawData(uint32_t line) {
  return const_cast<uint8_t*>(static_cast<const GuardedSource*>(this)->GetRawData(line));
}

bool GuardedSource::GetSize(uint32_t* width, uint32_t* height) const {
  *width = width_;
  *height = height_;
  return true;
}

bool GuardedSource::GetPadding(uint32_t* paddingX, uint32_t* paddingY) const {
  *paddingX = paddingX_;
  *paddingY = paddingY_;
  return true;
}

bool GuardedSource::GetPixelType(uint32_t* pixelType) const {
  *pixelType = pixelType_;
  return true;
}

// api_ is declared ahead of algorithm_, so it exists by the time of this lookup.
AlgorithmRunner::AlgorithmRunner(const std::string& key) : algorithm_(api_.GetAlgorithmByName(key)) {
  EXPECT_NE(algorithm_, nullptr) << key;
  if (algorithm_ == nullptr) return;
  EXPECT_TRUE(algorithm_->CreateParams(&params_));
  EXPECT_TRUE(algorithm_->CreateResults(&results_));
}

AlgorithmRunner::~AlgorithmRunner() {
  // After a failed lookup nothing was created, and there is no algorithm to hand the objects back
  // to.
  if (algorithm_ == nullptr) return;
  algorithm_->DestroyParams(params_);
  algorithm_->DestroyResults(results_);
}

bool AlgorithmRunner::Run(IImageBitmap* source, IImageBitmap* destination) {
  return api_.ExecuteAlgorithm(algorithm_, source, destination, params_, results_);
}

}  // namespace lmvx::test
