// The socket that receives stream test packets while the packet size is negotiated. It is
// read straight from the kernel: the camera sends a test packet before it acknowledges the
// request, so the packet is already queued when the caller looks, however late a receive
// thread would have been scheduled on a busy machine.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace lmvx {

class CTestPacketSocket {
 public:
  CTestPacketSocket() = default;
  ~CTestPacketSocket();
  CTestPacketSocket(const CTestPacketSocket&) = delete;
  CTestPacketSocket& operator=(const CTestPacketSocket&) = delete;

  // Binds to `address` (host order) on an ephemeral port.
  bool Open(uint32_t address);
  uint16_t Port() const { return port_; }
  // One datagram; false when it could not be sent.
  bool SendTo(const void* data, size_t size, uint32_t address, uint16_t port);
  // Size of the next datagram (taken off the queue) and its bytes 2 and 3 as a 16-bit field;
  // false when none arrives within `wait`.
  bool Take(std::chrono::milliseconds wait, size_t& size, uint16_t& field);

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

}  // namespace lmvx
