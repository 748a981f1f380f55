// USB3 Vision control transfers: every register or memory access of a USB3 Vision camera is
// one request carrying a fixed-size record that the driver fills in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/driver.h"

namespace lmvx {

class CDevice;
class CEventHub;

inline constexpr uint32_t kU3vControlTransferCode = 0x8000E018;
inline constexpr size_t kU3vControlRecordSize = 65576;
inline constexpr size_t kU3vControlDataOffset = 24;
inline constexpr size_t kU3vControlDataCapacity = kU3vControlRecordSize - kU3vControlDataOffset;
// A write leaves room in the record for the driver's own framing.
inline constexpr uint32_t kU3vMaxWriteBytes = 65527;

inline constexpr uint32_t kU3vRead = 0;
inline constexpr uint32_t kU3vWrite = 1;
inline constexpr uint32_t kU3vSpaceAbrm = 0;
inline constexpr uint32_t kU3vSpaceSirm = 2;
inline constexpr uint32_t kU3vSpaceMemory = 4;
inline constexpr uint64_t kU3vStreamEnableAddress = 4;

inline constexpr size_t kDiscoveryRecordSize = 256;

// The USB3 Vision half of the camera API object, which derives from it.
class CUSB3VisionAPI {
 public:
  // Tries a memory transfer makes for a time-out in seconds.
  using TryCount = std::function<int(double timeoutSeconds)>;

  // Log records around stream-enable accesses go to `events` (none when null). Memory
  // transfers hold `commandLock` (when given), so they never overlap a GVCP exchange or
  // each other, and try as often as `tries` says (once when unset).
  explicit CUSB3VisionAPI(CEventHub* events = nullptr, std::mutex* commandLock = nullptr, TryCount tries = {})
      : events_(events), commandLock_(commandLock), tries_(std::move(tries)) {}
  virtual ~CUSB3VisionAPI() = default;

  // One request. A write copies `bytesToCopy` bytes of `data` into the record (at most
  // kU3vMaxWriteBytes); a successful read copies that many bytes of the reply to `data`.
  // A failed, refused or short request copies nothing and returns false.
  bool ControlTransfer(platform::DriverHandle handle, uint32_t direction, bool acknowledge, uint32_t space,
                       uint64_t address, uint32_t length, void* data, uint32_t bytesToCopy);

  // Reads the identity strings of the bootstrap registers into the zero-filled 256-byte
  // discovery record; false at the first failed read.
  bool ReadDeviceInfo(platform::DriverHandle handle, uint8_t (&record)[kDiscoveryRecordSize]);

  // Device-memory read and write through the device's link, each piece retried up to the
  // tries of `timeout`; writes go in pieces of at most kU3vMaxWriteBytes. False at once on a
  // camera API worker thread (it must never wait for the command lock), for a device
  // without an attached link, and when any piece fails. `status` is never written.
  bool ReadMemory(CDevice* device, uint64_t address, uint16_t length, void* buffer, uint32_t* status, uint8_t flags,
                  double timeout);
  bool WriteMemory(CDevice* device, uint64_t address, uint16_t length, const void* data, uint32_t* status,
                   uint8_t flags, double timeout);

 private:
  void LogStreamEnable(const char* prefix, uint8_t value);
  bool MemoryTransfer(CDevice* device, uint32_t direction, uint64_t address, uint16_t length, uint8_t* data,
                      uint8_t flags, double timeout);

  CEventHub* events_;
  std::mutex* commandLock_;
  TryCount tries_;
};

}  // namespace lmvx
