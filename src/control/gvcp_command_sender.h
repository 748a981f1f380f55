// The GVCP command side shared by callers and the worker: builds each attempt's command,
// reads an acknowledge into its attempt, and dispatches the datagrams the worker is handed
// (discovery answers, answers that raise events or log records, answers nobody waits for).
#pragma once

#include <chrono>
#include <cstdint>
#include <span>

#include "control/gvcp_exchange.h"
#include "control/socket_set.h"
#include "net/udp_socket.h"

namespace lmvx {

class CDevice;
class CLumivexAPI;

class GvcpCommandSender {
 public:
  using Clock = std::chrono::steady_clock;

  explicit GvcpCommandSender(CLumivexAPI* api) : api_(api) {}

  // Builds the attempt's command into `out`; 0 when it exceeds its size limit.
  static size_t Build(std::span<uint8_t> out, const GvcpExchange& exchange, uint16_t requestId);
  // Writes that complete at once when no acknowledge is asked for.
  // The command an attempt of this kind sends.
  static uint16_t CommandOf(PendingKind kind);
  static bool IsUnacknowledged(const GvcpExchange& exchange);
  // Register and memory commands, whose successful answers raise nothing and so may be
  // completed on whichever thread receives them.
  static bool IsRegisterOrMemory(PendingKind kind);
  // Reads a valid acknowledge of a register or memory command into the attempt and returns
  // its status (0xFFFF for a length or index mismatch). Under the completion lock.
  static uint32_t ApplyAnswer(GvcpExchange& exchange, std::span<const uint8_t> bytes);


  // Worker: drains the GVCP sockets' queues, a batch at a time; true when datagrams remain.
  bool ReceivePump();
  void OnCommandTimeout(uint16_t requestId);
  // Ends the pending attempt, if any, as failed.
  void AbortPending();
  // The heartbeat tick: one WRITEREG of the heartbeat timeout per connected camera, and the
  // end of connections that stopped answering.
  void SendHeartbeats();
  // Ends the pending attempt as failed when it concerns `device` (its camera was lost).
  void AbortPendingFor(const CDevice* device);

  bool HasPending() const;
  // Makes `exchange` the pending attempt and offers it one datagram (fuzzing and tests).
  void Offer(const ExchangePtr& exchange, const ReceivedPacket& packet);

  // Milliseconds left of an attempt of `seconds` that began at `start` (0 when none).
  static uint32_t RemainingMilliseconds(Clock::time_point start, double seconds);

  // Datagrams one pump task handles before it lets other tasks (time-outs, exchanges) run.
  static constexpr size_t kPumpBatch = 64;

 private:
  void Dispatch(const ReceivedPacket& packet);
  void HandleAck(const ExchangePtr& exchange, const ReceivedPacket& packet);
  void Finish(const ExchangePtr& exchange, uint16_t ackStatus, uint32_t status, const ReceivedPacket& packet);
  // One log record per burst of datagrams the full socket queues dropped.
  void ReportDrops(const CSocket& sockets);

  CLumivexAPI* api_;
  size_t droppedSeen_ = 0;
  bool dropping_ = false;
  // Heartbeat tick bookkeeping (worker only).
  Clock::time_point lastHeartbeat_{};
  bool firstHeartbeat_ = true;
};

}  // namespace lmvx
