#include "platform/thread.h"

#include "platform/library_thread.h"

#include <chrono>

namespace lmvx {

CThread::CThread() : state_(std::make_shared<State>()) {
  thread_ = StartLibraryThread([this, state = state_] { ThreadMain(this, state); });
  threadId_ = thread_.get_id();
}

CThread::~CThread() { Terminate(); }

void CThread::Terminate() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->terminate = true;
    state_->stopRequested = true;
    state_->condition.notify_all();
  }
  if (IsOwnThread()) {
    // Joining ourselves would deadlock; the thread ends by itself once Run returns.
    thread_.detach();
  } else {
    thread_.join();
  }
}

void CThread::Start() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->startRequested = true;
    state_->stopRequested = false;
    // Notified under the mutex: once it is released, the object may already be gone
    // (destroyed by its own callback).
    state_->condition.notify_all();
  }
}

void CThread::Stop() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->startRequested = false;
    state_->stopRequested = true;
    ++state_->stopCount;
    state_->condition.notify_all();
  }
}

void CThread::Run() { callbacks_.Fire(); }

void CThread::WaitIdle() {
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->condition.wait(lock, [this] { return !state_->busy.load(); });
}

void CThread::ThreadMain(CThread* self, std::shared_ptr<State> state) {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(state->mutex);
      state->condition.wait(lock, [&] { return state->terminate || state->startRequested; });
      if (state->terminate) return;
      // Taken under the mutex, so a Stop cannot slip between the wake-up and Run.
      state->startRequested = false;
      state->stopCountAtRun = state->stopCount.load();
      state->busy = true;
    }
    self->Run();
    // `self` may be gone now (destroyed from inside Run); only the shared state is used.
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      state->busy = false;
      state->condition.notify_all();
    }
    if (state->terminate) return;
  }
}

CTimer::CTimer() = default;

CTimer::~CTimer() { Terminate(); }

void CTimer::Start(uint32_t intervalMs) {
  interval_ = intervalMs;
  CThread::Start();
}

void CTimer::Run() {
  const std::shared_ptr<State> state = state_;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(state->mutex);
      const auto interval = std::chrono::milliseconds(interval_.load());
      const bool ended = state->condition.wait_for(lock, interval, [&] { return state->RunShouldEnd(); });
      if (ended) return;
    }
    ticks_.Fire();
    // The timer may have been destroyed by its own tick; look at nothing but the state.
    if (state->RunShouldEnd()) return;
    if (oneShot_) return;
  }
}

}  // namespace lmvx
