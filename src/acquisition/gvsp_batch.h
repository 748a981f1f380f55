// One batch of GVSP datagrams as recvmmsg takes them. Before the call every message is given
// three pieces: its 8-byte header goes to a side array, its payload to the place in a frame
// buffer where the next packet of the frame being received belongs (predicted from the last
// packet seen), anything beyond to a spill area. Payload packets that land where they belong
// are only booked; leaders, trailers, other channels, loss and reordering are gathered from
// their pieces and handled by the assembler (one copy).
//
// Threads: owned by one receive thread (or a test); Prepare, the receive and Process run
// with the engine's lock held, so no buffer the kernel writes into can be freed, resized or
// handed out meanwhile.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "acquisition/frame_buffer_pool.h"

namespace lmvx {

struct GvspDatagram {
  uint32_t source = 0;  // host order
  const uint8_t* bytes = nullptr;
  size_t size = 0;
};

class CGvspBatch {
 public:
  static constexpr unsigned kMessages = 64;
  static constexpr unsigned kMinMessages = 8;
  // The largest GVSP payload a UDP datagram can carry over IPv4 (65535 less the IP, UDP and
  // GVSP headers): every packet size a camera can be set to is received whole.
  static constexpr size_t kMaxPayload = 65535 - 20 - 8 - 8;
  // Spill areas start on cache-line boundaries.
  static constexpr size_t kSpillStride = 65536;
  using ChannelLookup = std::function<FrameBufferPool*(uint32_t source)>;

  CGvspBatch();
  // Aims the messages; `lookup` finds an accepting channel by source address.
  void Prepare(const ChannelLookup& lookup);
  mmsghdr* Messages() { return messages_.get(); }
  // Messages the receive should fill after Prepare. Near the end of the aimed frame the batch
  // stops after its trailer and the next frame's leader, so that the next batch is aimed at
  // the next frame from its first packet instead of gathering its packets.
  unsigned Wanted() const { return wanted_; }
  // Handles the first `count` messages (at most Wanted()); returns the frames delivered.
  uint32_t Process(unsigned count, const ChannelLookup& lookup);
  // Writes datagrams into the prepared messages as the kernel would, at most Wanted() of them
  // (tests, fuzzing).
  unsigned Scatter(std::span<const GvspDatagram> datagrams);

  uint64_t PlacedPackets() const { return placed_; }
  uint64_t GatheredPackets() const { return gathered_; }

 private:
  struct Aim {
    uint32_t source = 0;
    uint16_t blockId = 0;
    uint32_t nextId = 0;  // 0: nothing predicted
    uint32_t bytesPerPacket = 0;
  };

  // The frame's packet size is the one aimed with (set now when it had none).
  bool Shaped(FrameReceipt& receipt, uint32_t frameSize) const;

  std::unique_ptr<mmsghdr[]> messages_;
  std::unique_ptr<iovec[]> pieces_;  // three per message
  std::unique_ptr<sockaddr_in[]> sources_;
  std::unique_ptr<uint8_t[]> headers_;
  std::unique_ptr<uint8_t[]> spill_;
  std::unique_ptr<size_t[]> placeSize_;
  std::unique_ptr<bool[]> gather_;
  Aim aim_;
  Aim prepared_;
  unsigned wanted_ = kMessages;
  bool endedOnTrailer_ = false;  // the last message of the last batch was a trailer
  unsigned lastCount_ = kMessages;  // messages the last batch filled
  uint64_t placed_ = 0;
  uint64_t gathered_ = 0;
};

}  // namespace lmvx
