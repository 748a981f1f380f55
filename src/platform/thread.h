// CThread: an object that owns one operating-system thread for its whole life. The thread
// sleeps until Start, runs Run once, and sleeps again. CTimer fires a tick list one interval
// after Start, then every interval plus the time its callbacks take, or once.
//
// Every class that derives from CThread and adds members used by Run must call Terminate()
// first thing in its own destructor, so the thread is joined before those members die.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/callback_list.h"

namespace lmvx {

class CThread {
 public:
  CThread();
  virtual ~CThread();
  CThread(const CThread&) = delete;
  CThread& operator=(const CThread&) = delete;

  // Asks the thread to run Run (once). A Start while Run is busy makes Run run once more.
  virtual void Start();
  // Cancels a pending Start and asks a running Run to return. Always effective: a Stop that
  // follows a Start that the thread has not acted on yet cancels it.
  virtual void Stop();
  // Default body: fires the callback list once.
  virtual void Run();

  // Blocks until the thread is not inside Run.
  void WaitIdle();
  bool IsBusy() const { return state_->busy.load(); }
  // Started and not stopped: a Start is pending or Run is running.
  bool IsActive() const { return state_->busy.load() || state_->startRequested.load(); }
  bool IsOwnThread() const { return std::this_thread::get_id() == threadId_; }

  CallbackList<>& Callbacks() { return callbacks_; }

 protected:
  // Ends the thread and joins it; idempotent. Called from the destructor of the most-derived
  // class. On the object's own thread (an object destroyed from inside its own callback) the
  // join is impossible: the thread is told to end and left to finish on its own, touching
  // nothing but the shared state below once Run has returned.
  void Terminate();

  // State shared with the running thread, which keeps it alive past the object if needed.
  struct State {
    std::mutex mutex;
    std::condition_variable condition;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> startRequested{false};
    std::atomic<bool> terminate{false};
    std::atomic<bool> busy{false};
    // Every Stop counts; Run ends when a Stop came after it began, even when a Start right
    // behind that Stop has already cleared stopRequested again.
    std::atomic<uint64_t> stopCount{0};
    std::atomic<uint64_t> stopCountAtRun{0};

    bool RunShouldEnd() const { return terminate || stopRequested || stopCount != stopCountAtRun; }
  };
  const std::shared_ptr<State> state_;

 private:
  static void ThreadMain(CThread* self, std::shared_ptr<State> state);

  CallbackList<> callbacks_;
  std::thread thread_;
  std::thread::id threadId_;
};

class CTimer : public CThread {
 public:
  CTimer();
  ~CTimer() override;

  using CThread::Start;
  // Stores the interval in milliseconds, then starts.
  void Start(uint32_t intervalMs);
  void Run() override;

  void SetOneShot(bool oneShot) { oneShot_ = oneShot; }
  bool IsOneShot() const { return oneShot_; }
  uint32_t Interval() const { return interval_; }
  CallbackList<>& Ticks() { return ticks_; }

 private:
  CallbackList<> ticks_;
  std::atomic<uint32_t> interval_{1};
  std::atomic<bool> oneShot_{false};
};

}  // namespace lmvx
