// Exported functions of the image object family. The bitmap operations are the image bitmap
// family's own bodies (an image object is its bitmap); the rest call one image operation.
#include <string>

#include "acquisition/image_info.h"
#include "exports/export_helpers.h"
#include "lumivex/lmvx.h"

using lmvx::Guarded;

// Gives callers image data, image details and chunk nodes from one image handle. Functions shared
// with bitmaps pass the image where a bitmap handle is expected and so inherit the failure values
// used there. The others call the image under Guarded, which does not hold the image: it must stay
// valid for the whole call.
LMVX_API uint8_t* lmvx_IImageInfo_GetRawData(LmvxImageInfo image, uint32_t line) {
  return lmvx_IImageBitmap_GetRawData(image, line);
}
LMVX_API uint32_t lmvx_IImageInfo_GetRawDataSize(LmvxImageInfo image) { return lmvx_IImageBitmap_GetRawDataSize(image); }
LMVX_API uint32_t lmvx_IImageInfo_GetLineSize(LmvxImageInfo image) { return lmvx_IImageBitmap_GetLineSize(image); }
LMVX_API lmvx_bool lmvx_IImageInfo_GetSize(LmvxImageInfo image, uint32_t* width, uint32_t* height) {
  return lmvx_IImageBitmap_GetSize(image, width, height);
}
LMVX_API lmvx_bool lmvx_IImageInfo_GetPadding(LmvxImageInfo image, uint32_t* paddingX, uint32_t* paddingY) {
  return lmvx_IImageBitmap_GetPadding(image, paddingX, paddingY);
}
LMVX_API lmvx_bool lmvx_IImageInfo_GetPixelType(LmvxImageInfo image, uint32_t* pixelType) {
  return lmvx_IImageBitmap_GetPixelType(image, pixelType);
}

LMVX_API lmvx_bool lmvx_IImageInfo_GetOffset(LmvxImageInfo image, uint32_t* offsetX, uint32_t* offsetY) {
  return Guarded(false, [&] { return image->GetOffset(offsetX, offsetY); });
}
// The failure value is written uint64_t{0} because it sets the result type. With a plain 0 the
// type would be int, and a timestamp of 5000000000 would come back as 705032704.
LMVX_API uint64_t lmvx_IImageInfo_GetTimestamp(LmvxImageInfo image) {
  return Guarded(uint64_t{0}, [&] { return image->GetTimestamp(); });
}
LMVX_API uint64_t lmvx_IImageInfo_GetCameraTimestamp(LmvxImageInfo image) {
  return Guarded(uint64_t{0}, [&] { return image->GetCameraTimestamp(); });
}
LMVX_API uint64_t lmvx_IImageInfo_GetImageID(LmvxImageInfo image) {
  return Guarded(uint64_t{0}, [&] { return image->GetImageID(); });
}
// 0 is returned both for an image with no missing packets and after an exception.
LMVX_API uint32_t lmvx_IImageInfo_GetMissingPackets(LmvxImageInfo image) {
  return Guarded(0u, [&] { return image->GetMissingPackets(); });
}
LMVX_API LmvxNode lmvx_IImageInfo_GetChunkNode(LmvxImageInfo image, const char* name) {
  // The string is built inside the lambda, so a failed allocation also ends as null. GetNode()
  // then takes the plain node pointer out of the returned handle object.
  return Guarded<LmvxNode>(nullptr, [&] { return image->GetChunkNode(std::string(name)).GetNode(); });
}
LMVX_API LmvxNode lmvx_IImageInfo_GetChunkRootNode(LmvxImageInfo image) {
  return Guarded<LmvxNode>(nullptr, [&] { return image->GetChunkRootNode().GetNode(); });
}
LMVX_API lmvx_bool lmvx_IImageInfo_IsReadable(LmvxImageInfo image, const char* name) {
  return Guarded(false, [&] { return image->IsReadable(std::string(name)); });
}
// No guard is needed for a pointer conversion that cannot throw. The bitmap handle is the image
// itself, not a copy, so it is valid only as long as the image, and a null image gives a null
// bitmap.
LMVX_API void lmvx_IImageInfo_GetImageBitmapHandle(LmvxImageInfo image, LmvxImageBitmap* bitmap) {
  *bitmap = image;  // single inheritance: the same address
}
