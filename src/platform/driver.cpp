/*
 * Maps names to driver objects and open handles to the driver behind them, and carries each
 * control request from caller to driver and back. One mutex guards both tables and the per-handle
 * request counts, but it is released around OnOpen, Control, OnCancel and OnClose, so a blocked
 * request does not hold up other handles. A request counts itself in before it reaches the driver
 * and out afterwards, and closing a handle waits for that count to reach zero. The free functions
 * at the end are thin wrappers over the single registry instance.
 */
#include "platform/driver.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <vector>

namespace lmvx::platform {

DriverRegistry& DriverRegistry::Instance() {
  static DriverRegistry registry;
  return registry;
}

void DriverRegistry::Register(const std::string& name, std::shared_ptr<IDriverDevice> driver) {
  std::lock_guard<std::mutex> lock(mutex_);
  drivers_[name] = std::move(driver);
}

// Only new opens are affected: each open handle keeps its own shared pointer to the driver and
// goes on working until it is closed.
void DriverRegistry::Unregister(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  drivers_.erase(name);
}

void DriverRegistry::UnregisterAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  drivers_.clear();
}

DriverHandle DriverRegistry::Open(const std::string& name) {
  std::shared_ptr<IDriverDevice> driver;
  DriverHandle handle;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = drivers_.find(name);
    if (it == drivers_.end()) return kInvalidDriverHandle;
    driver = it->second;
    handle = nextHandle_++;
  }
  // The handle enters the table only after the driver accepts it, so no request can arrive before
  // OnOpen has returned true. A refused open still uses up its number.
  if (!driver->OnOpen(handle)) return kInvalidDriverHandle;
  auto entry = std::make_shared<OpenHandle>();
  entry->driver = std::move(driver);
  std::lock_guard<std::mutex> lock(mutex_);
  handles_[handle] = std::move(entry);
  return handle;
}

// Must not be called from inside a request on the same handle: that request stays counted, so the
// wait below would never end. A second Close finds no entry and returns false.
bool DriverRegistry::Close(DriverHandle handle) {
  std::shared_ptr<OpenHandle> entry;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = handles_.find(handle);
    if (it == handles_.end()) return false;
    entry = it->second;
    handles_.erase(it);  // no new request can start on it
    // Set before OnCancel, so that a request woken by it already sees Cancelled() as true.
    entry->cancelled = true;
  }
  entry->driver->OnCancel(handle);
  {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [&] { return entry->activeRequests == 0; });
  }
  entry->driver->OnClose(handle);
  return true;
}

bool DriverRegistry::Control(DriverHandle handle, uint32_t code, const void* input, size_t inputLength,
                             void* output, size_t outputLength, size_t* bytesReturned) {
  std::shared_ptr<OpenHandle> entry;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = handles_.find(handle);
    if (it == handles_.end()) return false;
    entry = it->second;
    ++entry->activeRequests;
  }
  DriverRequest request;
  request.handleId = handle;
  request.code = code;
  request.cancelled = &entry->cancelled;
  bool ok = false;
  size_t returned = 0;
  try {
    if (IsBufferedRequest(code)) {
      // One zero-filled buffer serves both directions: 8 bytes in and 32 out give 32 bytes, the
      // first 8 holding the input.
      std::vector<uint8_t> system(std::max(inputLength, outputLength));
      if (inputLength > 0 && input != nullptr) std::memcpy(system.data(), input, inputLength);
      request.input = system.data();
      request.inputLength = inputLength;
      request.output = system.data();
      request.outputLength = outputLength;
      ok = entry->driver->Control(request);
      // Clamped because the driver sets the count itself; a larger figure would make the copy run
      // past both buffers.
      returned = std::min(request.bytesReturned, outputLength);
      if (ok && returned > 0 && output != nullptr) std::memcpy(output, system.data(), returned);
    } else {
      request.input = input;
      request.inputLength = inputLength;
      request.output = output;
      request.outputLength = outputLength;
      ok = entry->driver->Control(request);
      returned = std::min(request.bytesReturned, outputLength);
    }
  } catch (...) {
    // An exception becomes a failed request, so the count below is still taken back and Close
    // cannot hang on it.
    ok = false;
  }
  if (bytesReturned != nullptr) *bytesReturned = ok ? returned : 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    --entry->activeRequests;
  }
  // Closers of different handles share this condition variable, so all are woken and each checks
  // its own count.
  idle_.notify_all();
  return ok;
}

size_t DriverRegistry::OpenHandleCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return handles_.size();
}

DriverHandle OpenDriver(const std::string& nameOrPath) { return DriverRegistry::Instance().Open(nameOrPath); }

void CloseDriverHandle(DriverHandle handle) {
  if (IsDriverHandleValid(handle)) DriverRegistry::Instance().Close(handle);
}

DriverHandle OpenFilterDriver() {
  DriverHandle handle = OpenDriver(kFilterDriverName);
  if (!IsDriverHandleValid(handle)) handle = OpenDriver(kFilterDriverGlobalName);
  return handle;
}

namespace {
bool Call(DriverHandle handle, uint32_t code, const void* in, size_t inLength, void* out, size_t outLength) {
  size_t returned = 0;
  // A reply shorter than the record asked for is not a whole answer: count it as failed, so
  // the caller keeps its presets instead of trusting bytes the driver never wrote.
  return DriverRegistry::Instance().Control(handle, code, in, inLength, out, outLength, &returned) &&
         returned >= outLength;
}
}  // namespace

bool IoControlInOutPartial(DriverHandle handle, uint32_t code, const void* input, uint32_t inputLength,
                           void* output, uint32_t outputLength, size_t& returned) {
  // Cleared here because Control leaves the count unwritten when the handle is unknown.
  returned = 0;
  return DriverRegistry::Instance().Control(handle, code, input, inputLength, output, outputLength, &returned);
}

bool IoControlNoBuffers(DriverHandle handle, uint32_t code) { return Call(handle, code, nullptr, 0, nullptr, 0); }

bool IoControlIn(DriverHandle handle, uint32_t code, const void* input, uint32_t inputLength) {
  return Call(handle, code, input, inputLength, nullptr, 0);
}

bool IoControlInOut(DriverHandle handle, uint32_t code, const void* input, uint32_t inputLength, void* output,
                    uint32_t outputLength) {
  return Call(handle, code, input, inputLength, output, outputLength);
}

// The reply overwrites the request in the same buffer and must fill all `length` bytes to count as
// success.
bool IoControlInPlace(DriverHandle handle, uint32_t code, void* buffer, uint32_t length) {
  return Call(handle, code, buffer, length, buffer, length);
}

bool IoControlOut(DriverHandle handle, uint32_t code, void* output, uint32_t outputLength) {
  return Call(handle, code, nullptr, 0, output, outputLength);
}

}  // namespace lmvx::platform
