// Command timers: every GVCP request the worker sends is guarded by a one-shot deadline.
// One thread serves every deadline, so a burst of exchanges costs no threads; a deadline is
// withdrawn as soon as its exchange completes, and reports its request id when it expires.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/callback_list.h"

namespace lmvx {

class CCommandTimerPool {
 public:
  CCommandTimerPool();
  ~CCommandTimerPool();
  CCommandTimerPool(const CCommandTimerPool&) = delete;
  CCommandTimerPool& operator=(const CCommandTimerPool&) = delete;

  // Called with the request id of every expiry, on the timer thread and without the pool's
  // lock. Subscribe before the first Start.
  int32_t Subscribe(std::function<void(uint16_t)> callback);

  // Arms a deadline for the request: it expires `milliseconds` from now unless stopped.
  // Arming an id that is already armed moves its deadline.
  void Start(uint16_t requestId, uint32_t milliseconds);
  // Withdraws the request's deadline; nothing happens when none is armed.
  void Stop(uint16_t requestId);
  // Withdraws every deadline.
  void StopAll();

  size_t ArmedCount() const;
  // Deadlines that ran out (each reported once), since construction.
  uint64_t ExpiredCount() const;

 private:
  using Clock = std::chrono::steady_clock;
  void ThreadMain();

  CallbackList<uint16_t> callbacks_;
  mutable std::mutex mutex_;
  std::condition_variable condition_;
  std::map<uint16_t, Clock::time_point> deadlines_;
  // When the thread wakes next on its own: a deadline armed later than that needs no
  // wake-up, so an exchange that arms and withdraws one per attempt costs no thread switch.
  Clock::time_point wakeAt_ = Clock::time_point::max();
  uint64_t expired_ = 0;
  bool terminate_ = false;
  std::thread thread_;  // last: started once everything it uses exists
};

}  // namespace lmvx
