#include "acquisition/gvsp_assembler.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>

#include "acquisition/bitmap_geometry.h"

namespace lmvx {

uint64_t SteadyNowNanoseconds() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

namespace {

uint64_t ReadBe64(const uint8_t* p) { return uint64_t{ReadBe32(p)} << 32 | ReadBe32(p + 4); }

// Body offsets are those of the leader minus the 8-byte header.
constexpr size_t kTypeAt = 2, kTimeAt = 4, kFormatAt = 12, kSizeXAt = 16, kSizeYAt = 20, kOffsetXAt = 24,
                 kOffsetYAt = 28, kPaddingXAt = 32, kPaddingYAt = 34;

// Whether a frame of `declared` bytes fits the channel's limit; one that does not is counted,
// and the first of a burst of them is noted for the log.
bool WithinLimit(FrameBufferPool& pool, uint64_t declared) {
  if (declared <= pool.frameLimit) return true;
  ++pool.framesOverLimit;
  if (!pool.overLimitBurst) pool.overLimitToLog = declared;
  pool.overLimitBurst = true;
  return false;
}

bool TakeImageBuffer(FrameBufferPool& pool, FrameRecord& record, const uint8_t* body) {
  const uint32_t pixelType = ReadBe32(body + kFormatAt);
  const uint32_t sizeX = ReadBe32(body + kSizeXAt), sizeY = ReadBe32(body + kSizeYAt);
  const uint16_t paddingX = ReadBe16(body + kPaddingXAt), paddingY = ReadBe16(body + kPaddingYAt);
  // A geometry whose size or line does not fit 32 bits cannot be described by the record:
  // it is over every limit.
  const auto geometry = ComputeBitmapGeometry(pixelType, sizeX, sizeY, paddingX, paddingY);
  const uint64_t size = geometry ? geometry->size : UINT64_MAX;
  // The limit bounds what the pool allocates; an application buffer bounds its own frames.
  if (pool.poolAllocates) {
    if (!WithinLimit(pool, size) || !pool.Reserve(record.index, size)) return false;
  } else if (!geometry || !record.data || pool.Capacity(record.index) < size) {
    return false;
  }
  record.size = static_cast<uint32_t>(geometry->size);
  record.lineSize = static_cast<uint32_t>(geometry->lineSize);
  record.pixelType = pixelType;
  record.sizeX = sizeX;
  record.sizeY = sizeY;
  record.offsetX = ReadBe32(body + kOffsetXAt);
  record.offsetY = ReadBe32(body + kOffsetYAt);
  record.paddingX = paddingX;
  record.paddingY = paddingY;
  record.payloadType = kPayloadTypeImage;
  return true;
}

bool TakeChunkBuffer(FrameBufferPool& pool, FrameRecord& record, uint32_t payloadSize) {
  const uint64_t capacity = pool.Capacity(record.index);
  uint64_t size = payloadSize ? payloadSize : capacity;
  if (size == 0) return false;
  if (pool.poolAllocates) {
    if (!WithinLimit(pool, size) || !pool.Reserve(record.index, size)) return false;
  } else {
    if (!record.data) return false;
    size = std::min(size, capacity);
  }
  record.size = static_cast<uint32_t>(size);
  record.payloadType = kPayloadTypeChunk;
  // A chunk leader declares no geometry: whatever the record held from an earlier image
  // frame is not this frame's (geometry chunks, when the frame has them, give one later).
  ClearGeometry(record);
  return true;
}

}  // namespace

void CGvspAssembler::OnLeader(FrameBufferPool& pool, const GvspHeader& header, const uint8_t* body, size_t bodySize,
                              uint32_t payloadSize) {
  if (bodySize < kTypeAt + 2) return;
  const uint16_t type = ReadBe16(body + kTypeAt);
  // A leader shorter than its layout would be read from whatever the buffer held before.
  if (type == kPayloadTypeImage ? bodySize + kGvspHeaderSize < kGvspImageLeaderSize
      : type == kPayloadTypeChunk ? bodySize + kGvspHeaderSize < kGvspChunkLeaderSize
                                  : true)
    return;
  if (pool.FindReceiving(header.blockId)) return;  // a repeated leader must not restart its frame
  if (pool.IsFull()) pool.AbandonReceiving();
  FrameRecord* record = pool.FirstFree();
  if (!record) return;
  const bool taken = type == kPayloadTypeImage ? TakeImageBuffer(pool, *record, body)
                                               : TakeChunkBuffer(pool, *record, payloadSize);
  if (!taken) return;
  pool.overLimitBurst = false;
  record->blockId = header.blockId;
  record->cameraTimestamp = ReadBe64(body + kTimeAt);
  record->hostTimestamp = SteadyNowNanoseconds();
  record->missingPackets = 0;
  record->held = 0;
  record->delivered = 0;
  pool.Receipt(record->index).Reset();
  pool.StartReceiving(record);
}

CGvspAssembler::Place CGvspAssembler::PlaceOf(FrameBufferPool& pool, FrameRecord& record, uint32_t packetId) {
  const FrameReceipt& receipt = pool.Receipt(record.index);
  if (receipt.bytesPerPacket == 0 || packetId == 0 || packetId > receipt.packetSlots) return {};
  const uint64_t offset = uint64_t{receipt.bytesPerPacket} * (packetId - 1);
  return {record.Data() + offset, static_cast<size_t>(std::min<uint64_t>(receipt.bytesPerPacket, record.size - offset))};
}

bool CGvspAssembler::BookPlaced(FrameBufferPool& pool, FrameRecord& record, uint32_t packetId, size_t size) {
  FrameReceipt& receipt = pool.Receipt(record.index);
  if (receipt.Has(packetId)) return false;
  receipt.Mark(packetId);
  ++receipt.received;
  receipt.highestId = std::max(receipt.highestId, packetId);
  receipt.endOfData = std::max(receipt.endOfData, uint64_t{receipt.bytesPerPacket} * (packetId - 1) + size);
  return true;
}

void CGvspAssembler::OnPayload(FrameBufferPool& pool, const GvspHeader& header, const uint8_t* data, size_t size) {
  FrameRecord* record = pool.FindReceiving(header.blockId);
  if (!record || header.packetId == 0 || size == 0) return;
  if (header.packetId == 1 && size <= UINT32_MAX) pool.bytesPerPacket = static_cast<uint32_t>(size);
  FrameReceipt& receipt = pool.Receipt(record->index);
  if (receipt.bytesPerPacket == 0) {
    // The packet size of a block comes from its packet 1, else from the channel's earlier
    // blocks; without either the packet cannot be placed and counts as lost.
    const uint32_t bytesPerPacket = header.packetId == 1 ? static_cast<uint32_t>(size) : pool.bytesPerPacket;
    if (bytesPerPacket == 0 || !receipt.Shape(bytesPerPacket, record->size)) return;
  }
  if (size > receipt.bytesPerPacket) return;
  const Place place = PlaceOf(pool, *record, header.packetId);
  if (place.size == 0 || receipt.Has(header.packetId)) return;
  // An image packet shorter than its place lost bytes on the way (only the last is shorter
  // than the packet size, and its place is as short): it counts as missing. A chunk frame's
  // length is known only from what arrives, so its last packet may end anywhere.
  if (size < place.size && record->payloadType == kPayloadTypeImage) return;
  const size_t copied = std::min(size, place.size);
  std::memcpy(place.at, data, copied);
  std::memset(place.at + copied, 0, place.size - copied);
  BookPlaced(pool, *record, header.packetId, copied);
}

void CGvspAssembler::Deliver(FrameBufferPool& pool, FrameRecord& record) {
  FrameReceipt& receipt = pool.Receipt(record.index);
  uint32_t missing = receipt.trailerSeen ? 0 : 1;
  if (receipt.bytesPerPacket == 0) {
    std::memset(record.Data(), 0, record.size);
    if (receipt.trailerSeen) missing += receipt.trailerId > 1 ? receipt.trailerId - 1 : 0;
    else if (record.size != 0) missing += 1;
  } else {
    // Expected payload packets: the trailer's id says how many were sent, else the frame size.
    const uint32_t expected = receipt.trailerSeen && receipt.trailerId >= 1
                                  ? std::min(receipt.trailerId - 1, receipt.packetSlots)
                                  : receipt.packetSlots;
    for (size_t word = 0; word < receipt.bits.size(); ++word) {
      uint64_t holes = ~receipt.bits[word];
      const uint32_t first = static_cast<uint32_t>(word * 64) + 1;
      if (receipt.packetSlots - first + 1 < 64) holes &= (uint64_t{1} << (receipt.packetSlots - first + 1)) - 1;
      while (holes) {
        const uint32_t id = first + static_cast<uint32_t>(std::countr_zero(holes));
        holes &= holes - 1;
        const Place place = PlaceOf(pool, record, id);
        std::memset(place.at, 0, place.size);
        if (id <= expected) ++missing;
      }
    }
  }
  // A chunk frame is as long as what arrived: its chunks are found from its end.
  if (record.payloadType == kPayloadTypeChunk) record.size = static_cast<uint32_t>(std::min<uint64_t>(record.size, receipt.endOfData));
  record.missingPackets = missing;
  pool.Complete(&record);
}

uint32_t CGvspAssembler::OnTrailer(FrameBufferPool& pool, const GvspHeader& header) {
  FrameRecord* record = pool.FindReceiving(header.blockId);
  if (!record) return 0;
  uint32_t delivered = 0;
  // Older frames still receiving lost their trailer: they go first, so order is kept.
  for (FrameRecord* older = pool.OldestReceiving(); older && older != record; older = pool.OldestReceiving()) {
    Deliver(pool, *older);
    ++delivered;
  }
  FrameReceipt& receipt = pool.Receipt(record->index);
  receipt.trailerSeen = true;
  receipt.trailerId = header.packetId;
  Deliver(pool, *record);
  return delivered + 1;
}

}  // namespace lmvx
