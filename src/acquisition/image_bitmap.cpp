/*
 * Keeps a zero-filled pixel buffer together with the geometry that describes it. Resize computes
 * the geometry first and commits it only once memory is secured; GetRawData then derives row
 * addresses from the stored values. Moves and Reset leave block, pointer and geometry empty
 * together.
 */
#include "acquisition/image_bitmap.h"

#include "acquisition/bitmap_geometry.h"

namespace lmvx {

CImageBitmap& CImageBitmap::operator=(CImageBitmap&& other) noexcept {
  // Without this test a self-move would reach the Reset below and empty the image.
  if (this != &other) {
    block_ = std::move(other.block_);
    data_ = other.data_;
    size_ = other.size_;
    width_ = other.width_;
    height_ = other.height_;
    lineSize_ = other.lineSize_;
    paddingX_ = other.paddingX_;
    paddingY_ = other.paddingY_;
    pixelType_ = other.pixelType_;
    // Moving block_ nulls only the owner; the source's data_ would still point into memory it gave
    // up.
    other.Reset();
  }
  return *this;
}

const uint8_t* CImageBitmap::GetRawData(uint32_t line) const {
  if (data_ == nullptr || line >= height_) return nullptr;
  const uint64_t offset = BitmapRowOffset(pixelType_, width_, paddingX_, line);
  return offset <= size_ ? data_ + offset : nullptr;
}

uint8_t* CImageBitmap::GetRawData(uint32_t line) {
  return const_cast<uint8_t*>(static_cast<const CImageBitmap*>(this)->GetRawData(line));
}

bool CImageBitmap::GetSize(uint32_t* width, uint32_t* height) const {
  *width = width_;
  *height = height_;
  return true;
}

bool CImageBitmap::GetPadding(uint32_t* paddingX, uint32_t* paddingY) const {
  *paddingX = paddingX_;
  *paddingY = paddingY_;
  return true;
}

bool CImageBitmap::GetPixelType(uint32_t* pixelType) const {
  *pixelType = pixelType_;
  return true;
}

bool CImageBitmap::Resize(uint32_t pixelType, uint32_t width, uint32_t height, uint32_t paddingX,
                          uint32_t paddingY) {
  const auto geometry = ComputeBitmapGeometry(pixelType, width, height, paddingX, paddingY);
  if (!geometry) return false;
  const auto size = static_cast<uint32_t>(geometry->size);
  if (size != size_) {
    std::unique_ptr<uint8_t[], FreeDeleter> fresh;
    uint8_t* aligned = nullptr;
    // A zero size frees the old block and leaves data_ null, yet Resize succeeds.
    if (size != 0) {
      fresh.reset(static_cast<uint8_t*>(std::calloc(size_t{size} + kAlignment - 1, 1)));
      if (!fresh) return false;
      const auto address = reinterpret_cast<uintptr_t>(fresh.get());
      // With address % 64 == 16 the start moves 48 bytes; at 0 the outer modulo turns 64 into 0,
      // so the shift never exceeds the 63 spare bytes.
      aligned = fresh.get() + ((kAlignment - address % kAlignment) % kAlignment);
    }
    // block_ keeps the address calloc returned, since free cannot take the shifted one.
    block_ = std::move(fresh);
    data_ = aligned;
    size_ = size;
  }
  paddingY_ = paddingY;
  paddingX_ = paddingX;
  lineSize_ = static_cast<uint32_t>(geometry->lineSize);
  width_ = width;
  height_ = height;
  pixelType_ = pixelType;
  return true;
}

void CImageBitmap::Reset() {
  block_.reset();
  data_ = nullptr;
  size_ = width_ = height_ = lineSize_ = paddingX_ = paddingY_ = pixelType_ = 0;
}

}  // namespace lmvx
