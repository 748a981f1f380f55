#include "control/lumivex_api.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <system_error>
#include <thread>

#include "acquisition/kernel_image_engine.h"
#include "acquisition/socket_image_engine.h"
#include "control/device_calls.h"
#include "control/gvcp_command_sender.h"
#include "platform/driver.h"

namespace lmvx {

CLumivexAPI::CLumivexAPI(AdapterSource adapters)
    : CUSB3VisionAPI(&events_, &commandMutex_, [this](double timeout) { return AttemptCount(timeout); }),
      params_(CApiParameters::Hooks{[this] { return GigeEngine(); }, [this] { ApplyStreamPortRange(); }}),
      adapters_(std::move(adapters)) {
  callerWakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  events_.SetWorker(&queue_);
  commandTimers_.Subscribe([this](uint16_t id) { OnCommandTimerExpired(id); });
  CDeviceCalls::Instance().AddApi(this);
}

CLumivexAPI::~CLumivexAPI() {
  CDeviceCalls::Instance().RemoveApi(this);
  try {
    Stop();
  } catch (...) {
    // Destroyed on its own worker: the worker cannot run the shutdown task and be joined by
    // itself. The queue is marked stopped so the worker ends after the current task.
    queue_.MarkStopped();
  }
  StopStreamUpkeep();  // ended by the shutdown already, unless that could not run
  commandTimers_.StopAll();
  // Whatever a failed or skipped shutdown left behind goes here, before the members: socket
  // receive threads and timer threads queue tasks on this object, so they end first.
  sockets_.reset();
  imageWaitTimer_.reset();
  heartbeatTimer_.reset();
  RemoveAllDevices();  // also those a call was inside when the shutdown could not run
  if (callerWakeFd_ >= 0) close(callerWakeFd_);
  events_.DetachWorker();  // the queue goes before the hub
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
  const bool queued = queue_.EnqueueLast([this] { ShutdownTask(); });
  if (queued) {
    std::unique_lock<std::mutex> lock(stateMutex_);
    stateCondition_.wait(lock, [this] { return stopped_; });
  }
  queue_.JoinWorker();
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

namespace {
thread_local bool tOnWorker = false;
}  // namespace

bool CLumivexAPI::OnAnyWorker() { return tOnWorker; }

bool CLumivexAPI::InsideLibraryCallback() { return tOnWorker || CEventHub::InsideAnyDelivery(); }

void CLumivexAPI::InitTask() {
  tOnWorker = true;  // the first task on this object's worker thread
  RunStep([this] { InitSockets(); });
  RunStep([this] { InitStreamEngines(); });
  RunStep([this] { InitTimers(); });
  RunStep([this] { InitSender(); });
  RunStep([this] { InitApiParameters(); });
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    initialised_ = true;
  }
  stateCondition_.notify_all();
}

void CLumivexAPI::InitSockets() {
  // Sockets report on whichever thread sends (a caller's, too): the record goes to the worker.
  auto sockets = std::make_shared<CSocket>(
      adapters_, [this](const std::string& message) { PostLog(nullptr, 1, 2, 0, message); });
  sockets->SetArrivalFilter([this](const DatagramView& view) { return OnArrival(view, true); });
  sockets->Subscribe([this] { OnGvcpSocketData(); });
  sockets->Start();
  std::lock_guard<std::mutex> lock(stateMutex_);
  sockets_ = std::move(sockets);
}

void CLumivexAPI::InitStreamEngines() {
  // The filter driver receives GigE Vision streams in the kernel when it is installed and
  // takes the stream port; otherwise (also when it refuses the port, so no stream would
  // arrive) the library's own UDP socket engine does, paced by a packet delay.
  std::unique_ptr<IImageEngine> engine;
  if (CKernelImageEngine::IsDriverPresent()) {
    auto kernelEngine = std::make_unique<CKernelImageEngine>();
    // Frames the driver readies wake their waiters at once; the 5 ms poll stays as the fallback.
    kernelEngine->SetFrameListener([this] { PollImageWaiters(); });
    if (kernelEngine->Open()) engine = std::move(kernelEngine);
  }
  const bool kernel = engine != nullptr;
  if (!kernel) {
    // The engine reports on its receive threads, which must stay free: the record reaches
    // the application on the worker, as every record raised outside an application's call.
    auto socketEngine = std::make_unique<CSocketImageEngine>(
        adapters_, [this](const std::string& message) { PostLog(nullptr, 1, 1, 0, message); });
    // A completed frame wakes its waiters at once; the 5 ms poll stays as the fallback.
    socketEngine->SetFrameListener([this] { PollImageWaiters(); });
    engine = std::move(socketEngine);
    if (!engine->Open()) engine.reset();
  }
  kernelDriverInUse_ = kernel;
  streamChannelPacketDelay_ = kernel ? 0 : kSocketEnginePacketDelay;
  auto u3v = std::make_unique<CU3VKernelImageEngine>();
  u3v->Open();
  std::lock_guard<std::mutex> lock(stateMutex_);
  gigeEngine_ = std::move(engine);
  u3vEngine_ = std::move(u3v);
  gigeInUse_ = gigeEngine_.get();
  u3vInUse_ = u3vEngine_.get();
}

std::shared_ptr<IImageEngine> CLumivexAPI::GigeEngine() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return gigeEngine_;
}

std::shared_ptr<IU3VImageEngine> CLumivexAPI::U3vEngine() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return u3vEngine_;
}

bool CLumivexAPI::AwaitEngineUsers() { return engineUsers_.AwaitNone(std::chrono::seconds(10)); }

std::string CLumivexAPI::GetU3VDriverVersion() const {
  auto engine = U3vEngine();
  return engine != nullptr ? engine->GetDriverVersion() : std::string("0");
}

uint16_t CLumivexAPI::GetStreamPort() const {
  auto engine = GigeEngine();
  return engine != nullptr ? engine->GetStreamPort() : 0;
}

void CLumivexAPI::SetHostAddress(uint32_t address) {
  if (auto engine = GigeEngine()) engine->SetHostAddress(address);
}

void CLumivexAPI::ReportReceiveBufferShortfall(IDevice* device) {
  auto engine = GigeEngine();
  const std::string shortfall = engine != nullptr ? engine->ReceiveBufferShortfall() : std::string();
  if (!shortfall.empty()) NotifyLog(device, 1, 1, 0, shortfall);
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

void CLumivexAPI::InitSender() { sender_ = std::make_unique<GvcpCommandSender>(this); }

void CLumivexAPI::OnHeartbeatTick() {
  queue_.TryEnqueue([this] {
    if (sender_) sender_->SendHeartbeats();
  });
}

void CLumivexAPI::OnImageWaitPollTick() {
  // One poll waiting at a time: a worker held up elsewhere does not collect a backlog of them.
  if (pollQueued_.exchange(true)) return;
  const bool queued = queue_.TryEnqueue([this] {
    pollQueued_ = false;
    PollImageWaiters();
  });
  if (!queued) pollQueued_ = false;
}

void CLumivexAPI::OnGvcpSocketData() {
  // One pump task at a time, however many datagrams arrive: a flood cannot fill the queue.
  if (pumpQueued_.exchange(true)) return;
  const bool queued = queue_.TryEnqueue([this] {
    pumpQueued_ = false;  // what arrives from here on asks for another pump
    // A pump that stopped after its batch goes to the back of the queue, behind time-outs
    // and exchanges that were waiting.
    if (sender_ && sender_->ReceivePump()) OnGvcpSocketData();
  });
  if (!queued) pumpQueued_ = false;
}

void CLumivexAPI::ShutdownTask() {
  std::unique_ptr<CTimer> polling;
  std::unique_ptr<CTimer> heartbeat;
  std::shared_ptr<CSocket> sockets;
  RunStep([&] { DisableUsb3VisionStreams(); });
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    polling = std::move(imageWaitTimer_);
    heartbeat = std::move(heartbeatTimer_);
    sockets = std::move(sockets_);
  }
  int number = 0;
  const auto step = [&](auto&& body) {
    RunStep([&] {
      const int current = number++;
      if (shutdownStepProbe_) shutdownStepProbe_(current);
      body();
    });
  };
  step([&] {
    if (polling) polling->Stop();
    if (heartbeat) heartbeat->Stop();
  });
  step([&] {
    if (sockets) sockets->Stop();
  });
  step([&] {
    // An attempt still pending ends now, so its caller does not wait for its bound, and no
    // later attempt starts.
    ClosePending();
    sender_.reset();
  });
  step([&] { StopStreamUpkeep(); });
  step([&] {
    sockets.reset();
    polling.reset();
    heartbeat.reset();
  });
  step([&] { commandTimers_.StopAll(); });
  step([&] {
    // Callers still inside an engine keep their share; the last of them destroys it.
    std::shared_ptr<IImageEngine> engine;
    std::shared_ptr<IU3VImageEngine> u3v;
    {
      std::lock_guard<std::mutex> lock(stateMutex_);
      gigeInUse_ = nullptr;
      u3vInUse_ = nullptr;
      engine = std::move(gigeEngine_);
      u3v = std::move(u3vEngine_);
    }
    // Closing first ends requests the drivers keep waiting, so image calls still inside an
    // engine return soon; the engines go only once none is left.
    if (engine) engine->Close();
    if (u3v) u3v->Close();
    if (!AwaitEngineUsers()) {
      // A caller stuck in an engine past the bound: the engines stay until the object goes.
      std::lock_guard<std::mutex> lock(stateMutex_);
      retiredGige_ = std::move(engine);
      retiredU3v_ = std::move(u3v);
    }
  });
  step([&] {
    // Exchanges still running end at once now (every attempt is refused); their devices go
    // once they have left, or past the bound. The worker never waits for the command lock:
    // a USB3 Vision transfer holding it ends when its device's handle closes here.
    const auto deadline = std::chrono::steady_clock::now() + kExchangeLeaveBound;
    exchangeUsers_.AwaitNone(kExchangeLeaveBound);
    RemoveAllDevices(deadline);
  });
  step([&] { apiNodeMap_.Destroy(); });
  queue_.MarkStopped();
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    stopped_ = true;
  }
  stateCondition_.notify_all();
}

// ---- Events and the last error ------------------------------------------------------

bool CLumivexAPI::RegisterCallback(ICallbackEvent* sink) {
  events_.Register(sink);
  return true;
}

bool CLumivexAPI::UnregisterCallback() {
  events_.Unregister();
  return true;
}

bool CLumivexAPI::NotifyLog(IDevice* device, uint32_t kind, uint32_t severity, uint32_t code,
                            const std::string& message) {
  return RaiseLog(device, kind, severity, code, message, CEventHub::Route::kByThread);
}

bool CLumivexAPI::RaiseLog(IDevice* device, uint32_t kind, uint32_t severity, uint32_t code,
                           const std::string& message, CEventHub::Route route) {
  // A record naming a device is dropped once that device is gone (a handler deleted it): its
  // connection record, taken here while the device lives, goes with the record.
  auto* listed = dynamic_cast<CDevice*>(device);
  return events_.NotifyLog(device, listed != nullptr ? listed->ConnectionEvents() : nullptr, ConnectionNews::kNone, 0,
                           kind, severity, code, message, route);
}

void CLumivexAPI::ReportConnection(CDevice* device, ConnectionNews news, uint64_t number) {
  events_.Deliver(device->ConnectionEvents(), news, number, [device, news](ICallbackEvent& sink) {
    if (news == ConnectionNews::kConnected) {
      sink.OnDeviceConnected(device);
    } else {
      sink.OnDeviceDisconnected(device);
    }
  });
}

void CLumivexAPI::NotifyConnectionLog(CDevice* device, ConnectionNews news, uint32_t severity,
                                      const std::string& message, uint64_t number) {
  if (number == 0) number = device->ConnectionRecordNumber(news);
  events_.NotifyLog(device, device->ConnectionEvents(), news, number, 1, severity, 0, message);
}

uint32_t CLumivexAPI::GetLastError(bool clear) { return clear ? lastError_.exchange(0) : lastError_.load(); }

void CLumivexAPI::SetLastError(uint32_t code) {
  if (code != 0) lastError_ = code & 0xFFFFu;
}

void CLumivexAPI::PostLog(IDevice* device, uint32_t kind, uint32_t severity, uint32_t code,
                          const std::string& message) {
  RaiseLog(device, kind, severity, code, message, CEventHub::Route::kWorker);
}

bool CLumivexAPI::QueueStreamUpkeep(TaskQueue::Task task) {
  std::lock_guard<std::mutex> lock(upkeepMutex_);
  if (upkeepStopped_) return false;
  if (!upkeep_.WorkerStarted()) upkeep_.StartWorker();
  return upkeep_.TryEnqueue(std::move(task));
}

void CLumivexAPI::StopStreamUpkeep() {
  {
    std::lock_guard<std::mutex> lock(upkeepMutex_);
    upkeepStopped_ = true;
    if (!upkeep_.WorkerStarted()) return;
  }
  // Tasks still queued run first; their exchanges fail at once, as shutdown has begun.
  upkeep_.EnqueueLast([this] { upkeep_.MarkStopped(); });
  upkeep_.JoinWorker();
}

uint16_t CLumivexAPI::NextRequestId() {
  std::lock_guard<std::mutex> lock(requestIdMutex_);
  ++requestId_;
  if (requestId_ == 0) ++requestId_;
  return requestId_;
}

}  // namespace lmvx
