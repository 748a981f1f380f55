// The engine on real sockets over loopback, inside the test network: frames sent by a plain
// UDP socket arrive byte for byte through the recvmmsg path.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "acquisition/gvsp_socket.h"
#include "stream_fixture.h"

namespace lmvx {
namespace {

using namespace streamtest;
constexpr uint32_t kLoopback = 0x7F000001;

AdapterAddress Loopback() {
  AdapterAddress a;
  a.interfaceName = "lo";
  a.address = kLoopback;
  return a;
}

struct Sender {
  Sender() { fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); }
  ~Sender() { ::close(fd); }
  void Send(const std::vector<test::Datagram>& datagrams, uint16_t port) const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(kLoopback);
    for (const auto& d : datagrams)
      ASSERT_EQ(::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                static_cast<ssize_t>(d.size()));
  }
  int fd = -1;
};

TEST(StreamSockets, StreamPortFollowsAdaptersThatAppearLater) {
  std::vector<AdapterAddress> adapters;
  CSocketImageEngine engine([&] { return adapters; });
  engine.SetHostAddress(kLoopback);
  EXPECT_EQ(engine.GetStreamPort(), 0);
  adapters.push_back(Loopback());
  EXPECT_NE(engine.GetStreamPort(), 0);
  engine.SetHostAddress(0);
  EXPECT_NE(engine.GetStreamPort(), 0);
  // As root the size asked for passes the system limit; the grant is the size taken, not the
  // kernel's doubled report of it, so a grant of half the request cannot pass for a whole one.
  if (::geteuid() == 0)
    EXPECT_EQ(engine.GrantedReceiveBuffer(), CGvspSocket::kReceiveBufferBytes);
  else
    EXPECT_GT(engine.GrantedReceiveBuffer(), 0);
  EXPECT_LE(engine.GrantedReceiveBuffer(), CGvspSocket::kReceiveBufferBytes);
}

TEST(StreamSockets, FramesArriveByteForByteAtEveryPacketSize) {
  // Declared before the engine: its receive thread signals them until the engine is gone.
  std::mutex mutex;
  std::condition_variable arrived;
  bool announced = false;  // set by the listener, taken by the wait: each frame must announce itself
  CSocketImageEngine engine([] { return std::vector<AdapterAddress>{Loopback()}; });
  engine.SetFrameListener([&] {
    std::lock_guard<std::mutex> lock(mutex);
    announced = true;
    arrived.notify_all();
  });
  ASSERT_TRUE(engine.Open());
  ASSERT_TRUE(engine.OpenChannel(kLoopback, kLoopback, 4));
  engine.SetHostAddress(kLoopback);
  const uint16_t port = engine.GetStreamPort();
  ASSERT_NE(port, 0);
  Sender sender;
  uint16_t block = 1;
  for (size_t packet : {576u, 1400u, 8000u}) {  // small, standard and jumbo packets
    for (int i = 0; i < 3; ++i, block = test::NextBlockId(block)) {
      const auto image = test::PatternImage(block, 0x01080009 /* BayerRG8 */, 640, 480);
      sender.Send(test::GvspFrame(image, packet), port);
      std::unique_lock<std::mutex> lock(mutex);
      ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(10),
                                   [&] { return announced && !engine.IsBufferEmpty(kLoopback); }))
          << packet << ": no frame announced by the listener";
      announced = false;
      lock.unlock();
      const Taken taken = TakeFrame(engine, kLoopback);
      ASSERT_TRUE(taken.got);
      EXPECT_EQ(taken.record.blockId, block);
      EXPECT_EQ(taken.record.missingPackets, 0u) << packet;
      EXPECT_TRUE(taken.bytes == image.data) << packet;
    }
  }
  EXPECT_GT(engine.PlacedPackets(), 0u);
  engine.Close();
  EXPECT_TRUE(engine.IsBufferEmpty(kLoopback));
}

}  // namespace
}  // namespace lmvx
