// One UDP socket of the stream engine with its own receive thread. The thread sleeps in poll
// until datagrams arrive, then hands the socket and its batch to the engine's drain, which
// takes them in recvmmsg batches. The socket asks for a receive buffer of several MiB.
//
// Threads: Open, Start and Stop are called by the engine's owner (never two at once); the
// batch belongs to the receive thread between Start and Stop; Stop returns after the thread
// has left, so nothing is received into any buffer afterwards.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "acquisition/gvsp_batch.h"

namespace lmvx {

class CGvspSocket {
 public:
  // Receive buffer asked for; the system may grant less (see GrantedReceiveBuffer).
  static constexpr int kReceiveBufferBytes = 16 * 1024 * 1024;
  using Drain = std::function<void(int fd, CGvspBatch& batch)>;

  CGvspSocket() = default;
  ~CGvspSocket();
  CGvspSocket(const CGvspSocket&) = delete;
  CGvspSocket& operator=(const CGvspSocket&) = delete;

  // Binds to `address` (host order, 0: any) on an ephemeral port.
  bool Open(uint32_t address);
  void Start(Drain drain);
  void Stop();

  uint32_t Address() const { return address_; }
  uint16_t Port() const { return port_; }
  int GrantedReceiveBuffer() const { return granted_; }
  // CPU time the receive thread has used so far (0 when it does not run).
  double ThreadCpuSeconds() const;

 private:
  void Run();

  int fd_ = -1;
  int wakeFd_ = -1;
  uint32_t address_ = 0;
  uint16_t port_ = 0;
  int granted_ = 0;
  Drain drain_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  CGvspBatch batch_;
};

}  // namespace lmvx
