// The GVCP socket set: socket 0 on the any-address for every unicast send, plus one socket
// per local IPv4 adapter address for broadcasts, so a broadcast leaves on every adapter.
// One adapter's failure never stops the others: failed sends are reported and skipped.
#pragma once

#include <atomic>
#include <cstdint>
#include <system_error>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/adapters.h"
#include "platform/callback_list.h"
#include "net/udp_socket.h"

namespace lmvx {

inline constexpr uint16_t kFirewallPort = 50000;
// 76 characters and a terminating zero byte: 77 bytes.
inline constexpr char kFirewallText[] = "Dummy packet to add rule in firewall so UDP packets from camera are received";

class CSocket {
 public:
  using AdapterSource = std::function<std::vector<AdapterAddress>()>;
  using ErrorSink = std::function<void(const std::string&)>;

  // Opens socket 0 and one socket per adapter address, starts them all and sends the
  // firewall-opening datagram from every adapter socket.
  explicit CSocket(AdapterSource adapters = GetAllAdapterAddresses, ErrorSink errors = {});
  virtual ~CSocket();
  CSocket(const CSocket&) = delete;
  CSocket& operator=(const CSocket&) = delete;

  // Subscribers run one at a time on the sockets' threads and never after UnsubscribeAll.
  int32_t Subscribe(std::function<void()> callback);
  void UnsubscribeAll();
  // Offered every datagram on its socket's receive thread before it is queued (see
  // CUdpSocket); applies to the sockets refreshes add later too.
  void SetArrivalFilter(CUdpSocket::ArrivalFilter filter);
  // Socket 0, the one every unicast command leaves from and is answered on, claimed for a
  // caller's own receiving (CUdpSocket::Claim); null when there is none. Release undoes it.
  CUdpSocket* ClaimUnicast();
  void ReleaseUnicast(CUdpSocket* socket);

  void Start();
  void Stop();
  virtual void ClearSockets();

  bool HasAdapters() const;
  bool HasData() const;
  size_t SocketCount() const;
  std::vector<uint32_t> AdapterAddresses() const;

  // Takes the oldest datagram of the lowest-index socket that has one; false when none.
  bool Receive(ReceivedPacket& packet);

  // A send to 255.255.255.255 goes out on every adapter socket (result: the sum of what was
  // sent; an adapter whose send fails is reported and skipped). Any other destination goes
  // from socket 0 and throws std::system_error on failure.
  size_t SendTo(const uint8_t* data, size_t length, uint32_t address, uint16_t port);

  uint16_t GetLocalPort(uint32_t localAddress) const;
  // True for the directed broadcast address of any local adapter's subnet.
  bool IsSubnetBroadcast(uint32_t address) const;
  // Adds sockets for adapter addresses that appeared since the last look.
  void RefreshAdapters();
  void SendFirewallPacket();
  size_t SendFailures() const { return sendFailures_; }
  // Datagrams the sockets dropped because their queues were full.
  size_t DroppedCount() const;

 private:
  std::unique_ptr<CUdpSocket> MakeSocket(uint32_t address, const std::string& interfaceName);
  void AddAdapterSockets();
  void Report(const std::string& message);

  AdapterSource adapters_;
  ErrorSink errors_;
  std::shared_ptr<std::mutex> callbacksMutex_ = std::make_shared<std::mutex>();
  std::shared_ptr<CallbackList<>> callbacks_ = std::make_shared<CallbackList<>>();
  std::shared_ptr<CUdpSocket::ArrivalFilter> filter_ = std::make_shared<CUdpSocket::ArrivalFilter>();
  mutable std::mutex socketsMutex_;
  std::vector<std::unique_ptr<CUdpSocket>> sockets_;
  std::vector<AdapterAddress> seenAdapters_;  // every adapter listed so far, with its mask
  std::atomic<size_t> sendFailures_{0};
};

}  // namespace lmvx
