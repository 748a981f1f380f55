// Heartbeat and release of control: the periodic WRITEREG of the heartbeat timeout that keeps
// each camera's control channel open, loss of cameras that stop answering, and the release
// of control at exit.
#include <array>
#include <cmath>

#include "control/gvcp_command_sender.h"
#include "control/lumivex_api.h"

namespace lmvx {

namespace {
constexpr size_t kWriteRegBytes = 16;
constexpr int kHeartbeatWriteTries = 5;

// One unacknowledged-style WRITEREG (acknowledge asked, nobody waits) into `out`.
size_t BuildSingleWrite(std::span<uint8_t> out, uint16_t id, uint32_t address, uint32_t value) {
  return gvcp::BuildWriteReg(out, gvcp::kFlagAckRequested, id, {&address, 1}, {&value, 1});
}
}  // namespace

bool CLumivexAPI::SetHeartbeatTime(double seconds) {
  if (std::isnan(seconds)) return false;
  const double clamped = std::clamp(seconds * 1000.0, double{kMinHeartbeatPeriodMs}, double{kMaxHeartbeatPeriodMs});
  const auto period = static_cast<uint32_t>(clamped);
  {
    std::lock_guard<std::mutex> command(commandMutex_);
    std::lock_guard<std::mutex> state(stateMutex_);
    heartbeatPeriodMs_ = period;
    if (heartbeatTimer_) {
      heartbeatTimer_->Stop();
      heartbeatTimer_->Start(period);
    }
  }
  const uint32_t value = HeartbeatTimeoutValue(period);
  std::vector<CDevice*> devices;
  {
    std::lock_guard<std::mutex> lock(deviceListMutex_);
    for (const auto& device : devices_) devices.push_back(device.get());
  }
  bool allTook = true;
  for (CDevice* device : devices) {
    if (!device->IsOnNetwork() || !device->IsConnected()) continue;
    bool took = false;
    for (int attempt = 0; attempt < kHeartbeatWriteTries && !took; ++attempt)
      took = device->SetRegister(gvcp::reg::kHeartbeatTimeout, value, nullptr, 0.0, true);
    allTook = allTook && took;
  }
  return allTook;
}

void CLumivexAPI::SendReleaseControl(const CDevice& device) {
  const std::shared_ptr<CSocket> sockets = SocketsForCaller();
  if (!sockets) return;
  // Built in a buffer of this thread's own: the worker may be building a command meanwhile.
  std::array<uint8_t, kWriteRegBytes> command{};
  const size_t size = BuildSingleWrite(command, NextRequestId(), gvcp::reg::kControlChannelPrivilege, 0);
  try {
    sockets->SendTo(command.data(), size, device.GetIpAddress(), gvcp::kPort);
  } catch (...) {
    // A camera that cannot be reached gives control back at its heartbeat timeout.
  }
}

void CLumivexAPI::ReleaseAllDevices() {
  // Lock order: the state lock (inside SocketsForCaller) is never taken under the list lock.
  std::vector<const CDevice*> connected;
  {
    std::lock_guard<std::mutex> list(deviceListMutex_);
    for (const auto& device : devices_)
      if (device->IsConnected() && device->GetDeviceType() == kDeviceTypeGev) connected.push_back(device.get());
  }
  // Devices go only in the worker's shutdown task, which runs after this returns.
  for (const CDevice* device : connected) SendReleaseControl(*device);
}

void CLumivexAPI::EndLostConnection(CDevice* device) {
  CloseStreamChannel(*device);
  if (sender_) sender_->AbortPendingFor(device);
}

void GvcpCommandSender::SendHeartbeats() {
  const Clock::time_point now = Clock::now();
  const uint32_t period = api_->HeartbeatPeriodMs();
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastHeartbeat_).count();
  // Ticks that piled up in the queue run at most once per half period.
  if (!firstHeartbeat_ && elapsed <= static_cast<int64_t>(period / 2)) return;
  firstHeartbeat_ = false;
  lastHeartbeat_ = now;
  CSocket* sockets = api_->sockets_.get();
  const uint32_t value = HeartbeatTimeoutValue(period);
  std::array<uint8_t, kWriteRegBytes> command{};
  std::vector<std::pair<CDevice*, uint64_t>> lost;  // and the change that ended each
  {
    std::lock_guard<std::mutex> lock(api_->deviceListMutex_);
    for (const auto& device : api_->devices_) {
      if (!device->IsConnected() || device->GetDeviceType() != kDeviceTypeGev) continue;
      // A refresh from a receive thread between a read and a write would be lost: one step.
      if (device->TakeHeartbeat() == 0) {
        // A Disconnect on an application thread may end the connection at the same time.
        const CConnectionEvents::Change change = device->ChangeConnected(false);
        if (change.was) lost.emplace_back(device.get(), change.number);  // closes after the list lock
        continue;
      }
      // A camera that has since reported a broadcast or multicast address gets no heartbeat:
      // it would reach every bystander; the connection ends as unanswered.
      if (sockets == nullptr || !gvcp::IsUnicastHostAddress(device->GetIpAddress())) continue;
      const size_t size = BuildSingleWrite(command, api_->NextRequestId(), gvcp::reg::kHeartbeatTimeout, value);
      try {
        sockets->SendTo(command.data(), size, device->GetIpAddress(), gvcp::kPort);
      } catch (...) {
        // A send that fails counts as unanswered; the other cameras still get theirs.
      }
    }
  }
  // Devices are destroyed only on this thread (the worker), so the pointers hold here.
  for (const auto& [device, change] : lost) api_->EndLostConnection(device);
  for (const auto& [device, change] : lost) {
    api_->ReportConnection(device, ConnectionNews::kDisconnected, change);
    api_->NotifyConnectionLog(device, ConnectionNews::kDisconnected, 2,
                              "Heartbeat Timeout. Lost connection to device.", change);
  }
}

void GvcpCommandSender::AbortPendingFor(const CDevice* device) {
  const ExchangePtr pending = api_->PendingExchange();
  if (pending && pending->device == device) api_->Complete(pending, kCompletionFailure);
}

}  // namespace lmvx
