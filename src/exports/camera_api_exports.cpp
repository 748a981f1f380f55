// Exported functions of the camera API family. Each calls one operation of the handle's
// interface; no exception leaves them.
#include "control/lumivex_api.h"
#include "exports/callback_adapter.h"
#include "exports/export_helpers.h"
#include "exports/return_storage.h"
#include "lumivex/lmvx.h"

using lmvx::Guarded;
using lmvx::GuardedVoid;

namespace {
// This place differs from the driver version's, so both texts can be held together on one thread.
constexpr int kTextApiVersion = 21;
// Two places keep the full device list intact when the same thread then looks up a device by IP
// address, and the other way round.
constexpr int kDeviceArrayAll = 0;
constexpr int kDeviceArrayByIp = 1;

// Fills the thread's device array place and writes both out-parameters, also on failure.
void ReturnDevices(int place, const std::vector<lmvx::IDevice*>& devices, LmvxDevice** list, uint32_t* count) {
  // Taken outside the try block because the handler and the two writes after it need the array as
  // well.
  auto& array = lmvx::GetReturnDeviceArray(place);
  try {
    lmvx::CopyPointerVectorToReturnArray(array, devices);
  } catch (...) {
    // Drops a partly copied list, so the pointer and the count written below describe the same
    // reset array.
    array.Reset();
  }
  *list = array.Data();
  *count = array.Count();
}
}  // namespace

// The version is copied into the thread's return storage, since the string GetAPIVersion yields
// does not outlive this call. An exception gives an empty text.
LMVX_API const char* lmvx_ICameraAPI_GetAPIVersion(LmvxCameraAPI api) {
  return Guarded<const char*>("", [&] { return lmvx::ReturnText(kTextApiVersion, api->GetAPIVersion()); });
}

LMVX_API lmvx_bool lmvx_ICameraAPI_IsUsingKernelDriver(LmvxCameraAPI api) {
  return Guarded(false, [&] { return api->IsUsingKernelDriver(); });
}

LMVX_API lmvx_bool lmvx_ICameraAPI_FindGevDevice(LmvxCameraAPI api, uint32_t ipAddress, double timeout) {
  return Guarded(false, [&] { return api->FindGevDevice(ipAddress, timeout); });
}

LMVX_API lmvx_bool lmvx_ICameraAPI_FindAllDevices(LmvxCameraAPI api, double timeout, uint8_t discoveryFlags,
                                                  uint32_t deviceTypeFilter) {
  return Guarded(false, [&] { return api->FindAllDevices(timeout, discoveryFlags, deviceTypeFilter); });
}

LMVX_API void lmvx_ICameraAPI_ClearSocketMap(LmvxCameraAPI api) {
  GuardedVoid([&] { api->ClearSocketMap(); });
}

// The vector is declared outside the guard, so when the call throws it is still empty and
// ReturnDevices writes both out-parameters all the same. The list lies in the thread's own array,
// which the next call of this function on that thread fills anew.
LMVX_API void lmvx_ICameraAPI_GetAllDevices(LmvxCameraAPI api, LmvxDevice** devices, uint32_t* count) {
  std::vector<lmvx::IDevice*> found;
  GuardedVoid([&] { found = api->GetAllDevices(); });
  ReturnDevices(kDeviceArrayAll, found, devices, count);
}

// Works as GetAllDevices does but fills its own array. The result is a list, so a caller must read
// the count and not assume a single match.
LMVX_API void lmvx_ICameraAPI_GetDeviceByIp(LmvxCameraAPI api, uint32_t ipAddress, LmvxDevice** devices,
                                            uint32_t* count) {
  std::vector<lmvx::IDevice*> found;
  GuardedVoid([&] { found = api->GetDeviceByIp(ipAddress); });
  ReturnDevices(kDeviceArrayByIp, found, devices, count);
}

LMVX_API LmvxDevice lmvx_ICameraAPI_GetDeviceByMac(LmvxCameraAPI api, uint64_t macAddress) {
  return Guarded<LmvxDevice>(nullptr, [&] { return api->GetDeviceByMac(macAddress); });
}

// The string is built inside the lambda, so a failed allocation is caught too and gives a null
// handle. serialNumber must not be null, as std::string cannot be built from a null pointer.
LMVX_API LmvxDevice lmvx_ICameraAPI_GetDeviceBySerialNumber(LmvxCameraAPI api, const char* serialNumber) {
  return Guarded<LmvxDevice>(nullptr, [&] { return api->GetDeviceBySerialNumber(std::string(serialNumber)); });
}

LMVX_API void lmvx_ICameraAPI_DeleteU3VDevice(LmvxCameraAPI api, LmvxDevice device) {
  GuardedVoid([&] { api->DeleteU3VDevice(device); });
}

LMVX_API uint32_t lmvx_ICameraAPI_GetLastError(LmvxCameraAPI api, lmvx_bool clear) {
  return Guarded(0u, [&] { return api->GetLastError(clear); });
}

LMVX_API uint32_t lmvx_ICameraAPI_GetFrameBufferCount(LmvxCameraAPI api) {
  return Guarded(0u, [&] { return api->GetFrameBufferCount(); });
}

namespace {
// Both driver version functions use this one place. A caller that wants the two texts together
// must copy the first before asking for the second on the same thread.
constexpr int kTextDriverVersion = 22;
}  // namespace

LMVX_API lmvx_bool lmvx_ICameraAPI_SetHeartbeatTime(LmvxCameraAPI api, double seconds) {
  return Guarded(false, [&] { return api->SetHeartbeatTime(seconds); });
}

LMVX_API double lmvx_ICameraAPI_GetHeartbeatTime(LmvxCameraAPI api) {
  return Guarded(0.0, [&] { return api->GetHeartbeatTime(); });
}

LMVX_API const char* lmvx_ICameraAPI_GetGevDriverVersion(LmvxCameraAPI api) {
  return lmvx::ReturnTextOf(kTextDriverVersion, [&] { return api->GetGevDriverVersion(); });
}

LMVX_API const char* lmvx_ICameraAPI_GetU3VDriverVersion(LmvxCameraAPI api) {
  return lmvx::ReturnTextOf(kTextDriverVersion, [&] { return api->GetU3VDriverVersion(); });
}

// The API returns a node wrapper; only the raw pointer taken from it crosses the C interface. A
// null handle is also what an exception gives.
LMVX_API LmvxNode lmvx_ICameraAPI_GetApiParametersNode(LmvxCameraAPI api, const char* name) {
  return Guarded<LmvxNode>(nullptr, [&] { return api->GetApiParametersNode(std::string(name)).GetNode(); });
}

LMVX_API LmvxNode lmvx_ICameraAPI_GetApiRootParametersNode(LmvxCameraAPI api) {
  return Guarded<LmvxNode>(nullptr, [&] { return api->GetApiRootParametersNode().GetNode(); });
}

// The adapter serves the whole process, so a second registration is refused while a callback is
// held, even through another API handle. The API learns of the adapter before the callback is
// stored; an event arriving in between finds no callback and is dropped in Call.
LMVX_API lmvx_bool lmvx_ICameraAPI_RegisterCallback(LmvxCameraAPI api, lmvx_EventCallback callback) {
  return Guarded(false, [&] {
    lmvx::CCallbackEventHandler& adapter = lmvx::CallbackAdapter();
    if (!adapter.Empty()) return false;
    if (!api->RegisterCallback(&adapter)) return false;
    return adapter.Store(callback, api);
  });
}

// Checking the callback first keeps a caller with the wrong one from detaching the adapter. The
// API lets go before the adapter is cleared, so if it refuses, the callback is still held and goes
// on receiving events.
LMVX_API lmvx_bool lmvx_ICameraAPI_UnregisterCallback(LmvxCameraAPI api, lmvx_EventCallback callback) {
  return Guarded(false, [&] {
    lmvx::CCallbackEventHandler& adapter = lmvx::CallbackAdapter();
    if (!adapter.Holds(callback)) return false;
    if (!api->UnregisterCallback()) return false;
    return adapter.Clear(callback);
  });
}
