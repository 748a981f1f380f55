// The caller side of GVCP exchanges: application threads hold the command lock for a whole
// exchange and wait, with a bound, for each attempt the worker sends.
#include <cmath>
#include <cstring>
#include <thread>

#include "control/gvcp_command_sender.h"
#include "control/lumivex_api.h"

namespace lmvx {

namespace {
// How much longer than its own time an attempt may take before its caller stops waiting:
// covers a worker busy with other tasks, never a lost time-out.
constexpr double kAttemptGraceSeconds = 5.0;
}  // namespace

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

void CLumivexAPI::Complete(const ExchangePtr& exchange, uint32_t code) {
  {
    std::lock_guard<std::mutex> lock(completionMutex_);
    exchange->completion = code;
    exchange->completed = true;
  }
  exchange->done.store(true, std::memory_order_release);
  completionCondition_.notify_all();
}

uint32_t CLumivexAPI::RunAttempt(const ExchangePtr& exchange) {
  try {
    queue_.Enqueue([this, exchange] {
      const auto start = GvcpCommandSender::Clock::now();
      if (sender_) {
        sender_->Send(exchange, start);
      } else {
        Complete(exchange, kCompletionFailure);
      }
    });
  } catch (...) {
    return kCompletionFailure;  // the object is shutting down
  }
  // Most answers come within tens of microseconds: spin briefly before sleeping.
  const auto spinEnd = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
  while (!exchange->done.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < spinEnd)
    std::this_thread::yield();
  const auto bound = std::chrono::duration<double>(attemptTimeSeconds_ + kAttemptGraceSeconds);
  std::unique_lock<std::mutex> lock(completionMutex_);
  if (!completionCondition_.wait_for(lock, bound, [&] { return exchange->completed; })) return kCompletionTimeout;
  return exchange->completion;
}

bool CLumivexAPI::RefuseOnWorker() {
  // An event handler on the worker cannot wait for the worker. No log record either: a
  // handler that answers every record with an exchange would be called back without end.
  return IsWorkerThread();
}

bool CLumivexAPI::RunExchange(double timeout, const std::function<ExchangePtr()>& make,
                              const std::function<void(const GvcpExchange&)>& collect) {
  if (RefuseOnWorker()) return false;
  std::lock_guard<std::mutex> command(commandMutex_);
  const int attempts = AttemptCount(timeout);
  uint32_t code = kCompletionFailure;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    const ExchangePtr exchange = make();
    code = RunAttempt(exchange);
    if (code != kCompletionTimeout) {
      std::lock_guard<std::mutex> lock(completionMutex_);
      collect(*exchange);
    }
    if (code == kCompletionSuccess) break;
  }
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
    std::lock_guard<std::mutex> lock(socketMapMutex_);
    auto entry = socketMap_.find(oldIp);
    if (entry != socketMap_.end()) {
      socketMap_[ip] = std::move(entry->second);
      socketMap_.erase(oldIp);
    }
  }
  return true;
}

bool CLumivexAPI::ExecuteConnect(CDevice* device) {
  return RunExchange(0.0, [&] { return NewExchange(PendingKind::kConnect, device, gvcp::kFlagAckRequested); },
                     [](const GvcpExchange&) {});
}

void CLumivexAPI::ExecuteDisconnect(CDevice* device) {
  RunExchange(0.0, [&] { return NewExchange(PendingKind::kDisconnect, device, gvcp::kFlagAckRequested); },
              [](const GvcpExchange&) {});
}

}  // namespace lmvx
