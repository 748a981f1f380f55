// The event interface an application side registers with the camera API object, and the
// log record it receives. There is no log file: records with no registered interface are
// dropped. Its operations are called on the worker or on an application thread inside its
// own call, never on another thread of the library (the rule lives in event_hub.h).
#pragma once

#include <cstdint>
#include <string>

namespace lmvx {

class IDevice;

struct LogEventRecord {
  uint32_t kind = 1;      // 1, or 2 for the cache-directory failure
  int64_t time = 0;       // seconds since 1970-01-01 UTC
  uint32_t severity = 0;  // 0 notice, 1 fallback, 2 failure
  uint32_t code = 0;
  std::string text;       // "LumivexAPI: " + message
};

inline constexpr const char* kLogSource = "LumivexAPI";

class ICallbackEvent {
 public:
  virtual void OnDeviceConnected(IDevice* device) = 0;
  virtual void OnDeviceDisconnected(IDevice* device) = 0;
  virtual void OnLog(IDevice* device, LogEventRecord record) = 0;
  virtual void OnDeviceNotification(IDevice* device, std::string serialNumber) = 0;

 protected:
  ~ICallbackEvent() = default;
};

}  // namespace lmvx
