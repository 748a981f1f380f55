/*
 * Gives the pixel kernels a pointer-and-stride view of a bitmap, for reading or writing, through
 * one shared template.
 */
#include "imageproc/kernel_views.h"

#include "acquisition/image_bitmap.h"
#include "acquisition/pixel_type.h"
#include "imageproc/bitmap_checks.h"

namespace lmvx {

namespace {

template <typename Bitmap, typename View>
bool ViewOf(Bitmap* bitmap, View* view) {
  if (bitmap == nullptr || !HoldsItsGeometry(*bitmap)) return false;
  uint32_t type = 0;
  if (!bitmap->GetPixelType(&type) || !bitmap->GetSize(&view->width, &view->height)) return false;
  // An empty image is a success with null data, so a caller must check the size before touching a
  // row.
  if (view->width == 0 || view->height == 0) {
    view->data = nullptr;
    view->stride = 0;
    return true;
  }
  // Whole lines, padding included: frame rows copy them.
  const uint64_t lineBytes = bitmap->GetLineSize();
  // The product is taken in 64 bits so a huge width cannot wrap. Five pixels of 3 bytes need a
  // line of at least 15.
  if (lineBytes < uint64_t{view->width} * BytesPerPixel(type)) return false;
  return RowsOf(bitmap, view->height, lineBytes, &view->data, &view->stride);
}

}  // namespace

bool ViewSource(const IImageBitmap* bitmap, ConstImage* view) { return ViewOf(bitmap, view); }

bool ViewDestination(IImageBitmap* bitmap, MutableImage* view) { return ViewOf(bitmap, view); }

}  // namespace lmvx
