// Driver handles and synchronous device I/O control: the library's only way to talk to the
// GigE Vision filter driver and the USB3 Vision driver. On Linux the drivers are objects in
// an in-process registry, found by device name or interface path; nothing is registered by
// default, so the filter driver is absent and no USB3 Vision device is found. Tests install
// simulated drivers through the same registry.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace lmvx::platform {

// An open handle; the invalid handle has every bit set.
using DriverHandle = uintptr_t;
inline constexpr DriverHandle kInvalidDriverHandle = ~DriverHandle{0};

// How a request's buffers reach the driver, from the two low bits of its control code:
// buffered requests see a private copy (as a kernel's system buffer), the others see the
// caller's own buffers.
inline constexpr uint32_t kMethodBuffered = 0;
inline bool IsBufferedRequest(uint32_t code) { return (code & 3u) == kMethodBuffered; }

// One request as a driver sees it. For buffered requests input and output are one buffer
// of max(input, output) bytes holding the input on entry (as on the platform).
struct DriverRequest {
  uint64_t handleId = 0;
  uint32_t code = 0;
  const void* input = nullptr;
  size_t inputLength = 0;
  void* output = nullptr;
  size_t outputLength = 0;
  size_t bytesReturned = 0;
  const std::atomic<bool>* cancelled = nullptr;  // set when the handle is closed

  bool Cancelled() const { return cancelled != nullptr && cancelled->load(); }
};

// A driver object behind one or more names.
class IDriverDevice {
 public:
  virtual ~IDriverDevice() = default;
  // A handle is being opened; false refuses the open.
  virtual bool OnOpen(uint64_t handleId) { (void)handleId; return true; }
  // Serves one request synchronously; false is a failed request. A request that blocks must
  // wake up and fail when its request's Cancelled() turns true (see OnCancel).
  virtual bool Control(DriverRequest& request) = 0;
  // The handle is being closed: wake every blocked request of this handle.
  virtual void OnCancel(uint64_t handleId) { (void)handleId; }
  // The handle is closed and no request of it is running any more.
  virtual void OnClose(uint64_t handleId) { (void)handleId; }
};

class DriverRegistry {
 public:
  static DriverRegistry& Instance();

  // Makes the driver reachable under a device name or interface path (replacing any other).
  void Register(const std::string& name, std::shared_ptr<IDriverDevice> driver);
  void Unregister(const std::string& name);
  void UnregisterAll();

  DriverHandle Open(const std::string& name);
  // Cancels the handle's blocked requests, waits until none of them runs, then closes it.
  bool Close(DriverHandle handle);
  bool Control(DriverHandle handle, uint32_t code, const void* input, size_t inputLength,
               void* output, size_t outputLength, size_t* bytesReturned);

  // Open handles, for leak checks in tests.
  size_t OpenHandleCount() const;

 private:
  struct OpenHandle {
    std::shared_ptr<IDriverDevice> driver;
    std::atomic<bool> cancelled{false};
    int activeRequests = 0;
  };

  mutable std::mutex mutex_;
  std::condition_variable idle_;
  std::map<std::string, std::shared_ptr<IDriverDevice>> drivers_;
  std::map<DriverHandle, std::shared_ptr<OpenHandle>> handles_;
  DriverHandle nextHandle_ = 0x100;
};

// The handle helpers.
DriverHandle OpenDriver(const std::string& nameOrPath);
void CloseDriverHandle(DriverHandle handle);
inline DriverHandle InvalidDriverHandle() { return kInvalidDriverHandle; }
inline bool IsDriverHandleValid(DriverHandle handle) { return handle != kInvalidDriverHandle; }

// The GigE Vision filter driver's device names, tried in this order.
inline constexpr const char* kFilterDriverName = "\\\\.\\Kaldrev";
inline constexpr const char* kFilterDriverGlobalName = "\\\\.\\Globals\\Kaldrev";
DriverHandle OpenFilterDriver();

// The five synchronous device I/O control wrappers; true when the request succeeded and
// filled the whole output buffer.
bool IoControlNoBuffers(DriverHandle handle, uint32_t code);
bool IoControlIn(DriverHandle handle, uint32_t code, const void* input, uint32_t inputLength);
bool IoControlInOut(DriverHandle handle, uint32_t code, const void* input, uint32_t inputLength,
                    void* output, uint32_t outputLength);
bool IoControlInPlace(DriverHandle handle, uint32_t code, void* buffer, uint32_t length);
bool IoControlOut(DriverHandle handle, uint32_t code, void* output, uint32_t outputLength);
// As IoControlInOut, but a request that succeeds with a reply shorter than the output is not
// counted as failed: true, with the bytes the driver wrote in `returned` (0 when it failed).
// For requests whose success changes the driver's state (a frame taken off its queue), so
// the caller can undo what a short reply did.
bool IoControlInOutPartial(DriverHandle handle, uint32_t code, const void* input, uint32_t inputLength,
                           void* output, uint32_t outputLength, size_t& returned);

}  // namespace lmvx::platform
