// Row views of the bitmaps a pixel kernel reads and writes. A source view exists only when the source's buffer holds every
// line its geometry claims (received images are outside input).
#pragma once

#include <cstdint>

#include "imageproc/kernel_support/image_view.h"

namespace lmvx {

class IImageBitmap;

// Views of width x height pixels of the bitmap's own pixel type (whole bytes per pixel).
bool ViewSource(const IImageBitmap* bitmap, ConstImage* view);
bool ViewDestination(IImageBitmap* bitmap, MutableImage* view);

}  // namespace lmvx
