#include "control/task_queue.h"

#include <stdexcept>
#include <system_error>

#include "platform/library_thread.h"

namespace lmvx {

TaskQueue::~TaskQueue() {
  // Normally the owner has joined the worker; this only covers an owner that never did.
  if (worker_.joinable()) {
    MarkStopped();
    if (IsWorkerThread()) {
      if (destroyed_ != nullptr) *destroyed_ = true;
      worker_.detach();
    } else {
      worker_.join();
    }
  }
}

void TaskQueue::StartWorker() {
  worker_ = StartLibraryThread([this] { WorkerLoop(); });
  workerId_ = worker_.get_id();
}

void TaskQueue::Enqueue(Task task) {
  // Told under the lock: the task may destroy this queue on the worker as soon as the lock
  // is free, condition included.
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopped_ || closed_) throw std::runtime_error("enqueue on stopped ThreadPool");
  tasks_.push_back(std::move(task));
  condition_.notify_one();
}

bool TaskQueue::TryEnqueue(Task task) noexcept {
  try {
    Enqueue(std::move(task));
    return true;
  } catch (...) {
    return false;
  }
}

bool TaskQueue::EnqueueLast(Task task) noexcept {
  try {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_ || closed_) return false;
    tasks_.push_back(std::move(task));
    closed_ = true;
    condition_.notify_one();  // under the lock, as in Enqueue
  } catch (...) {
    return false;
  }
  return true;
}

void TaskQueue::MarkStopped() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
  }
  condition_.notify_all();
}

void TaskQueue::JoinWorker() {
  if (!worker_.joinable()) return;
  if (IsWorkerThread()) throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
  condition_.notify_all();
  worker_.join();
}

size_t TaskQueue::PendingCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tasks_.size();
}

void TaskQueue::WorkerLoop() {
  bool destroyed = false;
  destroyed_ = &destroyed;  // read only by a destructor on this thread
  for (;;) {
    Task task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      condition_.wait(lock, [this] { return stopped_ || !tasks_.empty(); });
      if (stopped_) return;  // tasks still queued are dropped with the queue
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    try {
      task();
    } catch (...) {
      // A failing task ends there; nobody reads its result.
    }
    if (destroyed || stopped_) return;
  }
}

}  // namespace lmvx
