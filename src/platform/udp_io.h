// Datagram receive and send with IP_PKTINFO: a receive learns where the datagram was sent to
// and which local address answers it; a send can pick its source address and interface.
// The socket must have IP_PKTINFO enabled for the receive side.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace lmvx::platform {

struct UdpArrival {
  uint32_t source = 0;       // host order
  uint16_t sourcePort = 0;
  uint32_t destination = 0;  // the datagram's destination address (may be a broadcast)
  uint32_t localAddress = 0; // the local address that answers it
  bool truncated = false;    // larger than the buffer
};

// recvmsg; returns its result (bytes, or -1 with errno set).
ssize_t ReceiveDatagram(int fd, uint8_t* buffer, size_t capacity, int flags, UdpArrival& arrival);
// sendmsg to `to`:`port`; a non-zero `from` or `interfaceIndex` picks the source address and
// the interface. Returns sendmsg's result.
ssize_t SendDatagram(int fd, const uint8_t* data, size_t size, uint32_t to, uint16_t port, uint32_t from,
                     int interfaceIndex);

}  // namespace lmvx::platform
