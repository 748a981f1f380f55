// The one image interface of the library: a pixel buffer with width, height, pixel type,
// line size and padding, and the address of any line. Algorithms read their source and
// write their destination through it; received frames implement it so that they can be a
// source. CImageBitmap is the owning implementation.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace lmvx {

class IImageBitmap {
 public:
  virtual ~IImageBitmap() = default;
  // Address of the first byte of a line (null when there is no buffer, or the line is at or
  // past the height).
  virtual uint8_t* GetRawData(uint32_t line) = 0;
  virtual const uint8_t* GetRawData(uint32_t line) const = 0;
  virtual uint32_t GetRawDataSize() const = 0;
  virtual uint32_t GetLineSize() const = 0;
  virtual bool GetSize(uint32_t* width, uint32_t* height) const = 0;
  virtual uint32_t GetWidth() const = 0;
  virtual uint32_t GetHeight() const = 0;
  virtual bool GetPadding(uint32_t* paddingX, uint32_t* paddingY) const = 0;
  virtual uint32_t GetPaddingX() const = 0;
  virtual uint32_t GetPaddingY() const = 0;
  virtual bool GetPixelType(uint32_t* pixelType) const = 0;
  // Reshapes the buffer; false (and nothing changes) when the object cannot be reshaped,
  // the geometry does not fit 32-bit sizes, or the memory cannot be had.
  virtual bool Resize(uint32_t pixelType, uint32_t width, uint32_t height, uint32_t paddingX,
                      uint32_t paddingY) = 0;
  virtual void Reset() = 0;
};

class CImageBitmap final : public IImageBitmap {
 public:
  CImageBitmap() = default;
  CImageBitmap(const CImageBitmap&) = delete;
  CImageBitmap& operator=(const CImageBitmap&) = delete;
  // Moving leaves the source empty.
  CImageBitmap(CImageBitmap&& other) noexcept { *this = std::move(other); }
  CImageBitmap& operator=(CImageBitmap&& other) noexcept;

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
  // When the size is unchanged the buffer and its contents stay; otherwise a new
  // zero-filled buffer is allocated first and the old one freed only after that succeeded.
  bool Resize(uint32_t pixelType, uint32_t width, uint32_t height, uint32_t paddingX, uint32_t paddingY) override;
  void Reset() override;

 private:
  struct FreeDeleter {
    void operator()(uint8_t* p) const noexcept { std::free(p); }
  };
  // Lines start on 64-byte boundaries of the block, as vector kernels and copies like them;
  // calloc keeps large zero-filled buffers cheap (pages are zeroed on first touch).
  static constexpr size_t kAlignment = 64;
  std::unique_ptr<uint8_t[], FreeDeleter> block_;
  uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t lineSize_ = 0;
  uint32_t paddingX_ = 0;
  uint32_t paddingY_ = 0;
  uint32_t pixelType_ = 0;
};

}  // namespace lmvx
