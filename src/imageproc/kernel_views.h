// Row views of the bitmaps a pixel kernel reads and writes, and the channel layout of the
// interleaved colour types. A source view exists only when the source's buffer holds every
// line its geometry claims (received images are outside input).
#pragma once

#include <cstdint>
#include <optional>

#include "imageproc/image_view.h"

namespace lmvx {

class IImageBitmap;

// Views of width x height pixels of the bitmap's own pixel type (whole bytes per pixel).
bool ViewSource(const IImageBitmap* bitmap, ConstImage* view);
bool ViewDestination(IImageBitmap* bitmap, MutableImage* view);

// Channel positions of RGB8, BGR8, RGBa8, BGRa8 and RGB16, counted in samples.
struct RgbLayout {
  uint32_t channels;  // samples per pixel: 3, or 4 with alpha last
  uint32_t red;
  uint32_t blue;
  bool wide;  // 16-bit samples
};
std::optional<RgbLayout> RgbLayoutOf(uint32_t pixelType);

}  // namespace lmvx
