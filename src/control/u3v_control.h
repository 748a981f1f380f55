// USB3 Vision control transfers: every register or memory access of a USB3 Vision camera is
// one request carrying a fixed-size record that the driver fills in place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/driver.h"

namespace lmvx {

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

class CUSB3VisionAPI {
 public:
  // Log records around stream-enable accesses go to `events` (none when null).
  explicit CUSB3VisionAPI(CEventHub* events = nullptr) : events_(events) {}
  virtual ~CUSB3VisionAPI() = default;

  // One request. A write copies `bytesToCopy` bytes of `data` into the record (at most
  // kU3vMaxWriteBytes); a successful read copies that many bytes of the reply to `data`.
  // A failed, refused or short request copies nothing and returns false.
  bool ControlTransfer(platform::DriverHandle handle, uint32_t direction, bool acknowledge, uint32_t space,
                       uint64_t address, uint32_t length, void* data, uint32_t bytesToCopy);

  // Reads the identity strings of the bootstrap registers into the zero-filled 256-byte
  // discovery record; false at the first failed read.
  bool ReadDeviceInfo(platform::DriverHandle handle, uint8_t (&record)[kDiscoveryRecordSize]);

 private:
  void LogStreamEnable(const char* prefix, uint8_t value);

  CEventHub* events_;
};

}  // namespace lmvx
