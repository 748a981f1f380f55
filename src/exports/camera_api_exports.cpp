// Exported functions of the camera API family. Each calls one operation of the handle's
// interface; no exception leaves them.
#include "control/lumivex_api.h"
#include "exports/return_storage.h"
#include "lumivex/lmvx.h"

namespace {
constexpr int kTextApiVersion = 21;
}

LMVX_API const char* lmvx_ICameraAPI_GetAPIVersion(LmvxCameraAPI api) {
  try {
    return lmvx::ReturnText(kTextApiVersion, api->GetAPIVersion());
  } catch (...) {
    return "";
  }
}

LMVX_API lmvx_bool lmvx_ICameraAPI_IsUsingKernelDriver(LmvxCameraAPI api) {
  try {
    return api->IsUsingKernelDriver();
  } catch (...) {
    return false;
  }
}
