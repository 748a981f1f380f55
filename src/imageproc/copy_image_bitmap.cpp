/*
 * Copies a bitmap whole or by region: Process turns the parameter registers into a region and
 * picks the copy routine, and a parameter object of another class makes it fail.
 */
#include "imageproc/copy_image_bitmap.h"

#include "imageproc/image_copy.h"
#include "imageproc/param_classes.h"
#include "imageproc/params_factory.h"

namespace lmvx {

CopyRegion CCopyImageBitmapParams::Region() const {
  auto u32 = [&](uint32_t reg) { return static_cast<uint32_t>(Store().Number(reg)); };
  return CopyRegion{u32(1), u32(2), u32(3), u32(4), u32(5), u32(6), u32(7)};
}

CCopyImageBitmap::CCopyImageBitmap() : CAlgorithm("copyimagebitmap", "CopyImageBitmap", algorithm_class::kOther) {}

bool CCopyImageBitmap::CreateParams(IParams** params) {
  *params = CreateParamsOfClass(CCopyImageBitmapParams::kClassName).release();
  return *params != nullptr;
}

bool CCopyImageBitmap::Process(const IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults*) {
  if (params == nullptr) return CopyImageWhole(source, destination);
  const auto* own = As<CCopyImageBitmapParams>(params);
  if (own == nullptr) return false;
  const CopyRegion region = own->Region();
  // Both sizes must be zero for a whole copy; a region of 0 x 5 still goes to the region copy.
  if (region.width == 0 && region.height == 0) return CopyImageWhole(source, destination);
  return CopyImageRegion(source, destination, region);
}

}  // namespace lmvx
