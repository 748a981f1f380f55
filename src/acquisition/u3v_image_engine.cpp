#include "acquisition/u3v_image_engine.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstring>

#include "platform/device_tree.h"

namespace lmvx {

template <typename Work>
auto CU3VKernelImageEngine::Locked(Work&& work) {
  struct CloseAfter {
    std::vector<Handle> handles;
    ~CloseAfter() {
      for (Handle handle : handles) platform::CloseDriverHandle(handle);
    }
  } closing;
  std::lock_guard<std::mutex> lock(mutex_);
  struct Drain {
    std::vector<Handle>& from;
    std::vector<Handle>& to;
    ~Drain() { to.swap(from); }
  } drain{toClose_, closing.handles};
  return work();
}

CU3VKernelImageEngine::~CU3VKernelImageEngine() { Close(); }

void CU3VKernelImageEngine::Close() {
  Locked([&] {
    // Handles given up close now; what they lend goes back with them.
    for (const auto& [handle, state] : states_)
      if (state.released) toClose_.push_back(handle);
    states_.clear();
    lent_.clear();
  });
}

namespace {
// The driver lends this record's frame: fetched and not popped, or held.
bool FrameOut(const U3VFrameRecord& record) { return record.delivered != 0 || record.held != 0; }
}  // namespace

bool CU3VKernelImageEngine::HandleState::AnyFrameOut() const {
  return std::any_of(records.begin(), records.end(), [](const U3VFrameRecord& r) { return FrameOut(r); });
}

bool CU3VKernelImageEngine::Lends(Handle handle) const {
  return std::any_of(lent_.begin(), lent_.end(), [&](const LentFrame& f) { return f.handle == handle; });
}

std::vector<CU3VKernelImageEngine::LentFrame>::iterator CU3VKernelImageEngine::FindLent(const FrameRecord* record) {
  return std::find_if(lent_.begin(), lent_.end(), [&](const LentFrame& f) { return f.record == record; });
}

bool CU3VKernelImageEngine::OfLiveQueue(const LentFrame& frame) const {
  auto it = states_.find(frame.handle);
  return it != states_.end() && it->second.queueInitialised && it->second.queue == frame.queue;
}

void CU3VKernelImageEngine::Settle(Handle handle) {
  auto it = states_.find(handle);
  if (it == states_.end()) return;
  const HandleState& state = it->second;
  if (state.queueInitialised || state.AnyFrameOut() || Lends(handle)) return;
  if (state.released) toClose_.push_back(handle);
  states_.erase(it);
}

bool CU3VKernelImageEngine::GiveBack(std::vector<LentFrame>::iterator frame) {
  const Handle handle = frame->handle;
  const U3VFrameRecord driver = frame->driver;
  if (!platform::IoControlIn(handle, u3v::kPopImage, &driver, sizeof driver) && OfLiveQueue(*frame) &&
      Answers(handle))
    return false;
  // Given back, or it cannot be any more (its queue or device is gone): the driver takes it
  // back when the handle closes.
  lent_.erase(frame);
  Settle(handle);
  return true;
}

void CU3VKernelImageEngine::ReturnFrames(Handle handle, HandleState& state) {
  for (const U3VFrameRecord& record : state.records) {
    if (FrameOut(record)) platform::IoControlIn(handle, u3v::kPopImage, &record, sizeof record);
  }
  state.records.clear();
  state.infoPending = false;
}

bool CU3VKernelImageEngine::InitImageQueue(Handle handle, uint32_t count) {
  return Locked([&] {
    HandleState& state = states_.try_emplace(handle).first->second;
    // Frames the device's images hold stay lent across the new queue; only the frames of the
    // engine's own records (the slots above) go back.
    ReturnFrames(handle, state);
    if (!platform::IoControlIn(handle, u3v::kInitImageQueue, &count, sizeof count)) {
      state.queueInitialised = false;
      Settle(handle);
      return false;
    }
    state.records.push_back(U3VFrameRecord{});
    state.infoPending = false;
    state.queueInitialised = true;
    state.queue = ++lastQueue_;
    return true;
  });
}

bool CU3VKernelImageEngine::StopQueue(Handle handle) {
  return Locked([&] {
    if (!platform::IoControlNoBuffers(handle, u3v::kStopFirst)) return false;
    if (!platform::IoControlNoBuffers(handle, u3v::kStopSecond)) return false;
    auto it = states_.find(handle);
    if (it == states_.end()) return true;
    it->second.queueInitialised = false;
    // A frame still out (fetched or held) keeps the records: its pop returns it and frees them.
    if (!it->second.AnyFrameOut()) it->second.records.clear();
    Settle(handle);
    return true;
  });
}

bool CU3VKernelImageEngine::FetchFromDriver(Handle handle, U3VFrameRecord& fetched) {
  fetched = U3VFrameRecord{};
  size_t returned = 0;
  if (!platform::IoControlInOutPartial(handle, u3v::kGetImage, nullptr, 0, &fetched, sizeof fetched, returned))
    return false;
  if (returned < sizeof fetched) {
    // The driver took the frame off its queue but its record did not arrive whole: nothing of
    // it can be shown, so it goes back, named by its index when the reply reached that far.
    const bool named = returned >= offsetof(U3VFrameRecord, index) + sizeof fetched.index;
    ++framesNotShown_;
    if (!named || !platform::IoControlIn(handle, u3v::kPopImage, &fetched, sizeof fetched)) ++unreturnedFrames_;
    return false;
  }
  return true;
}

const U3VFrameRecord* CU3VKernelImageEngine::FetchLocked(Handle handle) {
  auto it = states_.find(handle);
  if (it == states_.end() || !it->second.queueInitialised) return nullptr;
  U3VFrameRecord fetched{};
  if (!FetchFromDriver(handle, fetched)) return nullptr;
  // A frame fetched earlier and not yet popped keeps its record, so its pop still finds it.
  auto& records = it->second.records;
  if (records.back().delivered != 0) records.push_back(U3VFrameRecord{});
  fetched.delivered = 1;
  records.back() = fetched;
  it->second.infoPending = true;
  return &records.back();
}

bool CU3VKernelImageEngine::GetImageInfo(Handle handle, U3VFrameRecord* record) {
  if (record == nullptr) return false;
  *record = U3VFrameRecord{};
  return Locked([&] {
    const U3VFrameRecord* fetched = FetchLocked(handle);
    if (fetched == nullptr) return false;
    *record = *fetched;
    return true;
  });
}

bool CU3VKernelImageEngine::PopLocked(Handle handle, const U3VFrameRecord& record) {
  auto it = states_.find(handle);
  // Nothing kept for the handle: nothing of it is out.
  if (it == states_.end()) return true;
  HandleState& state = it->second;
  // A held frame is looked for among the held records first, any other in the current one.
  const uint32_t index = record.index;
  const bool held = record.held != 0;
  auto& records = state.records;
  auto match = records.end();
  for (auto r = records.begin(); r != records.end(); ++r) {
    const bool current = std::next(r) == records.end();
    if (r->index == index && (match == records.end() || held != current)) match = r;
  }
  if (!state.queueInitialised) {
    // With the queue down the frame still goes back to the driver; the record goes whatever
    // the driver answers.
    if (match != records.end()) {
      if (FrameOut(*match)) platform::IoControlIn(handle, u3v::kPopImage, &record, sizeof record);
      records.erase(match);
    }
    state.infoPending = false;
    Settle(handle);
    return true;
  }
  if (match == records.end()) return false;
  if (!platform::IoControlIn(handle, u3v::kPopImage, &record, sizeof record)) return false;
  state.infoPending = false;
  // The current record stays for the next fetch; any other (held, or fetched before it) goes.
  if (std::next(match) == records.end()) {
    match->delivered = 0;
  } else {
    records.erase(match);
  }
  return true;
}

bool CU3VKernelImageEngine::PopImage(Handle handle, const U3VFrameRecord* record) {
  if (record == nullptr) return false;
  return Locked([&] { return PopLocked(handle, *record); });
}

bool CU3VKernelImageEngine::HoldLocked(Handle handle, U3VFrameRecord& record) {
  auto it = states_.find(handle);
  // With the queue down nothing is held; frames still out keep their records for their pops.
  if (it == states_.end() || !it->second.queueInitialised) return false;
  U3VFrameRecord rewritten = record;  // a short answer leaves the caller's record alone
  if (!platform::IoControlInPlace(handle, u3v::kHoldImage, &rewritten, sizeof rewritten)) return false;
  record = rewritten;
  // The current record keeps the held frame; the next fetch goes to a fresh one.
  U3VFrameRecord& current = it->second.records.back();
  current = rewritten;
  current.held = 1;
  it->second.records.push_back(U3VFrameRecord{});
  return true;
}

bool CU3VKernelImageEngine::HoldImage(Handle handle, U3VFrameRecord* record) {
  if (record == nullptr) return false;
  return Locked([&] { return HoldLocked(handle, *record); });
}

bool CU3VKernelImageEngine::GetImageInto(Handle handle, std::span<FrameRecord> records, FrameRecord** out) {
  if (out == nullptr) return false;
  *out = nullptr;
  return Locked([&] {
    auto it = states_.find(handle);
    if (it == states_.end() || !it->second.queueInitialised) return false;
    const uint64_t queue = it->second.queue;
    auto inRecords = [&](const FrameRecord* r) { return r >= records.data() && r < records.data() + records.size(); };
    // Fetched from the live queue and not popped: handed out again until its pop, so no frame
    // is fetched over it.
    for (const LentFrame& frame : lent_) {
      if (frame.queue == queue && frame.record->held == 0 && inRecords(frame.record)) {
        *out = frame.record;
        return true;
      }
    }
    auto free = std::find_if(records.begin(), records.end(), [](const FrameRecord& r) { return r.delivered == 0; });
    // Every record is out: the frame is left in the driver for a later get.
    if (free == records.end()) return false;
    U3VFrameRecord fetched{};
    if (!FetchFromDriver(handle, fetched)) return false;
    fetched.delivered = 1;
    *free = FrameRecord{};
    CopyToFrameRecord(fetched, *free);
    lent_.push_back(LentFrame{&*free, handle, queue, fetched});
    // The current image has moved on to the new frame: the one it showed before a reconnect
    // (not held, not of this queue) goes back now.
    for (FrameRecord& record : records) {
      if (&record == &*free || record.delivered == 0 || record.held != 0) continue;
      auto earlier = FindLent(&record);
      if (earlier != lent_.end() && earlier->queue == queue) continue;
      if (earlier != lent_.end() && !GiveBack(earlier)) continue;
      record.delivered = 0;
    }
    *out = &*free;
    return true;
  });
}

bool CU3VKernelImageEngine::PopFrom(Handle /*handle*/, FrameRecord* record) {
  if (record == nullptr || record->delivered == 0) return false;
  return Locked([&] {
    // The frame goes back on the handle it was lent on, which may be an earlier one than the
    // link's (a re-attach keeps that open until this pop).
    auto frame = FindLent(record);
    if (frame != lent_.end() && !GiveBack(frame)) return false;
    record->delivered = 0;
    record->held = 0;
    return true;
  });
}

bool CU3VKernelImageEngine::HoldFrom(Handle handle, FrameRecord* record) {
  if (record == nullptr) return false;
  return Locked([&] {
    auto frame = FindLent(record);
    // Only a frame the live queue lends can be held.
    if (frame == lent_.end() || frame->handle != handle || !OfLiveQueue(*frame)) return false;
    U3VFrameRecord rewritten = frame->driver;
    rewritten.held = 1;
    if (!platform::IoControlInPlace(handle, u3v::kHoldImage, &rewritten, sizeof rewritten)) return false;
    // The driver's rewritten record is what the pop sends back; the application's image keeps
    // the bytes and geometry it was handed.
    frame->driver = rewritten;
    record->held = 1;
    record->delivered = 1;
    return true;
  });
}

void CU3VKernelImageEngine::ForgetRecords(std::span<FrameRecord> records) {
  Locked([&] {
    std::vector<Handle> handles;
    std::erase_if(lent_, [&](const LentFrame& frame) {
      const bool gone = frame.record >= records.data() && frame.record < records.data() + records.size();
      if (gone) handles.push_back(frame.handle);
      return gone;
    });
    for (FrameRecord& record : records) record.delivered = record.held = 0;
    for (Handle handle : handles) Settle(handle);
  });
}

bool CU3VKernelImageEngine::Answers(Handle handle) {
  u3v::QueueState state{};
  return platform::IoControlOut(handle, u3v::kQueueState, &state, sizeof state);
}

u3v::QueueState CU3VKernelImageEngine::QueryQueue(Handle handle) {
  u3v::QueueState state{1, 0, 0};
  if (!platform::IoControlOut(handle, u3v::kQueueState, &state, sizeof state)) return u3v::QueueState{1, 0, 0};
  return state;
}

bool CU3VKernelImageEngine::IsBufferEmpty(Handle handle) { return QueryQueue(handle).empty != 0; }

bool CU3VKernelImageEngine::IsBufferFull(Handle handle) { return QueryQueue(handle).full != 0; }

uint32_t CU3VKernelImageEngine::GetPendingImagesCount(Handle handle) { return QueryQueue(handle).pending; }

bool CU3VKernelImageEngine::SetPayloadSize(Handle handle, uint32_t size) {
  return platform::IoControlIn(handle, u3v::kPayloadSize, &size, sizeof size);
}

bool CU3VKernelImageEngine::ClearPendingInfo(Handle handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = states_.find(handle);
  if (it != states_.end() && it->second.queueInitialised) it->second.infoPending = false;
  return false;
}

bool CU3VKernelImageEngine::GetStatistics(Handle handle, Statistics& counters) {
  for (auto& counter : counters) counter = 0;
  Statistics answer{};
  if (!platform::IoControlOut(handle, u3v::kStatistics, answer, sizeof answer)) return false;
  for (size_t i = 0; i < u3v::kStatisticsCounters; ++i) counters[i] = answer[i];
  return true;
}

bool CU3VKernelImageEngine::ResetImageQueue(Handle handle) {
  return platform::IoControlNoBuffers(handle, u3v::kResetImageQueue);
}

std::string CU3VKernelImageEngine::GetDriverVersion() {
  // Four 16-bit parts of the installed driver file's version, most significant first.
  std::string installed;
  if (!platform::DeviceTree::Instance().GetDriverFileVersion(kU3vDriverFile, installed)) return "0";
  std::string text;
  const char* p = installed.data();
  const char* end = p + installed.size();
  for (int part = 0; part < 4; ++part) {
    uint16_t value = 0;
    auto [next, error] = std::from_chars(p, end, value);
    if (error != std::errc() || (part < 3 ? next == end || *next != '.' : next != end)) return "0";
    text += (part > 0 ? "." : "") + std::to_string(value);
    p = next + 1;
  }
  return text;
}

bool CU3VKernelImageEngine::SendCommand(Handle handle, uint32_t command) {
  const u3v::CommandRecord record{command, 0, 0};
  return platform::IoControlIn(handle, u3v::kCommand, &record, sizeof record);
}

void CU3VKernelImageEngine::ReleaseHandle(Handle handle) {
  if (!platform::IsDriverHandleValid(handle)) return;
  Locked([&] {
    HandleState& state = states_.try_emplace(handle).first->second;
    // The handle still works here (a gone device refuses): the engine's own records go back.
    ReturnFrames(handle, state);
    state.queueInitialised = false;
    state.released = true;
    Settle(handle);
  });
}

size_t CU3VKernelImageEngine::UnreturnedFrames() {
  std::lock_guard<std::mutex> lock(mutex_);
  return unreturnedFrames_;
}

size_t CU3VKernelImageEngine::FramesNotShown() {
  std::lock_guard<std::mutex> lock(mutex_);
  return framesNotShown_;
}

size_t CU3VKernelImageEngine::LentFrames() {
  std::lock_guard<std::mutex> lock(mutex_);
  return lent_.size();
}

size_t CU3VKernelImageEngine::ReleasedHandlesOpen() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<size_t>(std::count_if(states_.begin(), states_.end(), [](const auto& s) { return s.second.released; }));
}

size_t CU3VKernelImageEngine::HandleCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return states_.size();
}

size_t CU3VKernelImageEngine::RecordCount(Handle handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = states_.find(handle);
  return it != states_.end() ? it->second.records.size() : 0;
}

bool CU3VKernelImageEngine::IsQueueInitialised(Handle handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = states_.find(handle);
  return it != states_.end() && it->second.queueInitialised;
}

bool CU3VKernelImageEngine::IsInfoPending(Handle handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = states_.find(handle);
  return it != states_.end() && it->second.infoPending;
}

}  // namespace lmvx
