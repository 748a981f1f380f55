// The worker side of GVCP: builds and sends each attempt, matches acknowledges to the one
// pending attempt, and ends attempts by time-out. Everything here runs on the worker thread.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>

#include "control/gvcp_exchange.h"
#include "control/udp_socket.h"

namespace lmvx {

class CDevice;
class CLumivexAPI;

class GvcpCommandSender {
 public:
  using Clock = std::chrono::steady_clock;

  explicit GvcpCommandSender(CLumivexAPI* api) : api_(api) {}

  // Sends one attempt; `start` is when its task began to run.
  void Send(const ExchangePtr& exchange, Clock::time_point start);
  // Drains the GVCP sockets and dispatches every datagram.
  void ReceivePump();
  void OnCommandTimeout(uint16_t requestId);
  // Ends the pending attempt, if any, as failed (shutdown).
  void AbortPending();
  // The heartbeat tick: one WRITEREG of the heartbeat timeout per connected camera, and the
  // end of connections that stopped answering.
  void SendHeartbeats();
  // Ends the pending attempt as failed when it concerns `device` (its camera was lost).
  void AbortPendingFor(const CDevice* device);

  bool HasPending() const { return pending_ != nullptr; }
  // Makes `exchange` the pending attempt and offers it one datagram (fuzzing and tests).
  void Offer(const ExchangePtr& exchange, const ReceivedPacket& packet) {
    pending_ = exchange;
    Dispatch(packet);
  }

  // Milliseconds left of an attempt of `seconds` that began at `start` (0 when none).
  static uint32_t RemainingMilliseconds(Clock::time_point start, double seconds);

 private:
  // Builds the attempt's command into the send buffer; 0 when it exceeds its size limit.
  size_t Build(GvcpExchange& exchange, uint16_t requestId);
  void Arm(const ExchangePtr& exchange, uint16_t command, uint32_t milliseconds);
  void Dispatch(const ReceivedPacket& packet);
  void HandleAck(const ExchangePtr& exchange, const ReceivedPacket& packet);
  void Finish(const ExchangePtr& exchange, uint16_t ackStatus, uint32_t status, const ReceivedPacket& packet);
  void Complete(ExchangePtr exchange, uint32_t code);  // by value: callers pass pending_

  CLumivexAPI* api_;
  ExchangePtr pending_;
  std::array<uint8_t, 548> sendBuffer_{};
  Clock::time_point lastHeartbeat_{};
  bool firstHeartbeat_ = true;
};

}  // namespace lmvx
