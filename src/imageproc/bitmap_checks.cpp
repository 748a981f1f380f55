/*
 * Measures a bitmap's own report against the size that ComputeBitmapGeometry derives from pixel
 * type, dimensions and padding. A source may have bytes to spare, whereas a resized destination
 * has to match the total size and the line size exactly.
 */
#include "imageproc/bitmap_checks.h"

#include "acquisition/bitmap_geometry.h"
#include "acquisition/image_bitmap.h"

namespace lmvx {

bool HoldsItsGeometry(const IImageBitmap& bitmap) {
  uint32_t type = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t paddingX = 0;
  uint32_t paddingY = 0;
  if (!bitmap.GetPixelType(&type) || !bitmap.GetSize(&width, &height) || !bitmap.GetPadding(&paddingX, &paddingY))
    return false;
  const auto geometry = ComputeBitmapGeometry(type, width, height, paddingX, paddingY);
  if (!geometry || geometry->size > bitmap.GetRawDataSize()) return false;
  // A geometry of 0 bytes needs no buffer, so a null pointer is accepted only then.
  return geometry->size == 0 || bitmap.GetRawData(0) != nullptr;
}

bool ReshapeDestination(IImageBitmap* destination, uint32_t pixelType, uint32_t width, uint32_t height,
                        uint32_t paddingX, uint32_t paddingY) {
  if (destination == nullptr) return false;
  // Dimensions that yield no geometry are turned down before Resize, which leaves the destination
  // as it was.
  const auto geometry = ComputeBitmapGeometry(pixelType, width, height, paddingX, paddingY);
  if (!geometry) return false;
  if (!destination->Resize(pixelType, width, height, paddingX, paddingY)) return false;
  uint32_t type = 0;
  uint32_t w = 0;
  uint32_t h = 0;
  uint32_t px = 0;
  uint32_t py = 0;
  // A destination that claims success but holds another geometry must not be written.
  return destination->GetPixelType(&type) && destination->GetSize(&w, &h) && destination->GetPadding(&px, &py) &&
         type == pixelType && w == width && h == height && px == paddingX && py == paddingY &&
         destination->GetRawDataSize() == geometry->size && destination->GetLineSize() == geometry->lineSize &&
         (geometry->size == 0 || destination->GetRawData(0) != nullptr);
}

}  // namespace lmvx
