// Exported functions of the device's image queue: one device operation each.
#include "device/device.h"
#include "exports/export_helpers.h"
#include "lumivex/lmvx.h"

using lmvx::GuardedOn;

// Passes image queue calls from the exported interface on to a device object. GuardedOn first
// looks the handle up and holds the device for the length of the call, then runs the lambda. An
// unlisted handle or an exception yields the second argument instead, so callers cannot tell those
// two cases from an operation that itself returned false or 0.
LMVX_API lmvx_bool lmvx_IDevice_WaitForImage(LmvxDevice d, double timeout) {
  return GuardedOn(d, false, [&] { return d->WaitForImage(timeout); });
}
// The handle is cleared before the guard starts, so image must point to writable memory, and an
// unlisted device leaves null there instead of the caller's previous image.
LMVX_API lmvx_bool lmvx_IDevice_GetImageInfo(LmvxDevice d, LmvxImageInfo* image) {
  *image = nullptr;
  return GuardedOn(d, false, [&] { return d->GetImageInfo(image); });
}
LMVX_API lmvx_bool lmvx_IDevice_PopImage(LmvxDevice d, LmvxImageInfo image) {
  return GuardedOn(d, false, [&] { return d->PopImage(image); });
}
LMVX_API lmvx_bool lmvx_IDevice_HoldImage(LmvxDevice d, LmvxImageInfo image) {
  return GuardedOn(d, false, [&] { return d->HoldImage(image); });
}
LMVX_API lmvx_bool lmvx_IDevice_ClearImageBuffer(LmvxDevice d) {
  return GuardedOn(d, false, [&] { return d->ClearImageBuffer(); });
}
// False also stands for an unlisted device, so false from both this and IsBufferFull does not
// prove a partly filled buffer.
LMVX_API lmvx_bool lmvx_IDevice_IsBufferEmpty(LmvxDevice d) {
  return GuardedOn(d, false, [&] { return d->IsBufferEmpty(); });
}
LMVX_API lmvx_bool lmvx_IDevice_IsBufferFull(LmvxDevice d) {
  return GuardedOn(d, false, [&] { return d->IsBufferFull(); });
}
LMVX_API lmvx_bool lmvx_IDevice_SetImageBufferFrameCount(LmvxDevice d, uint32_t count) {
  return GuardedOn(d, false, [&] { return d->SetImageBufferFrameCount(count); });
}
// 0 can mean an unlisted device as well as no pending images.
LMVX_API uint32_t lmvx_IDevice_GetPendingImagesCount(LmvxDevice d) {
  return GuardedOn(d, 0u, [&] { return d->GetPendingImagesCount(); });
}
LMVX_API lmvx_bool lmvx_IDevice_ResetImageQueue(LmvxDevice d) {
  return GuardedOn(d, false, [&] { return d->ResetImageQueue(); });
}
LMVX_API lmvx_bool lmvx_IDevice_InitKernelImageQueue(LmvxDevice d, uint32_t count) {
  return GuardedOn(d, false, [&] { return d->InitKernelImageQueue(count); });
}
LMVX_API lmvx_bool lmvx_IDevice_InitUserImageQueue(LmvxDevice d, uint32_t count) {
  return GuardedOn(d, false, [&] { return d->InitUserImageQueue(count); });
}
LMVX_API lmvx_bool lmvx_IDevice_AddToUserImageQueue(LmvxDevice d, void* buffer, uint32_t size) {
  return GuardedOn(d, false, [&] { return d->AddToUserImageQueue(buffer, size); });
}
