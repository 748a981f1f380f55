// Geometry of a packed image: lines are packed bit after bit (the pixel bits of the whole
// image are rounded up to bytes once), padding is in bytes. Received frames are sized by the
// same formula. Everything is computed in 64 bits so that no size or row address wraps.
#pragma once

#include <cstdint>
#include <optional>

namespace lmvx {

struct BitmapGeometry {
  uint64_t size = 0;      // bytes of the whole buffer
  uint64_t lineSize = 0;  // bytes one line spans, padding included, rounded up
};

// The geometry of an image, or nothing when a value does not fit the 32-bit fields of a
// bitmap (size and line size are reported as u32).
std::optional<BitmapGeometry> ComputeBitmapGeometry(uint32_t pixelType, uint32_t width, uint32_t height,
                                                    uint32_t paddingX, uint32_t paddingY);

// Byte offset of a line from the start of the buffer. The bit offset is not rounded per
// line, so for pixel types whose line bits are not a multiple of 8 the distance between two
// rows is not the line size. A line whose bit offset exceeds 64 bits (far beyond any
// buffer) gives UINT64_MAX rather than a wrapped offset that would fall inside the buffer.
constexpr uint64_t BitmapRowOffset(uint32_t pixelType, uint32_t width, uint32_t paddingX, uint32_t line) {
  const uint64_t bpp = (pixelType >> 16) & 0xFFu;
  uint64_t bits = 0;
  if (__builtin_mul_overflow(bpp * width + uint64_t{paddingX} * 8u, uint64_t{line}, &bits)) return UINT64_MAX;
  return bits >> 3;
}

}  // namespace lmvx
