#include "acquisition/u3v_image_engine.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <new>

#include "platform/device_tree.h"

namespace lmvx {

void CU3VKernelImageEngine::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  states_.clear();
  kept_.clear();
}

namespace {
// The driver lends this record's frame: fetched and not popped, or held.
bool FrameOut(const U3VFrameRecord& record) { return record.delivered != 0 || record.held != 0; }
}  // namespace

bool CU3VKernelImageEngine::HandleState::AnyFrameOut() const {
  return std::any_of(records.begin(), records.end(), [](const U3VFrameRecord& r) { return FrameOut(r); });
}

bool CU3VKernelImageEngine::HandleState::Lent(const FrameRecord* record) const {
  return std::find(lent.begin(), lent.end(), record) != lent.end();
}

void CU3VKernelImageEngine::ForgetIfIdle(std::map<Handle, HandleState>::iterator it) {
  if (!it->second.queueInitialised && !it->second.AnyFrameOut()) states_.erase(it);
}

void CU3VKernelImageEngine::KeepLentFrames(HandleState& state) {
  for (FrameRecord* record : state.lent) {
    // The image object reads the record the engine was lent; only its bytes move.
    const uint8_t* from = record->Data();
    std::unique_ptr<uint8_t[]> copy(from != nullptr && record->size != 0 ? new (std::nothrow) uint8_t[record->size]
                                                                          : nullptr);
    if (copy) {
      std::memcpy(copy.get(), from, record->size);
    } else {
      record->size = 0;  // nothing of the frame can be kept: the image shows no bytes
    }
    record->data = reinterpret_cast<uintptr_t>(copy.get());
    kept_[record] = std::move(copy);
  }
  state.lent.clear();
}

void CU3VKernelImageEngine::Unkeep(const FrameRecord* record) { kept_.erase(record); }

size_t CU3VKernelImageEngine::KeptFrames() {
  std::lock_guard<std::mutex> lock(mutex_);
  return kept_.size();
}

void CU3VKernelImageEngine::ReturnFrames(Handle handle, HandleState& state) {
  KeepLentFrames(state);
  for (const U3VFrameRecord& record : state.records) {
    if (FrameOut(record)) platform::IoControlIn(handle, u3v::kPopImage, &record, sizeof record);
  }
  state.records.clear();
  state.infoPending = false;
}

bool CU3VKernelImageEngine::InitImageQueue(Handle handle, uint32_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = states_.try_emplace(handle).first;
  HandleState& state = it->second;
  // Frames still lent from the last queue go back first: the driver sets up no queue while
  // it lends buffers. Their records, still out in the application, are no longer this queue's.
  ReturnFrames(handle, state);
  if (!platform::IoControlIn(handle, u3v::kInitImageQueue, &count, sizeof count)) {
    state.queueInitialised = false;
    ForgetIfIdle(it);
    return false;
  }
  state.records.push_back(U3VFrameRecord{});
  state.infoPending = false;
  state.queueInitialised = true;
  return true;
}

bool CU3VKernelImageEngine::StopQueue(Handle handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!platform::IoControlNoBuffers(handle, u3v::kStopFirst)) return false;
  if (!platform::IoControlNoBuffers(handle, u3v::kStopSecond)) return false;
  auto it = states_.find(handle);
  if (it == states_.end()) return true;
  it->second.queueInitialised = false;
  // A frame still out (fetched or held) keeps the records: its pop returns it and frees them.
  if (!it->second.AnyFrameOut()) it->second.records.clear();
  ForgetIfIdle(it);
  return true;
}

const U3VFrameRecord* CU3VKernelImageEngine::FetchLocked(Handle handle) {
  auto it = states_.find(handle);
  if (it == states_.end() || !it->second.queueInitialised) return nullptr;
  U3VFrameRecord fetched{};
  size_t returned = 0;
  if (!platform::IoControlInOutPartial(handle, u3v::kGetImage, nullptr, 0, &fetched, sizeof fetched, returned))
    return nullptr;
  if (returned < sizeof fetched) {
    // The driver took the frame off its queue but its record did not arrive whole: nothing of
    // it can be shown, so it goes back, named by its index when the reply reached that far.
    const bool named = returned >= offsetof(U3VFrameRecord, index) + sizeof fetched.index;
    if (!named || !platform::IoControlIn(handle, u3v::kPopImage, &fetched, sizeof fetched)) ++unreturnedFrames_;
    return nullptr;
  }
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
  std::lock_guard<std::mutex> lock(mutex_);
  const U3VFrameRecord* fetched = FetchLocked(handle);
  if (fetched == nullptr) return false;
  *record = *fetched;
  return true;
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
    // With the queue down the frame still goes back to the driver (which sets up no new queue
    // while it lends buffers); the record goes whatever the driver answers.
    if (match != records.end()) {
      if (FrameOut(*match)) platform::IoControlIn(handle, u3v::kPopImage, &record, sizeof record);
      records.erase(match);
    }
    state.infoPending = false;
    ForgetIfIdle(it);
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
  std::lock_guard<std::mutex> lock(mutex_);
  return PopLocked(handle, *record);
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
  std::lock_guard<std::mutex> lock(mutex_);
  return HoldLocked(handle, *record);
}

bool CU3VKernelImageEngine::GetImageInto(Handle handle, std::span<FrameRecord> records, FrameRecord** out) {
  if (out == nullptr) return false;
  *out = nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = states_.find(handle);
  HandleState* state = it != states_.end() ? &it->second : nullptr;
  for (FrameRecord& record : records) {
    if (record.delivered == 0 || record.held != 0) continue;
    // Out since an earlier queue or handle, whose frames went back when it ended: free again.
    if (state == nullptr || !state->Lent(&record)) {
      record.delivered = 0;
      Unkeep(&record);
      continue;
    }
    // Fetched and not popped: handed out again until its pop, so no frame is fetched over it.
    if (state->queueInitialised) {
      *out = &record;
      return true;
    }
  }
  auto free = std::find_if(records.begin(), records.end(), [](const FrameRecord& r) { return r.delivered == 0; });
  // Every record is out: the frame is left in the driver for a later get.
  if (free == records.end()) return false;
  const U3VFrameRecord* fetched = FetchLocked(handle);
  if (fetched == nullptr) return false;
  Unkeep(&*free);
  *free = FrameRecord{};
  CopyToFrameRecord(*fetched, *free);
  free->delivered = 1;
  states_[handle].lent.push_back(&*free);
  *out = &*free;
  return true;
}

bool CU3VKernelImageEngine::PopFrom(Handle handle, FrameRecord* record) {
  if (record == nullptr || record->delivered == 0) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = states_.find(handle);
  if (it != states_.end() && it->second.Lent(record)) {
    if (PopLocked(handle, ToU3VFrameRecord(*record))) {
      // The pop may have forgotten the handle's state.
      it = states_.find(handle);
      if (it != states_.end()) std::erase(it->second.lent, record);
    } else if (Answers(handle)) {
      return false;
    } else {
      // The driver answers nothing on the handle: the device went away, and its queue with
      // every frame it lent. The others still out keep their bytes.
      std::erase(it->second.lent, record);
      KeepLentFrames(it->second);
      states_.erase(it);
    }
  }
  // A record lent by an earlier queue or handle has no frame in the driver any more: it is
  // only freed.
  record->delivered = 0;
  record->held = 0;
  Unkeep(record);
  return true;
}

bool CU3VKernelImageEngine::HoldFrom(Handle handle, FrameRecord* record) {
  if (record == nullptr) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = states_.find(handle);
  // Only a frame this queue lends can be held.
  if (it == states_.end() || !it->second.Lent(record)) return false;
  U3VFrameRecord driverRecord = ToU3VFrameRecord(*record);
  if (!HoldLocked(handle, driverRecord)) return false;
  CopyToFrameRecord(driverRecord, *record);
  record->held = 1;
  record->delivered = 1;
  return true;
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
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = states_.find(handle);
  if (it == states_.end()) return;
  // The handle still works here (a gone device refuses): what it lends goes back.
  ReturnFrames(handle, it->second);
  states_.erase(it);
}

size_t CU3VKernelImageEngine::UnreturnedFrames() {
  std::lock_guard<std::mutex> lock(mutex_);
  return unreturnedFrames_;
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
