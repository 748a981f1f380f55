// USB3 Vision devices in the device list: the enumeration part of every discovery cycle,
// removal of devices the library cannot use, removal on request, the device-lost
// notification, the driver command of connect and disconnect, and the streams disabled at
// shutdown. Everything that adds or unlists a USB3 Vision device runs on the worker, so a
// notification or a re-attachment never meets a destroyed device; a device that a call is
// inside when it is unlisted goes when that call returns (device_calls.h).
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>

#include "control/device_calls.h"
#include "control/lumivex_api.h"
#include "control/u3v_device_link.h"
#include "platform/u3v_enumeration.h"

namespace lmvx {

namespace {
constexpr uint32_t kU3vDriverCommandRequest = 0x8000E000;
// A worker held up elsewhere (a slow driver) must not hold an application thread forever.
constexpr auto kWorkerTaskBound = std::chrono::seconds(10);

// The identity strings read from the camera sit where a discovery acknowledge has them.
gvcp::DiscoveryInfo IdentityOf(const uint8_t* record) {
  std::array<uint8_t, kDiscoveryRecordSize> ack{};
  std::memcpy(ack.data(), record, ack.size());
  gvcp::Put16(&ack[2], gvcp::AckCodeOf(gvcp::kDiscoveryCmd));
  gvcp::Put16(&ack[4], static_cast<uint16_t>(kDiscoveryRecordSize - gvcp::kHeaderSize));
  gvcp::DiscoveryInfo info;
  gvcp::ParseDiscoveryAck(ack, info);
  return info;
}

// Runs `task` on the worker and waits for it (bounded); inline on the worker itself. A task
// that has not started when the bound passes never runs: its caller has returned, and what it
// asked for must not happen later behind the application's back (a device deleted while the
// application, told nothing, goes on using it).
template <typename Task>
void OnWorker(CLumivexAPI& api, TaskQueue& queue, Task task) {
  if (api.IsWorkerThread()) {
    task();
    return;
  }
  enum : int { kQueued, kRunning, kAbandoned };
  auto state = std::make_shared<std::atomic<int>>(kQueued);
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  if (!queue.TryEnqueue([task, done, state] {
        int queued = kQueued;
        if (state->compare_exchange_strong(queued, kRunning)) task();
        done->set_value();
      })) {
    return;  // shut down: no device is left to act on
  }
  if (finished.wait_for(kWorkerTaskBound) == std::future_status::ready) return;
  int queued = kQueued;
  if (state->compare_exchange_strong(queued, kAbandoned)) return;
  finished.wait();  // started just now: it ends on its own
}
}  // namespace

bool CLumivexAPI::IsDriverVersionSupported(const std::string& version) {
  return platform::MatchVersionPattern(version, platform::kUsb3VisionVersionPattern);
}

CDevice* CLumivexAPI::FindDeviceByLinkId(uint64_t id) const {
  std::lock_guard<std::mutex> lock(deviceListMutex_);
  for (const auto& device : devices_)
    if (device->Link() != nullptr && device->Link()->Id() == id) return device.get();
  return nullptr;
}

CDevice* CLumivexAPI::FindDeviceByPath(const std::string& path) const {
  std::lock_guard<std::mutex> lock(deviceListMutex_);
  for (const auto& device : devices_) {
    if (device->GetDeviceType() == kDeviceTypeU3V && device->Link() != nullptr && device->Link()->Path() == path)
      return device.get();
  }
  return nullptr;
}

void CLumivexAPI::RemoveDevicesIf(const std::function<bool(const CDevice&)>& which) {
  std::vector<std::unique_ptr<CDevice>> doomed;
  {
    std::lock_guard<std::mutex> lock(deviceListMutex_);
    for (auto it = devices_.begin(); it != devices_.end();) {
      if (!which(**it)) {
        ++it;
        continue;
      }
      CDevice* device = it->get();
      std::erase_if(devicesByMac_, [&](const auto& entry) { return entry.second == device; });
      ForgetDeviceAddress(*device);
      doomed.push_back(std::move(*it));
      it = devices_.erase(it);
    }
  }
  // Outside the list lock: a device's destructor ends its own threads. One that another
  // thread's call is inside goes when the last such call returns.
  for (auto& device : doomed) CDeviceCalls::Instance().Unlist(std::move(device)).reset();
}

void CLumivexAPI::RemoveUnusableDevices() {
  RemoveDevicesIf([](const CDevice& device) {
    const uint32_t type = device.GetDeviceType();
    return type == kDeviceTypeU3VUnusable || type == kDeviceTypeGevUnsupported;
  });
}

void CLumivexAPI::DeleteU3VDevice(IDevice* device) {
  // Destroyed on the worker, between its tasks: never under a notification, a
  // re-attachment or an enumeration that holds the device.
  OnWorker(*this, queue_, [this, device] {
    RemoveDevicesIf([device](const CDevice& listed) {
      const uint32_t type = listed.GetDeviceType();
      return &listed == device && (type == kDeviceTypeU3V || type == kDeviceTypeU3VUnusable);
    });
  });
}

void CLumivexAPI::AddU3VDevice(const std::string& name, platform::DriverHandle handle, const uint8_t* record,
                               uint32_t index, uint32_t status, uint32_t type) {
  auto device = std::make_unique<CDevice>(this, IdentityOf(record));
  device->SetOnNetwork(true);
  device->SetDeviceType(type);
  device->SetStatus(status);
  device->MakeU3VLink();
  U3VDeviceLink* link = device->Link();
  link->Attach(name, static_cast<uint16_t>(index), handle);
  {
    std::lock_guard<std::mutex> lock(deviceListMutex_);
    devices_.push_back(std::move(device));
  }
  // A path that does not open leaves the device without a monitor, usable all the same.
  link->Open();
}

bool CLumivexAPI::UpdateUsb3VisionDevices() {
  auto records = platform::EnumerateUsb3VisionDevices(platform::kUsb3VisionVersionPattern);
  uint32_t index = 0;
  for (auto& found : records) {
    uint8_t record[kDiscoveryRecordSize] = {};
    if (found.status != platform::kU3vUsable) {
      AddU3VDevice(platform::Usb3VisionUnusableName(found), platform::kInvalidDriverHandle, record, index++,
                   found.status, kDeviceTypeU3VUnusable);
      continue;
    }
    if (CDevice* known = FindDeviceByPath(found.path)) {
      // Only a lost device (or one neither monitored nor connected) takes the new handle;
      // any other keeps its own and the new one is closed below.
      if (platform::IsDriverHandleValid(found.handle) && known->Link()->Reattach(found.handle, known->IsConnected()))
        found.handle = platform::kInvalidDriverHandle;
      known->SetOnNetwork(true);
      continue;
    }
    if (!platform::IsDriverHandleValid(found.handle) || !ReadDeviceInfo(found.handle, record)) continue;
    AddU3VDevice(found.path, found.handle, record, index++, platform::kU3vUsable, kDeviceTypeU3V);
    found.handle = platform::kInvalidDriverHandle;
  }
  platform::CloseUnclaimedHandles(records);
  return true;
}

void CLumivexAPI::RunUsb3VisionCycle() {
  OnWorker(*this, queue_, [this] {
    RemoveUnusableDevices();
    UpdateUsb3VisionDevices();
  });
}

void CLumivexAPI::PostConnectionLost(uint64_t linkId, uint64_t number) {
  queue_.TryEnqueue([this, linkId, number] {
    // Devices leave the list only on this worker: one still listed is entered before any
    // handler runs, and lives through the delivery even when a handler deletes it.
    if (auto lost = CDeviceCalls::Instance().Enter(FindDeviceByLinkId(linkId)))
      ReportConnection(lost.get(), ConnectionNews::kDisconnected, number);
  });
}

void CLumivexAPI::PostDeviceNotification(CDevice* device) {
  if (device == nullptr || device->Link() == nullptr) return;
  PostDeviceNotification(device->Link()->Id());
}

void CLumivexAPI::PostDeviceNotification(uint64_t linkId) {
  // By the link's id, not the pointer: a device made later at a removed one's address is
  // not the one that went.
  queue_.TryEnqueue([this, linkId] {
    // A device removed since the monitor saw it go is not reported. Devices leave the list
    // only on this worker: one still listed is entered, and lives through the delivery. Like
    // every event naming a device, it goes with the device's record, so a delete from another
    // thread before the delivery is decided drops it.
    auto held = CDeviceCalls::Instance().Enter(FindDeviceByLinkId(linkId));
    if (!held) return;
    CDevice* lost = held.get();
    const std::string serial = lost->GetSerialNumber();
    events_.Deliver(lost->ConnectionEvents(), ConnectionNews::kNone, 0,
                    [lost, serial](ICallbackEvent& sink) { sink.OnDeviceNotification(lost, serial); });
  });
}

bool CLumivexAPI::ExecuteConnectU3V(CDevice* device) {
  if (RefuseOnWorker()) return false;
  bool ok = false;
  CConnectionEvents::Change change{};
  {
    std::lock_guard<std::mutex> command(commandMutex_);
    U3VDeviceLink* link = device->Link();
    auto engine = U3vEngine();
    if (link == nullptr || engine == nullptr) return false;
    const platform::DriverHandle handle = link->ControlHandle();
    // Driver command: 0, an unused middle word (0), 1.
    const uint32_t input[3] = {0, 0, 1};
    uint32_t output = 0;
    ok = engine->InitImageQueue(handle, device->GetImageBufferFrameCount()) &&
         platform::IoControlInOut(handle, kU3vDriverCommandRequest, input, sizeof input, &output, 4);
    change = device->ChangeConnected(ok);
  }
  // After the command lock: the handler may call back into the library. A connect of a
  // connected device keeps its connection (no news); a failed one ended it.
  if (ok && !change.was) ReportConnection(device, ConnectionNews::kConnected, change.number);
  if (!ok && change.was) ReportConnection(device, ConnectionNews::kDisconnected, change.number);
  return ok;
}

void CLumivexAPI::ExecuteDisconnectU3V(CDevice* device) {
  const CConnectionEvents::Change change = device->ChangeConnected(false);
  auto engine = U3vEngine();
  if (engine != nullptr && device->Link() != nullptr) engine->StopQueue(device->Link()->ControlHandle());
  // Only a device that was connected reports its disconnection.
  if (change.was) ReportConnection(device, ConnectionNews::kDisconnected, change.number);
}

void CLumivexAPI::DisableUsb3VisionStreams() {
  std::vector<CDevice*> streaming;
  {
    std::lock_guard<std::mutex> lock(deviceListMutex_);
    for (const auto& device : devices_)
      if (device->IsConnected() && device->GetDeviceType() == kDeviceTypeU3V && device->Link() != nullptr)
        streaming.push_back(device.get());
  }
  // Outside the list lock: the transfers raise log records, whose handlers may call back.
  for (CDevice* device : streaming) {
    const platform::DriverHandle handle = device->Link()->ControlHandle();
    uint32_t enabled = 0;  // a failed read counts as 0: nothing is written
    ControlTransfer(handle, kU3vRead, true, kU3vSpaceSirm, kU3vStreamEnableAddress, 4, &enabled, 4);
    if (enabled != 0) {
      uint32_t off = 0;
      ControlTransfer(handle, kU3vWrite, true, kU3vSpaceSirm, kU3vStreamEnableAddress, 4, &off, 4);
    }
    if (auto engine = U3vEngine()) engine->StopQueue(handle);
  }
}

}  // namespace lmvx
