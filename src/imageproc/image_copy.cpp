#include "imageproc/image_copy.h"

#include <algorithm>
#include <cstring>

#include "acquisition/image_bitmap.h"
#include "acquisition/pixel_type.h"
#include "imageproc/bitmap_checks.h"

namespace lmvx {

namespace {

bool IsRegionCopyable(uint32_t pixelType) {
  using namespace pfnc;
  switch (pixelType) {
    case Mono8: case Mono16: case RGB8: case BGR8: case RGBa8: case BGRa8: case RGB16:
    case BayerGR8: case BayerRG8: case BayerGB8: case BayerBG8:
    case BayerGR16: case BayerRG16: case BayerGB16: case BayerBG16:
      return true;
    default:
      return false;
  }
}

// Position of a Bayer type in its family (GR, RG, GB, BG), or -1.
int BayerPhase(uint32_t pixelType, uint32_t& familyBase) {
  using namespace pfnc;
  if (pixelType >= BayerGR8 && pixelType <= BayerBG8) {
    familyBase = BayerGR8;
    return static_cast<int>(pixelType - BayerGR8);
  }
  if (pixelType >= BayerGR16 && pixelType <= BayerBG16) {
    familyBase = BayerGR16;
    return static_cast<int>(pixelType - BayerGR16);
  }
  return -1;
}

}  // namespace

uint32_t BayerTypeAtOffset(uint32_t pixelType, uint64_t offsetX, uint64_t offsetY) {
  uint32_t base = 0;
  const int phase = BayerPhase(pixelType, base);
  if (phase < 0) return pixelType;
  // The families are ordered GR, RG, GB, BG: bit 0 of the position is the colour order
  // along a line (an odd column offset flips it), bit 1 the line order (an odd line offset
  // flips it, which also exchanges which of the two colours comes first).
  // GR <-> RG and GB <-> BG along x; GR <-> BG and RG <-> GB along y.
  int result = phase;
  if (offsetX & 1) result ^= 1;
  if (offsetY & 1) result ^= 3;
  return base + static_cast<uint32_t>(result);
}

bool CopyImageWhole(const IImageBitmap* source, IImageBitmap* destination) {
  if (source == nullptr || destination == nullptr || source->GetRawDataSize() == 0) return false;
  // A received image whose buffer is shorter than its geometry is refused, as every kernel
  // refuses it: a copy of it would stand for a whole image it is not.
  if (!HoldsItsGeometry(*source)) return false;
  // A copy onto itself has nothing to move; reshaping would free the bytes it reads.
  if (source == destination) return true;
  uint32_t type = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t paddingX = 0;
  uint32_t paddingY = 0;
  if (!source->GetPixelType(&type) || !source->GetSize(&width, &height) || !source->GetPadding(&paddingX, &paddingY))
    return false;
  const uint8_t* from = source->GetRawData(0);
  if (from == nullptr) return false;
  if (!ReshapeDestination(destination, type, width, height, paddingX, paddingY)) return false;
  const size_t bytes = std::min(source->GetRawDataSize(), destination->GetRawDataSize());
  if (bytes != 0) std::memcpy(destination->GetRawData(0), from, bytes);
  return true;
}

bool CopyImageRegion(const IImageBitmap* source, IImageBitmap* destination, const CopyRegion& region) {
  if (source == nullptr || destination == nullptr || source->GetRawDataSize() == 0) return false;
  if (!HoldsItsGeometry(*source)) return false;
  uint32_t type = 0;
  uint32_t sourceWidth = 0;
  uint32_t sourceHeight = 0;
  if (!source->GetPixelType(&type) || !source->GetSize(&sourceWidth, &sourceHeight)) return false;

  // Widths and heights of the region, in 64 bits so no offset wraps.
  auto clipped = [](uint64_t wanted, uint64_t offset, uint64_t extent) {
    return offset >= extent ? uint64_t{0} : std::min(wanted, extent - offset);
  };
  const uint64_t copyWidth = clipped(region.width, region.offsetX, sourceWidth);
  const bool clip = region.mode == kCopyModeClip;
  const uint64_t width = clip ? copyWidth : region.width;
  const uint64_t height = clip ? clipped(region.height, region.offsetY, sourceHeight) : region.height;
  if (width == 0 || height == 0) {
    destination->Reset();
    return false;
  }
  if (!IsRegionCopyable(type)) return false;

  const uint32_t destinationType = BayerTypeAtOffset(type, region.offsetX, region.offsetY);
  const uint64_t bytesPerPixel = BytesPerPixel(type);
  if (!ReshapeDestination(destination, destinationType, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                          region.paddingX, region.paddingY))
    return false;

  const size_t copied = static_cast<size_t>(copyWidth * bytesPerPixel);
  const size_t filled = static_cast<size_t>((width - copyWidth) * bytesPerPixel);
  const size_t lineSize = destination->GetLineSize();
  const uint64_t sourceOffset = uint64_t{region.offsetX} * bytesPerPixel;
  for (uint32_t r = 0; r < height; ++r) {
    uint8_t* to = destination->GetRawData(r);
    const uint64_t line = uint64_t{region.offsetY} + r;
    if (line < sourceHeight) {
      if (copied != 0) std::memcpy(to, source->GetRawData(static_cast<uint32_t>(line)) + sourceOffset, copied);
      if (filled != 0) std::memset(to + copied, 0, filled);
    } else {
      std::memset(to, 0, lineSize);
    }
  }
  return true;
}

}  // namespace lmvx
