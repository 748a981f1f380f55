#include "acquisition/kernel_image_engine.h"

#include <algorithm>
#include <cstring>

#include "acquisition/filter_driver_requests.h"
#include "net/udp_socket.h"
#include "platform/library_thread.h"

namespace lmvx {

namespace {

using platform::DriverHandle;

// Little-endian request records are u32 (and u64) fields in a row.
struct ChannelWord {
  uint32_t camera;
};
struct ChannelIndex {
  uint32_t camera;
  uint32_t index;
};
struct ChannelOpen {
  uint32_t camera;
  uint32_t host;
  uint32_t frameCount;
};
struct ChannelStatistic {
  uint32_t camera;
  uint32_t address;
  uint64_t value;
};
struct Parameter {
  uint32_t address;
  uint32_t value;
};
static_assert(sizeof(ChannelStatistic) == 16 && sizeof(ChannelOpen) == 12 && sizeof(Parameter) == 8);

template <typename In>
bool Send(DriverHandle driver, uint32_t code, const In& in) {
  return platform::IoControlIn(driver, code, &in, sizeof in);
}

// `out` keeps its preset unless the whole answer arrived.
template <typename In, typename Out>
bool Ask(DriverHandle driver, uint32_t code, const In& in, Out& out) {
  Out answer = out;
  if (!platform::IoControlInOut(driver, code, &in, sizeof in, &answer, sizeof answer)) return false;
  out = answer;
  return true;
}

// A socket on the stream port that takes every datagram off the kernel's queue and drops it:
// the driver takes the stream, so anything reaching the socket is of no use.
std::unique_ptr<CUdpSocket> OpenStreamSocket(uint16_t port) {
  auto socket = std::make_unique<CUdpSocket>();
  socket->SetArrivalFilter([](const DatagramView&) { return true; });
  if (!socket->Open(port)) return nullptr;
  socket->Start();
  return socket;
}

}  // namespace

bool CKernelImageEngine::Channel::AnyDelivered() const {
  return std::any_of(records.begin(), records.end(), [](const auto& r) { return r->delivered != 0; });
}

CKernelImageEngine::CKernelImageEngine() = default;

CKernelImageEngine::~CKernelImageEngine() {
  StopWatcher();
  // A handle still open (Close never ran) is not left behind in the driver.
  platform::CloseDriverHandle(driver_.exchange(platform::kInvalidDriverHandle));
}

bool CKernelImageEngine::IsDriverPresent() {
  const DriverHandle driver = platform::OpenFilterDriver();
  const bool present = platform::IsDriverHandleValid(driver);
  platform::CloseDriverHandle(driver);
  return present;
}

bool CKernelImageEngine::SendStreamPort(uint16_t port) {
  return Send(Driver(), filter::kStreamPort, ChannelWord{port});
}

bool CKernelImageEngine::Open() {
  std::lock_guard<std::mutex> lock(socketMutex_);
  if (!socket_) socket_ = OpenStreamSocket(0);
  if (!socket_) return false;
  const DriverHandle driver = platform::OpenFilterDriver();
  if (!platform::IsDriverHandleValid(driver)) return false;
  driver_ = driver;
  // A driver that refuses the port would watch no port: report failure, so the caller uses
  // another engine instead of one that never receives.
  if (!SendStreamPort(socket_->GetLocalPort())) {
    platform::CloseDriverHandle(driver_.exchange(platform::kInvalidDriverHandle));
    return false;
  }
  return true;
}

void CKernelImageEngine::Close() {
  // Requests sent from now on fail at once; closing the handle ends those the driver keeps
  // waiting (their callers hold the engine lock), and returns once none runs.
  const DriverHandle waiting = driver_.exchange(platform::kInvalidDriverHandle);
  const DriverHandle own = platform::IsDriverHandleValid(waiting) ? platform::OpenFilterDriver() : waiting;
  platform::CloseDriverHandle(waiting);
  StopWatcher();
  std::lock_guard<std::mutex> lock(mutex_);
  // The driver is left nothing: the frames still out go back, then their channels close.
  for (const auto& channel : channels_) {
    for (const auto& record : channel->records)
      if (record->delivered != 0) Send(own, filter::kPopImage, ChannelIndex{channel->key, record->index});
    Send(own, filter::kCloseChannel, ChannelWord{channel->key});
  }
  channels_.clear();
  platform::CloseDriverHandle(own);
}

uint16_t CKernelImageEngine::GetStreamPort() {
  std::lock_guard<std::mutex> lock(socketMutex_);
  return socket_ ? socket_->GetLocalPort() : 0;
}

void CKernelImageEngine::RebindStreamPort(bool useRange, uint16_t low, uint16_t high) {
  if (high < low) return;
  std::lock_guard<std::mutex> lock(socketMutex_);
  socket_.reset();  // frees its port, which the range may name again
  if (useRange) {
    // Counted in 32 bits: a range ending at 65535 ends.
    for (uint32_t port = low; port <= high && !socket_; ++port) socket_ = OpenStreamSocket(static_cast<uint16_t>(port));
  }
  if (!socket_) socket_ = OpenStreamSocket(0);
  if (socket_ && platform::IsDriverHandleValid(Driver())) SendStreamPort(socket_->GetLocalPort());
}

CKernelImageEngine::Channel* CKernelImageEngine::Find(uint32_t key) {
  for (const auto& channel : channels_) {
    if (channel->key == key) return channel.get();
  }
  return nullptr;
}

CKernelImageEngine::Channel* CKernelImageEngine::LenderOf(const FrameRecord* record) {
  for (const auto& channel : channels_) {
    for (const auto& own : channel->records)
      if (own.get() == record) return channel.get();
  }
  return nullptr;
}

void CKernelImageEngine::Drop(Channel* channel) {
  std::erase_if(channels_, [&](const auto& c) { return c.get() == channel; });
}

bool CKernelImageEngine::Retire(Channel* channel) {
  if (!Send(Driver(), filter::kCloseChannel, ChannelWord{channel->key})) return false;
  Drop(channel);
  return true;
}

bool CKernelImageEngine::OpenChannel(uint32_t key, uint32_t hostAddress, uint32_t frameCount) {
  // Held across the request: a pop between the driver's change and ours would otherwise ask
  // the driver about a channel state the engine does not know yet.
  std::lock_guard<std::mutex> lock(mutex_);
  Channel* kept = Find(key);
  if (kept != nullptr && kept->open) return true;
  // A closed channel with nothing out is one the driver refused to close: closed now, so the
  // new connection gets the channel it asks for.
  if (kept != nullptr && !kept->imageOut && Retire(kept)) kept = nullptr;
  if (kept != nullptr) {
    // Still open in the driver (frames out, or a close it refused again): the connection takes
    // it up, without the frames of the last one that nobody got.
    Send(Driver(), filter::kClearImageBuffer, ChannelWord{key});
    kept->open = true;
    return true;
  }
  if (!Send(Driver(), filter::kOpenChannel, ChannelOpen{key, hostAddress, frameCount})) return false;
  auto channel = std::make_unique<Channel>();
  channel->open = true;
  channel->key = key;
  channel->records.push_back(std::make_unique<FrameRecord>());
  channels_.push_back(std::move(channel));
  return true;
}

void CKernelImageEngine::CloseChannel(uint32_t key) {
  std::lock_guard<std::mutex> lock(mutex_);
  Channel* channel = Find(key);
  if (channel == nullptr) return;
  channel->open = false;
  // With frames out the driver keeps the channel for their pops; the last one closes it.
  if (!channel->imageOut) Retire(channel);
}

bool CKernelImageEngine::GetImageInfo(uint32_t key, FrameRecord** record) {
  if (record == nullptr) return false;
  *record = nullptr;
  // Held across the request: a CloseChannel on another thread cannot free the record the
  // answer is written into.
  std::lock_guard<std::mutex> lock(mutex_);
  Channel* channel = Find(key);
  if (channel == nullptr || !channel->open) return false;
  FrameRecord& current = channel->Current();
  // A frame handed out and not popped is handed out again until its pop (as the socket
  // engine does): fetching over it would lose the driver's frame for good.
  if (current.delivered != 0) {
    *record = &current;
    return true;
  }
  const ChannelWord camera{key};
  size_t returned = 0;
  const bool answered = platform::IoControlInOutPartial(Driver(), filter::kGetImage, &camera, sizeof camera, &current,
                                                        sizeof current, returned);
  if (!answered || returned < sizeof current) {
    if (answered) ReturnShortAnswer(key, current, returned);
    current = FrameRecord{};
    return false;
  }
  current.held = 0;
  current.delivered = 1;
  channel->imageOut = true;
  *record = &current;
  return true;
}

void CKernelImageEngine::ReturnShortAnswer(uint32_t key, const FrameRecord& partial, size_t returned) {
  // The driver took a frame off its queue but its record did not arrive whole: nothing of it
  // can be shown, so it goes back to the driver, named by the index the record starts with.
  if (returned >= sizeof partial.index && Send(Driver(), filter::kPopImage, ChannelIndex{key, partial.index})) return;
  ++unreturnedFrames_;
}

bool CKernelImageEngine::PopImage(uint32_t, FrameRecord* record) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The frame goes back to the channel that lent it: the camera may have another address by
  // now, and its channel there is another one.
  Channel* channel = LenderOf(record);
  if (channel == nullptr) return false;  // not a record of this engine
  if (!Send(Driver(), filter::kPopImage, ChannelIndex{channel->key, record->index})) return false;
  record->delivered = 0;
  if (record != &channel->Current())
    std::erase_if(channel->records, [&](const auto& r) { return r.get() == record; });
  channel->imageOut = channel->AnyDelivered();
  if (!channel->open && !channel->imageOut) Retire(channel);
  return true;
}

bool CKernelImageEngine::HoldImage(uint32_t key, FrameRecord* record) {
  std::lock_guard<std::mutex> lock(mutex_);
  Channel* channel = Find(key);
  // A closed channel holds nothing: it stays only for the pops.
  if (channel == nullptr || !channel->open || record == nullptr) return false;
  if (record != &channel->Current() || record->delivered == 0) return false;
  if (!Send(Driver(), filter::kHoldImage, ChannelIndex{key, record->index})) return false;
  record->held = 1;
  channel->records.push_back(std::make_unique<FrameRecord>());
  return true;
}

void CKernelImageEngine::ClearImageBuffer(uint32_t key) { Send(Driver(), filter::kClearImageBuffer, ChannelWord{key}); }

bool CKernelImageEngine::IsBufferEmpty(uint32_t key) {
  uint32_t empty = 1;
  Ask(Driver(), filter::kBufferEmpty, ChannelWord{key}, empty);
  return empty != 0;
}

bool CKernelImageEngine::IsBufferFull(uint32_t key) {
  uint32_t full = 0;
  Ask(Driver(), filter::kBufferFull, ChannelWord{key}, full);
  return full != 0;
}

uint32_t CKernelImageEngine::GetPendingImagesCount(uint32_t key) {
  uint32_t pending = 0;
  Ask(Driver(), filter::kPendingImages, ChannelWord{key}, pending);
  return pending;
}

bool CKernelImageEngine::SetDriverParameter(uint32_t address, uint32_t value) {
  return Send(Driver(), filter::kSetParameter, Parameter{address, value});
}

uint64_t CKernelImageEngine::GetDriverParameter(uint32_t address) {
  uint64_t value = 0;
  Ask(Driver(), filter::kGetParameter, ChannelWord{address}, value);
  return value;
}

uint64_t CKernelImageEngine::GetStatistic(uint32_t key, uint32_t address) {
  uint64_t value = 0;
  Ask(Driver(), filter::kGetStatistic, ChannelStatistic{key, address, 0}, value);
  return value;
}

bool CKernelImageEngine::SetStatistic(uint32_t key, uint32_t address, uint32_t value) {
  return Send(Driver(), filter::kSetStatistic, ChannelStatistic{key, address, value});
}

std::string CKernelImageEngine::GetVersion() {
  char text[filter::kVersionLength] = {};
  if (!platform::IoControlOut(Driver(), filter::kVersion, text, sizeof text)) return "0.0.0.0";
  return std::string(text, strnlen(text, sizeof text));
}

bool CKernelImageEngine::SetChannelBlock(uint32_t key, const uint8_t* block24) {
  if (block24 == nullptr) return false;
  uint8_t record[4 + filter::kChannelBlockLength];
  std::memcpy(record, &key, 4);
  std::memcpy(record + 4, block24, filter::kChannelBlockLength);
  return platform::IoControlIn(Driver(), filter::kChannelBlock, record, sizeof record);
}

bool CKernelImageEngine::ResetImageQueue(uint32_t key) {
  std::lock_guard<std::mutex> lock(mutex_);
  Channel* channel = Find(key);
  // The driver's buffers of an image still out stay where they are.
  if (channel != nullptr && channel->imageOut) return false;
  return Send(Driver(), filter::kResetImageQueue, ChannelWord{key});
}

bool CKernelImageEngine::InitImageQueue(uint32_t key, uint32_t count, uint8_t poolAllocates) {
  std::lock_guard<std::mutex> lock(mutex_);
  return Send(Driver(), filter::kInitImageQueue, ChannelOpen{key, count, poolAllocates});
}

bool CKernelImageEngine::AddToUserImageQueue(uint32_t key, void* buffer, uint32_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  Channel* channel = Find(key);
  if (channel == nullptr || !channel->open || buffer == nullptr || size == 0) return false;
  // Not buffered: the driver keeps the application's buffer itself.
  return platform::IoControlIn(Driver(), filter::kAddUserBuffer, buffer, size);
}

bool CKernelImageEngine::SetPayloadSize(uint32_t key, uint32_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  return Send(Driver(), filter::kPayloadSize, ChannelIndex{key, size});
}

void CKernelImageEngine::SetFrameListener(std::function<void()> listener) {
  std::lock_guard<std::mutex> lock(watchMutex_);
  listener_ = std::move(listener);
}

void CKernelImageEngine::WatchFrames(bool on) {
  std::lock_guard<std::mutex> lock(watchMutex_);
  if (watchStopped_ || !listener_) return;
  watching_ = on;
  if (on && !watcher_.joinable()) watcher_ = StartLibraryThread([this] { WatchLoop(); });
  watchChanged_.notify_all();
}

void CKernelImageEngine::StopWatcher() {
  std::thread watcher;
  {
    std::lock_guard<std::mutex> lock(watchMutex_);
    watchStopped_ = true;
    watching_ = false;
    watcher = std::move(watcher_);
  }
  watchChanged_.notify_all();
  if (!watcher.joinable()) return;
  // Only an engine destroyed without Close, by its own listener, gets here on the watcher.
  if (watcher.get_id() == std::this_thread::get_id()) {
    watcher.detach();
  } else {
    watcher.join();
  }
}

void CKernelImageEngine::WatchLoop() {
  constexpr auto kWatchInterval = std::chrono::milliseconds(1);
  std::unique_lock<std::mutex> lock(watchMutex_);
  while (!watchStopped_) {
    if (!watching_) {
      lastReady_.clear();  // a new watch reports what is ready at its start
      watchChanged_.wait(lock, [this] { return watching_ || watchStopped_; });
      continue;
    }
    const std::function<void()> listener = listener_;
    lock.unlock();
    if (FramesRose() && listener) listener();
    lock.lock();
    watchChanged_.wait_for(lock, kWatchInterval, [this] { return watchStopped_ || !watching_; });
  }
}

bool CKernelImageEngine::FramesRose() {
  std::lock_guard<std::mutex> lock(mutex_);
  bool rose = false;
  std::map<uint32_t, uint32_t> seen;
  for (const auto& channel : channels_) {
    if (!channel->open) continue;
    uint32_t ready = 0;
    Ask(Driver(), filter::kPendingImages, ChannelWord{channel->key}, ready);
    const auto before = lastReady_.find(channel->key);
    if (ready > (before != lastReady_.end() ? before->second : 0)) rose = true;
    seen[channel->key] = ready;
  }
  lastReady_ = std::move(seen);
  return rose;
}

size_t CKernelImageEngine::ChannelCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return channels_.size();
}

size_t CKernelImageEngine::RecordCount(uint32_t key) {
  std::lock_guard<std::mutex> lock(mutex_);
  Channel* channel = Find(key);
  return channel != nullptr ? channel->records.size() : 0;
}

size_t CKernelImageEngine::UnreturnedFrames() {
  std::lock_guard<std::mutex> lock(mutex_);
  return unreturnedFrames_;
}

bool CKernelImageEngine::IsChannelOpen(uint32_t key) {
  std::lock_guard<std::mutex> lock(mutex_);
  Channel* channel = Find(key);
  return channel != nullptr && channel->open;
}

}  // namespace lmvx
