// The floor a stream receiver is compared with: a UDP socket with the stream engine's receive
// options, read by a plain recvmmsg loop into scratch buffers on a thread of its own.
#pragma once

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "acquisition/gvsp_socket.h"

namespace lmvx::bench {

// Bound on `hostAddress` at an ephemeral port (written to `port`); -1 on failure.
inline int OpenBareStreamSocket(uint32_t hostAddress, uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return -1;
  int bytes = CGvspSocket::kReceiveBufferBytes;
  if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(hostAddress);
  socklen_t length = sizeof local;
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    close(fd);
    return -1;
  }
  port = ntohs(local.sin_port);
  return fd;
}

// Counts datagrams until destroyed; CpuSeconds is the loop thread's CPU, valid after Stop.
class BareRecvmmsgLoop {
 public:
  explicit BareRecvmmsgLoop(uint32_t hostAddress) : fd_(OpenBareStreamSocket(hostAddress, port_)) {
    if (fd_ >= 0) thread_ = std::thread([this] { Run(); });
  }
  ~BareRecvmmsgLoop() {
    Stop();
    if (fd_ >= 0) close(fd_);
  }
  uint16_t Port() const { return port_; }
  uint64_t Received() const { return received_; }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  double CpuSeconds() const { return cpu_; }

 private:
  static double ThreadCpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  }
  void Run() {
    constexpr size_t kBatch = 64, kBytes = 16384;
    std::vector<uint8_t> buffers(kBatch * kBytes);
    std::vector<iovec> pieces(kBatch);
    std::vector<mmsghdr> messages(kBatch);
    for (size_t i = 0; i < kBatch; ++i) {
      pieces[i] = {buffers.data() + i * kBytes, kBytes};
      messages[i] = mmsghdr{};
      messages[i].msg_hdr.msg_iov = &pieces[i];
      messages[i].msg_hdr.msg_iovlen = 1;
    }
    const double start = ThreadCpu();
    pollfd p{fd_, POLLIN, 0};
    while (!stop_) {
      if (poll(&p, 1, 20) <= 0) continue;
      const int n = recvmmsg(fd_, messages.data(), kBatch, MSG_DONTWAIT, nullptr);
      if (n > 0) received_ += static_cast<uint64_t>(n);
    }
    cpu_ = ThreadCpu() - start;
  }

  uint16_t port_ = 0;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> received_{0};
  double cpu_ = 0;  // written by the loop before it ends, read after the join
  std::thread thread_;
};

}  // namespace lmvx::bench
