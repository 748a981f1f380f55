/*
 * Simulates a filter driver that collects camera frames into per-channel buffers and hands them
 * out on request. Frames enter through Deliver, or as network datagrams that a channel's assembler
 * joins; both end in Place, which fills a free buffer and queues its index. Requests enter through
 * Control, which applies injected faults, calls Serve and logs the outcome. A buffer goes from
 * free to ready to out, perhaps to held, and back to free when popped. One mutex guards all of
 * this, and the private helpers expect it to be held already.
 */
#include "support/drivers/sim_filter_driver.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "acquisition/filter_driver_requests.h"
#include "support/drivers/sim_request_io.h"

namespace lmvx::sim {

namespace {

// Monotonic time, so host timestamps can be compared with each other but aren't wall-clock time.
uint64_t NowNs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace

// Counts the buffers the application has in hand. Ready frames don't count, because nobody has
// been given their address yet.
size_t SimFilterDriver::Channel::Outstanding() const {
  return static_cast<size_t>(std::count_if(buffers.begin(), buffers.end(), [](const auto& b) {
    return b->state == BufferState::kOut || b->state == BufferState::kHeld;
  }));
}

SimFilterDriver::SimFilterDriver(std::string version) : version_(std::move(version)) {}

SimFilterDriver::~SimFilterDriver() {
  // Its thread takes the driver lock: joined before any member goes.
  std::unique_ptr<SimPacketTap> tap;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tap = std::move(tap_);
  }
  // Done without the lock: the tap's thread may be waiting for mutex_ in OnDatagram, and joining
  // it while holding the lock would deadlock.
  tap.reset();
}

// Keeps a driver registered for as long as this object lives; globalName selects which of the two
// device names it answers to.
SimFilterDriverInstall::SimFilterDriverInstall(std::string version, bool globalName)
    : driver_(std::make_shared<SimFilterDriver>(std::move(version))),
      name_(globalName ? platform::kFilterDriverGlobalName : platform::kFilterDriverName) {
  platform::DriverRegistry::Instance().Register(name_, driver_);
}

SimFilterDriverInstall::~SimFilterDriverInstall() { platform::DriverRegistry::Instance().Unregister(name_); }

// The pointer is good only while the caller keeps mutex_, since a close request may remove the
// channel afterwards.
SimFilterDriver::Channel* SimFilterDriver::Find(uint32_t camera) {
  auto it = channels_.find(camera);
  return it == channels_.end() ? nullptr : it->second.get();
}

const SimFilterDriver::Channel* SimFilterDriver::Find(uint32_t camera) const {
  auto it = channels_.find(camera);
  return it == channels_.end() ? nullptr : it->second.get();
}

// Destroys the old buffers with their memory, so no frame may be outstanding. The ready queue has
// to be emptied with them, as its indexes refer to the old buffers.
void SimFilterDriver::MakeBuffers(Channel& channel, uint32_t count) {
  channel.buffers.clear();
  channel.ready.clear();
  for (uint32_t i = 0; i < count; ++i) channel.buffers.push_back(std::make_unique<Buffer>());
}

// Without a payload, the frame is filled with the low byte of its block ID: 640 by 480 with block
// 258 gives 307200 bytes of value 2. False means that there is no channel or that no buffer could
// take the frame.
bool SimFilterDriver::Deliver(uint32_t camera, const SimFilterFrame& frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  Channel* channel = Find(camera);
  if (channel == nullptr) return false;
  if (!frame.payload.empty()) return Place(*channel, frame, frame.payload);
  const std::vector<uint8_t> pattern(static_cast<size_t>(frame.sizeX) * frame.sizeY,
                                     static_cast<uint8_t>(frame.blockId));
  return Place(*channel, frame, pattern);
}

// Takes the free buffer with the lowest index. When none is free, or the one found is an
// application buffer that is too small, the frame is dropped and counted; later buffers aren't
// tried after a size mismatch.
bool SimFilterDriver::Place(Channel& channel, const SimFilterFrame& frame, const std::vector<uint8_t>& payload) {
  for (uint32_t index = 0; index < channel.buffers.size(); ++index) {
    Buffer& buffer = *channel.buffers[index];
    if (buffer.state != BufferState::kFree) continue;
    if (buffer.user != nullptr) {
      if (buffer.userSize < payload.size()) break;  // the application's buffer is too small
    } else if (buffer.own.size() < payload.size()) {
      // Growing may move the memory, which is harmless only because the buffer is free and no one
      // holds its address.
      buffer.own.resize(payload.size());
    }
    std::copy(payload.begin(), payload.end(), buffer.Data());
    FrameRecord& record = buffer.record;
    // Clears the delivered and held marks left over from the buffer's previous use.
    record = FrameRecord{};
    record.index = index;
    record.blockId = frame.blockId;
    // The application reads the image through this address, so the memory must stay put until the
    // buffer is popped.
    record.data = reinterpret_cast<uintptr_t>(buffer.Data());
    record.pixelType = frame.pixelType;
    record.size = static_cast<uint32_t>(payload.size());
    // For 307200 bytes and 480 rows this is 640. A height of zero gives 0 instead of a division by
    // zero.
    record.lineSize = frame.sizeY != 0 ? static_cast<uint32_t>(payload.size() / frame.sizeY) : 0;
    record.hostTimestamp = NowNs();
    // A frame without a timestamp gets one derived from its block ID, so block 5 has 5000.
    record.cameraTimestamp = frame.timestamp != 0 ? frame.timestamp : frame.blockId * 1000ull;
    record.sizeX = frame.sizeX;
    record.sizeY = frame.sizeY;
    record.offsetX = frame.offsetX;
    record.offsetY = frame.offsetY;
    record.paddingX = frame.paddingX;
    record.paddingY = frame.paddingY;
    record.missingPackets = frame.missingPackets;
    record.payloadType = frame.payloadType;
    buffer.state = BufferState::kReady;
    channel.ready.push_back(index);
    return true;
  }
  ++channel.dropped;
  return false;
}

// May be called repeatedly; once a tap exists, later calls just return true. The tap is kept only
// if it opened, so a failed call can be tried again.
bool SimFilterDriver::ReceiveFromNetwork(std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!tap_) {
    auto tap = std::make_unique<SimPacketTap>([this](const UdpDatagramView& datagram) { OnDatagram(datagram); });
    if (!tap->Ok()) {
      if (error != nullptr) *error = tap->Error();
      return false;
    }
    tap_ = std::move(tap);
  }
  return true;
}

void SimFilterDriver::OnDatagram(const UdpDatagramView& datagram) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The driver takes over the stream port only; a channel takes its own camera's stream.
  if (streamPort_ == 0 || datagram.destinationPort != streamPort_) return;
  Channel* channel = Find(datagram.source);
  // A channel opened with host 0 accepts any destination address.
  if (channel == nullptr || (channel->host != 0 && datagram.destination != channel->host)) return;
  channel->assembler.OnDatagram(datagram.data, datagram.size, [&](SimFilterFrame&& frame) {
    // Counted before Place, so frames dropped for lack of a buffer are included.
    ++channel->received;
    Place(*channel, frame, frame.payload);
  });
}

bool SimFilterDriver::HasChannel(uint32_t camera) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return Find(camera) != nullptr;
}

size_t SimFilterDriver::ChannelCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return channels_.size();
}

// Adds up the frames that were still with the application when their channel was closed.
size_t SimFilterDriver::StrandedFrames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t frames = 0;
  for (const auto& channel : retired_) frames += channel->Outstanding();
  return frames;
}

// Runs `read` on the camera's channel under the lock and returns its result by value. An unknown
// camera gives a zero or empty value, so use HasChannel to tell a missing channel from an idle
// one.
template <typename Read>
auto SimFilterDriver::OfChannel(uint32_t camera, Read read) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const Channel* channel = Find(camera);
  using Value = decltype(read(*channel));
  return channel != nullptr ? read(*channel) : Value{};
}

uint32_t SimFilterDriver::ChannelHost(uint32_t camera) const {
  return OfChannel(camera, [](const Channel& c) { return c.host; });
}

uint32_t SimFilterDriver::ChannelFrameCount(uint32_t camera) const {
  return OfChannel(camera, [](const Channel& c) { return c.frameCount; });
}

uint32_t SimFilterDriver::ChannelPayloadSize(uint32_t camera) const {
  return OfChannel(camera, [](const Channel& c) { return c.payloadSize; });
}

size_t SimFilterDriver::Received(uint32_t camera) const {
  return OfChannel(camera, [](const Channel& c) { return c.received; });
}

size_t SimFilterDriver::IgnoredDatagrams(uint32_t camera) const {
  return OfChannel(camera, [](const Channel& c) { return c.assembler.Ignored(); });
}

size_t SimFilterDriver::Ready(uint32_t camera) const {
  return OfChannel(camera, [](const Channel& c) { return c.ready.size(); });
}

size_t SimFilterDriver::Outstanding(uint32_t camera) const {
  return OfChannel(camera, [](const Channel& c) { return c.Outstanding(); });
}

size_t SimFilterDriver::Dropped(uint32_t camera) const {
  return OfChannel(camera, [](const Channel& c) { return c.dropped; });
}

uint16_t SimFilterDriver::StreamPort() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return streamPort_;
}

// An address that was never set reads as 0, just as it does for a kGetParameter request.
uint64_t SimFilterDriver::Parameter(uint32_t address) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = parameters_.find(address);
  return it == parameters_.end() ? 0 : it->second;
}

void SimFilterDriver::SetParameter(uint32_t address, uint64_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  parameters_[address] = value;
}

std::vector<uint8_t> SimFilterDriver::ChannelBlock(uint32_t camera) const {
  return OfChannel(camera, [](const Channel& c) { return c.block; });
}

size_t SimFilterDriver::OpenHandles() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return openHandles_;
}

size_t SimFilterDriver::LentFromClosedChannels() const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t lent = 0;
  for (const auto& channel : retired_) lent += channel->Outstanding();
  return lent;
}

size_t SimFilterDriver::Waiting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return waiting_;
}

// Replaces any earlier fault for the code. Its delay and shortening last until ClearFaults or
// another SetFault, even after the failures are used up.
void SimFilterDriver::SetFault(uint32_t code, const SimFault& fault) {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_[code] = fault;
}

void SimFilterDriver::ClearFaults() {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.clear();
}

// Returns the fault as it was before counting down. With fail at 2, two requests see 2 and 1 and
// fail, and the third sees 0 and passes. A negative count is never reduced, so it fails every
// request.
SimFault SimFilterDriver::TakeFault(uint32_t code) {
  auto it = faults_.find(code);
  if (it == faults_.end()) return {};
  SimFault now = it->second;
  if (it->second.fail > 0) --it->second.fail;
  return now;
}

std::vector<SimFilterLogEntry> SimFilterDriver::Log() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

// Includes failed requests. One still held up by a delay isn't logged yet and shows in Waiting()
// instead.
size_t SimFilterDriver::CountOf(uint32_t code) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<size_t>(std::count_if(log_.begin(), log_.end(), [&](const auto& e) { return e.code == code; }));
}

void SimFilterDriver::ClearLog() {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.clear();
}

bool SimFilterDriver::OnOpen(uint64_t) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++openHandles_;
  return true;
}

void SimFilterDriver::OnCancel(uint64_t) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Wakes every delayed request, because each one has to check for itself whether it was
  // cancelled.
  cancelled_.notify_all();
}

void SimFilterDriver::OnClose(uint64_t) {
  std::lock_guard<std::mutex> lock(mutex_);
  --openHandles_;
}

// Handles one request from fault to log entry. The fault is taken before the delay, so a request
// cancelled while waiting still uses up one failure.
bool SimFilterDriver::Control(platform::DriverRequest& request) {
  std::unique_lock<std::mutex> lock(mutex_);
  SimFilterLogEntry entry;
  entry.code = request.code;
  // Logs at most the first 32 input bytes. For kAddUserBuffer the input is the application's image
  // memory and not a set of arguments, so it is left out.
  if (request.input != nullptr && request.code != filter::kAddUserBuffer) {
    const auto* in = static_cast<const uint8_t*>(request.input);
    entry.input.assign(in, in + std::min<size_t>(request.inputLength, 32));
  }
  const SimFault fault = TakeFault(request.code);
  if (fault.delay.count() > 0) {
    ++waiting_;
    // The wait releases mutex_, so other requests and incoming frames go on meanwhile. It ends
    // early once this request is cancelled.
    cancelled_.wait_for(lock, fault.delay, [&] { return request.Cancelled(); });
    --waiting_;
  }
  // Serve comes last, so a request that fails by fault or cancellation changes no driver state.
  bool ok = fault.fail == 0 && !request.Cancelled() && Serve(request);
  if (!ok) request.bytesReturned = 0;
  // Only the reported length is cut. Serve has already acted, so a shortened kGetImage has still
  // taken its frame off the queue.
  if (ok && fault.shortenTo) request.bytesReturned = std::min(request.bytesReturned, *fault.shortenTo);
  entry.ok = ok;
  log_.push_back(std::move(entry));
  return ok;
}

// Carries out one request under the lock that Control holds. Arguments are read from fixed offsets
// in the input; input too short for them fails the request.
bool SimFilterDriver::Serve(platform::DriverRequest& request) {
  if (request.code == filter::kAddUserBuffer) {
    // Names no channel: the buffer joins the user queue initialised last.
    Channel* channel = Find(lastUserQueue_);
    if (channel == nullptr || !channel->userBuffers || request.input == nullptr || request.inputLength == 0) return false;
    for (auto& buffer : channel->buffers) {
      // Fills the buffers in index order. In a queue of 3, the fourth call finds no place and
      // fails.
      if (buffer->user != nullptr) continue;
      // The driver keeps the application's pointer and Place writes images through it, so that
      // memory must outlive its use in the queue.
      buffer->user = static_cast<uint8_t*>(const_cast<void*>(request.input));
      buffer->userSize = request.inputLength;
      return true;
    }
    return false;
  }
  uint32_t word0 = 0;
  uint32_t word1 = 0;
  uint32_t word2 = 0;
  switch (request.code) {
    case filter::kVersion: {
      char text[filter::kVersionLength] = {};
      // A short version is padded with zeros; one that fills or exceeds the field is cut and has
      // no terminating zero.
      std::memcpy(text, version_.data(), std::min(version_.size(), sizeof text));
      return Reply(request, text);
    }
    case filter::kStreamPort:
      // Port 0 is refused because OnDatagram takes 0 to mean that no port was set.
      if (!InputAt(request, 0, word0) || word0 == 0 || word0 > 0xFFFF) return false;
      streamPort_ = static_cast<uint16_t>(word0);
      return true;
    case filter::kSetParameter:
      if (!InputAt(request, 0, word0) || !InputAt(request, 4, word1)) return false;
      parameters_[word0] = word1;
      return true;
    case filter::kGetParameter: {
      if (!InputAt(request, 0, word0)) return false;
      auto it = parameters_.find(word0);
      return Reply(request, it == parameters_.end() ? uint64_t{0} : it->second);
    }
    case filter::kOpenChannel: {
      // The input holds the camera address, the host address and the frame count, in that order.
      if (!InputAt(request, 0, word0) || !InputAt(request, 4, word1) || !InputAt(request, 8, word2)) return false;
      // One channel per camera: opening a second one fails until the first is closed.
      if (Find(word0) != nullptr || word2 == 0 || word2 > 4096) return false;
      auto channel = std::make_unique<Channel>();
      channel->host = word1;
      channel->frameCount = word2;
      MakeBuffers(*channel, word2);
      channels_[word0] = std::move(channel);
      return true;
    }
    default:
      break;
  }
  // Every other request names a channel first.
  if (!InputAt(request, 0, word0)) return false;
  Channel* channel = Find(word0);
  if (channel == nullptr) return false;
  switch (request.code) {
    case filter::kCloseChannel: {
      // The channel leaves the map at once, so further requests for this camera fail and it can be
      // opened anew. If frames are still out, the channel moves to retired_, which keeps their
      // memory alive; otherwise it is freed here.
      auto node = channels_.extract(word0);
      if (node.mapped()->Outstanding() > 0) retired_.push_back(std::move(node.mapped()));
      return true;
    }
    case filter::kGetImage: {
      if (channel->ready.empty()) return false;
      // The oldest ready frame goes out first. Its buffer can't be filled again until it is
      // popped.
      Buffer& buffer = *channel->buffers[channel->ready.front()];
      channel->ready.pop_front();
      buffer.state = BufferState::kOut;
      buffer.record.delivered = 1;
      return Reply(request, buffer.record);
    }
    case filter::kPopImage:
    case filter::kHoldImage: {
      // The index is the one from the delivered record; a value beyond the queue is refused.
      if (!InputAt(request, 4, word1) || word1 >= channel->buffers.size()) return false;
      Buffer& buffer = *channel->buffers[word1];
      // A free or ready buffer can't be popped or held, so popping the same frame twice fails the
      // second time.
      if (buffer.state != BufferState::kOut && buffer.state != BufferState::kHeld) return false;
      const bool pop = request.code == filter::kPopImage;
      // Holding keeps the buffer outstanding; only a pop lets Place reuse it.
      buffer.state = pop ? BufferState::kFree : BufferState::kHeld;
      buffer.record.held = pop ? 0 : 1;
      return true;
    }
    case filter::kClearImageBuffer:
      // Only undelivered frames are discarded. Those that are out or held stay with the
      // application.
      for (uint32_t index : channel->ready) channel->buffers[index]->state = BufferState::kFree;
      channel->ready.clear();
      return true;
    case filter::kBufferEmpty:
      return Reply(request, static_cast<uint32_t>(channel->ready.empty() ? 1 : 0));
    case filter::kBufferFull:
      // Ready, out and held buffers all count as used. A channel with no buffers reports both full
      // and empty.
      return Reply(request, static_cast<uint32_t>(std::none_of(channel->buffers.begin(), channel->buffers.end(),
                                                               [](const auto& b) { return b->state == BufferState::kFree; })));
    case filter::kPendingImages:
      return Reply(request, static_cast<uint32_t>(channel->ready.size()));
    case filter::kGetStatistic: {
      if (!InputAt(request, 4, word1)) return false;
      auto it = channel->statistics.find(word1);
      return Reply(request, it == channel->statistics.end() ? uint64_t{0} : it->second);
    }
    case filter::kSetStatistic: {
      uint64_t value = 0;
      // The statistic's number is at offset 4 and its 64-bit value at offset 8, after the camera
      // address.
      if (!InputAt(request, 4, word1) || !InputAt(request, 8, value)) return false;
      channel->statistics[word1] = value;
      return true;
    }
    case filter::kChannelBlock: {
      // The block follows the 4-byte camera address, so the input must hold both before anything
      // is copied.
      if (request.inputLength < 4 + filter::kChannelBlockLength) return false;
      const auto* in = static_cast<const uint8_t*>(request.input) + 4;
      channel->block.assign(in, in + filter::kChannelBlockLength);
      return true;
    }
    case filter::kResetImageQueue:
    case filter::kInitImageQueue: {
      // Rebuilding the queue frees image memory, so it is refused while the application still has
      // a frame. Ready frames are lost.
      if (channel->Outstanding() > 0) return false;
      if (request.code == filter::kResetImageQueue) {
        MakeBuffers(*channel, 0);
        channel->userBuffers = false;
        return true;
      }
      if (!InputAt(request, 4, word1) || !InputAt(request, 8, word2) || word1 == 0 || word1 > 4096) return false;
      MakeBuffers(*channel, word1);
      // A third word of 0 means that the application supplies the buffers. The queue is then
      // remembered, since kAddUserBuffer names no camera.
      channel->userBuffers = word2 == 0;
      if (channel->userBuffers) lastUserQueue_ = word0;
      return true;
    }
    case filter::kPayloadSize:
      if (!InputAt(request, 4, word1)) return false;
      // Only recorded for ChannelPayloadSize; Place goes by the actual payload and ignores this
      // value.
      channel->payloadSize = word1;
      return true;
    default:
      return false;
  }
}

}  // namespace lmvx::sim
