// The process-wide camera API object: owner of everything on the camera side. An application
// thread runs its own exchanges: it sends under the command lock, and the answer is taken by
// whichever thread receives it first (the caller itself on the unicast socket, or a socket's
// receive thread), which completes the attempt. The single worker thread keeps timers,
// discovery answers, events and the datagrams nobody waits for.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "acquisition/image_engine.h"
#include "acquisition/u3v_image_engine.h"
#include "control/api_parameters.h"
#include "control/callback_event.h"
#include "control/command_timer_pool.h"
#include "control/engine_users.h"
#include "control/event_hub.h"
#include "control/gvcp_exchange.h"
#include "control/socket_map.h"
#include "control/socket_set.h"
#include "control/task_queue.h"
#include "platform/thread.h"
#include "control/u3v_control.h"
#include "device/device.h"
#include "node/node_interface.h"


namespace lmvx {

class GvcpCommandSender;

// What the application sees of the camera API object.
class ILumivexAPI {
 public:
  virtual bool FindGevDevice(uint32_t ipAddress, double timeout) = 0;
  virtual bool FindAllDevices(double timeout, uint8_t discoveryFlags, uint32_t typeFilter) = 0;
  virtual void ClearSocketMap() = 0;
  virtual std::vector<IDevice*> GetAllDevices() const = 0;
  virtual std::vector<IDevice*> GetDeviceByIp(uint32_t ipAddress) const = 0;
  virtual IDevice* GetDeviceByMac(uint64_t macAddress) const = 0;
  virtual IDevice* GetDeviceBySerialNumber(const std::string& serialNumber) const = 0;
  // Removes and destroys a USB3 Vision device (type 1 or 3); anything else is left alone.
  virtual void DeleteU3VDevice(IDevice* device) = 0;
  virtual bool RegisterCallback(ICallbackEvent* sink) = 0;
  virtual bool UnregisterCallback() = 0;
  virtual bool IsUsingKernelDriver() const = 0;
  virtual uint32_t GetLastError(bool clear) = 0;
  virtual std::string GetAPIVersion() const = 0;
  virtual uint32_t GetFrameBufferCount() const = 0;
  virtual bool SetHeartbeatTime(double seconds) = 0;
  virtual double GetHeartbeatTime() const = 0;
  virtual std::string GetGevDriverVersion() const = 0;
  virtual std::string GetU3VDriverVersion() const = 0;
  virtual INodeInterface GetApiParametersNode(const std::string& name) const = 0;
  virtual INodeInterface GetApiParametersNode(const std::string& name) = 0;
  virtual INodeInterface GetApiRootParametersNode() = 0;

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
// Most attempts one exchange makes, whatever time-out it is given.
inline constexpr int kMaxAttempts = 3600;

// Verdicts of ValidateIpConfiguration.
inline constexpr uint32_t kIpConfigValid = 1;
inline constexpr uint32_t kIpConfigAddressInUse = 2;
inline constexpr uint32_t kIpConfigNoAdapterInSubnet = 3;
inline constexpr uint32_t kIpConfigGatewayOutsideSubnet = 4;

// Most devices the list takes from discovery answers, in total and from one answering
// address; a unicast discovery of an address is always answered into the list.
inline constexpr size_t kMaxDevices = 1024;
inline constexpr size_t kMaxDevicesPerSource = 16;
// Longest heartbeat period: four periods in milliseconds still fit the 32-bit register.
inline constexpr uint32_t kMaxHeartbeatPeriodMs = 0x3FFFFFFFu;
inline constexpr uint32_t kMinHeartbeatPeriodMs = 125;
// Heartbeat-timeout register value for a period: four periods.
inline uint32_t HeartbeatTimeoutValue(uint32_t periodMs) { return 4u * std::min(periodMs, kMaxHeartbeatPeriodMs); }

// Last-error codes.
inline constexpr uint32_t kLastErrorNotFound = 8;
inline constexpr uint32_t kLastErrorNoControl = 9;
// Connect or Disconnect called on the library's worker (from an event handler there).
inline constexpr uint32_t kLastErrorOnLibraryThread = 10;
// The camera gave control, but the connection could not be set up (a register write or the
// description failed); the device is left disconnected.
inline constexpr uint32_t kLastErrorSetupFailed = 11;

class CLumivexAPI : public ILumivexAPI, public CUSB3VisionAPI {
 public:
  using AdapterSource = CSocket::AdapterSource;

  explicit CLumivexAPI(AdapterSource adapters = GetAllAdapterAddresses);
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
  // The release of control (0x0A00 = 0) for one device, sent and not waited for.
  void SendReleaseControl(const CDevice& device);
  // Destroys every device (shutdown; the fuzz target between inputs); one that a call is
  // still inside is waited for until `deadline`.
  void RemoveAllDevices(std::chrono::steady_clock::time_point deadline = {});

  // ILumivexAPI.
  bool FindGevDevice(uint32_t ipAddress, double timeout) override;
  bool FindAllDevices(double timeout, uint8_t discoveryFlags, uint32_t typeFilter) override;
  void ClearSocketMap() override;
  std::vector<IDevice*> GetAllDevices() const override;
  std::vector<IDevice*> GetDeviceByIp(uint32_t ipAddress) const override;
  IDevice* GetDeviceByMac(uint64_t macAddress) const override;
  IDevice* GetDeviceBySerialNumber(const std::string& serialNumber) const override;
  void DeleteU3VDevice(IDevice* device) override;
  bool RegisterCallback(ICallbackEvent* sink) override;
  bool UnregisterCallback() override;
  bool IsUsingKernelDriver() const override { return kernelDriverInUse_; }
  uint32_t GetLastError(bool clear) override;
  std::string GetAPIVersion() const override { return kApiVersion; }
  uint32_t GetFrameBufferCount() const override { return params_.FrameBufferCount(); }
  bool SetHeartbeatTime(double seconds) override;
  double GetHeartbeatTime() const override { return heartbeatPeriodMs_ / 1000.0; }
  std::string GetGevDriverVersion() const override;
  std::string GetU3VDriverVersion() const override;
  INodeInterface GetApiParametersNode(const std::string& name) const override;
  INodeInterface GetApiParametersNode(const std::string& name) override;
  INodeInterface GetApiRootParametersNode() override;

  // Settings of the API parameter map, and the map itself (loaded at start).
  CApiParameters& Parameters() { return params_; }
  GenApi::CNodeMapRef& ApiNodeMap() { return apiNodeMap_; }
  // Only before any device is listed, and only with the filter-driver engine.
  void ApplyStreamPortRange();
  // Payload size of the device's stream from its "PayloadSize" feature (also its channel's
  // frame-size limit); false when the camera declares none or an unbelievable one.
  bool UpdatePayloadSize(CDevice* device);
  // At connection: the channel's frame-size limit from the "PayloadSize" the camera declares.
  void UpdateFrameSizeLimit(CDevice* device);
  // Packet-resend capability (0xC017) and the engine's counters, for the statistics port.
  uint64_t GetStatistic(CDevice* device, uint32_t address);
  bool SetStatistic(CDevice* device, uint32_t address, uint32_t value);

  // Image wait (image_wait.cpp). A device waiting for an image is listed once per running
  // wait; the 5 ms poll and the engine's frame listener wake listed devices whose queue holds
  // an image. Lock order: the image-wait lock, then a device's image-wait mutex or the
  // engine's lock (never the other way round).
  bool WaitForImage(CDevice* device, double timeoutSeconds);
  void AddImageWaiter(CDevice* device);
  void RemoveImageWaiter(CDevice* device);
  void PollImageWaiters();
  size_t ImageWaiterCount() const;
  bool ImageWaitPollRunning() const;

  // Stream dispatch (stream_dispatch.cpp): by device type to the engine that serves it.
  bool GetImageInfo(CDevice* device, FrameRecord** record);
  bool PopImage(CDevice* device, FrameRecord* record);
  bool HoldImage(CDevice* device, FrameRecord* record);
  bool IsBufferEmpty(CDevice* device);
  bool IsBufferFull(CDevice* device);
  uint32_t GetPendingImagesCount(CDevice* device);
  bool ResetImageQueue(CDevice* device);
  bool ClearImageBuffer(CDevice* device);
  bool InitImageQueue(CDevice* device, uint32_t count, uint8_t poolAllocates);
  bool AddToUserImageQueue(CDevice* device, void* buffer, uint32_t size);

  // Synchronous GVCP exchanges for a device (application threads only; on the worker they
  // fail at once, since the worker would have to serve them itself).
  bool ExecuteReadRegister(CDevice* device, uint32_t address, uint32_t* value, uint32_t* status, double timeout,
                           uint8_t flags);
  bool ExecuteReadRegisters(CDevice* device, uint16_t count, const uint32_t* addresses, uint32_t* values,
                            uint32_t* status, double timeout, uint8_t flags);
  bool ExecuteWriteRegister(CDevice* device, uint32_t address, uint32_t value, uint32_t* status, double timeout,
                            uint8_t flags);
  bool ExecuteWriteRegisters(CDevice* device, uint16_t count, const uint32_t* addresses, const uint32_t* values,
                             uint16_t* index, uint32_t* status, double timeout, uint8_t flags);
  bool ExecuteReadMemory(CDevice* device, uint32_t address, uint16_t length, void* buffer, uint32_t* status,
                         double timeout, uint8_t flags);
  bool ExecuteWriteMemory(CDevice* device, uint32_t address, uint16_t length, const void* data, uint32_t* status,
                          double timeout, uint8_t flags);
  bool ExecuteForceIp(CDevice* device, uint32_t ip, uint32_t mask, uint32_t gateway, uint32_t* status,
                      double timeout, uint8_t flags);
  bool ExecuteConnect(CDevice* device);
  void ExecuteDisconnect(CDevice* device);

  // USB3 Vision (u3v_discovery.cpp). The connect exchange sends the driver command and sets
  // the connected flag; the disconnect clears it ("device disconnected" only when it was).
  bool ExecuteConnectU3V(CDevice* device);
  void ExecuteDisconnectU3V(CDevice* device);
  // Worker, in every discovery cycle: devices of types 3 and 4 go, then the USB3 Vision
  // devices present are listed (new ones added, lost ones re-attached in place).
  void RemoveUnusableDevices();
  bool UpdateUsb3VisionDevices();
  CDevice* FindDeviceByPath(const std::string& path) const;
  CDevice* FindDeviceByLinkId(uint64_t id) const;
  // Queues the device-lost notification; the task drops it when the device is gone by then
  // (also when another device now has its address).
  void PostDeviceNotification(CDevice* device);
  // The same from the link's monitor, by the link's id: the monitor never reads the device's
  // link, which the device's destructor clears while the monitor may still run.
  void PostDeviceNotification(uint64_t linkId);
  // Reports on the worker that a USB3 Vision device's connection ended (change `number`).
  void PostConnectionLost(uint64_t linkId, uint64_t number);
  // Shutdown: streams of connected USB3 Vision devices are disabled (list copied under the
  // lock, transfers made outside it).
  void DisableUsb3VisionStreams();
  // The filter driver's version test: "3.X.X.X".
  static bool IsDriverVersionSupported(const std::string& version);

  // Socket map: through which local addresses each camera address was heard.
  void UpdateSocketMap(uint32_t source, uint32_t local) { socketMap_.Heard(source, local); }
  std::vector<uint32_t> SocketMapEntry(uint32_t cameraAddress) const;
  // Camera addresses the map holds: listed devices', and at most a few others.
  size_t SocketMapSize() const;
  uint32_t FindHostAddress(const CDevice& device) const;
  // Closes the stream channel the device's connection opened, once, by the address it was
  // opened for (the camera may have another one by now).
  void CloseStreamChannel(CDevice& device);
  uint32_t ValidateIpConfiguration(const CDevice& device, uint32_t ip, uint32_t mask, uint32_t gateway,
                                   bool skipSubnetTest) const;

  // Events and the last error.
  bool NotifyLog(IDevice* device, uint32_t kind, uint32_t severity, uint32_t code, const std::string& message);
  // The device's connection made (code 1) or ended (code 2) by change `number`, and the log
  // records that say so (kind 1, code 0): delivered in the order of the changes
  // (event_hub.h). A record's number 0 means the one it carries when raised now.
  void ReportConnection(CDevice* device, ConnectionNews news, uint64_t number);
  void NotifyConnectionLog(CDevice* device, ConnectionNews news, uint32_t severity, const std::string& message,
                           uint64_t number = 0);
  // Stores `code` as it is, 0 included: what a call set, back after its handlers ran.
  void RestoreLastError(uint32_t code) { lastError_ = code & 0xFFFFu; }
  CEventHub& Events() { return events_; }
  void SetLastError(uint32_t code);

  uint16_t NextRequestId();

  // A log record delivered on the worker whatever thread raises it: for a raiser that may
  // hold a lock of its own (NotifyLog already hands what other library threads raise to the
  // worker, event_hub.h).
  void PostLog(IDevice* device, uint32_t kind, uint32_t severity, uint32_t code, const std::string& message);
  // Stream upkeep that talks to a camera (the worker cannot: it serves the exchanges), off
  // the application's image calls: one thread of its own, started at first use, ended by the
  // shutdown before any device goes. False once shut down.
  bool QueueStreamUpkeep(TaskQueue::Task task);

  // Queues a task for the worker (throws "enqueue on stopped ThreadPool" after shutdown).
  void Enqueue(TaskQueue::Task task) { queue_.Enqueue(std::move(task)); }
  bool IsWorkerThread() const { return queue_.IsWorkerThread(); }
  // True on the worker thread of any camera API object.
  static bool OnAnyWorker();
  // True on a worker, and on any thread inside a delivery of the library's events (a log
  // record raised inside an application's call runs its handler there): the camera API
  // object must not be started or destroyed from such a place.
  static bool InsideLibraryCallback();

  // Defaults and settings.
  double TotalTimeoutSeconds() const { return totalTimeoutSeconds_; }
  double AttemptTimeSeconds() const { return attemptTimeSeconds_; }
  // Exchange timing (tests shorten it); values that are not positive and finite are ignored.
  void SetExchangeTimes(double totalSeconds, double attemptSeconds);
  uint32_t HeartbeatPeriodMs() const { return heartbeatPeriodMs_; }
  uint32_t FrameBufferCount() const { return params_.FrameBufferCount(); }
  uint32_t StreamChannelPacketDelay() const { return streamChannelPacketDelay_; }
  uint16_t StreamPortLow() const { return params_.PortLow(); }
  uint16_t StreamPortHigh() const { return params_.PortHigh(); }
  // Attempts an exchange with this total time makes (NaN, negative and huge values safe).
  int AttemptCount(double timeoutSeconds) const;

  // Start-up observations, for diagnostics and tests.
  bool Initialised() const;
  bool HeartbeatTimerRunning() const;
  // Steps of start-up and shutdown that failed.
  size_t InitFailureCount() const { return initFailures_; }
  // Tests: called with each shutdown step's number before the step; what it throws fails
  // that step as a fault inside it would. Set before Stop().
  void SetShutdownStepProbe(std::function<void(int)> probe) { shutdownStepProbe_ = std::move(probe); }
  // Answering addresses the device list counts devices for.
  size_t CountedDiscoverySources() const;
  CSocket* GvcpSockets() { return sockets_.get(); }
  // The GigE stream engine chosen at start (null before start and after shutdown). Shared:
  // a caller still using it while shutdown closes it keeps it alive (closed, it answers its
  // presets), so no image wait or pop racing the exit meets a destroyed engine.
  std::shared_ptr<IImageEngine> GigeEngine() const;
  // The USB3 Vision stream engine made at start (null before start and after shutdown);
  // shared for the same reason.
  std::shared_ptr<IU3VImageEngine> U3vEngine() const;
  uint16_t GetStreamPort() const;
  void SetHostAddress(uint32_t address);
  // Raises, for the device whose stream now goes to the host address's socket, the record of
  // that socket's receive-buffer shortfall (if any): the one raised when the socket opened,
  // usually inside Init, came before the application could register its handler.
  void ReportReceiveBufferShortfall(IDevice* device);
  CCommandTimerPool& CommandTimers() { return commandTimers_; }

 private:
  friend class GvcpCommandSender;

  void InitTask();
  void ShutdownTask();

  // The steps of the two tasks. Each step acts only on what exists and never lets an
  // exception stop the steps after it.
  template <typename Step>
  void RunStep(Step&& step);
  void InitSockets();
  void InitStreamEngines();
  void InitTimers();
  void InitSender();
  void InitApiParameters();

  bool RaiseLog(IDevice* device, uint32_t kind, uint32_t severity, uint32_t code, const std::string& message,
                CEventHub::Route route);
  void StopStreamUpkeep();
  void OnHeartbeatTick();
  // A camera found lost (already marked not connected): channel closed, its own pending
  // exchange (if any) ended. Called without the device-list lock; events follow.
  void EndLostConnection(CDevice* device);
  void OnImageWaitPollTick();
  void SetPollTimer(bool on);
  // Until every image call in `engineUsers_` has left (bounded); false past the bound.
  bool AwaitEngineUsers();
  template <typename R, typename Op>
  R OnGige(CDevice* device, R failure, Op&& op);
  template <typename R, typename Op>
  R OnU3V(CDevice* device, R failure, Op&& op);
  void OnGvcpSocketData();
  void OnCommandTimerExpired(uint16_t requestId);

  // Caller side: one attempt (sent on the caller's thread, waited for with a bound), and a
  // whole exchange of attempts under the command lock. `collect` reads each completed attempt.
  uint32_t RunAttempt(const ExchangePtr& exchange);
  uint32_t AwaitAttempt(const ExchangePtr& exchange, CUdpSocket* unicast, std::chrono::steady_clock::time_point end);
  std::shared_ptr<CSocket> SocketsForCaller() const;
  bool RunExchange(double timeout, const std::function<ExchangePtr()>& make,
                   const std::function<void(const GvcpExchange&)>& collect);
  bool RefuseOnWorker();
  // False (with a log record) for a device command to an address no device can have.
  bool MaySendTo(const GvcpExchange& exchange);

  // The one pending attempt, shared by its caller, the receive threads and the worker.
  // Complete ends it once (later completions are ignored) and wakes its caller.
  ExchangePtr PendingExchange() const;
  void MakePending(const ExchangePtr& exchange);
  void Complete(const ExchangePtr& exchange, uint32_t code);
  // Reads a valid answer into the attempt when it is still pending; false otherwise.
  bool ApplyIfPending(const ExchangePtr& exchange, std::span<const uint8_t> bytes, uint32_t& status);
  // Ends the pending attempt and refuses every later one (shutdown).
  void ClosePending();
  bool Closing() const;
  // Every datagram on the GVCP sockets meets this first: a successful answer of the pending
  // register or memory command completes it here (true); the rest goes to the worker.
  bool OnArrival(const DatagramView& view, bool wakeCaller);
  // A 12-byte success from exactly one known device shows that device's connection alive.
  void NoteAliveAnswer(std::span<const uint8_t> bytes, uint32_t source);
  void WakeCaller();

  // Discovery and the device list (device list lock inside).
  // `asked`: the answer to a discovery of that one address, which the caps never refuse.
  bool OnDiscoveryAck(const uint8_t* data, size_t size, uint32_t source, bool asked = false);
  void ClearOnNetwork(const std::function<bool(const CDevice&)>& which);
  // Under the device-list lock: the socket map follows a GigE Vision device's address, or
  // its removal from the list.
  void NoteDeviceAddress(const CDevice& device);
  void ForgetDeviceAddress(const CDevice& device);
  // Runs one discovery cycle's USB3 Vision part on the worker (inline when on it).
  void RunUsb3VisionCycle();
  void AddU3VDevice(const std::string& name, platform::DriverHandle handle, const uint8_t* record, uint32_t index,
                    uint32_t status, uint32_t type);
  // Removes the listed devices `which` selects and destroys them after the list lock.
  void RemoveDevicesIf(const std::function<bool(const CDevice&)>& which);
  std::vector<CDevice*> DevicesWithAddress(uint32_t ipAddress) const;

  // Guard order: command, then completion; command, then device list; never the device
  // list while holding completion.
  std::mutex commandMutex_;
  mutable std::mutex completionMutex_;
  ExchangePtr pending_;
  bool closing_ = false;
  int callerWakeFd_ = -1;  // eventfd: an attempt completed by another thread
  std::vector<uint8_t> callerBuffer_;  // the caller's receive buffer (command lock)
  std::atomic<bool> pumpQueued_{false};

  mutable std::mutex stateMutex_;
  std::condition_variable stateCondition_;
  bool initialised_ = false;
  bool stopped_ = false;

  std::mutex requestIdMutex_;
  uint16_t requestId_ = 0;

  mutable std::mutex deviceListMutex_;
  std::vector<std::unique_ptr<CDevice>> devices_;
  // GigE Vision devices by MAC address, and how many devices each address answered into
  // being: a peer that answers a discovery with thousands of made-up MACs costs a lookup
  // per answer and stops adding devices at its cap. Under the device-list lock.
  std::unordered_map<uint64_t, CDevice*> devicesByMac_;
  std::unordered_map<uint32_t, size_t> devicesBySource_;
  bool deviceCapReported_ = false;

  // The address under which the socket map counts each listed GigE Vision device. Under the
  // device-list lock, which is taken before the socket map's.
  std::unordered_map<const CDevice*, uint32_t> mappedAddresses_;
  CSocketMap socketMap_;

  CApiParameters params_;
  // Declared after its port, so it goes first.
  GenApi::CNodeMapRef apiNodeMap_{"Device"};

  CEventHub events_;
  std::atomic<uint32_t> lastError_{0};

  AdapterSource adapters_;
  std::shared_ptr<CSocket> sockets_;  // a caller keeps it alive through a send racing shutdown
  std::unique_ptr<GvcpCommandSender> sender_;
  std::unique_ptr<CTimer> imageWaitTimer_;
  mutable std::mutex imageWaitMutex_;  // the waiter list
  std::vector<CDevice*> imageWaiters_;
  std::atomic<bool> pollQueued_{false};
  std::unique_ptr<CTimer> heartbeatTimer_;
  std::shared_ptr<IImageEngine> gigeEngine_;
  std::shared_ptr<IU3VImageEngine> u3vEngine_;
  // The image calls' way to the engines, without the state lock or a share per call: a
  // caller enters `engineUsers_` before it loads a pointer, and shutdown clears the pointers
  // and waits for the users to leave before it lets go of the engines.
  std::atomic<IImageEngine*> gigeInUse_{nullptr};
  std::atomic<IU3VImageEngine*> u3vInUse_{nullptr};
  CEngineUsers engineUsers_;
  // Callers inside a GVCP exchange, so shutdown removes the devices only once they left.
  CEngineUsers exchangeUsers_;
  static constexpr std::chrono::seconds kExchangeLeaveBound{10};
  // Engines a caller still used when shutdown gave up waiting for it.
  std::shared_ptr<IImageEngine> retiredGige_;
  std::shared_ptr<IU3VImageEngine> retiredU3v_;

  std::atomic<double> totalTimeoutSeconds_{kDefaultTotalTimeoutSeconds};
  std::atomic<double> attemptTimeSeconds_{kDefaultAttemptTimeSeconds};
  std::atomic<uint32_t> heartbeatPeriodMs_{kDefaultHeartbeatPeriodMs};
  uint32_t streamChannelPacketDelay_ = 0;
  std::atomic<bool> kernelDriverInUse_{false};
  std::atomic<size_t> initFailures_{0};
  std::function<void(int)> shutdownStepProbe_;

  std::mutex upkeepMutex_;
  bool upkeepStopped_ = false;
  TaskQueue upkeep_;

  // The worker is joined by Stop() in the destructor; the command timers, which only queue
  // tasks, are declared after the queue so they are gone before it.
  TaskQueue queue_;
  CCommandTimerPool commandTimers_;
};

}  // namespace lmvx
