// The simulated filter driver's frame assembly: GVSP datagrams of one camera in, whole
// frames out, as the driver builds them from what it picks off the adapter. Datagrams are
// outside input: any length, order, repetition or content is taken without reading out of
// bounds, and a frame never grows past a fixed number of bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "acquisition/frame_record.h"

namespace lmvx::sim {

// One frame as the driver received it.
struct SimFilterFrame {
  uint32_t blockId = 1;
  uint32_t pixelType = 0x01080001;  // Mono8
  uint32_t sizeX = 8;
  uint32_t sizeY = 4;
  uint32_t offsetX = 0;
  uint32_t offsetY = 0;
  uint16_t paddingX = 0;
  uint16_t paddingY = 0;
  uint64_t timestamp = 0;  // 0: the block id times 1000
  uint32_t missingPackets = 0;
  uint16_t payloadType = kPayloadTypeImage;
  std::vector<uint8_t> payload;  // empty: sizeX * sizeY bytes, each the block id's low byte
};

class SimGvspAssembler {
 public:
  using Sink = std::function<void(SimFilterFrame&&)>;

  // Frames keep at most `maxFrameBytes` of payload; packets beyond are left out.
  explicit SimGvspAssembler(size_t maxFrameBytes);

  // One GVSP datagram (the UDP payload). A trailer ends its frame; a datagram of another
  // block ends the frame in progress with what arrived. Ended frames go to `sink`.
  void OnDatagram(const uint8_t* data, size_t size, const Sink& sink);

  // Datagrams that added nothing to a frame (malformed, error status, unknown format,
  // repeated, late or past the frame's end).
  size_t Ignored() const { return ignored_; }

 private:
  struct Pending {
    bool active = false;
    uint16_t blockId = 0;
    bool leader = false;
    bool trailer = false;
    uint32_t trailerId = 0;
    size_t storedBytes = 0;
    std::map<uint32_t, std::vector<uint8_t>> packets;  // payload packets by id
    SimFilterFrame frame;
  };

  bool TakeLeader(const uint8_t* data, size_t size, uint32_t packetId);
  bool TakePayload(const uint8_t* data, size_t size, uint32_t packetId);
  bool TakeTrailer(uint32_t packetId);
  void Finish(const Sink& sink);

  const size_t maxFrameBytes_;
  Pending pending_;
  bool anyDone_ = false;
  uint16_t lastDone_ = 0;  // block id of the frame ended last: its late packets are dropped
  size_t ignored_ = 0;
};

}  // namespace lmvx::sim
