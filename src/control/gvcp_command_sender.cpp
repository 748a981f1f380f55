/*
 * Builds GVCP commands, reads their acknowledges and settles the one exchange that CLumivexAPI
 * holds as pending. On the way out, Build writes the datagram, while CommandOf and
 * IsUnacknowledged tell the sending thread which answer to expect, if any. On the way in,
 * ReceivePump takes datagrams from the sockets and Dispatch checks them against the pending
 * exchange; HandleAck then completes it or leaves it open for more answers. Answers and time-outs
 * can race for the same exchange, so results are settled under the API's completion lock and the
 * first completion decides.
 */
#include "control/gvcp_command_sender.h"

#include <algorithm>
#include <limits>

#include "control/lumivex_api.h"

namespace lmvx {

namespace {

// Null for kinds without a text, such as discovery and disconnect; Finish tests for it before it
// appends the status name.
const char* FailureText(PendingKind kind) {
  switch (kind) {
    case PendingKind::kForceIp: return "Forcing IP address to device failed. Status = ";
    case PendingKind::kConnect: return "Connecting to device failed. Status = ";
    case PendingKind::kWriteRegister:
    case PendingKind::kWriteRegisters: return "Writing to register failed. Status = ";
    case PendingKind::kReadRegister:
    case PendingKind::kReadRegisters: return "Reading from register failed. Status = ";
    case PendingKind::kReadMemory: return "Reading from memory failed. Status = ";
    case PendingKind::kWriteMemory: return "Writing to memory failed. Status = ";
    default: return nullptr;
  }
}

}  // namespace

uint32_t GvcpCommandSender::RemainingMilliseconds(Clock::time_point start, double seconds) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  const double remaining = seconds * 1000.0 - static_cast<double>(elapsed);
  // Written as a negated comparison so that NaN also ends here, before the integer conversion.
  // With 0.2 s and 50 ms elapsed, 150 remains; at 200 ms or later the result is 0.
  if (!(remaining > 0.0)) return 0;
  return static_cast<uint32_t>(std::min(remaining, double{std::numeric_limits<uint32_t>::max()}));
}

// RunAttempt starts no timer for these and completes them right after sending. Reads are not among
// them whatever their flags, as their result is the answer itself.
bool GvcpCommandSender::IsUnacknowledged(const GvcpExchange& exchange) {
  const bool noAck = (exchange.flags & gvcp::kFlagAckRequested) == 0;
  switch (exchange.kind) {
    case PendingKind::kWriteRegister:
    case PendingKind::kWriteRegisters:
    case PendingKind::kWriteMemory: return noAck;
    // A zero new address counts as unacknowledged even when the flag asks for an answer.
    case PendingKind::kForceIp: return noAck || exchange.newIp == 0;
    default: return false;
  }
}

// OnArrival asks this before it settles an answer on the receiving thread; the other kinds go
// through HandleAck even when they succeed.
bool GvcpCommandSender::IsRegisterOrMemory(PendingKind kind) {
  switch (kind) {
    case PendingKind::kWriteRegister:
    case PendingKind::kReadRegister:
    case PendingKind::kWriteRegisters:
    case PendingKind::kReadRegisters:
    case PendingKind::kReadMemory:
    case PendingKind::kWriteMemory: return true;
    default: return false;
  }
}

size_t GvcpCommandSender::Build(std::span<uint8_t> out, const GvcpExchange& e, uint16_t id) {
  switch (e.kind) {
    case PendingKind::kDiscoveryBroadcast: return gvcp::BuildDiscovery(out, e.flags, id);
    case PendingKind::kDiscoveryOne: return gvcp::BuildDiscovery(out, gvcp::kFlagAckRequested, id);
    case PendingKind::kForceIp: return gvcp::BuildForceIp(out, e.flags, id, e.mac, e.newIp, e.newMask, e.newGateway);
    case PendingKind::kConnect:
    case PendingKind::kDisconnect: {
      const uint32_t address = gvcp::reg::kControlChannelPrivilege;
      // Taking and giving back control are the same register write, with 1 and 0. The one-element
      // spans point at these locals, so they are valid only during the call.
      const uint32_t value = e.kind == PendingKind::kConnect ? 1 : 0;
      return gvcp::BuildWriteReg(out, gvcp::kFlagAckRequested, id, {&address, 1}, {&value, 1});
    }
    case PendingKind::kWriteRegister:
    case PendingKind::kWriteRegisters: return gvcp::BuildWriteReg(out, e.flags, id, e.addresses, e.values);
    case PendingKind::kReadRegister:
    case PendingKind::kReadRegisters: return gvcp::BuildReadReg(out, e.flags, id, e.addresses);
    case PendingKind::kReadMemory: return gvcp::BuildReadMem(out, e.flags, id, e.address, e.length);
    case PendingKind::kWriteMemory: return gvcp::BuildWriteMem(out, e.flags, id, e.address, e.data);
    // A size of 0 makes RunAttempt fail with an invalid-parameter status before it sends anything.
    default: return 0;
  }
}

// Must agree with Build: the expected acknowledge code is derived from this, so a kind whose
// command differs here would have its answers rejected.
uint16_t GvcpCommandSender::CommandOf(PendingKind kind) {
  switch (kind) {
    case PendingKind::kDiscoveryBroadcast:
    case PendingKind::kDiscoveryOne: return gvcp::kDiscoveryCmd;
    case PendingKind::kForceIp: return gvcp::kForceIpCmd;
    case PendingKind::kReadRegister:
    case PendingKind::kReadRegisters: return gvcp::kReadRegCmd;
    case PendingKind::kReadMemory: return gvcp::kReadMemCmd;
    case PendingKind::kWriteMemory: return gvcp::kWriteMemCmd;
    default: return gvcp::kWriteRegCmd;  // writes, connect and disconnect
  }
}

// Expects bytes that ValidateAcknowledge has accepted. The status starts as an error, and only an
// answer of the right shape replaces it.
uint32_t GvcpCommandSender::ApplyAnswer(GvcpExchange& e, std::span<const uint8_t> bytes) {
  gvcp::AckHeader header;
  gvcp::ParseAckHeader(bytes, header);
  const uint8_t* d = bytes.data();
  uint32_t status = gvcp::kStatusError;
  switch (e.kind) {
    case PendingKind::kReadRegister:
    case PendingKind::kReadRegisters: {
      const size_t count = e.addresses.size();
      // Each value takes 4 bytes: three addresses need a length of 12, and a length of 8 leaves
      // the error status and readValues as they were.
      if (header.length % 4 == 0 && header.length / 4 == count) {
        e.readValues.resize(count);
        for (size_t i = 0; i < count; ++i) e.readValues[i] = gvcp::Get32(d + gvcp::kHeaderSize + 4 * i);
        status = header.status;
      }
      break;
    }
    case PendingKind::kWriteRegisters:
      if (header.length >= 4) {  // an acknowledge without its index field is a mismatch
        e.index = gvcp::Get16(d + 10);
        e.indexWritten = true;
        // Success needs the index to equal the number of writes. With 5 writes and an index of 3
        // the status stays an error, but the caller still gets the 3.
        if (e.index == e.addresses.size()) status = header.status;
      }
      break;
    case PendingKind::kReadMemory:
      // The payload is a 4-byte address and then the data, so 512 bytes requested means a length
      // of 516, with data from offset 12. Testing for at least 4 first keeps the unsigned
      // subtraction from wrapping.
      if (header.status == 0 && header.length >= 4 && header.length - 4u == e.length) {
        e.readData.assign(d + 12, d + 12 + e.length);
        status = 0;
      }
      break;
    default:  // FORCEIP, single WRITEREG, WRITEMEM: the status word decides
      status = header.status;
      break;
  }
  e.status = status;
  // CollectStatus copies the status to the caller only when this is set.
  e.statusWritten = true;
  return status;
}

bool GvcpCommandSender::ReceivePump() {
  CSocket* sockets = api_->GvcpSockets();
  if (sockets == nullptr) return false;
  ReportDrops(*sockets);
  ReceivedPacket packet;
  for (size_t handled = 0; handled < kPumpBatch; ++handled) {
    if (!sockets->Receive(packet)) return false;
    // Done before the size check, so an oversized datagram still updates the map.
    api_->UpdateSocketMap(packet.sourceAddress, packet.localAddress);
    // Nothing the library sends is answered by more than 548 bytes.
    if (packet.bytes.size() > gvcp::kBufferSize) continue;
    Dispatch(packet);
  }
  return sockets->HasData();
}

// Compares the running total with that of the previous pump. Totals of 0, 5, 9, 9, 12 log at 5 and
// at 12: the pump without new drops ends the burst.
void GvcpCommandSender::ReportDrops(const CSocket& sockets) {
  const size_t dropped = sockets.DroppedCount();
  const bool more = dropped != droppedSeen_;
  droppedSeen_ = dropped;
  if (more && !dropping_)
    api_->NotifyLog(nullptr, 1, 2, 0, "GVCP datagrams dropped: they arrived faster than they could be handled.");
  dropping_ = more;
}

bool GvcpCommandSender::HasPending() const { return api_->PendingExchange() != nullptr; }

void GvcpCommandSender::Offer(const ExchangePtr& exchange, const ReceivedPacket& packet) {
  // Has to come first, since Dispatch looks up the pending exchange itself.
  api_->MakePending(exchange);
  Dispatch(packet);
}

void GvcpCommandSender::Dispatch(const ReceivedPacket& packet) {
  // The shared pointer keeps the exchange alive here even if another thread completes it
  // meanwhile.
  const ExchangePtr exchange = api_->PendingExchange();
  if (exchange &&
      gvcp::ValidateAcknowledge(packet.bytes, exchange->expected, packet.sourceAddress, packet.sourcePort))
    HandleAck(exchange, packet);
  // Whatever it answered, a 12-byte success from a known device shows the connection alive
  // (heartbeat writes are answered so, and nobody waits for them).
  api_->NoteAliveAnswer(packet.bytes, packet.sourceAddress);
}

void GvcpCommandSender::HandleAck(const ExchangePtr& e, const ReceivedPacket& packet) {
  gvcp::AckHeader header;
  gvcp::ParseAckHeader(packet.bytes, header);
  const uint8_t* d = packet.bytes.data();
  const uint32_t source = packet.sourceAddress;
  switch (e->kind) {
    case PendingKind::kDiscoveryBroadcast:
      api_->OnDiscoveryAck(d, packet.bytes.size(), source);  // the cycle stays open
      return;
    case PendingKind::kDiscoveryOne:
      // An answer that OnDiscoveryAck turns down leaves the attempt pending, for a later answer or
      // the time-out.
      if (api_->OnDiscoveryAck(d, packet.bytes.size(), source, true)) api_->Complete(e, kCompletionSuccess);
      return;
    case PendingKind::kConnect: {
      // Only the attempt's result is settled here: its caller, who alone knows whether the
      // attempt still counts, applies the connection (Execute(Dis)Connect).
      const auto devices = api_->DevicesWithAddress(source);
      // Exactly one known device must have the source address; with none or several the connect
      // fails even on a zero status.
      if (header.status == 0 && devices.size() == 1) {
        api_->Complete(e, kCompletionSuccess);
      } else {
        if (!devices.empty())
          api_->NotifyLog(devices[0], 1, 2, 0, FailureText(e->kind) + std::string(gvcp::StatusName(header.status)));
        api_->Complete(e, kCompletionFailure);
      }
      return;
    }
    case PendingKind::kDisconnect:
      // The status is not looked at: any valid acknowledge ends the attempt as a success.
      api_->Complete(e, kCompletionSuccess);
      return;
    default: {  // FORCEIP, register and memory commands
      uint32_t status = header.status;
      // Checks again under the completion lock, because the caller's thread or the timer may have
      // settled the exchange since Dispatch fetched it.
      if (!api_->ApplyIfPending(e, packet.bytes, status)) return;  // answered meanwhile
      Finish(e, header.status, status, packet);
      return;
    }
  }
}

// The status from ApplyAnswer decides the result, while ackStatus, the device's own word, only
// names the failure in the log.
void GvcpCommandSender::Finish(const ExchangePtr& e, uint16_t ackStatus, uint32_t status,
                               const ReceivedPacket& packet) {
  if (status == 0) {
    api_->Complete(e, kCompletionSuccess);
    return;
  }
  const auto devices = api_->DevicesWithAddress(packet.sourceAddress);
  const char* text = FailureText(e->kind);
  // The log record needs a single device to belong to; the exchange fails with or without it.
  if (devices.size() == 1 && text != nullptr)
    api_->NotifyLog(devices[0], 1, 2, 0, text + std::string(gvcp::StatusName(ackStatus)));
  api_->Complete(e, kCompletionFailure);
}

void GvcpCommandSender::OnCommandTimeout(uint16_t requestId) {
  const ExchangePtr pending = api_->PendingExchange();
  // The id ties the time-out to its own attempt: one queued for request 41 does nothing once 42 is
  // pending.
  if (pending && pending->expected.ackId == requestId) api_->Complete(pending, kCompletionTimeout);
}

void GvcpCommandSender::AbortPending() {
  // PendingExchange releases the completion lock before Complete takes it again; if an answer gets
  // in between, its result stands.
  if (const ExchangePtr pending = api_->PendingExchange()) api_->Complete(pending, kCompletionFailure);
}

}  // namespace lmvx
