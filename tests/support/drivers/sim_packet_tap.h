// What a filter driver sees of the adapter, for the simulated one: every IPv4 UDP datagram
// that arrives on an interface of the current network namespace, read from a packet socket
// on a thread of its own, whether or not a socket is bound to its port. It only receives.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace lmvx::sim {

struct UdpDatagramView {
  uint32_t source = 0;       // host order
  uint32_t destination = 0;  // host order
  uint16_t sourcePort = 0;
  uint16_t destinationPort = 0;
  const uint8_t* data = nullptr;
  size_t size = 0;
};

// Reads one IPv4 packet (from its IP header on); false unless it is a whole, unfragmented
// UDP datagram whose header lengths fit in `size`.
bool ParseIpv4Udp(const uint8_t* packet, size_t size, UdpDatagramView& out);

class SimPacketTap {
 public:
  using Handler = std::function<void(const UdpDatagramView&)>;

  // Opens the packet socket in the calling thread's network namespace (needs the right to
  // open raw sockets there) and starts reading; `handler` runs on the tap's thread.
  explicit SimPacketTap(Handler handler);
  ~SimPacketTap();  // stops and joins the thread
  SimPacketTap(const SimPacketTap&) = delete;
  SimPacketTap& operator=(const SimPacketTap&) = delete;

  bool Ok() const { return fd_ >= 0; }
  const std::string& Error() const { return error_; }

 private:
  void Run();

  Handler handler_;
  int fd_ = -1;
  std::string error_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace lmvx::sim
