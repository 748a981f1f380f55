// Exported functions of the image-processing API family.
#include "exports/export_helpers.h"
#include "imageproc/image_proc_api.h"
#include "lumivex/lmvx.h"

using lmvx::Guarded;

namespace {
// Lets callers create bitmaps, find algorithms and run them through one API object, with
// exceptions turned into failure values. The api pointer is dereferenced directly, so it must be a
// live object, not null. This constant is the place in the thread's algorithm arrays that holds
// the full list; another function returning such a list needs a different number, or it would
// overwrite this one.
constexpr int kAlgorithmArrayAll = 0;
}

LMVX_API lmvx_bool lmvx_IImageProcAPI_CreateBitmap(LmvxImageProcAPI api, LmvxImageBitmap* bitmap) {
  return Guarded(false, [&] { return api->CreateBitmap(bitmap); });
}

LMVX_API lmvx_bool lmvx_IImageProcAPI_DestroyBitmap(LmvxImageProcAPI api, LmvxImageBitmap bitmap) {
  return Guarded(false, [&] { return api->DestroyBitmap(bitmap); });
}

LMVX_API void lmvx_IImageProcAPI_GetAllAlgorithms(LmvxImageProcAPI api, LmvxAlgorithm** algorithms,
                                                  uint32_t* count) {
  // Guarded can supply only a return value, while here two out-parameters must agree, so the catch
  // block resets both: a failure never leaves a count beside a null list.
  try {
    auto& array = lmvx::GetReturnAlgorithmArray(kAlgorithmArrayAll);
    // The pointers are copied into the thread's array, which outlives this call. The next call on
    // the same thread refills it, so a caller that needs the list longer must copy it.
    lmvx::CopyPointerVectorToReturnArray(array, api->GetAllAlgorithms());
    *algorithms = array.Data();
    *count = array.Count();
  } catch (...) {
    *algorithms = nullptr;
    *count = 0;
  }
}

LMVX_API uint32_t lmvx_IImageProcAPI_GetAlgorithmCount(LmvxImageProcAPI api) {
  return Guarded(0u, [&] { return api->GetAlgorithmCount(); });
}

LMVX_API LmvxAlgorithm lmvx_IImageProcAPI_GetAlgorithmByIndex(LmvxImageProcAPI api, uint32_t index) {
  return Guarded<LmvxAlgorithm>(nullptr, [&] { return api->GetAlgorithmByIndex(index); });
}

LMVX_API LmvxAlgorithm lmvx_IImageProcAPI_GetAlgorithmByName(LmvxImageProcAPI api, const char* name) {
  return Guarded<LmvxAlgorithm>(nullptr, [&] { return api->GetAlgorithmByName(name); });
}

LMVX_API lmvx_bool lmvx_IImageProcAPI_ExecuteAlgorithm(LmvxImageProcAPI api, LmvxAlgorithm algorithm,
                                                       LmvxImageBitmap source, LmvxImageBitmap destination,
                                                       LmvxParams params, LmvxResults results) {
  return Guarded(false, [&] { return api->ExecuteAlgorithm(algorithm, source, destination, params, results); });
}

LMVX_API lmvx_bool lmvx_IImageProcAPI_IsUsingSSE(LmvxImageProcAPI api) {
  return Guarded(false, [&] { return api->IsUsingSSE(); });
}

LMVX_API void lmvx_IImageProcAPI_SetUsingSSE(LmvxImageProcAPI api, lmvx_bool useSSE) {
  // The dummy 0 only satisfies Guarded; if the setter throws, the caller is not told.
  Guarded(0, [&] {
    api->SetUsingSSE(useSSE);
    return 0;
  });
}
