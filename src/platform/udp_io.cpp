/*
 * Wraps recvmsg and sendmsg for IPv4 datagrams, carrying local address and interface in an
 * IP_PKTINFO control message. Callers see addresses and ports in host order; the conversion
 * happens here in both directions. Neither function keeps state, and a failed system call's result
 * is returned as is.
 */
#include "platform/udp_io.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace lmvx::platform {

ssize_t ReceiveDatagram(int fd, uint8_t* buffer, size_t capacity, int flags, UdpArrival& arrival) {
  sockaddr_in source{};
  iovec iov{buffer, capacity};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
  msghdr msg{};
  msg.msg_name = &source;
  msg.msg_namelen = sizeof source;
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  const ssize_t got = recvmsg(fd, &msg, flags);
  // A failed receive leaves arrival as the caller had it. After a successful one it is reset, so
  // destination and localAddress stay 0 when no IP_PKTINFO message came along.
  if (got < 0) return got;
  arrival = UdpArrival{};
  arrival.source = ntohl(source.sin_addr.s_addr);
  arrival.sourcePort = ntohs(source.sin_port);
  arrival.truncated = (msg.msg_flags & MSG_TRUNC) != 0 || source.sin_family != AF_INET;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
      in_pktinfo info;
      // Copied out because CMSG_DATA need not be aligned for in_pktinfo.
      std::memcpy(&info, CMSG_DATA(c), sizeof info);
      arrival.destination = ntohl(info.ipi_addr.s_addr);
      arrival.localAddress = ntohl(info.ipi_spec_dst.s_addr);
    }
  }
  return got;
}

ssize_t SendDatagram(int fd, const uint8_t* data, size_t size, uint32_t to, uint16_t port, uint32_t from,
                     int interfaceIndex) {
  sockaddr_in destination{};
  destination.sin_family = AF_INET;
  destination.sin_addr.s_addr = htonl(to);
  destination.sin_port = htons(port);
  iovec iov{const_cast<uint8_t*>(data), size};
  msghdr msg{};
  msg.msg_name = &destination;
  msg.msg_namelen = sizeof destination;
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
  // With both zero no control message is attached, and the kernel picks source and interface by
  // routing.
  if (from != 0 || interfaceIndex != 0) {
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = IPPROTO_IP;
    c->cmsg_type = IP_PKTINFO;
    c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    info.ipi_ifindex = interfaceIndex;
    info.ipi_spec_dst.s_addr = htonl(from);
    std::memcpy(CMSG_DATA(c), &info, sizeof info);
  }
  return sendmsg(fd, &msg, 0);
}

}  // namespace lmvx::platform
