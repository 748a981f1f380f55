#include "acquisition/u3v_image_engine.h"

#include <algorithm>
#include <charconv>

#include "platform/device_tree.h"

namespace lmvx {

void CU3VKernelImageEngine::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  states_.clear();
}

void CU3VKernelImageEngine::ForgetIfIdle(std::map<Handle, HandleState>::iterator it) {
  if (!it->second.queueInitialised && !it->second.infoPending) states_.erase(it);
}

bool CU3VKernelImageEngine::InitImageQueue(Handle handle, uint32_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!platform::IoControlIn(handle, u3v::kInitImageQueue, &count, sizeof count)) return false;
  HandleState& state = states_[handle];
  if (state.records.empty()) state.records.push_back(U3VFrameRecord{});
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
  // A fetched frame not yet popped keeps the records: its pop frees them.
  if (!it->second.infoPending) it->second.records.clear();
  ForgetIfIdle(it);
  return true;
}

const U3VFrameRecord* CU3VKernelImageEngine::FetchLocked(Handle handle) {
  auto it = states_.find(handle);
  if (it == states_.end() || !it->second.queueInitialised) return nullptr;
  U3VFrameRecord fetched;  // a request that succeeds wrote all of it
  if (!platform::IoControlOut(handle, u3v::kGetImage, &fetched, sizeof fetched)) return nullptr;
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
  // With the queue down a pop only frees what the handle kept.
  if (it == states_.end()) return true;
  HandleState& state = it->second;
  if (!state.queueInitialised) {
    states_.erase(it);
    return true;
  }
  // A held frame is looked for among the held records first, any other in the current one.
  const uint32_t index = record.index;
  const bool held = record.held != 0;
  auto& records = state.records;
  auto match = records.end();
  for (auto r = records.begin(); r != records.end(); ++r) {
    const bool current = std::next(r) == records.end();
    if (r->index == index && (match == records.end() || held != current)) match = r;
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
  if (it == states_.end()) return false;
  if (!it->second.queueInitialised) {
    states_.erase(it);  // frees the records
    return false;
  }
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
  auto free = std::find_if(records.begin(), records.end(), [](const FrameRecord& r) { return r.delivered == 0; });
  // Every record is out: the frame is left in the driver for a later get.
  if (free == records.end()) return false;
  const U3VFrameRecord* fetched = FetchLocked(handle);
  if (fetched == nullptr) return false;
  *free = FrameRecord{};
  CopyToFrameRecord(*fetched, *free);
  free->delivered = 1;
  *out = &*free;
  return true;
}

bool CU3VKernelImageEngine::PopFrom(Handle handle, FrameRecord* record) {
  if (record == nullptr) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!PopLocked(handle, ToU3VFrameRecord(*record))) return false;
  record->delivered = 0;
  record->held = 0;
  return true;
}

bool CU3VKernelImageEngine::HoldFrom(Handle handle, FrameRecord* record) {
  if (record == nullptr) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  U3VFrameRecord driverRecord = ToU3VFrameRecord(*record);
  if (!HoldLocked(handle, driverRecord)) return false;
  CopyToFrameRecord(driverRecord, *record);
  record->held = 1;
  record->delivered = 1;
  return true;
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
  states_.erase(handle);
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
