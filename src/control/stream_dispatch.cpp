// Stream dispatch: each image-queue operation goes to the engine that serves the device's
// type. GigE Vision devices (and every type that is not USB3 Vision) are served by the GigE
// engine, their channel named by the camera's IPv4 address. USB3 Vision streaming has no
// engine yet: its rows give the operation's failure (or success where there is nothing to do).
#include "acquisition/frame_record.h"
#include "control/lumivex_api.h"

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
  IImageEngine* engine = GigeEngine();
  return engine != nullptr ? op(*engine, device->GetIpAddress()) : failure;
}

bool CLumivexAPI::GetImageInfo(CDevice* device, FrameRecord** record) {
  *record = nullptr;
  switch (PathOf(*device)) {
    case StreamPath::kU3V: return false;
    case StreamPath::kGige: return OnGige(device, false, [&](IImageEngine& e, uint32_t c) { return e.GetImageInfo(c, record); });
  }
  return false;
}

bool CLumivexAPI::PopImage(CDevice* device, FrameRecord* record) {
  if (record == nullptr) return false;
  switch (PathOf(*device)) {
    case StreamPath::kU3V: return false;
    case StreamPath::kGige: return OnGige(device, false, [&](IImageEngine& e, uint32_t c) { return e.PopImage(c, record); });
  }
  return false;
}

bool CLumivexAPI::HoldImage(CDevice* device, FrameRecord* record) {
  if (record == nullptr) return false;
  switch (PathOf(*device)) {
    case StreamPath::kU3V: return false;
    case StreamPath::kGige: return OnGige(device, false, [&](IImageEngine& e, uint32_t c) { return e.HoldImage(c, record); });
  }
  return false;
}

bool CLumivexAPI::IsBufferEmpty(CDevice* device) {
  switch (PathOf(*device)) {
    case StreamPath::kU3V: return true;
    case StreamPath::kGige: return OnGige(device, true, [](IImageEngine& e, uint32_t c) { return e.IsBufferEmpty(c); });
  }
  return true;
}

bool CLumivexAPI::IsBufferFull(CDevice* device) {
  switch (PathOf(*device)) {
    case StreamPath::kU3V: return false;
    case StreamPath::kGige: return OnGige(device, false, [](IImageEngine& e, uint32_t c) { return e.IsBufferFull(c); });
  }
  return false;
}

uint32_t CLumivexAPI::GetPendingImagesCount(CDevice* device) {
  switch (PathOf(*device)) {
    case StreamPath::kU3V: return 0;
    case StreamPath::kGige:
      return OnGige(device, 0u, [](IImageEngine& e, uint32_t c) { return e.GetPendingImagesCount(c); });
  }
  return 0;
}

bool CLumivexAPI::ResetImageQueue(CDevice* device) {
  switch (PathOf(*device)) {
    case StreamPath::kU3V: return false;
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
