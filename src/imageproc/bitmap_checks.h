// Checks every algorithm applies to the bitmaps it is handed: a source's buffer must hold
// the geometry it claims before any line is read, and a destination must take exactly the
// geometry asked before any line is written.
#pragma once

#include <cstdint>

namespace lmvx {

class IImageBitmap;

// True when the source has a buffer at least as large as its width, height, padding and
// pixel type need, so every line of it can be read in full.
bool HoldsItsGeometry(const IImageBitmap& bitmap);

// Resizes the destination and verifies the outcome; false when it refuses (an image object),
// the geometry does not fit, or the memory cannot be had.
[[nodiscard]] bool ReshapeDestination(IImageBitmap* destination, uint32_t pixelType, uint32_t width,
                                      uint32_t height, uint32_t paddingX, uint32_t paddingY);

}  // namespace lmvx
