// The queue of parameterless tasks served by exactly one worker thread. All protocol work of
// the camera side runs here, one task at a time, in the order queued.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace lmvx {

class TaskQueue {
 public:
  using Task = std::function<void()>;

  TaskQueue() = default;
  ~TaskQueue();
  TaskQueue(const TaskQueue&) = delete;
  TaskQueue& operator=(const TaskQueue&) = delete;

  // Starts the worker thread. Must be called at most once.
  void StartWorker();
  bool WorkerStarted() const { return worker_.joinable(); }
  bool IsWorkerThread() const { return std::this_thread::get_id() == workerId_; }

  // Appends a task. Throws std::runtime_error("enqueue on stopped ThreadPool") once the queue
  // has stopped. An exception escaping the task is swallowed; the worker goes on.
  void Enqueue(Task task);
  // The form for callbacks on other threads, which must not throw: false when stopped.
  bool TryEnqueue(Task task) noexcept;
  // Appends the stopping task: from here on Enqueue refuses, as after the stop itself, so
  // nothing queued behind it waits in vain. False when the queue is already closed.
  bool EnqueueLast(Task task) noexcept;

  // Marks the queue stopped: no task is queued after this, and the worker returns after the
  // task it is running. Called by the last task (shutdown).
  void MarkStopped();
  bool Stopped() const { return stopped_; }

  // Wakes and joins the worker. Throws std::system_error (resource deadlock would occur)
  // when called on the worker itself.
  void JoinWorker();

  size_t PendingCount() const;

 private:
  void WorkerLoop();

  mutable std::mutex mutex_;
  std::condition_variable condition_;
  std::deque<Task> tasks_;
  std::thread worker_;
  std::thread::id workerId_;
  std::atomic<bool> stopped_{false};
  bool closed_ = false;  // the stopping task is queued
  // The worker's own flag, on its stack: set by a destructor that runs on the worker (a task
  // destroyed the owner), so the loop then leaves without reading a member.
  bool* destroyed_ = nullptr;
};

}  // namespace lmvx
