// The process-wide camera API object: owner of everything on the camera side. All protocol
// work runs as tasks on its single worker thread; application threads queue tasks and wait.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "control/task_queue.h"
#include "control/thread.h"

namespace lmvx {

// What the application sees of the camera API object.
class ILumivexAPI {
 public:
  virtual bool IsUsingKernelDriver() const = 0;
  virtual std::string GetAPIVersion() const = 0;

 protected:
  ~ILumivexAPI() = default;
};

// Defaults of a new camera API object.
inline constexpr const char* kApiVersion = "3.4.2.0";
inline constexpr double kDefaultTotalTimeoutSeconds = 3.0;
inline constexpr double kDefaultAttemptTimeSeconds = 1.0;
inline constexpr uint32_t kDefaultHeartbeatPeriodMs = 1000;
inline constexpr uint32_t kDefaultFrameBufferCount = 10;
inline constexpr uint16_t kDefaultStreamPortLow = 50000;
inline constexpr uint16_t kDefaultStreamPortHigh = 65000;
inline constexpr uint32_t kImageWaitPollIntervalMs = 5;
inline constexpr uint32_t kSocketEnginePacketDelay = 300000;

class CLumivexAPI : public ILumivexAPI {
 public:
  CLumivexAPI();
  virtual ~CLumivexAPI();
  CLumivexAPI(const CLumivexAPI&) = delete;
  CLumivexAPI& operator=(const CLumivexAPI&) = delete;

  // Starts the worker and returns once the initialisation task has run to its end.
  void Start();
  // Runs the shutdown task behind every task already queued and joins the worker. Refused
  // (std::system_error, resource deadlock would occur) on the worker thread itself.
  void Stop();
  // Sends the release of exclusive control to every connected GigE Vision device; waits
  // for nothing.
  void ReleaseAllDevices();

  bool IsUsingKernelDriver() const override { return kernelDriverInUse_; }
  std::string GetAPIVersion() const override { return kApiVersion; }

  // Queues a task for the worker (throws "enqueue on stopped ThreadPool" after shutdown).
  void Enqueue(TaskQueue::Task task) { queue_.Enqueue(std::move(task)); }
  bool IsWorkerThread() const { return queue_.IsWorkerThread(); }

  // Defaults and settings.
  double TotalTimeoutSeconds() const { return totalTimeoutSeconds_; }
  double AttemptTimeSeconds() const { return attemptTimeSeconds_; }
  uint32_t HeartbeatPeriodMs() const { return heartbeatPeriodMs_; }
  uint32_t FrameBufferCount() const { return frameBufferCount_; }
  uint32_t StreamChannelPacketDelay() const { return streamChannelPacketDelay_; }
  uint16_t StreamPortLow() const { return streamPortLow_; }
  uint16_t StreamPortHigh() const { return streamPortHigh_; }

  // Start-up observations, for diagnostics and tests.
  bool Initialised() const;
  bool HeartbeatTimerRunning() const;
  size_t InitFailureCount() const { return initFailures_; }

 private:
  void InitTask();
  void ShutdownTask();

  // The steps of the two tasks. Each step acts only on what exists and never lets an
  // exception stop the steps after it.
  template <typename Step>
  void RunStep(Step&& step);
  void InitStreamEngines();
  void InitTimers();

  void OnHeartbeatTick();
  void OnImageWaitPollTick();

  mutable std::mutex stateMutex_;
  std::condition_variable stateCondition_;
  bool initialised_ = false;
  bool stopped_ = false;

  std::unique_ptr<CTimer> imageWaitTimer_;
  std::unique_ptr<CTimer> heartbeatTimer_;

  double totalTimeoutSeconds_ = kDefaultTotalTimeoutSeconds;
  double attemptTimeSeconds_ = kDefaultAttemptTimeSeconds;
  std::atomic<uint32_t> heartbeatPeriodMs_{kDefaultHeartbeatPeriodMs};
  uint32_t streamChannelPacketDelay_ = 0;
  uint32_t frameBufferCount_ = kDefaultFrameBufferCount;
  uint16_t streamPortLow_ = kDefaultStreamPortLow;
  uint16_t streamPortHigh_ = kDefaultStreamPortHigh;
  std::atomic<bool> kernelDriverInUse_{false};
  std::atomic<size_t> initFailures_{0};

  // Declared last: destroyed first, so the worker is gone before anything it used.
  TaskQueue queue_;
};

}  // namespace lmvx
