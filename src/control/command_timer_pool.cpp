/*
 * Keeps a map from request id to deadline and runs one thread that sleeps until the earliest.
 * Start, Stop and StopAll edit the map under the mutex; the thread removes an expired entry, then
 * fires the callbacks unlocked.
 */
#include "control/command_timer_pool.h"

#include <algorithm>

#include "platform/library_thread.h"

namespace lmvx {

CCommandTimerPool::CCommandTimerPool() : thread_(StartLibraryThread([this] { ThreadMain(); })) {}

CCommandTimerPool::~CCommandTimerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    terminate_ = true;
  }
  condition_.notify_all();
  if (thread_.joinable()) thread_.join();
}

int32_t CCommandTimerPool::Subscribe(std::function<void(uint16_t)> callback) {
  std::lock_guard<std::mutex> lock(mutex_);
  return callbacks_.Subscribe(std::move(callback));
}

void CCommandTimerPool::Start(uint16_t requestId, uint32_t milliseconds) {
  bool sooner = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    deadlines_[requestId] = deadline;
    // If the thread wakes at 500 ms, a deadline at 800 needs no notice, since the map is scanned
    // again then; one at 200 does.
    sooner = deadline < wakeAt_;
    if (sooner) wakeAt_ = deadline;  // one wake-up is enough for several sooner deadlines
  }
  if (sooner) condition_.notify_all();
}

// The thread is not woken: it finds the entry gone at its next wake-up.
void CCommandTimerPool::Stop(uint16_t requestId) {
  std::lock_guard<std::mutex> lock(mutex_);
  deadlines_.erase(requestId);
}

void CCommandTimerPool::StopAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  deadlines_.clear();
}

size_t CCommandTimerPool::ArmedCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return deadlines_.size();
}

uint64_t CCommandTimerPool::ExpiredCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return expired_;
}

void CCommandTimerPool::ThreadMain() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!terminate_) {
    if (deadlines_.empty()) {
      // Makes any later deadline count as sooner, so Start notifies; a stale time here could leave
      // this untimed wait asleep.
      wakeAt_ = Clock::time_point::max();
      condition_.wait(lock);
      continue;
    }
    auto soonest = std::min_element(deadlines_.begin(), deadlines_.end(),
                                    [](const auto& a, const auto& b) { return a.second < b.second; });
    const Clock::time_point deadline = soonest->second;  // a copy: the entry may go while we wait
    if (Clock::now() < deadline) {
      wakeAt_ = deadline;
      condition_.wait_until(lock, deadline);
      continue;  // re-evaluate: the deadline may have been withdrawn or moved
    }
    const uint16_t id = soonest->first;
    // Erased before firing, so a callback can arm the same id again.
    deadlines_.erase(soonest);
    ++expired_;
    const CallbackList<uint16_t> callbacks = callbacks_;
    // Callbacks may call Start or Stop, which take this non-recursive mutex.
    lock.unlock();
    callbacks.Fire(id);
    lock.lock();
  }
}

}  // namespace lmvx
