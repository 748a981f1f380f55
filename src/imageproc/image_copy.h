// Copying a source image into a destination bitmap, whole or as a rectangular region. The
// copy algorithm exposes this to applications; every other algorithm uses the whole copy as
// its fallback for pixel types it does not process.
#pragma once

#include <cstdint>

namespace lmvx {

class IImageBitmap;

// Mode that clips the region to the source; any other mode keeps the requested size and
// fills what lies outside the source with zeros.
inline constexpr uint32_t kCopyModeClip = 2;

struct CopyRegion {
  uint32_t offsetX = 0;
  uint32_t offsetY = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t paddingX = 0;  // of the destination
  uint32_t paddingY = 0;
  uint32_t mode = kCopyModeClip;
};

// Reshapes the destination to the source's pixel type, size and padding and copies the
// source's bytes from line 0 (at most the destination's size). Any pixel type. False, with
// the destination untouched, when either bitmap is missing, the source is empty or its
// buffer is shorter than its geometry; false when the destination cannot be reshaped.
bool CopyImageWhole(const IImageBitmap* source, IImageBitmap* destination);

// Copies a region into a destination of the region's size. A Bayer source is re-typed to
// the colour phase at the region's offset. False for pixel types other than Mono8, Mono16,
// RGB8, BGR8, RGBa8, BGRa8, RGB16 and the eight Bayer types, for a region that clips to
// nothing (the destination is then reset), and when a bitmap cannot be used; true when the
// destination was filled.
bool CopyImageRegion(const IImageBitmap* source, IImageBitmap* destination, const CopyRegion& region);

// The Bayer type of the colour phase that starts at (offsetX, offsetY) of an image of the
// given Bayer type; any other type is returned unchanged.
uint32_t BayerTypeAtOffset(uint32_t pixelType, uint64_t offsetX, uint64_t offsetY);

}  // namespace lmvx
