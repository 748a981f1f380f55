// The test camera's stream half. Frames are built as a GigE Vision camera sends them: a
// leader (image or chunk data), payload packets of a fixed payload size (the last one
// shorter) and a trailer, with block ids from 1 that skip 0 when they wrap. Pixels follow a
// pattern with the block id stamped in, so a receiver can check every byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lmvx::test {

using Datagram = std::vector<uint8_t>;

struct GvspImage {
  uint16_t blockId = 1;
  uint32_t pixelType = 0x01080001;  // Mono8
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t offsetX = 0;
  uint32_t offsetY = 0;
  uint16_t paddingX = 0;
  uint16_t paddingY = 0;
  uint64_t timestamp = 0;
  uint16_t payloadType = 1;  // 1 image, 4 chunk data
  std::vector<uint8_t> data; // the frame's bytes (image or chunk layout)
};

// Pattern bytes of an image: byte i of the frame is (i * 7 + block id) mod 251, then the
// block id in the first four bytes (big-endian), so every frame differs from its neighbours.
std::vector<uint8_t> PatternBytes(uint64_t size, uint32_t blockId);
// The image frame for a geometry, data sized by the packed-lines formula and filled with
// the pattern.
GvspImage PatternImage(uint16_t blockId, uint32_t pixelType, uint32_t width, uint32_t height,
                       uint16_t paddingX = 0, uint16_t paddingY = 0);
// Chunk data: image bytes, then after each chunk's data its tag (id, length, big-endian).
struct ChunkPart {
  uint32_t id = 0;
  std::vector<uint8_t> data;
};
std::vector<uint8_t> ChunkLayout(const std::vector<ChunkPart>& parts);

Datagram GvspHeader(uint16_t status, uint16_t blockId, uint8_t format, uint32_t packetId);
Datagram GvspLeader(const GvspImage& image);
Datagram GvspTrailer(const GvspImage& image, uint32_t packetId);
Datagram GvspPayload(uint16_t blockId, uint32_t packetId, const uint8_t* data, size_t size);
// Leader (id 0), payload packets 1..n of `payloadBytes` each, trailer n+1.
std::vector<Datagram> GvspFrame(const GvspImage& image, size_t payloadBytes);

// Next block id after `id`: 16 bits, 0 skipped.
inline uint16_t NextBlockId(uint16_t id) { return id == 0xFFFF ? 1 : static_cast<uint16_t>(id + 1); }

class TestCamera;

// Faults injected into every frame sent; `packet` is a payload packet id (1..n).
enum class StreamFaultKind {
  kDropPayload,     // the packet is not sent
  kDropLeader,
  kDropTrailer,
  kDuplicate,       // the packet is sent twice
  kSwapWithNext,    // the packet goes after the next one
  kTruncate,        // the packet is cut to `value` payload bytes
  kBadStatus,       // status := value (0x8001 ...)
  kExtendedFormat,  // format byte 0x81 instead of 3
  kShortLeader,     // leader cut to `value` bytes
  kIdZero,          // the packet carries packet id 0
  kIdPastEnd,       // the packet carries an id beyond the trailer's
};
struct StreamFault {
  StreamFaultKind kind = StreamFaultKind::kDropPayload;
  uint32_t packet = 1;
  uint32_t value = 0;
};

// Applies faults to a frame's datagrams (leader first, trailer last).
std::vector<Datagram> WithFaults(std::vector<Datagram> frame, const std::vector<StreamFault>& faults);

// The camera's stream sender: frames go to 0x0D18:0x0D00 from a socket in the camera's
// namespace, with the payload per packet taken from 0x0D04 (packet size minus IP, UDP and
// GVSP headers). Destinations outside loopback and the harness's link-local subnet are
// refused, whatever the registers hold.
class GvspSender {
 public:
  GvspSender(TestCamera& camera, int namespaceFd, const std::string& interfaceName);
  ~GvspSender();
  GvspSender(const GvspSender&) = delete;
  GvspSender& operator=(const GvspSender&) = delete;
  bool Ok() const { return fd_ >= 0; }

  // Sends one frame (sendmmsg); false when the destination is refused or a send fails.
  bool Send(const GvspImage& image, const std::vector<StreamFault>& faults = {});
  // The frame's datagrams at the packet size 0x0D04 gives now, faults applied.
  std::vector<Datagram> Packets(const GvspImage& image, const std::vector<StreamFault>& faults = {}) const;
  // Sends `count` datagrams to where 0x0D18:0x0D00 point now (sendmmsg); false when the
  // destination is refused or a send fails.
  bool SendPackets(const Datagram* first, size_t count);
  // Payload bytes per packet that 0x0D04 gives now.
  size_t PayloadBytes() const;
  static bool DestinationAllowed(uint32_t address);

 private:
  TestCamera& camera_;
  int fd_ = -1;
};

}  // namespace lmvx::test
