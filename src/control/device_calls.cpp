#include "control/device_calls.h"

#include <algorithm>
#include <new>

#include "control/lumivex_api.h"

namespace lmvx {

CDeviceCalls& CDeviceCalls::Instance() {
  // Never destroyed: devices may still go while the process ends. It lives in the library's
  // own storage, not the heap, so an unload that left the table empty leaks nothing.
  alignas(CDeviceCalls) static unsigned char storage[sizeof(CDeviceCalls)];
  static CDeviceCalls* const instance = new (storage) CDeviceCalls;
  return *instance;
}

CDeviceCalls::Hold::~Hold() {
  if (key_ != nullptr) Instance().Leave(key_);
}

void CDeviceCalls::Add(CDevice* device, const CLumivexAPI* api) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_[static_cast<const IDevice*>(device)] = Entry{api, 0, true, nullptr};
}

void CDeviceCalls::Forget(const CDevice* device) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.erase(static_cast<const IDevice*>(device));
    // The table outlives the library's unload: an empty one keeps no memory to leak then.
    if (entries_.empty()) decltype(entries_)().swap(entries_);
  }
  left_.notify_all();
}

void CDeviceCalls::AddApi(CLumivexAPI* api) {
  std::lock_guard<std::mutex> lock(mutex_);
  apis_.push_back(api);
}

void CDeviceCalls::RemoveApi(CLumivexAPI* api) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase(apis_, api);
  if (apis_.empty()) decltype(apis_)().swap(apis_);
}

CDeviceCalls::Hold CDeviceCalls::EnterLocked(const IDevice* handle) {
  auto it = entries_.find(handle);
  if (it == entries_.end() || !it->second.listed) return Hold();
  ++it->second.inside;
  // Known: a live device, so the handle may be read now.
  return Hold(handle, static_cast<CDevice*>(const_cast<IDevice*>(handle)));
}

CDeviceCalls::Hold CDeviceCalls::EnterCall(const IDevice* handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  Hold hold = EnterLocked(handle);
  if (!hold && !apis_.empty()) apis_.back()->SetLastError(kLastErrorUnknownDevice);
  return hold;
}

CDeviceCalls::Hold CDeviceCalls::Enter(const IDevice* device) {
  std::lock_guard<std::mutex> lock(mutex_);
  return EnterLocked(device);
}

void CDeviceCalls::Leave(const IDevice* key) {
  std::unique_ptr<CDevice> last;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return;  // destroyed by a shutdown that stopped waiting
    if (--it->second.inside == 0) last = std::move(it->second.kept);
  }
  left_.notify_all();
  last.reset();  // this thread's call was the last inside an unlisted device
}

std::unique_ptr<CDevice> CDeviceCalls::Unlist(std::unique_ptr<CDevice> device) {
  if (device == nullptr) return device;
  // Events still on their way, and any a call inside raises from here on, are dropped.
  device->ConnectionEvents()->Retire();
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(static_cast<const IDevice*>(device.get()));
  if (it == entries_.end()) return device;
  it->second.listed = false;
  if (it->second.inside == 0) return device;
  it->second.kept = std::move(device);
  return nullptr;
}

std::vector<std::unique_ptr<CDevice>> CDeviceCalls::Drain(const CLumivexAPI* api,
                                                          std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto idle = [&] {
    return std::none_of(entries_.begin(), entries_.end(),
                        [&](const auto& entry) { return entry.second.api == api && entry.second.inside > 0; });
  };
  left_.wait_until(lock, deadline, idle);
  std::vector<std::unique_ptr<CDevice>> kept;
  for (auto& [handle, entry] : entries_)
    if (entry.api == api && entry.kept != nullptr) kept.push_back(std::move(entry.kept));
  return kept;
}

}  // namespace lmvx
