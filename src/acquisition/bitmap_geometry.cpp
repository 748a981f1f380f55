#include "acquisition/bitmap_geometry.h"

#include <limits>

#include "acquisition/pixel_type.h"

namespace lmvx {

std::optional<BitmapGeometry> ComputeBitmapGeometry(uint32_t pixelType, uint32_t width, uint32_t height,
                                                    uint32_t paddingX, uint32_t paddingY) {
  constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
  // Each part is checked against the 32-bit limit before the next is added, so no
  // intermediate value can wrap (bpp * width < 2^40, padding x * height < 2^64).
  const uint64_t lineBits = uint64_t{BitsPerPixel(pixelType)} * width;
  const uint64_t paddingBytes = uint64_t{paddingX} * height;
  if (paddingBytes > kMax) return std::nullopt;
  if (height != 0 && lineBits > (kMax * 8) / height) return std::nullopt;
  const uint64_t pixelBytes = (lineBits * height + 7) >> 3;
  const uint64_t size = paddingBytes + pixelBytes + paddingY;
  const uint64_t lineSize = (uint64_t{paddingX} * 8 + 7 + lineBits) >> 3;
  if (size > kMax || lineSize > kMax) return std::nullopt;
  return BitmapGeometry{size, lineSize};
}

}  // namespace lmvx
