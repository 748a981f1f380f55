// Acknowledges as a camera (or anyone on the wire) may send them: the header check, the
// DISCOVERY_ACK record, and the dispatcher of every exchange kind.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "control/gvcp_command_sender.h"
#include "control/lumivex_api.h"

namespace {

constexpr lmvx::PendingKind kKinds[] = {
    lmvx::PendingKind::kDiscoveryOne,   lmvx::PendingKind::kForceIp,       lmvx::PendingKind::kWriteRegister,
    lmvx::PendingKind::kReadRegister,   lmvx::PendingKind::kWriteRegisters, lmvx::PendingKind::kReadRegisters,
    lmvx::PendingKind::kReadMemory,     lmvx::PendingKind::kWriteMemory,    lmvx::PendingKind::kConnect,
    lmvx::PendingKind::kDisconnect,     lmvx::PendingKind::kDiscoveryBroadcast,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Never started: no sockets and no worker, only the dispatcher's bookkeeping.
  static lmvx::CLumivexAPI api([] { return std::vector<lmvx::AdapterAddress>{}; });
  static lmvx::GvcpCommandSender sender(&api);
  if (size < 3) return 0;
  const lmvx::PendingKind kind = kKinds[data[0] % std::size(kKinds)];
  const size_t count = data[1] % 140;
  data += 2;
  size -= 2;

  lmvx::ReceivedPacket packet;
  packet.sourceAddress = 0xA9FE0102;
  packet.sourcePort = lmvx::gvcp::kPort;
  packet.bytes.assign(data, data + size);
  lmvx::gvcp::DiscoveryInfo info;
  lmvx::gvcp::ParseDiscoveryAck(packet.bytes, info);

  auto exchange = std::make_shared<lmvx::GvcpExchange>();
  exchange->kind = kind;
  exchange->addresses.assign(count, 0);
  exchange->values.assign(count, 0);
  exchange->length = static_cast<uint16_t>(4 * count);
  exchange->destination = packet.sourceAddress;
  lmvx::gvcp::AckHeader header;
  if (lmvx::gvcp::ParseAckHeader(packet.bytes, header)) {
    exchange->expected = {header.ackCode, header.ackId, packet.sourceAddress, lmvx::gvcp::kPort};
  }
  sender.Offer(exchange, packet);
  api.RemoveAllDevices();  // each input starts from an empty list, as a fresh object would
  return 0;
}
