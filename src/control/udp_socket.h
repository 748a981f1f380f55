// One UDP socket with its own receive thread. Datagrams are queued with their source and the
// local address they arrived on; subscribers are only told that data has arrived and pull it.
//
// Linux: a socket bound to a unicast address does not receive broadcasts, so an adapter
// socket is bound to the any-address and tied to its interface (SO_BINDTODEVICE); it still
// reports the adapter's address as its local address, and its sends carry that address as
// their source (IP_PKTINFO). Unicast receive sockets never share a port (no address reuse).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "control/thread.h"

namespace lmvx {

struct ReceivedPacket {
  uint32_t sourceAddress = 0;  // host order
  uint16_t sourcePort = 0;
  uint32_t localAddress = 0;   // the local address the datagram arrived on
  std::vector<uint8_t> bytes;
};

class CUdpSocket : public CThread {
 public:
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

  bool HasPacket() const;
  size_t FrontPacketSize() const;
  // Takes the oldest datagram; false when none is queued.
  bool PopPacket(ReceivedPacket& packet);

  uint32_t GetLocalAddress() const { return localAddress_; }
  uint16_t GetLocalPort() const { return localPort_; }
  const std::string& InterfaceName() const { return interfaceName_; }

  // One synchronous datagram send; throws std::system_error ("send_to") on failure.
  size_t SendTo(const uint8_t* data, size_t length, uint32_t address, uint16_t port);

 private:
  void ReceiveAll();
  void Wake();

  int fd_ = -1;
  int wakeFd_ = -1;
  int interfaceIndex_ = 0;
  std::string interfaceName_;
  uint32_t localAddress_ = 0;
  uint16_t localPort_ = 0;
  std::deque<ReceivedPacket> received_;  // guarded by the thread object's mutex
  std::vector<uint8_t> buffer_;
};

}  // namespace lmvx
