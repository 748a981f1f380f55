// One UDP socket with its own receive thread. Datagrams are queued with their source and the
// local address they arrived on; subscribers are only told that data has arrived and pull it.
// An arrival filter may take a datagram on the receive thread before it is queued (the answer
// a caller waits for), and a caller may receive on the socket itself for a while: the receive
// thread then stops watching it (Claim/Release), so an answer wakes one thread, not two.
//
// Linux: a socket bound to a unicast address does not receive broadcasts, so an adapter
// socket is bound to the any-address and tied to its interface (SO_BINDTODEVICE); it still
// reports the adapter's address as its local address, and its sends carry that address as
// their source (IP_PKTINFO). Unicast receive sockets never share a port (no address reuse).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/thread.h"
#include "platform/udp_io.h"

namespace lmvx {

struct ReceivedPacket {
  uint32_t sourceAddress = 0;  // host order
  uint16_t sourcePort = 0;
  uint32_t localAddress = 0;   // the local address the datagram arrived on
  std::vector<uint8_t> bytes;
};

// A received datagram as it lies in the receive buffer.
struct DatagramView {
  uint32_t sourceAddress = 0;  // host order
  uint16_t sourcePort = 0;
  uint32_t localAddress = 0;
  std::span<const uint8_t> bytes;
};

class CUdpSocket : public CThread {
 public:
  // True when the filter took the datagram; it is then not queued.
  using ArrivalFilter = std::function<bool(const DatagramView&)>;
  // Datagrams queued and not yet taken; beyond this the oldest are dropped, so a flood costs
  // bounded memory and leaves the kernel's own dropping to do the rest.
  static constexpr size_t kMaxQueued = 1024;

  CUdpSocket();
  ~CUdpSocket() override;

  // Opens and binds the socket. With an interface name the socket is bound to the
  // any-address on that interface and reports `address` as its own (an adapter socket);
  // without one it is bound to `address` itself. Port 0 takes an ephemeral port.
  bool Open(uint32_t address, uint16_t port, const std::string& interfaceName = {});
  bool Open(uint16_t port) { return Open(0, port); }
  bool IsOpen() const { return fd_ >= 0; }

  // Starts receiving (again); a receive error never ends receiving for good.
  void Start() override;
  // Ends receiving and returns once the receive thread is idle; the socket stays bound.
  void Stop() override;
  void Run() override;

  // Set before Start; runs on the receive thread and on a claiming caller's thread.
  void SetArrivalFilter(ArrivalFilter filter) { filter_ = std::move(filter); }
  // Set before Start: told, on the receive thread, once per burst of receive errors.
  using ErrorReporter = std::function<void(const std::string&)>;
  void SetErrorReporter(ErrorReporter reporter) { reporter_ = std::move(reporter); }
  // Tests: stands in for the system's receive (set before Start).
  using ReceiveFunction = ssize_t (*)(int fd, uint8_t* buffer, size_t capacity, int flags,
                                      platform::UdpArrival& arrival);
  void SetReceiveFunction(ReceiveFunction receive) { receive_ = receive; }
  // Failed receives in a row after which each further one waits before the next try.
  static constexpr int kErrorsBeforeBackoff = 4;
  static constexpr std::chrono::milliseconds kMaxErrorBackoff{100};

  // A caller receives on the socket itself until Release; the receive thread leaves it alone
  // meanwhile (a datagram it already took still goes through the filter).
  void Claim() { Watch(false); }
  void Release() { Watch(true); }
  int Descriptor() const { return fd_; }
  // One datagram received by a claiming caller, without waiting: kNone when none is ready,
  // kFailed when the receive failed (that try ends there; the caller's deadline decides).
  enum class Receipt { kDatagram, kNone, kFailed };
  Receipt ReceiveNow(std::vector<uint8_t>& buffer, DatagramView& view);
  // Offers a datagram to the filter, then queues it for the subscribers when not taken.
  void Accept(const DatagramView& view);
  // Queues a datagram and tells the subscribers (no filter).
  void Queue(const DatagramView& view);
  size_t DroppedCount() const { return dropped_; }

  bool HasPacket() const;
  size_t FrontPacketSize() const;
  // Takes the oldest datagram; false when none is queued.
  bool PopPacket(ReceivedPacket& packet);

  uint32_t GetLocalAddress() const { return localAddress_; }
  uint16_t GetLocalPort() const { return localPort_; }
  const std::string& InterfaceName() const { return interfaceName_; }
  // The index of the interface an adapter socket is tied to (0: not tied), and whether a send
  // found that interface gone: the socket then serves nothing and is to be replaced.
  unsigned InterfaceIndex() const { return static_cast<unsigned>(interfaceIndex_); }
  bool InterfaceGone() const { return interfaceGone_; }

  // One synchronous datagram send; throws std::system_error ("send_to") on failure.
  size_t SendTo(const uint8_t* data, size_t length, uint32_t address, uint16_t port);

 private:
  void ReceiveAll();
  // After a failed receive: counts it and, once they persist, reports and waits (a Stop
  // ends the wait) so a lasting error cannot spin the thread.
  void BackOffAfterError(int error);
  void Wake();
  void Watch(bool on);

  int fd_ = -1;
  int wakeFd_ = -1;
  int pollFd_ = -1;  // epoll set of the receive thread: the socket and the wake event
  int interfaceIndex_ = 0;
  std::string interfaceName_;
  uint32_t localAddress_ = 0;
  uint16_t localPort_ = 0;
  std::deque<ReceivedPacket> received_;  // guarded by the thread object's mutex
  std::vector<uint8_t> buffer_;
  ArrivalFilter filter_;
  ErrorReporter reporter_;
  ReceiveFunction receive_;
  int errorsInRow_ = 0;  // receive thread only
  std::atomic<size_t> dropped_{0};
  std::atomic<bool> interfaceGone_{false};
};

}  // namespace lmvx
