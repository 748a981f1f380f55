#include "control/lumivex_api.h"

#include <system_error>

#include "platform/driver.h"

namespace lmvx {

CLumivexAPI::CLumivexAPI() = default;

CLumivexAPI::~CLumivexAPI() {
  try {
    Stop();
  } catch (...) {
    // Destroyed on its own worker: the worker cannot run the shutdown task and be joined by
    // itself. The queue is marked stopped so the worker ends after the current task.
    queue_.MarkStopped();
  }
  // Timers that a failed or skipped shutdown left behind are joined by their destructors.
}

void CLumivexAPI::Start() {
  std::unique_lock<std::mutex> lock(stateMutex_);
  if (queue_.WorkerStarted()) return;  // started once per object
  queue_.StartWorker();
  queue_.Enqueue([this] { InitTask(); });
  stateCondition_.wait(lock, [this] { return initialised_; });
}

void CLumivexAPI::Stop() {
  if (!queue_.WorkerStarted()) return;
  if (queue_.IsWorkerThread()) throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
  bool queued = queue_.TryEnqueue([this] { ShutdownTask(); });
  if (queued) {
    std::unique_lock<std::mutex> lock(stateMutex_);
    stateCondition_.wait(lock, [this] { return stopped_; });
  }
  queue_.JoinWorker();
}

void CLumivexAPI::ReleaseAllDevices() {
  std::lock_guard<std::mutex> lock(stateMutex_);
  // No GigE Vision device can be connected until the GVCP command sender exists.
}

bool CLumivexAPI::Initialised() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return initialised_;
}

bool CLumivexAPI::HeartbeatTimerRunning() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return heartbeatTimer_ != nullptr && heartbeatTimer_->IsActive();
}

template <typename Step>
void CLumivexAPI::RunStep(Step&& step) {
  try {
    step();
  } catch (...) {
    ++initFailures_;
  }
}

void CLumivexAPI::InitTask() {
  RunStep([this] { InitStreamEngines(); });
  RunStep([this] { InitTimers(); });
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    initialised_ = true;
  }
  stateCondition_.notify_all();
}

void CLumivexAPI::InitStreamEngines() {
  // The filter driver receives GigE Vision streams in the kernel when it is installed;
  // otherwise the library's own UDP socket engine does, paced by a packet delay.
  const platform::DriverHandle driver = platform::OpenFilterDriver();
  const bool present = platform::IsDriverHandleValid(driver);
  platform::CloseDriverHandle(driver);
  kernelDriverInUse_ = present;
  streamChannelPacketDelay_ = present ? 0 : kSocketEnginePacketDelay;
}

void CLumivexAPI::InitTimers() {
  auto polling = std::make_unique<CTimer>();
  auto heartbeat = std::make_unique<CTimer>();
  polling->Ticks().Subscribe([this] { OnImageWaitPollTick(); });
  heartbeat->Ticks().Subscribe([this] { OnHeartbeatTick(); });
  heartbeat->SetOneShot(false);
  heartbeat->Start(heartbeatPeriodMs_);
  std::lock_guard<std::mutex> lock(stateMutex_);
  imageWaitTimer_ = std::move(polling);
  heartbeatTimer_ = std::move(heartbeat);
}

void CLumivexAPI::OnHeartbeatTick() {
  // Heartbeats go out through the GVCP command sender once devices can be connected.
  queue_.TryEnqueue([] {});
}

void CLumivexAPI::OnImageWaitPollTick() {
  queue_.TryEnqueue([] {});
}

void CLumivexAPI::ShutdownTask() {
  std::unique_ptr<CTimer> polling;
  std::unique_ptr<CTimer> heartbeat;
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    polling = std::move(imageWaitTimer_);
    heartbeat = std::move(heartbeatTimer_);
  }
  RunStep([&] {
    if (polling) polling->Stop();
    if (heartbeat) heartbeat->Stop();
  });
  RunStep([&] {
    polling.reset();
    heartbeat.reset();
  });
  queue_.MarkStopped();
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    stopped_ = true;
  }
  stateCondition_.notify_all();
}

}  // namespace lmvx
