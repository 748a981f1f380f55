// The GVCP socket set on Linux: adapter sockets receive broadcast answers while reporting
// their adapter's address, a failing adapter never stops the others, receiving survives a
// stop and a restart, and unicast receive sockets never share a port.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "control/gvcp_packets.h"
#include "control/socket_set.h"
#include "support/camera/camera_host.h"

namespace lmvx::test {
namespace {

using namespace std::chrono_literals;

// A datagram a camera-side socket received, or an empty one after the bound.
std::vector<uint8_t> ReceiveOn(int fd, uint32_t* source = nullptr, int boundMs = 3000, uint16_t* port = nullptr) {
  pollfd pfd{fd, POLLIN, 0};
  // Poll gives 0 when the bound runs out and -1 on an error, and both come back as an empty
  // vector. A bound of 0 takes a datagram that is already queued and never waits.
  if (poll(&pfd, 1, boundMs) <= 0) return {};
  std::vector<uint8_t> buffer(2048);
  sockaddr_in from{};
  socklen_t size = sizeof from;
  const ssize_t got = recvfrom(fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &size);
  if (got < 0) return {};
  // Address and port are turned into host order, the order of the addresses the tests compare them
  // with and pass to SendFrom.
  if (source) *source = ntohl(from.sin_addr.s_addr);
  if (port) *port = ntohs(from.sin_port);
  // A datagram of zero bytes would look the same as a timeout here, so the tests send at least one
  // byte.
  buffer.resize(static_cast<size_t>(got));
  return buffer;
}

// Takes address and port in host order. The result of sendto is not looked at: a datagram that
// failed to leave shows up in the caller as a wait that runs out.
void SendFrom(int fd, const std::string& text, uint32_t address, uint16_t port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(address);
  to.sin_port = htons(port);
  sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

// Polls 300 times, 10 ms apart, so it gives up after about 3 s. True means that at least one
// datagram is queued, not that everything sent has arrived; nothing is taken from the queue.
bool WaitForData(CSocket& set) {
  for (int i = 0; i < 300 && !set.HasData(); ++i) std::this_thread::sleep_for(10ms);
  return set.HasData();
}

// Gives each test two camera hosts, each with a host interface and a camera namespace behind it.
// The fixture owns the camera-side descriptors, so a test must not close what CameraSocket
// returns.
class SocketSet : public testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 2; ++i) {
      hosts_.push_back(std::make_unique<CameraHost>(i));
      // A failed assertion in SetUp makes gtest skip the test body, but TearDown still runs and
      // finds whatever was opened until then.
      ASSERT_TRUE(hosts_.back()->Ok()) << hosts_.back()->Error();
    }
  }
  void TearDown() override {
    // Runs before hosts_ is destroyed. An open socket keeps its network namespace alive, so the
    // sockets have to go first.
    for (int fd : fds_) close(fd);
  }
  // A camera-side socket on `port` in camera namespace i.
  int CameraSocket(int i, uint16_t port) {
    const int fd = OpenUdpSocket(hosts_[i]->NamespaceFd(), port, hosts_[i]->CameraInterface());
    // A failed open is not stored, so TearDown never closes -1; the caller gets the negative value
    // and can assert on it.
    if (fd >= 0) fds_.push_back(fd);
    return fd;
  }
  // Builds the adapter record by hand, so a test can choose which adapters its set sees. It reads
  // hosts_[i] at the time of the call, so that entry must not be null then.
  AdapterAddress Adapter(int i) {
    AdapterAddress a;
    a.interfaceName = hosts_[i]->HostInterface();
    a.address = hosts_[i]->HostAddress();
    a.mask = 0xFFFF0000u;
    return a;
  }
  std::vector<std::unique_ptr<CameraHost>> hosts_;
  std::vector<int> fds_;
};

TEST_F(SocketSet, OneSocketPerAdapterAndFirewallDatagramOnEach) {
  // The listeners must be open before the set is built, because its constructor is what sends the
  // firewall datagrams.
  const int listener0 = CameraSocket(0, kFirewallPort);
  const int listener1 = CameraSocket(1, kFirewallPort);
  ASSERT_GE(listener0, 0);
  ASSERT_GE(listener1, 0);
  CSocket set;  // the system's adapters: loopback and the two veths
  EXPECT_TRUE(set.HasAdapters());
  const auto addresses = set.AdapterAddresses();
  // Searched rather than compared as a whole: this set lists the system's adapters, and loopback
  // or others may be among them.
  EXPECT_NE(std::find(addresses.begin(), addresses.end(), hosts_[0]->HostAddress()), addresses.end());
  EXPECT_NE(std::find(addresses.begin(), addresses.end(), hosts_[1]->HostAddress()), addresses.end());
  for (int i = 0; i < 2; ++i) {
    uint32_t source = 0;
    const auto datagram = ReceiveOn(i == 0 ? listener0 : listener1, &source);
    // 76 characters of text and the closing zero byte make 77.
    ASSERT_EQ(datagram.size(), 77u);
    EXPECT_EQ(datagram.back(), 0);
    EXPECT_EQ(std::string(datagram.begin(), datagram.end() - 1), kFirewallText);
    EXPECT_EQ(source, hosts_[i]->HostAddress()) << "the adapter's own address is the source";
  }
}

TEST_F(SocketSet, BroadcastLeavesOnEveryAdapterAndUnicastFromSocketZero) {
  const int camera0 = CameraSocket(0, 4000);
  const int camera1 = CameraSocket(1, 4000);
  CSocket set([&] { return std::vector<AdapterAddress>{Adapter(0), Adapter(1)}; });
  // Socket 0, which belongs to no adapter, and one socket for each of the two adapters.
  ASSERT_EQ(set.SocketCount(), 3u);
  // Drops a datagram that is already waiting, without blocking, so that the sizes checked below
  // belong to this test's own sends.
  ReceiveOn(camera0, nullptr, 0);
  const std::string text = "hello";
  // SendTo returns the bytes summed over the sockets used: "hello" through two adapters gives 2 *
  // 5 = 10, while the unicast below gives 5.
  EXPECT_EQ(set.SendTo(reinterpret_cast<const uint8_t*>(text.data()), text.size(), gvcp::kBroadcastAddress, 4000),
            2 * text.size());
  EXPECT_EQ(ReceiveOn(camera0).size(), text.size());
  EXPECT_EQ(ReceiveOn(camera1).size(), text.size());
  EXPECT_EQ(set.SendTo(reinterpret_cast<const uint8_t*>(text.data()), text.size(), hosts_[1]->CameraAddress(), 4000),
            text.size());
  EXPECT_EQ(ReceiveOn(camera1).size(), text.size());
  EXPECT_TRUE(ReceiveOn(camera0, nullptr, 200).empty()) << "a unicast leaves once";
}

TEST_F(SocketSet, FailingAdapterIsSkippedAndReportedUnlessItIsOnlyDown) {
  // A down adapter fails every send until it comes up (no news); a deleted one is reported.
  const struct {
    const char* change;
    bool reported;
    // Each case has its own port because the camera socket of the case before stays open until
    // TearDown.
    uint16_t port;
  } cases[] = {{"down", false, 4001}, {"delete", true, 4002}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    const int camera1 = CameraSocket(1, c.port);
    std::vector<std::string> reports;
    CSocket set([&] { return std::vector<AdapterAddress>{Adapter(0), Adapter(1)}; },
                [&](const std::string& message) { reports.push_back(message); });
    reports.clear();  // the firewall datagrams of the start
    const std::string change = c.change;
    // The link is changed after the set has opened its sockets, so the failure comes at the send.
    // Adapter 0 is first in the list, which makes adapter 1 the one that has to be reached after a
    // failure.
    ASSERT_EQ(RunCommand(change == "down" ? std::vector<std::string>{"ip", "link", "set", hosts_[0]->HostInterface(), "down"}
                                          : std::vector<std::string>{"ip", "link", "del", hosts_[0]->HostInterface()}),
              0);
    const std::string text = "still";
    // The failing adapter adds nothing to the sum: 5 bytes, not 10.
    EXPECT_EQ(set.SendTo(reinterpret_cast<const uint8_t*>(text.data()), text.size(), gvcp::kBroadcastAddress, c.port),
              text.size());
    EXPECT_EQ(ReceiveOn(camera1).size(), text.size()) << "the adapter after the failing one still sent";
    // The failure is counted in both cases; the callback tells them apart, silent for "down" and
    // called for "delete".
    EXPECT_GE(set.SendFailures(), 1u);
    EXPECT_EQ(!reports.empty(), c.reported);
    // The old host has to be gone before the new one with the same index is made; a plain
    // assignment would construct the new one first.
    hosts_[0].reset();  // as it was, for the next case
    hosts_[0] = std::make_unique<CameraHost>(0);
    ASSERT_TRUE(hosts_[0]->Ok());
  }
}

TEST_F(SocketSet, AdapterSocketReceivesBroadcastAnswersAndReportsItsAddress) {
  const int camera0 = CameraSocket(0, 0);
  CSocket set([&] { return std::vector<AdapterAddress>{Adapter(0)}; });
  const uint16_t port = set.GetLocalPort(hosts_[0]->HostAddress());
  ASSERT_NE(port, 0);
  // The second round sends to the same port number after Stop and Start, so it passes only if the
  // socket is still bound there and receiving again.
  for (int round = 0; round < 2; ++round) {
    SendFrom(camera0, "broadcast answer", gvcp::kBroadcastAddress, port);
    ASSERT_TRUE(WaitForData(set)) << "round " << round;
    ReceivedPacket packet;
    ASSERT_TRUE(set.Receive(packet));
    EXPECT_EQ(std::string(packet.bytes.begin(), packet.bytes.end()), "broadcast answer");
    EXPECT_EQ(packet.sourceAddress, hosts_[0]->CameraAddress());
    // The datagram was addressed to the broadcast address, yet the packet must name the adapter it
    // came in on.
    EXPECT_EQ(packet.localAddress, hosts_[0]->HostAddress());
    // A stop and a restart leave the socket able to receive.
    set.Stop();
    set.Start();
  }
}

TEST_F(SocketSet, UnicastAnswerOnSocketZeroKnowsItsLocalAddress) {
  const int camera0 = CameraSocket(0, 4002);
  // With an empty adapter list the set has socket 0 alone, so the unicast exchange below must go
  // through it.
  CSocket set([] { return std::vector<AdapterAddress>{}; });
  EXPECT_FALSE(set.HasAdapters());
  EXPECT_EQ(set.SendTo(reinterpret_cast<const uint8_t*>("x"), 1, gvcp::kBroadcastAddress, 4002), 0u)
      << "no adapter socket: a broadcast sends nothing";
  set.SendTo(reinterpret_cast<const uint8_t*>("q"), 1, hosts_[0]->CameraAddress(), 4002);
  uint32_t host = 0;
  uint16_t port = 0;
  // The camera side learns the host's address and the port of socket 0 from the datagram itself,
  // then answers to exactly those.
  ASSERT_EQ(ReceiveOn(camera0, &host, 3000, &port).size(), 1u);
  EXPECT_EQ(host, hosts_[0]->HostAddress());
  SendFrom(camera0, "answer", host, port);
  ASSERT_TRUE(WaitForData(set));
  ReceivedPacket packet;
  ASSERT_TRUE(set.Receive(packet));
  EXPECT_EQ(packet.localAddress, hosts_[0]->HostAddress()) << "the any-address socket still learns its local address";
}

TEST_F(SocketSet, ReceiveTakesLowestSocketFirstThenArrivalOrder) {
  const int camera0 = CameraSocket(0, 0);
  const int camera1 = CameraSocket(1, 0);
  CSocket set([&] { return std::vector<AdapterAddress>{Adapter(0), Adapter(1)}; });
  const uint16_t port0 = set.GetLocalPort(hosts_[0]->HostAddress());
  const uint16_t port1 = set.GetLocalPort(hosts_[1]->HostAddress());
  // Sent in the opposite order to the one expected: b1 and b2 leave first, but adapter 0 has the
  // lower socket, so a1 must come out ahead of them.
  SendFrom(camera1, "b1", hosts_[1]->HostAddress(), port1);
  SendFrom(camera1, "b2", hosts_[1]->HostAddress(), port1);
  SendFrom(camera0, "a1", hosts_[0]->HostAddress(), port0);
  ASSERT_TRUE(WaitForData(set));
  std::this_thread::sleep_for(300ms);  // all three queued
  std::vector<std::string> order;
  ReceivedPacket packet;
  // Only the cameras' datagrams count: the set's own firewall broadcast comes back to it too
  // when one of its sockets drew that port.
  while (set.Receive(packet))
    if (packet.sourceAddress == hosts_[0]->CameraAddress() || packet.sourceAddress == hosts_[1]->CameraAddress())
      order.emplace_back(packet.bytes.begin(), packet.bytes.end());
  EXPECT_EQ(order, (std::vector<std::string>{"a1", "b1", "b2"}));
}

TEST_F(SocketSet, ClearedSetRefusesCleanly) {
  CSocket set([&] { return std::vector<AdapterAddress>{Adapter(0)}; });
  set.ClearSockets();
  EXPECT_EQ(set.SocketCount(), 0u);
  EXPECT_FALSE(set.HasData());
  ReceivedPacket packet;
  EXPECT_FALSE(set.Receive(packet));
  // A broadcast with no adapter sockets sends nothing and returns 0, whereas a unicast needs
  // socket 0 and throws when it is missing.
  EXPECT_EQ(set.SendTo(reinterpret_cast<const uint8_t*>("x"), 1, gvcp::kBroadcastAddress, 4003), 0u);
  EXPECT_THROW(set.SendTo(reinterpret_cast<const uint8_t*>("x"), 1, hosts_[0]->CameraAddress(), 4003),
               std::system_error);
  set.RefreshAdapters();
  EXPECT_EQ(set.SocketCount(), 2u) << "socket 0 and the adapter come back on a refresh";
  // Socket 0 counts in SocketCount but is not listed here, hence two sockets and one address.
  EXPECT_EQ(set.AdapterAddresses(), std::vector<uint32_t>{hosts_[0]->HostAddress()});
}

// An adapter address that appears after the set was built gets its socket on the next
// refresh, once however often the set is refreshed, and no firewall datagram.
TEST_F(SocketSet, NewAdapterAddressIsPickedUpOnceOnRefresh) {
  std::vector<AdapterAddress> adapters{Adapter(0)};
  // The list is captured by reference, so the push_back below is what the next refresh sees.
  CSocket set([&] { return adapters; });
  EXPECT_EQ(set.SocketCount(), 2u);
  // Opened on the second link while the set does not know that adapter yet, so a firewall datagram
  // arriving here could only come from the refreshes.
  const int listener = CameraSocket(1, kFirewallPort);
  ASSERT_GE(listener, 0);
  adapters.push_back(Adapter(1));
  for (int refresh = 0; refresh < 3; ++refresh) set.RefreshAdapters();
  EXPECT_EQ(set.SocketCount(), 3u);
  EXPECT_EQ(set.AdapterAddresses(), (std::vector<uint32_t>{hosts_[0]->HostAddress(), hosts_[1]->HostAddress()}));
  EXPECT_TRUE(ReceiveOn(listener, nullptr, 200).empty()) << "no firewall datagram for a refresh";
}

TEST_F(SocketSet, UnicastReceiveSocketsNeverSharePort) {
  CUdpSocket first;
  ASSERT_TRUE(first.Open(hosts_[0]->HostAddress(), 0));
  CUdpSocket second;
  // Port 0 let the system pick a port for the first socket; asking for that same address and port
  // again must fail rather than share it.
  EXPECT_FALSE(second.Open(hosts_[0]->HostAddress(), first.GetLocalPort()));
  EXPECT_TRUE(second.Open(hosts_[0]->HostAddress(), 0)) << "a failed open leaves the socket usable";
}

}  // namespace
}  // namespace lmvx::test
