/*
 * Runs a frame queue over a set of buffers, each going from free to ready when a frame is
 * delivered, to out when it is fetched, and back to free when it is popped, optionally being held
 * in between. Requests enter through Serve, which takes the mutex and dispatches on the code,
 * while Deliver fills buffers from the other side under the same mutex. An init request has to
 * create the buffers before a frame can be accepted. A further init starts a new queue number and
 * sets lent buffers aside, so a pop finds its buffer by queue number, index and handle together.
 */
#include "support/drivers/sim_u3v_stream.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "support/drivers/sim_request_io.h"

namespace lmvx::sim {

namespace {

// Init requests for 0 or 4097 buffers fail before anything changes, so the existing queue carries
// on.
constexpr uint32_t kMaxBuffers = 4096;

}  // namespace

bool SimU3vStream::Handles(uint32_t code) {
  switch (code) {
    case u3v::kCommand:
    case u3v::kInitImageQueue:
    case u3v::kStopFirst:
    case u3v::kStopSecond:
    case u3v::kResetImageQueue:
    case u3v::kPayloadSize:
    case u3v::kGetImage:
    case u3v::kPopImage:
    case u3v::kHoldImage:
    case u3v::kQueueState:
    case u3v::kStatistics:
      return true;
    default:
      return false;
  }
}

bool SimU3vStream::Serve(platform::DriverRequest& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  return ServeLocked(request);
}

namespace {
// Deliver stamps the queue number into the driver area with the same memcpy, which needs no
// alignment there.
uint64_t QueueOf(const U3VFrameRecord& record) {
  uint64_t queue = 0;
  std::memcpy(&queue, record.driverArea, sizeof queue);
  return queue;
}
}  // namespace

SimU3vStream::Buffer* SimU3vStream::LentBuffer(const U3VFrameRecord& record, uint64_t handleId, bool& ofCurrentQueue) {
  const uint64_t queue = QueueOf(record);
  const uint32_t index = record.index;
  Buffer* buffer = nullptr;
  // After a stop or unplug the number still matches but the queue is no longer initialised, so the
  // frame counts as not current although its buffer is still in buffers_.
  ofCurrentQueue = queue == queue_ && initialised_;
  if (queue == queue_) {
    if (index < buffers_.size()) buffer = buffers_[index].get();
  } else {
    for (auto& [from, lent] : lentFromEnded_)
      if (from == queue && lent->record.index == index) buffer = lent.get();
  }
  const bool lent = buffer != nullptr && (buffer->state == State::kOut || buffer->state == State::kHeld);
  // Popping a frame twice fails here, because the first pop left its buffer free; so does a pop
  // from a handle other than the one that fetched it.
  return lent && buffer->owner == handleId ? buffer : nullptr;
}

bool SimU3vStream::Release(const platform::DriverRequest& request, bool hold) {
  U3VFrameRecord record{};
  if (!InputAt(request, 0, record)) return false;
  bool current = false;
  Buffer* buffer = LentBuffer(record, request.handleId, current);
  // A frame of an ended queue can only come back; nothing is held for a queue that is gone.
  if (buffer == nullptr || (hold && !current)) return false;
  if (!hold) ++popped_;
  if (!current) {
    // Set aside by a new queue, or still in the buffers of a queue that stopped.
    if (std::erase_if(lentFromEnded_, [&](const auto& entry) { return entry.second.get() == buffer; }) == 0)
      buffer->state = State::kFree;
    // Returns before the lines below because erasing a set-aside entry has already destroyed the
    // buffer.
    return true;
  }
  // Holding a frame that is already held succeeds again, since LentBuffer accepts both lent
  // states.
  buffer->state = hold ? State::kHeld : State::kFree;
  buffer->record.held = hold ? 1 : 0;
  return true;
}

void SimU3vStream::HandleClosed(uint64_t handleId) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Set-aside buffers are destroyed, while those in buffers_ are freed for reuse. Neither counts
  // as popped in the statistics.
  std::erase_if(lentFromEnded_, [&](const auto& entry) { return entry.second->owner == handleId; });
  for (auto& buffer : buffers_) {
    if ((buffer->state == State::kOut || buffer->state == State::kHeld) && buffer->owner == handleId)
      buffer->state = State::kFree;
  }
}

bool SimU3vStream::ServeLocked(platform::DriverRequest& request) {
  switch (request.code) {
    case u3v::kCommand: {
      u3v::CommandRecord command{};
      if (!InputAt(request, 0, command)) return false;
      commands_.emplace_back(command.command, command.argument);
      // The status word is sent only when the caller left room for its four bytes; the command is
      // logged either way.
      if (request.outputLength >= 4) return Reply(request, uint32_t{0});
      return true;
    }
    case u3v::kInitImageQueue: {
      uint32_t count = 0;
      if (!InputAt(request, 0, count) || count == 0 || count > kMaxBuffers) return false;
      // Frames still lent keep their buffers, set aside until their pops; the rest go.
      for (auto& buffer : buffers_) {
        // Moving the pointer leaves the Buffer where it is, so the data address in the lent record
        // stays valid. This has to precede the increment of queue_, as the entry is filed under
        // the old number.
        if (buffer->state == State::kOut || buffer->state == State::kHeld)
          lentFromEnded_.emplace_back(queue_, std::move(buffer));
      }
      discarded_ += ready_.size();
      buffers_.clear();
      ++queue_;
      ready_.clear();
      for (uint32_t i = 0; i < count; ++i) buffers_.push_back(std::make_unique<Buffer>());
      initialised_ = acquiring_ = true;
      return true;
    }
    case u3v::kStopFirst:
      // Only new deliveries stop; frames already queued can still be fetched until the second stop
      // discards them.
      acquiring_ = false;
      return true;
    case u3v::kStopSecond:
      DiscardReady();
      initialised_ = false;
      return true;
    case u3v::kResetImageQueue:
      DiscardReady();
      return true;
    case u3v::kPayloadSize:
      return InputAt(request, 0, payloadSize_);
    case u3v::kGetImage: {
      if (ready_.empty()) return false;
      Buffer& buffer = *buffers_[ready_.front()];
      // Frames leave in delivery order, whatever their buffer indexes. An empty queue fails the
      // request at once instead of waiting.
      ready_.pop_front();
      buffer.state = State::kOut;
      buffer.owner = request.handleId;
      buffer.record.delivered = 1;
      ++fetched_;
      return Reply(request, buffer.record);
    }
    case u3v::kPopImage:
      return Release(request, false);
    case u3v::kHoldImage: {
      if (!Release(request, true)) return false;
      // The record is looked up again so that the reply carries the held flag Release has just
      // set. The lookup cannot come back null, as the mutex has been kept since.
      U3VFrameRecord record{};
      InputAt(request, 0, record);
      bool current = false;
      return Reply(request, LentBuffer(record, request.handleId, current)->record);
    }
    case u3v::kQueueState: {
      // With no buffers at all, as before the first init, this is true, so the queue reports
      // itself both empty and full.
      const bool full = std::none_of(buffers_.begin(), buffers_.end(), [](const auto& b) { return b->state == State::kFree; });
      return Reply(request, u3v::QueueState{ready_.empty() ? 1u : 0u, full ? 1u : 0u, static_cast<uint32_t>(ready_.size())});
    }
    case u3v::kStatistics: {
      const uint64_t counters[u3v::kStatisticsCounters] = {delivered_, dropped_, fetched_, popped_};
      return Reply(request, counters);
    }
    default:
      return false;
  }
}

bool SimU3vStream::Deliver(const SimU3vFrame& frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Bits 16 to 23 of the pixel type give the bits per pixel: 0x01080001 yields 8, so one byte
  // each, and an 8 by 4 frame takes 32 bytes with a line size of 8.
  const size_t size = static_cast<size_t>(frame.sizeX) * frame.sizeY * ((frame.pixelType >> 16 & 0xFF) / 8);
  if (initialised_ && acquiring_) {
    for (uint32_t index = 0; index < buffers_.size(); ++index) {
      Buffer& buffer = *buffers_[index];
      if (buffer.state != State::kFree) continue;
      buffer.bytes.assign(size, static_cast<uint8_t>(frame.blockId));
      // Block id 0x01020304 fills the payload with 04 03 02 01, repeated.
      if (frame.wholeId)
        for (size_t i = 0; i < size; ++i) buffer.bytes[i] = static_cast<uint8_t>(frame.blockId >> (8 * (i % 4)));
      U3VFrameRecord& record = buffer.record;
      record = U3VFrameRecord{};
      std::memcpy(record.driverArea, &queue_, sizeof queue_);
      record.index = index;
      record.blockId = frame.blockId;
      record.data = reinterpret_cast<uintptr_t>(buffer.bytes.data());
      record.size = static_cast<uint32_t>(size);
      record.pixelType = frame.pixelType;
      record.lineSize = frame.sizeY != 0 ? static_cast<uint32_t>(size / frame.sizeY) : 0;
      record.hostTimestamp = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
      record.cameraTimestamp = frame.blockId * 1000ull;
      record.sizeX = frame.sizeX;
      record.sizeY = frame.sizeY;
      record.payloadType = 1;
      buffer.state = State::kReady;
      ready_.push_back(index);
      ++delivered_;
      return true;
    }
  }
  ++dropped_;
  return false;
}

// Keeps queue_ and buffers_, so later pops of lent frames still resolve. The next init request
// sets aside whatever is still lent.
void SimU3vStream::Unplugged() {
  std::lock_guard<std::mutex> lock(mutex_);
  DiscardReady();
  initialised_ = acquiring_ = false;
}

void SimU3vStream::DiscardReady() {
  // Without this the dropped buffers would stay ready and Deliver could never reuse them.
  for (uint32_t index : ready_) buffers_[index]->state = State::kFree;
  discarded_ += ready_.size();
  ready_.clear();
}

// Taken under one lock, queued always equals fetched plus discarded plus ready.
SimU3vStream::Account SimU3vStream::Counts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return Account{delivered_, fetched_, discarded_, ready_.size()};
}

size_t SimU3vStream::Ready() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ready_.size();
}

size_t SimU3vStream::Outstanding() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lentFromEnded_.size() +
         static_cast<size_t>(std::count_if(buffers_.begin(), buffers_.end(), [](const auto& b) {
           return b->state == State::kOut || b->state == State::kHeld;
         }));
}

size_t SimU3vStream::LentFromEndedQueues() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lentFromEnded_.size();
}

// Leaves out held frames set aside by a new queue; Outstanding includes those.
size_t SimU3vStream::Held() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<size_t>(
      std::count_if(buffers_.begin(), buffers_.end(), [](const auto& b) { return b->state == State::kHeld; }));
}

bool SimU3vStream::Initialised() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return initialised_;
}

uint32_t SimU3vStream::PayloadSize() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return payloadSize_;
}

std::vector<std::pair<uint32_t, uint32_t>> SimU3vStream::Commands() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return commands_;
}

}  // namespace lmvx::sim
