/*
 * Rebuilds frames from one camera's GVSP datagrams. OnDatagram reads the 8-byte header and passes
 * the rest to the leader, payload or trailer step; these fill the single pending frame. A trailer,
 * or a datagram of another block, makes Finish lay the stored packets out by id and give the frame
 * to the sink. The sink runs inside OnDatagram and nothing here locks, so calls on one assembler
 * must not overlap.
 */
#include "support/drivers/sim_gvsp_assembler.h"

#include <algorithm>
#include <cstring>

namespace lmvx::sim {

namespace {

constexpr size_t kHeaderBytes = 8;
constexpr size_t kImageLeaderBytes = 44;  // header, reserved, type, timestamp, format, geometry
constexpr size_t kChunkLeaderBytes = 20;  // header, reserved, type, timestamp
constexpr uint8_t kLeaderFormat = 1;
constexpr uint8_t kTrailerFormat = 2;
constexpr uint8_t kPayloadFormat = 3;

// Big-endian, as GVSP sends its fields: bytes 0x12 0x34 give 0x1234. The caller checks beforehand
// that the bytes exist.
uint64_t Be(const uint8_t* p, size_t bytes) {
  uint64_t value = 0;
  for (size_t i = 0; i < bytes; ++i) value = value << 8 | p[i];
  return value;
}

}  // namespace

SimGvspAssembler::SimGvspAssembler(size_t maxFrameBytes) : maxFrameBytes_(maxFrameBytes) {}

void SimGvspAssembler::OnDatagram(const uint8_t* data, size_t size, const Sink& sink) {
  if (data == nullptr || size < kHeaderBytes) {
    ++ignored_;
    return;
  }
  const auto status = static_cast<uint16_t>(Be(data, 2));
  const auto blockId = static_cast<uint16_t>(Be(data + 2, 2));
  const uint8_t format = data[4];
  const auto packetId = static_cast<uint32_t>(Be(data + 5, 3));
  // Error statuses carry no frame data; block 0 names no frame; other formats (extended ids
  // among them) are not this driver's to read.
  const bool known = format == kLeaderFormat || format == kTrailerFormat || format == kPayloadFormat;
  // Without the lastDone_ test, a payload packet arriving after its trailer would open a second
  // frame with the same block id.
  if ((status & 0x8000) != 0 || blockId == 0 || !known || (anyDone_ && blockId == lastDone_)) {
    ++ignored_;
    return;
  }
  if (pending_.active && pending_.blockId != blockId) Finish(sink);
  if (!pending_.active) {
    pending_ = Pending{};
    pending_.active = true;
    pending_.blockId = blockId;
    pending_.frame.blockId = blockId;
    // The frame's defaults describe an 8 by 4 image; zeroed, a frame whose leader never arrives
    // reports no size.
    pending_.frame.sizeX = pending_.frame.sizeY = 0;
  }
  bool taken = false;
  switch (format) {
    case kLeaderFormat: taken = TakeLeader(data, size, packetId); break;
    case kPayloadFormat: taken = TakePayload(data + kHeaderBytes, size - kHeaderBytes, packetId); break;
    default: taken = TakeTrailer(packetId); break;
  }
  if (!taken) ++ignored_;
  if (pending_.trailer) Finish(sink);
}

bool SimGvspAssembler::TakeLeader(const uint8_t* data, size_t size, uint32_t packetId) {
  if (pending_.leader || packetId != 0 || size < kChunkLeaderBytes) return false;
  const auto payloadType = static_cast<uint16_t>(Be(data + 10, 2));
  SimFilterFrame& frame = pending_.frame;
  if (payloadType == kPayloadTypeImage) {
    if (size < kImageLeaderBytes) return false;
    frame.pixelType = static_cast<uint32_t>(Be(data + 20, 4));
    frame.sizeX = static_cast<uint32_t>(Be(data + 24, 4));
    frame.sizeY = static_cast<uint32_t>(Be(data + 28, 4));
    frame.offsetX = static_cast<uint32_t>(Be(data + 32, 4));
    frame.offsetY = static_cast<uint32_t>(Be(data + 36, 4));
    frame.paddingX = static_cast<uint16_t>(Be(data + 40, 2));
    frame.paddingY = static_cast<uint16_t>(Be(data + 42, 2));
  } else if (payloadType == kPayloadTypeChunk) {
    // A chunk leader carries no geometry, so the sizes stay 0 and the default Mono8 must be
    // cleared.
    frame.pixelType = 0;
  } else {
    return false;
  }
  frame.payloadType = payloadType;
  frame.timestamp = Be(data + 12, 8);
  pending_.leader = true;
  return true;
}

bool SimGvspAssembler::TakePayload(const uint8_t* bytes, size_t size, uint32_t packetId) {
  if (packetId == 0 || size == 0) return false;
  if (pending_.trailer && packetId >= pending_.trailerId) return false;
  if (pending_.packets.count(packetId) != 0) return false;  // a repeat: the first one stands
  if (pending_.storedBytes + size > maxFrameBytes_) return false;
  pending_.packets.emplace(packetId, std::vector<uint8_t>(bytes, bytes + size));
  pending_.storedBytes += size;
  return true;
}

// The trailer's id is one past the last payload packet: id 5 means packets 1 to 4. Id 0 is refused
// because Finish subtracts one.
bool SimGvspAssembler::TakeTrailer(uint32_t packetId) {
  if (packetId == 0) return false;
  pending_.trailer = true;
  pending_.trailerId = packetId;
  // Packets that claimed ids at or past the trailer's were never part of the frame.
  for (auto it = pending_.packets.lower_bound(packetId); it != pending_.packets.end();) {
    pending_.storedBytes -= it->second.size();
    it = pending_.packets.erase(it);
  }
  return true;
}

void SimGvspAssembler::Finish(const Sink& sink) {
  Pending done = std::move(pending_);
  pending_ = Pending{};
  anyDone_ = true;
  lastDone_ = done.blockId;
  // Payload packets 1..count; without a trailer the highest id that arrived is the last.
  const uint64_t count = done.trailer ? done.trailerId - 1 : (done.packets.empty() ? 0 : done.packets.rbegin()->first);
  // Every packet but the last carries the camera's full packet payload: the largest one seen.
  uint64_t step = 0;
  for (const auto& [id, bytes] : done.packets) step = std::max<uint64_t>(step, bytes.size());
  const auto last = done.packets.find(static_cast<uint32_t>(count));
  // With packets of 1400, 1400 and 200 bytes and trailer id 4, the size is 2 * 1400 + 200 = 3000.
  // If packet 3 is lost its length is unknown and a full step is assumed, giving 4200.
  uint64_t size = count == 0 ? 0 : (count - 1) * step + (last != done.packets.end() ? last->second.size() : step);
  // Ids have 24 bits, so one stray high id could otherwise ask for gigabytes.
  size = std::min<uint64_t>(size, maxFrameBytes_);
  SimFilterFrame& frame = done.frame;
  // Lost packets stay as zeros, and later data keeps its place.
  frame.payload.assign(static_cast<size_t>(size), 0);
  for (const auto& [id, bytes] : done.packets) {
    const uint64_t offset = (id - 1) * step;
    if (offset >= size) continue;
    const size_t take = static_cast<size_t>(std::min<uint64_t>(bytes.size(), size - offset));
    std::memcpy(frame.payload.data() + offset, bytes.data(), take);
  }
  // Stored ids never exceed count, so the subtraction cannot wrap. Trailer id 5 with packets 1, 2
  // and 4 and no leader gives 1 + 1 = 2.
  frame.missingPackets = static_cast<uint32_t>(count - done.packets.size()) + (done.leader ? 0 : 1) +
                         (done.trailer ? 0 : 1);
  sink(std::move(frame));
}

}  // namespace lmvx::sim
