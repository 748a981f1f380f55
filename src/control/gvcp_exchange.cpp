// The caller side of GVCP exchanges: an application thread holds the command lock for a whole
// exchange, sends each attempt itself and waits, with the attempt's time as bound, for the
// thread that receives the answer to complete it.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "control/gvcp_command_sender.h"
#include "control/lumivex_api.h"

namespace lmvx {

namespace {
// How much longer than its own time a discovery cycle may wait for the worker to handle the
// answers it received in time: covers a worker busy with other tasks.
constexpr double kAttemptGraceSeconds = 5.0;
// How long the caller leaves its socket alone after a failed receive before it tries again.
constexpr auto kReceiveRetryPause = std::chrono::milliseconds(1);

// How long past its deadline a caller waits for the command timer before it ends the
// attempt itself: half the attempt, at least 250 ms (a loaded machine may run the timer
// thread late) and at most 1 s.
double BackstopSeconds(double attemptSeconds) { return std::clamp(attemptSeconds / 2, 0.25, 1.0); }
}  // namespace

void CLumivexAPI::OnCommandTimerExpired(uint16_t requestId) {
  ExchangePtr pending = PendingExchange();
  if (!pending || pending->expected.ackId != requestId) return;  // answered, or a later attempt
  if (pending->kind == PendingKind::kDiscoveryBroadcast) {
    // A cycle ends behind the answers already queued for the worker, so none is lost.
    queue_.TryEnqueue([this, requestId] {
      if (sender_) sender_->OnCommandTimeout(requestId);
    });
    return;
  }
  // Nothing is raised at a time-out: the attempt ends here, also while the worker is busy.
  Complete(pending, kCompletionTimeout);
}

void CLumivexAPI::SetExchangeTimes(double totalSeconds, double attemptSeconds) {
  if (std::isfinite(totalSeconds) && totalSeconds > 0) totalTimeoutSeconds_ = totalSeconds;
  if (std::isfinite(attemptSeconds) && attemptSeconds > 0) attemptTimeSeconds_ = attemptSeconds;
}

int CLumivexAPI::AttemptCount(double timeoutSeconds) const {
  // Worked out in floating point and clamped before any integer conversion, so NaN,
  // negative and huge time-outs are harmless.
  double total = timeoutSeconds;
  if (std::isnan(total) || total == 0.0) total = totalTimeoutSeconds_;
  const double attempts = std::floor(total / attemptTimeSeconds_ + 0.5);
  if (!(attempts >= 1.0)) return 1;
  if (attempts >= kMaxAttempts) return kMaxAttempts;
  return static_cast<int>(attempts);
}

ExchangePtr CLumivexAPI::PendingExchange() const {
  std::lock_guard<std::mutex> lock(completionMutex_);
  return pending_;
}

void CLumivexAPI::MakePending(const ExchangePtr& exchange) {
  std::lock_guard<std::mutex> lock(completionMutex_);
  pending_ = exchange;
}

void CLumivexAPI::Complete(const ExchangePtr& exchange, uint32_t code) {
  {
    std::lock_guard<std::mutex> lock(completionMutex_);
    if (exchange->completed) return;  // the first completion decides
    exchange->completion = code;
    exchange->completed = true;
    if (pending_ == exchange) pending_.reset();
  }
  WakeCaller();
}

void CLumivexAPI::WakeCaller() {
  if (callerWakeFd_ < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t written = write(callerWakeFd_, &one, sizeof one);
}

bool CLumivexAPI::ApplyIfPending(const ExchangePtr& exchange, std::span<const uint8_t> bytes, uint32_t& status) {
  std::lock_guard<std::mutex> lock(completionMutex_);
  if (exchange->completed || pending_ != exchange) return false;
  status = GvcpCommandSender::ApplyAnswer(*exchange, bytes);
  return true;
}

bool CLumivexAPI::Closing() const {
  std::lock_guard<std::mutex> lock(completionMutex_);
  return closing_;
}

void CLumivexAPI::ClosePending() {
  ExchangePtr pending;
  {
    std::lock_guard<std::mutex> lock(completionMutex_);
    closing_ = true;
    pending = pending_;
  }
  if (pending) Complete(pending, kCompletionFailure);
}

bool CLumivexAPI::OnArrival(const DatagramView& view, bool wakeCaller) {
  bool taken = false;
  {
    std::lock_guard<std::mutex> lock(completionMutex_);
    GvcpExchange* e = pending_.get();
    if (e != nullptr && !e->completed && GvcpCommandSender::IsRegisterOrMemory(e->kind) &&
        gvcp::ValidateAcknowledge(view.bytes, e->expected, view.sourceAddress, view.sourcePort)) {
      // A failure raises a log record, which belongs to the worker: only successes end here
      // (the worker reads a failed answer again, to the same result).
      if (GvcpCommandSender::ApplyAnswer(*e, view.bytes) == 0) {
        e->completion = kCompletionSuccess;
        e->completed = true;
        pending_.reset();
        taken = true;
      }
    }
  }
  if (!taken) return false;
  UpdateSocketMap(view.sourceAddress, view.localAddress);
  NoteAliveAnswer(view.bytes, view.sourceAddress);
  if (wakeCaller) WakeCaller();
  return true;
}

void CLumivexAPI::NoteAliveAnswer(std::span<const uint8_t> bytes, uint32_t source) {
  if (bytes.size() != 12 || gvcp::Get16(bytes.data()) != 0) return;
  std::lock_guard<std::mutex> lock(deviceListMutex_);
  CDevice* only = nullptr;
  for (const auto& device : devices_) {
    if (device->GetIpAddress() != source) continue;
    if (only != nullptr) return;  // more than one device answers from there
    only = device.get();
  }
  if (only != nullptr) only->RefreshHeartbeatCounter();
}

std::shared_ptr<CSocket> CLumivexAPI::SocketsForCaller() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return sockets_;
}

uint32_t CLumivexAPI::RunAttempt(const ExchangePtr& exchange) {
  const auto start = std::chrono::steady_clock::now();
  const std::shared_ptr<CSocket> sockets = SocketsForCaller();
  if (!sockets) return kCompletionFailure;  // not started, or shutting down
  GvcpExchange& e = *exchange;
  if (e.kind == PendingKind::kDiscoveryBroadcast) {
    sockets->RefreshAdapters();
    if (!sockets->HasAdapters()) return kCompletionFailure;
  }
  std::array<uint8_t, gvcp::kBufferSize> command{};
  const uint16_t id = NextRequestId();
  const size_t size = GvcpCommandSender::Build(command, e, id);
  if (size == 0) {
    e.status = gvcp::kStatusInvalidParameter;
    e.statusWritten = true;
    return kCompletionFailure;
  }
  // The expected answer travels with the attempt: code, id, and the address it went to.
  e.expected.ackCode = gvcp::AckCodeOf(GvcpCommandSender::CommandOf(e.kind));
  e.expected.ackId = id;
  e.expected.sourceAddress = e.destination;
  e.expected.sourcePort = gvcp::kPort;
  const bool unacknowledged = GvcpCommandSender::IsUnacknowledged(e);
  const uint32_t remaining = GvcpCommandSender::RemainingMilliseconds(start, attemptTimeSeconds_.load());
  if (remaining == 0 && !unacknowledged) return kCompletionTimeout;
  {
    std::lock_guard<std::mutex> lock(completionMutex_);
    if (closing_) return kCompletionFailure;
    pending_ = exchange;
  }
  // The command timer ends the attempt at its deadline; the caller's own wait, a little
  // longer, is only the backstop for a timer thread that could not run.
  const bool armed = !unacknowledged;
  if (armed) commandTimers_.Start(id, remaining);
  // A unicast answer comes back to the socket the command left from: the caller takes it
  // there itself, as a bare request/response loop would.
  CUdpSocket* unicast = unacknowledged || e.destination == gvcp::kBroadcastAddress ? nullptr : sockets->ClaimUnicast();
  try {
    sockets->SendTo(command.data(), size, e.destination, gvcp::kPort);
  } catch (const std::exception& error) {
    if (unicast != nullptr) sockets->ReleaseUnicast(unicast);
    // Under the command lock: the record goes to the worker.
    PostLog(e.device, 1, 2, 0, std::string("Sending a GVCP command failed: ") + error.what());
    Complete(exchange, kCompletionFailure);
    if (armed) commandTimers_.Stop(id);
    return kCompletionFailure;
  }
  if (unacknowledged) {
    {
      std::lock_guard<std::mutex> lock(completionMutex_);
      e.status = 0;
      e.statusWritten = true;
    }
    Complete(exchange, kCompletionSuccess);
  }
  const double attempt = attemptTimeSeconds_.load();
  const auto end = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                               std::chrono::duration<double>(attempt + BackstopSeconds(attempt)));
  const uint32_t code = AwaitAttempt(exchange, unicast, end);
  if (unicast != nullptr) sockets->ReleaseUnicast(unicast);
  // Answered in time: the deadline goes back at once, so the pool holds only live ones.
  if (armed) commandTimers_.Stop(id);
  return code;
}

uint32_t CLumivexAPI::AwaitAttempt(const ExchangePtr& exchange, CUdpSocket* unicast,
                                   std::chrono::steady_clock::time_point end) {
  const auto completed = [&](uint32_t& code) {
    std::lock_guard<std::mutex> lock(completionMutex_);
    code = exchange->completion;
    return exchange->completed;
  };
  uint32_t code = kCompletionFailure;
  bool cycleEnding = false;  // a discovery cycle's end is queued behind its answers
  bool receiveFailed = false;
  for (;;) {
    if (completed(code)) return code;
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) {
      if (exchange->kind != PendingKind::kDiscoveryBroadcast) {
        Complete(exchange, kCompletionTimeout);
        completed(code);
        return code;
      }
      // Every answer the cycle received before its end is handled first, as the worker
      // takes its tasks in order; the grace bounds the wait for a worker held up elsewhere.
      if (!cycleEnding) {
        cycleEnding = true;
        if (!queue_.TryEnqueue([this, exchange] { Complete(exchange, kCompletionTimeout); })) {
          Complete(exchange, kCompletionTimeout);
        }
        end = now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(kAttemptGraceSeconds));
        continue;
      }
      Complete(exchange, kCompletionTimeout);
      completed(code);
      return code;
    }
    // After a failed receive the socket rests a moment: an error that lasts (the socket
    // stays readable) must not spin this thread until the deadline.
    const auto until = receiveFailed ? std::min(end, now + kReceiveRetryPause) : end;
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - now).count();
    const timespec wait{static_cast<time_t>(left / 1000000), static_cast<long>(left % 1000000) * 1000};
    const int watched = unicast != nullptr && !receiveFailed ? unicast->Descriptor() : -1;
    receiveFailed = false;
    pollfd fds[2] = {{callerWakeFd_, POLLIN, 0}, {watched, POLLIN, 0}};
    const int ready = ppoll(fds, 2, &wait, nullptr);
    if (ready <= 0) continue;
    if (fds[0].revents != 0) {
      uint64_t count = 0;
      [[maybe_unused]] ssize_t got = read(callerWakeFd_, &count, sizeof count);
    }
    if (fds[1].revents != 0) {
      DatagramView view;
      // Anything but this attempt's successful answer is the worker's, as if the receive
      // thread had taken it. Once answered, whatever else waits there is left to that thread.
      for (;;) {
        const CUdpSocket::Receipt receipt = unicast->ReceiveNow(callerBuffer_, view);
        receiveFailed = receipt == CUdpSocket::Receipt::kFailed;
        if (receipt != CUdpSocket::Receipt::kDatagram || OnArrival(view, false)) break;
        unicast->Queue(view);
      }
    }
  }
}

bool CLumivexAPI::MaySendTo(const GvcpExchange& exchange) {
  // A device's address comes from its own discovery answer: a camera that reports a broadcast
  // or multicast address would have every command for it reach bystanders. It stays listed
  // (FORCEIP, always broadcast, can give it a proper address), but nothing else is sent.
  if (exchange.device == nullptr || exchange.kind == PendingKind::kForceIp) return true;
  const uint32_t address = exchange.destination;
  bool allowed = gvcp::IsUnicastHostAddress(address);
  if (allowed) {
    const std::shared_ptr<CSocket> sockets = SocketsForCaller();
    allowed = !sockets || !sockets->IsSubnetBroadcast(address);
  }
  if (!allowed) {
    PostLog(exchange.device, 1, 2, 0,
            "Refusing to send a GVCP command to " + Ipv4ToText(address) + ": not a device address.");
  }
  return allowed;
}

bool CLumivexAPI::RefuseOnWorker() {
  // An event handler on the worker cannot wait for the worker. No log record either: a
  // handler that answers every record with an exchange would be called back without end.
  return IsWorkerThread();
}

bool CLumivexAPI::RunExchange(double timeout, const std::function<ExchangePtr()>& make,
                              const std::function<void(const GvcpExchange&)>& collect) {
  if (RefuseOnWorker()) return false;
  const CEngineUsers::Use inside(exchangeUsers_);
  std::lock_guard<std::mutex> command(commandMutex_);
  const int attempts = AttemptCount(timeout);
  uint32_t code = kCompletionFailure;
  CDevice* device = nullptr;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    const ExchangePtr exchange = make();
    device = exchange->device;
    if (attempt == 0 && (!MaySendTo(*exchange) || (device != nullptr && device->SilentDuringSetUp()))) return false;
    code = RunAttempt(exchange);
    if (code != kCompletionTimeout) {
      std::lock_guard<std::mutex> lock(completionMutex_);
      collect(*exchange);
    }
    if (code == kCompletionSuccess || Closing()) break;
  }
  if (code == kCompletionTimeout && device != nullptr) device->NoteUnanswered();
  return code == kCompletionSuccess;
}

namespace {

ExchangePtr NewExchange(PendingKind kind, CDevice* device, uint8_t flags) {
  auto exchange = std::make_shared<GvcpExchange>();
  exchange->kind = kind;
  exchange->device = device;
  exchange->destination = device ? device->GetIpAddress() : gvcp::kBroadcastAddress;
  exchange->flags = flags;
  return exchange;
}

void CollectStatus(const GvcpExchange& e, uint32_t* status) {
  if (status != nullptr && e.statusWritten) *status = e.status;
}

}  // namespace

bool CLumivexAPI::ExecuteReadRegister(CDevice* device, uint32_t address, uint32_t* value, uint32_t* status,
                                      double timeout, uint8_t flags) {
  if (!device->IsConnected()) return false;
  return RunExchange(
      timeout,
      [&] {
        auto e = NewExchange(PendingKind::kReadRegister, device, flags);
        e->addresses = {address};
        return e;
      },
      [&](const GvcpExchange& e) {
        if (value != nullptr && e.readValues.size() == 1) *value = e.readValues[0];
        CollectStatus(e, status);
      });
}

bool CLumivexAPI::ExecuteReadRegisters(CDevice* device, uint16_t count, const uint32_t* addresses, uint32_t* values,
                                       uint32_t* status, double timeout, uint8_t flags) {
  if (!device->IsConnected()) return false;
  return RunExchange(
      timeout,
      [&] {
        auto e = NewExchange(PendingKind::kReadRegisters, device, flags);
        e->addresses.assign(addresses, addresses + count);
        return e;
      },
      [&](const GvcpExchange& e) {
        if (values != nullptr && e.readValues.size() == count) std::copy(e.readValues.begin(), e.readValues.end(), values);
        CollectStatus(e, status);
      });
}

bool CLumivexAPI::ExecuteWriteRegister(CDevice* device, uint32_t address, uint32_t value, uint32_t* status,
                                       double timeout, uint8_t flags) {
  if (!device->IsConnected()) return false;
  return RunExchange(
      timeout,
      [&] {
        auto e = NewExchange(PendingKind::kWriteRegister, device, flags);
        e->addresses = {address};
        e->values = {value};
        return e;
      },
      [&](const GvcpExchange& e) { CollectStatus(e, status); });
}

bool CLumivexAPI::ExecuteWriteRegisters(CDevice* device, uint16_t count, const uint32_t* addresses,
                                        const uint32_t* values, uint16_t* index, uint32_t* status, double timeout,
                                        uint8_t flags) {
  if (!device->IsConnected()) return false;
  return RunExchange(
      timeout,
      [&] {
        auto e = NewExchange(PendingKind::kWriteRegisters, device, flags);
        e->addresses.assign(addresses, addresses + count);
        e->values.assign(values, values + count);
        return e;
      },
      [&](const GvcpExchange& e) {
        if (index != nullptr && e.indexWritten) *index = e.index;
        CollectStatus(e, status);
      });
}

bool CLumivexAPI::ExecuteReadMemory(CDevice* device, uint32_t address, uint16_t length, void* buffer,
                                    uint32_t* status, double timeout, uint8_t flags) {
  if (!device->IsConnected() || length % 4 != 0) return false;
  return RunExchange(
      timeout,
      [&] {
        auto e = NewExchange(PendingKind::kReadMemory, device, flags);
        e->address = address;
        e->length = length;
        return e;
      },
      [&](const GvcpExchange& e) {
        if (e.readData.size() == length && length > 0) std::memcpy(buffer, e.readData.data(), length);
        CollectStatus(e, status);
      });
}

bool CLumivexAPI::ExecuteWriteMemory(CDevice* device, uint32_t address, uint16_t length, const void* data,
                                     uint32_t* status, double timeout, uint8_t flags) {
  if (!device->IsConnected() || length % 4 != 0) return false;
  return RunExchange(
      timeout,
      [&] {
        auto e = NewExchange(PendingKind::kWriteMemory, device, flags);
        e->address = address;
        const auto* bytes = static_cast<const uint8_t*>(data);
        e->data.assign(bytes, bytes + length);
        return e;
      },
      [&](const GvcpExchange& e) { CollectStatus(e, status); });
}

bool CLumivexAPI::ExecuteForceIp(CDevice* device, uint32_t ip, uint32_t mask, uint32_t gateway, uint32_t* status,
                                 double timeout, uint8_t flags) {
  const uint32_t oldIp = device->GetIpAddress();
  const uint64_t mac = device->GetMacAddress();
  const bool ok = RunExchange(
      timeout,
      [&] {
        auto e = NewExchange(PendingKind::kForceIp, device, flags);
        e->destination = gvcp::kBroadcastAddress;  // FORCEIP always goes by broadcast
        e->mac = mac;
        e->newIp = ip;
        e->newMask = mask;
        e->newGateway = gateway;
        return e;
      },
      [&](const GvcpExchange& e) { CollectStatus(e, status); });
  if (!ok) return false;
  device->SetIpAddressInfo(ip, mask, gateway);
  if (ip != oldIp) {
    std::lock_guard<std::mutex> lock(deviceListMutex_);
    NoteDeviceAddress(*device);
  }
  return true;
}

bool CLumivexAPI::ExecuteConnect(CDevice* device) {
  const CEngineUsers::Use inside(exchangeUsers_);
  // The connection is applied here, once, for the attempt that succeeded: an answer that
  // came after its attempt was given up changes nothing.
  if (!RunExchange(0.0, [&] { return NewExchange(PendingKind::kConnect, device, gvcp::kFlagAckRequested); },
                   [](const GvcpExchange&) {}))
    return false;
  device->RefreshHeartbeatCounter();
  const std::shared_ptr<IImageEngine> engine = GigeEngine();
  const uint32_t address = device->GetIpAddress();
  const bool channel =
      engine != nullptr && engine->OpenChannel(address, FindHostAddress(*device), device->GetImageBufferFrameCount());
  // A channel of an earlier Connect at an address the camera has left is closed now: its
  // stream cannot come any more.
  const uint32_t earlier = channel ? device->SwapStreamChannel(address) : 0;
  if (earlier != 0 && earlier != address) engine->CloseChannel(earlier);
  if (!channel) {
    // Control without a stream is no connection: give control back and fail.
    SendReleaseControl(*device);
    return false;
  }
  // A Connect of a connected camera keeps its connection: it is no news.
  const CConnectionEvents::Change change = device->ChangeConnected(true);
  if (!change.was) ReportConnection(device, ConnectionNews::kConnected, change.number);
  return true;
}

void CLumivexAPI::CloseStreamChannel(CDevice& device) {
  const uint32_t channel = device.SwapStreamChannel(0);
  if (channel == 0) return;
  if (auto engine = GigeEngine()) engine->CloseChannel(channel);
}

void CLumivexAPI::ExecuteDisconnect(CDevice* device) {
  const CEngineUsers::Use inside(exchangeUsers_);
  if (!RunExchange(0.0, [&] { return NewExchange(PendingKind::kDisconnect, device, gvcp::kFlagAckRequested); },
                   [](const GvcpExchange&) {}))
    return;
  // One test-and-clear, as the heartbeat's loss does: whichever ends the connection first
  // reports it, once.
  const CConnectionEvents::Change change = device->ChangeConnected(false);
  if (change.was) {
    CloseStreamChannel(*device);
    ReportConnection(device, ConnectionNews::kDisconnected, change.number);
  }
}

}  // namespace lmvx
