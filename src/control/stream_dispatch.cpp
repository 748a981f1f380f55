// Stream dispatch: each image-queue operation goes to the engine that serves the device's
// type. GigE Vision devices (and every type that is not USB3 Vision) are served by the GigE
// engine, on the channel their connection opened (named by the camera's IPv4 address of
// then); a pop goes to the channel that lent its frame; USB3 Vision devices by the USB3
// Vision engine through their link's driver handle, their images in the link's frame records.
#include "acquisition/frame_record.h"
#include "control/lumivex_api.h"
#include "control/u3v_device_link.h"

namespace lmvx {

namespace {
enum class StreamPath { kGige, kU3V };

StreamPath PathOf(const CDevice& device) {
  switch (device.GetDeviceType()) {
    case kDeviceTypeU3V:
      return StreamPath::kU3V;
    default:
      return StreamPath::kGige;
  }
}
}  // namespace

// op(engine, channel) on the GigE engine; `failure` when there is none (shut down).
template <typename R, typename Op>
R CLumivexAPI::OnGige(CDevice* device, R failure, Op&& op) {
  CEngineUsers::Use use(engineUsers_);
  IImageEngine* engine = gigeInUse_.load();
  return engine != nullptr ? op(*engine, device->StreamChannel()) : failure;
}

// op(engine, driver handle) on the USB3 Vision engine; `failure` without it or without a link.
template <typename R, typename Op>
R CLumivexAPI::OnU3V(CDevice* device, R failure, Op&& op) {
  CEngineUsers::Use use(engineUsers_);
  IU3VImageEngine* engine = u3vInUse_.load();
  U3VDeviceLink* link = device->Link();
  return engine != nullptr && link != nullptr ? op(*engine, link->ControlHandle()) : failure;
}

bool CLumivexAPI::GetImageInfo(CDevice* device, FrameRecord** record) {
  *record = nullptr;
  switch (PathOf(*device)) {
    case StreamPath::kU3V:
      return OnU3V(device, false, [&](IU3VImageEngine& e, platform::DriverHandle h) {
        return e.GetImageInto(h, device->Link()->FrameRecords(), record);
      });
    case StreamPath::kGige: return OnGige(device, false, [&](IImageEngine& e, uint32_t c) { return e.GetImageInfo(c, record); });
  }
  return false;
}

bool CLumivexAPI::PopImage(CDevice* device, FrameRecord* record) {
  if (record == nullptr) return false;
  switch (PathOf(*device)) {
    case StreamPath::kU3V:
      return OnU3V(device, false, [&](IU3VImageEngine& e, platform::DriverHandle h) { return e.PopFrom(h, record); });
    case StreamPath::kGige:
      // The engine finds the lending channel by the record: the channel named here may be
      // another one by now.
      return OnGige(device, false, [&](IImageEngine& e, uint32_t c) { return e.PopImage(c, record); });
  }
  return false;
}

bool CLumivexAPI::HoldImage(CDevice* device, FrameRecord* record) {
  if (record == nullptr) return false;
  switch (PathOf(*device)) {
    case StreamPath::kU3V:
      return OnU3V(device, false, [&](IU3VImageEngine& e, platform::DriverHandle h) { return e.HoldFrom(h, record); });
    case StreamPath::kGige: return OnGige(device, false, [&](IImageEngine& e, uint32_t c) { return e.HoldImage(c, record); });
  }
  return false;
}

bool CLumivexAPI::IsBufferEmpty(CDevice* device) {
  switch (PathOf(*device)) {
    case StreamPath::kU3V:
      return OnU3V(device, true, [](IU3VImageEngine& e, platform::DriverHandle h) { return e.IsBufferEmpty(h); });
    case StreamPath::kGige: return OnGige(device, true, [](IImageEngine& e, uint32_t c) { return e.IsBufferEmpty(c); });
  }
  return true;
}

bool CLumivexAPI::IsBufferFull(CDevice* device) {
  switch (PathOf(*device)) {
    case StreamPath::kU3V:
      return OnU3V(device, false, [](IU3VImageEngine& e, platform::DriverHandle h) { return e.IsBufferFull(h); });
    case StreamPath::kGige: return OnGige(device, false, [](IImageEngine& e, uint32_t c) { return e.IsBufferFull(c); });
  }
  return false;
}

uint32_t CLumivexAPI::GetPendingImagesCount(CDevice* device) {
  switch (PathOf(*device)) {
    case StreamPath::kU3V:
      return OnU3V(device, 0u, [](IU3VImageEngine& e, platform::DriverHandle h) { return e.GetPendingImagesCount(h); });
    case StreamPath::kGige:
      return OnGige(device, 0u, [](IImageEngine& e, uint32_t c) { return e.GetPendingImagesCount(c); });
  }
  return 0;
}

bool CLumivexAPI::ResetImageQueue(CDevice* device) {
  switch (PathOf(*device)) {
    case StreamPath::kU3V:
      return OnU3V(device, false, [](IU3VImageEngine& e, platform::DriverHandle h) { return e.ResetImageQueue(h); });
    case StreamPath::kGige: return OnGige(device, false, [](IImageEngine& e, uint32_t c) { return e.ResetImageQueue(c); });
  }
  return false;
}

bool CLumivexAPI::ClearImageBuffer(CDevice* device) {
  switch (PathOf(*device)) {
    case StreamPath::kU3V: return true;  // nothing to clear
    case StreamPath::kGige:
      return OnGige(device, false, [](IImageEngine& e, uint32_t c) {
        e.ClearImageBuffer(c);
        return true;
      });
  }
  return false;
}

bool CLumivexAPI::InitImageQueue(CDevice* device, uint32_t count, uint8_t poolAllocates) {
  switch (PathOf(*device)) {
    case StreamPath::kU3V: return true;  // nothing to set up
    case StreamPath::kGige:
      return OnGige(device, false,
                    [&](IImageEngine& e, uint32_t c) { return e.InitImageQueue(c, count, poolAllocates); });
  }
  return false;
}

bool CLumivexAPI::AddToUserImageQueue(CDevice* device, void* buffer, uint32_t size) {
  // Every device type hands user buffers to the GigE engine.
  return OnGige(device, false, [&](IImageEngine& e, uint32_t c) { return e.AddToUserImageQueue(c, buffer, size); });
}

}  // namespace lmvx
