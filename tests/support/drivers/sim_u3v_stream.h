// The streaming side of a simulated USB3 Vision camera: the driver's frame queue over
// driver-owned buffers, its queue state, statistics and driver commands, answering the
// USB3 Vision driver's streaming requests record by record. Test code delivers frames (as
// the camera would stream them), with the block id stamped into every pixel byte.
//
// A frame fetched (or held) is lent to the handle that fetched it, as a kernel driver maps
// its pages into the process: neither a new queue nor an unplug takes the buffer back. Only
// its pop (on that handle, which the driver honours also after an unplug) or the close of
// that handle returns it. The driver names its frames by its own area of the record (the
// queue they came from) and their index, so frames of two queues never mix.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "acquisition/u3v_frame_record.h"
#include "platform/driver.h"

namespace lmvx::sim {

struct SimU3vFrame {
  uint32_t blockId = 1;
  uint32_t pixelType = 0x01080001;  // Mono8
  uint32_t sizeX = 8;
  uint32_t sizeY = 4;
  // Every byte is the block id's low byte; with this set, the payload repeats all four bytes of
  // the block id instead (least significant first), so a frame shows its whole id.
  bool wholeId = false;
};

class SimU3vStream {
 public:
  // Whether a request code belongs to the streaming side.
  static bool Handles(uint32_t code);
  // Serves one streaming request (the camera checked that its handle is alive, or, for a
  // pop, still open).
  bool Serve(platform::DriverRequest& request);
  // The handle closed: every frame lent to it comes back.
  void HandleClosed(uint64_t handleId);

  // Test side. False (counted as dropped) when the queue is not initialised or stopped, or
  // no buffer is free.
  bool Deliver(const SimU3vFrame& frame);
  // The device went away: its queue is gone; frames lent stay lent until their pops.
  void Unplugged();
  size_t Ready() const;
  size_t Outstanding() const;  // fetched or held, not yet popped, of any queue
  size_t Held() const;
  // Frames still lent from queues that ended.
  size_t LentFromEndedQueues() const;
  bool Initialised() const;
  uint32_t PayloadSize() const;
  // Frames queued so far, fetched by a get, dropped from the queue unfetched (a stop, reset,
  // new queue or unplug), and ready now; taken at one moment.
  struct Account {
    uint64_t queued = 0;
    uint64_t fetched = 0;
    uint64_t discarded = 0;
    uint64_t ready = 0;
  };
  Account Counts() const;
  // Commands the driver was sent (command word, argument).
  std::vector<std::pair<uint32_t, uint32_t>> Commands() const;

 private:
  enum class State { kFree, kReady, kOut, kHeld };
  struct Buffer {
    std::vector<uint8_t> bytes;
    State state = State::kFree;
    U3VFrameRecord record{};
    uint64_t owner = 0;  // the handle it is lent to
  };
  bool ServeLocked(platform::DriverRequest& request);
  bool Release(const platform::DriverRequest& request, bool hold);
  // The lent buffer a record names (its queue and index), for that handle; null when none.
  Buffer* LentBuffer(const U3VFrameRecord& record, uint64_t handleId, bool& ofCurrentQueue);

  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Buffer>> buffers_;
  uint64_t queue_ = 0;  // bumped by every new queue, stamped into the driver's area
  // Buffers lent from queues that ended, by queue: kept until their pops or their handle's close.
  std::vector<std::pair<uint64_t, std::unique_ptr<Buffer>>> lentFromEnded_;
  std::deque<uint32_t> ready_;
  bool initialised_ = false;
  bool acquiring_ = false;
  uint32_t payloadSize_ = 0;
  uint64_t delivered_ = 0;
  uint64_t dropped_ = 0;
  uint64_t fetched_ = 0;
  uint64_t popped_ = 0;
  uint64_t discarded_ = 0;
  void DiscardReady();  // with the mutex
  std::vector<std::pair<uint32_t, uint32_t>> commands_;
};

}  // namespace lmvx::sim
