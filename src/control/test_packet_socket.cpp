/*
 * Wraps one IPv4 UDP socket. Open binds it and learns its port, SendTo sends from it, and Take
 * waits for one datagram and reports its size and a single field, dropping the rest. Open must
 * succeed before the other two are of use.
 */
#include "control/test_packet_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace lmvx {

namespace {
sockaddr_in Address(uint32_t address, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(address);
  sa.sin_port = htons(port);
  return sa;
}
}  // namespace

CTestPacketSocket::~CTestPacketSocket() {
  if (fd_ >= 0) close(fd_);
}

bool CTestPacketSocket::Open(uint32_t address) {
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  const int one = 1;
  // Port 0 lets the kernel choose; getsockname then overwrites sa with the port really bound.
  sockaddr_in sa = Address(address, 0);
  socklen_t length = sizeof sa;
  if (setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0 ||
      bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &length) != 0) {
    close(fd_);
    fd_ = -1;
    return false;
  }
  port_ = ntohs(sa.sin_port);
  return true;
}

bool CTestPacketSocket::SendTo(const void* data, size_t size, uint32_t address, uint16_t port) {
  const sockaddr_in sa = Address(address, port);
  return sendto(fd_, data, size, 0, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == static_cast<ssize_t>(size);
}

bool CTestPacketSocket::Take(std::chrono::milliseconds wait, size_t& size, uint16_t& field) {
  pollfd entry{fd_, POLLIN, 0};
  // A time-out gives 0 and an error -1; both end here with size and field untouched.
  if (poll(&entry, 1, static_cast<int>(wait.count())) <= 0 || (entry.revents & POLLIN) == 0) return false;
  uint8_t head[4] = {};
  // MSG_TRUNC: the datagram's whole length, however much of it is copied.
  const ssize_t got = recv(fd_, head, sizeof head, MSG_TRUNC | MSG_DONTWAIT);
  if (got < 0) return false;
  size = static_cast<size_t>(got);
  // High byte first: 0x05 and 0xDC give 0x05DC, or 1500. A datagram under 4 bytes yields 0xFFFF.
  field = got >= 4 ? static_cast<uint16_t>(head[2] << 8 | head[3]) : 0xFFFF;
  return true;
}

}  // namespace lmvx
