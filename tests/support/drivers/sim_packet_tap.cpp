#include "support/drivers/sim_packet_tap.h"

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace lmvx::sim {

namespace {

constexpr uint8_t kUdpProtocol = 17;
constexpr size_t kUdpHeaderBytes = 8;
constexpr int kPollMs = 20;  // how long a stop request may wait for the thread

uint32_t Be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

}  // namespace

bool ParseIpv4Udp(const uint8_t* packet, size_t size, UdpDatagramView& out) {
  if (packet == nullptr || size < 20 || (packet[0] >> 4) != 4) return false;
  const size_t headerBytes = size_t{packet[0] & 0x0Fu} * 4;
  const size_t totalBytes = Be16(packet + 2);
  if (headerBytes < 20 || totalBytes < headerBytes + kUdpHeaderBytes || totalBytes > size) return false;
  // A fragment holds part of a datagram only: more-fragments set or a non-zero offset.
  const uint16_t fragment = Be16(packet + 6);
  if ((fragment & 0x2000) != 0 || (fragment & 0x1FFF) != 0) return false;
  if (packet[9] != kUdpProtocol) return false;
  const uint8_t* udp = packet + headerBytes;
  const size_t udpBytes = Be16(udp + 4);
  if (udpBytes < kUdpHeaderBytes || udpBytes > totalBytes - headerBytes) return false;
  out.source = Be32(packet + 12);
  out.destination = Be32(packet + 16);
  out.sourcePort = Be16(udp);
  out.destinationPort = Be16(udp + 2);
  out.data = udp + kUdpHeaderBytes;
  out.size = udpBytes - kUdpHeaderBytes;
  return true;
}

SimPacketTap::SimPacketTap(Handler handler) : handler_(std::move(handler)) {
  // Cooked packets: the link header is removed, the IP header comes first.
  fd_ = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
  if (fd_ < 0) {
    error_ = std::string("packet socket: ") + std::strerror(errno);
    return;
  }
  // A camera streaming flat out must not overrun the tap while the test machine is busy.
  const int bytes = 8 << 20;
  if (setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
  thread_ = std::thread([this] { Run(); });
}

SimPacketTap::~SimPacketTap() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) close(fd_);
}

void SimPacketTap::Run() {
  std::vector<uint8_t> buffer(65536);
  while (!stop_) {
    pollfd watch{fd_, POLLIN, 0};
    if (poll(&watch, 1, kPollMs) <= 0) continue;
    for (;;) {
      sockaddr_ll from{};
      socklen_t fromLength = sizeof from;
      const ssize_t got = recvfrom(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC,
                                   reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (got < 0) break;
      // Our own sends are seen once going out (and once coming in on loopback): only arrivals
      // count. A packet larger than the buffer was cut: not whole, dropped.
      if (from.sll_pkttype == PACKET_OUTGOING || static_cast<size_t>(got) > buffer.size()) continue;
      UdpDatagramView view;
      if (ParseIpv4Udp(buffer.data(), static_cast<size_t>(got), view)) handler_(view);
      if (stop_) break;
    }
  }
}

}  // namespace lmvx::sim
