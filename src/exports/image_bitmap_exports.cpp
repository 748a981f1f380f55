// Exported functions of the image bitmap family: one bitmap operation each.
#include "acquisition/image_bitmap.h"
#include "exports/export_helpers.h"
#include "lumivex/lmvx.h"

using lmvx::Guarded;

// Runs bitmap operations for the exported interface and turns an exception into null, 0 or false.
// Unlike the device functions these use plain Guarded: the handle is dereferenced with no lookup
// and nothing holds the bitmap, so it must stay alive until the call returns.
LMVX_API uint8_t* lmvx_IImageBitmap_GetRawData(LmvxImageBitmap bitmap, uint32_t line) {
  // The type is spelled out because a bare nullptr would make the result type std::nullptr_t,
  // which cannot carry the address.
  return Guarded<uint8_t*>(nullptr, [&] { return bitmap->GetRawData(line); });
}

LMVX_API uint32_t lmvx_IImageBitmap_GetRawDataSize(LmvxImageBitmap bitmap) {
  return Guarded(0u, [&] { return bitmap->GetRawDataSize(); });
}

LMVX_API uint32_t lmvx_IImageBitmap_GetLineSize(LmvxImageBitmap bitmap) {
  return Guarded(0u, [&] { return bitmap->GetLineSize(); });
}

LMVX_API lmvx_bool lmvx_IImageBitmap_GetSize(LmvxImageBitmap bitmap, uint32_t* width, uint32_t* height) {
  return Guarded(false, [&] { return bitmap->GetSize(width, height); });
}

LMVX_API lmvx_bool lmvx_IImageBitmap_GetPadding(LmvxImageBitmap bitmap, uint32_t* paddingX, uint32_t* paddingY) {
  return Guarded(false, [&] { return bitmap->GetPadding(paddingX, paddingY); });
}

LMVX_API lmvx_bool lmvx_IImageBitmap_GetPixelType(LmvxImageBitmap bitmap, uint32_t* pixelType) {
  return Guarded(false, [&] { return bitmap->GetPixelType(pixelType); });
}

LMVX_API lmvx_bool lmvx_IImageBitmap_Resize(LmvxImageBitmap bitmap, uint32_t pixelType, uint32_t width,
                                            uint32_t height, uint32_t paddingX, uint32_t paddingY) {
  return Guarded(false, [&] { return bitmap->Resize(pixelType, width, height, paddingX, paddingY); });
}

LMVX_API void lmvx_IImageBitmap_Reset(LmvxImageBitmap bitmap) {
  // Guarded has to return something, so the lambda ends with a dummy 0 that is dropped; the caller
  // learns nothing of an exception.
  Guarded(0, [&] {
    bitmap->Reset();
    return 0;
  });
}
