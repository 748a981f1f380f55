/*
 * Turns device events into calls of the one C callback the application has registered. Each event
 * method fills an lmvx_EventData on its own stack and passes it to Call, which copies callback and
 * context under the lock and makes the call after releasing it. Store and Clear change both fields
 * under that same lock, so a delivery never pairs one registration's callback with another's
 * context.
 */
#include "exports/callback_adapter.h"

#include <ctime>
#include <type_traits>

namespace lmvx {

namespace {
constexpr uint32_t kEventConnected = 1;
constexpr uint32_t kEventDisconnected = 2;
constexpr uint32_t kEventLog = 3;
constexpr uint32_t kEventNotification = 4;

// Guards the two fields for the few instructions that read or write them.
class SpinLock {
 public:
  // A wake-up does not hand over the lock: another thread may take it first, so the flag is tested
  // again after each wait.
  explicit SpinLock(std::atomic_flag& flag) : flag_(flag) {
    while (flag_.test_and_set(std::memory_order_acquire)) flag_.wait(true, std::memory_order_relaxed);
  }
  ~SpinLock() {
    flag_.clear(std::memory_order_release);
    flag_.notify_one();
  }
  SpinLock(const SpinLock&) = delete;
  SpinLock& operator=(const SpinLock&) = delete;

 private:
  std::atomic_flag& flag_;
};

constinit CCallbackEventHandler adapter;
static_assert(std::is_trivially_destructible_v<CCallbackEventHandler>,
              "the adapter must outlive every camera API object");
}  // namespace

CCallbackEventHandler& CallbackAdapter() { return adapter; }

// The return value is built before the lock's destructor runs, so both fields are read under the
// lock.
CCallbackEventHandler::Snapshot CCallbackEventHandler::Take() const {
  SpinLock lock(busy_);
  return {callback_, context_};
}

bool CCallbackEventHandler::Store(lmvx_EventCallback callback, LmvxCameraAPI context) {
  SpinLock lock(busy_);
  if (callback_ != nullptr) return false;
  callback_ = callback;
  context_ = context;
  return true;
}

// Clears only for the callback that is held, so a caller cannot remove another one's registration.
bool CCallbackEventHandler::Clear(lmvx_EventCallback callback) {
  SpinLock lock(busy_);
  if (callback_ != callback) return false;
  callback_ = nullptr;
  context_ = nullptr;
  return true;
}

bool CCallbackEventHandler::Holds(lmvx_EventCallback callback) const { return Take().callback == callback; }

bool CCallbackEventHandler::Empty() const { return Take().callback == nullptr; }

void CCallbackEventHandler::Call(IDevice* device, uint32_t code, const lmvx_EventData& data) const {
  // Calling without the lock lets the callback register or unregister without deadlock. It also
  // means a delivery that took its snapshot before Clear can still arrive after it.
  const Snapshot snapshot = Take();
  if (snapshot.callback != nullptr) snapshot.callback(snapshot.context, device, code, &data);
}

void CCallbackEventHandler::OnDeviceConnected(IDevice* device) { Call(device, kEventConnected, lmvx_EventData{}); }

void CCallbackEventHandler::OnDeviceDisconnected(IDevice* device) {
  Call(device, kEventDisconnected, lmvx_EventData{});
}

void CCallbackEventHandler::OnLog(IDevice* device, LogEventRecord record) {
  lmvx_EventData data{};
  data.kind = record.kind;
  data.time = record.time;
  data.severity = record.severity;
  data.code = record.code;
  // The pointer refers to the local record, so the text is valid only until the callback returns.
  data.text = record.text.c_str();
  Call(device, kEventLog, data);
}

void CCallbackEventHandler::OnDeviceNotification(IDevice* device, std::string serialNumber) {
  lmvx_EventData data{};
  data.time = static_cast<int64_t>(std::time(nullptr));
  data.text = serialNumber.c_str();
  Call(device, kEventNotification, data);
}

}  // namespace lmvx
