// The USB3 Vision driver's streaming requests and its 90-byte frame record (little-endian,
// packed), and the copy between it and the library's 272-byte frame record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "acquisition/frame_record.h"

namespace lmvx {

namespace u3v {
inline constexpr uint32_t kCommand = 0x8000E000;         // u32 command, u32 0, u32 argument
inline constexpr uint32_t kInitImageQueue = 0x8000E020;  // u32 frame count
inline constexpr uint32_t kStopFirst = 0x80002030;
inline constexpr uint32_t kStopSecond = 0x80002024;
inline constexpr uint32_t kResetImageQueue = 0x80002028;
inline constexpr uint32_t kPayloadSize = 0x8000A02C;     // u32 size
inline constexpr uint32_t kGetImage = 0x80006038;        // -> frame record
inline constexpr uint32_t kPopImage = 0x8000A03C;        // frame record
inline constexpr uint32_t kHoldImage = 0x8000E040;       // frame record, rewritten
inline constexpr uint32_t kQueueState = 0x80006044;      // -> u32 empty, u32 full, u32 pending
inline constexpr uint32_t kStatistics = 0x80006048;      // -> four u64 counters

struct QueueState {
  uint32_t empty;
  uint32_t full;
  uint32_t pending;
};
struct CommandRecord {
  uint32_t command;
  uint32_t reserved;
  uint32_t argument;
};
inline constexpr size_t kStatisticsCounters = 4;
}  // namespace u3v

#pragma pack(push, 1)
struct U3VFrameRecord {
  uint8_t driverArea[12];  // the driver's own; zero in records the library builds
  uint32_t index;
  uint32_t blockId;
  uint64_t data;
  uint32_t size;
  uint32_t pixelType;
  uint32_t lineSize;
  uint64_t hostTimestamp;
  uint64_t cameraTimestamp;
  uint32_t sizeX;
  uint32_t sizeY;
  uint32_t offsetX;
  uint32_t offsetY;
  uint32_t paddingX;
  uint32_t paddingY;
  uint16_t payloadType;
  uint32_t held;
  uint32_t delivered;
};
#pragma pack(pop)

static_assert(sizeof(U3VFrameRecord) == 90);
static_assert(offsetof(U3VFrameRecord, index) == 12);
static_assert(offsetof(U3VFrameRecord, hostTimestamp) == 40);
static_assert(offsetof(U3VFrameRecord, payloadType) == 80);
static_assert(offsetof(U3VFrameRecord, delivered) == 86);

// Field by field between the two records; the library's record keeps whatever else it holds,
// and the driver area of a built record is zero.
void CopyToFrameRecord(const U3VFrameRecord& from, FrameRecord& to);
U3VFrameRecord ToU3VFrameRecord(const FrameRecord& from);

}  // namespace lmvx
