#include "control/u3v_device_link.h"

#include <cstring>

#include "control/lumivex_api.h"
#include "device/device.h"

namespace lmvx {

namespace {
std::atomic<uint64_t> gNextLinkId{1};
}  // namespace

U3VDeviceLink::U3VDeviceLink(CDevice* device, CLumivexAPI* api, uint32_t frameRecords)
    : device_(device), api_(api), id_(gNextLinkId.fetch_add(1)), frameRecords_(frameRecords) {
  std::memset(frameRecords_.data(), 0, frameRecords_.size() * sizeof(FrameRecord));
  monitor_.Callbacks().Subscribe([this] { Monitor(); });
}

U3VDeviceLink::~U3VDeviceLink() {
  closing_ = true;
  platform::DriverHandle control;
  platform::DriverHandle monitor;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    control = controlHandle_.exchange(platform::kInvalidDriverHandle);
    monitor = std::exchange(monitorHandle_, platform::kInvalidDriverHandle);
  }
  if (monitor_.IsBusy() && platform::IsDriverHandleValid(monitor)) {
    uint8_t value[8];
    std::memcpy(value, &kU3vEndMonitorValue, sizeof value);
    platform::IoControlInPlace(control, kU3vEndMonitorRequest, value, sizeof value);
  }
  monitor_.Stop();
  // Closing the monitor handle cancels its request also when the driver ignored the end
  // request, so the join below cannot hang.
  platform::CloseDriverHandle(monitor);
  // The device's images go with it: the frames lent for them are not popped one by one, the
  // handles they were lent on give them back when they close, here or, for handles an earlier
  // re-attach gave up, in the engine at once.
  if (auto engine = api_->U3vEngine()) engine->ForgetRecords(frameRecords_);
  CloseControlHandle(control);
  monitor_.WaitIdle();
}

void U3VDeviceLink::Attach(const std::string& path, uint16_t index, platform::DriverHandle controlHandle) {
  platform::DriverHandle old;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    path_ = path;
    old = controlHandle_.exchange(controlHandle);
  }
  if (old != controlHandle) CloseControlHandle(old);
  index_ = index;
  attached_ = true;
}

bool U3VDeviceLink::Open() {
  std::string path = Path();
  const platform::DriverHandle handle = platform::OpenDriver(path);
  if (!platform::IsDriverHandleValid(handle)) return false;
  platform::DriverHandle old;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    old = std::exchange(monitorHandle_, handle);
    lost_ = false;
    monitorActive_ = true;
  }
  platform::CloseDriverHandle(old);
  monitor_.Start();
  return true;
}

bool U3VDeviceLink::Reattach(platform::DriverHandle handle, bool connected) {
  // A device whose monitor still waits (or that is connected without one) is in use: its
  // handles stay, and re-attaching it would pile up monitors and leak the old handles.
  if (monitorActive_ || (!lost_ && connected)) return false;
  platform::DriverHandle oldMonitor;
  platform::DriverHandle oldControl;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    oldMonitor = std::exchange(monitorHandle_, platform::kInvalidDriverHandle);
    oldControl = controlHandle_.exchange(handle);
  }
  platform::CloseDriverHandle(oldMonitor);
  CloseControlHandle(oldControl);
  attached_ = true;
  platform::IoControlNoBuffers(handle, kU3vReattachRequest);
  Open();
  return true;
}

void U3VDeviceLink::CloseControlHandle(platform::DriverHandle handle) {
  if (!platform::IsDriverHandleValid(handle)) return;
  // Frames the application still has may be lent on the handle: the stream engine closes it
  // once the last of them is popped (at once when there is none).
  if (auto engine = api_->U3vEngine()) {
    engine->ReleaseHandle(handle);
  } else {
    platform::CloseDriverHandle(handle);
  }
}

std::string U3VDeviceLink::Path() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return path_;
}

platform::DriverHandle U3VDeviceLink::ControlHandle() const { return controlHandle_.load(std::memory_order_acquire); }

void U3VDeviceLink::Monitor() {
  platform::DriverHandle handle;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    handle = monitorHandle_;
  }
  if (!platform::IsDriverHandleValid(handle) || closing_) {
    monitorActive_ = false;
    return;
  }
  uint8_t reply[8] = {};
  monitorWaiting_ = true;
  // A failed or short reply keeps the zero presets: no notification.
  const bool answered = platform::IoControlInPlace(handle, kU3vMonitorRequest, reply, sizeof reply);
  monitorWaiting_ = false;
  if (closing_) {
    monitorActive_ = false;
    return;
  }
  lost_ = true;
  const CConnectionEvents::Change change = device_->ChangeConnected(false);
  device_->SetOnNetwork(false);
  // Re-attachable from here on: whoever hears of the loss may find the device again at once.
  monitorActive_ = false;
  uint32_t gone = 0;
  std::memcpy(&gone, reply + 4, sizeof gone);
  // A connection that ends here is reported lost, as a silent GigE Vision camera is.
  if (change.was) api_->PostConnectionLost(id_, change.number);
  if (answered && gone == 1) api_->PostDeviceNotification(id_);
}

}  // namespace lmvx
