// The record of one received frame: 272 bytes, a fixed layout that the GigE filter driver
// also writes whole. Stream engines fill it; image objects read every property from it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lmvx {

inline constexpr uint16_t kPayloadTypeImage = 1;
inline constexpr uint16_t kPayloadTypeChunk = 4;

struct FrameRecord {
  uint32_t index;           // position in its pool (or the driver's buffer index)
  uint32_t blockId;         // GVSP block id, zero-extended
  uint64_t data;            // address of the payload buffer
  uint32_t pixelType;
  uint32_t size;            // payload bytes the buffer holds
  uint32_t lineSize;
  uint32_t reserved;
  uint64_t hostTimestamp;   // steady clock, nanoseconds, taken at the leader
  uint64_t cameraTimestamp;
  uint32_t sizeX;
  uint32_t sizeY;
  uint32_t offsetX;
  uint32_t offsetY;
  uint32_t paddingX;
  uint32_t paddingY;
  uint8_t driverBlock[152];
  uint32_t missingPackets;  // packets of the frame that never arrived (trailer included)
  uint8_t driverArea[28];
  uint32_t held;
  uint32_t delivered;
  uint16_t payloadType;     // kPayloadTypeImage or kPayloadTypeChunk
  uint8_t padding[6];

  uint8_t* Data() const { return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(data)); }
};

// A frame that is no image (chunk data without geometry chunks): 0 x 0, pixel type 0, no rows.
inline void ClearGeometry(FrameRecord& record) {
  record.pixelType = record.lineSize = 0;
  record.sizeX = record.sizeY = record.offsetX = record.offsetY = record.paddingX = record.paddingY = 0;
}

static_assert(sizeof(FrameRecord) == 272);
static_assert(offsetof(FrameRecord, hostTimestamp) == 32);
static_assert(offsetof(FrameRecord, sizeX) == 48);
static_assert(offsetof(FrameRecord, driverBlock) == 72);
static_assert(offsetof(FrameRecord, missingPackets) == 224);
static_assert(offsetof(FrameRecord, held) == 256);
static_assert(offsetof(FrameRecord, payloadType) == 264);

}  // namespace lmvx
