// A receive error that persists on a socket: the receive thread backs off instead of
// spinning, reports the burst once, and still stops at once.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "net/udp_socket.h"

namespace lmvx {
namespace {

using namespace std::chrono_literals;

std::atomic<int> gReceives{0};

ssize_t AlwaysFailing(int, uint8_t*, size_t, int, platform::UdpArrival&) {
  ++gReceives;
  errno = ENOMEM;
  return -1;
}

// Fails `gFailuresLeft` times, then finds nothing ready.
std::atomic<int> gFailuresLeft{0};
ssize_t FailingForAWhile(int, uint8_t*, size_t, int, platform::UdpArrival&) {
  ++gReceives;
  errno = gFailuresLeft-- > 0 ? ENOMEM : EAGAIN;
  return -1;
}

// A caller receiving on its claimed socket: an error ends its try at once, so a lasting one
// cannot keep the caller past its deadline; nothing ready is told apart from a failure.
TEST(UdpReceiveErrors, CallersReceiveEndsAtTheFirstError) {
  CUdpSocket socket;
  socket.SetReceiveFunction(FailingForAWhile);
  ASSERT_TRUE(socket.Open(0x7F000001, 0));
  std::vector<uint8_t> buffer;
  DatagramView view;
  gReceives = 0;
  gFailuresLeft = 1000;
  EXPECT_EQ(socket.ReceiveNow(buffer, view), CUdpSocket::Receipt::kFailed);
  EXPECT_EQ(gReceives, 1) << "one try per call";
  gFailuresLeft = 0;
  EXPECT_EQ(socket.ReceiveNow(buffer, view), CUdpSocket::Receipt::kNone);
}

TEST(UdpReceiveErrors, LastingErrorBacksOffReportsOnceAndStillStops) {
  constexpr uint32_t kLoopback = 0x7F000001;
  CUdpSocket socket;
  std::atomic<int> reports{0};
  std::string report;
  socket.SetReceiveFunction(AlwaysFailing);
  socket.SetErrorReporter([&](const std::string& text) {
    report = text;
    ++reports;
  });
  ASSERT_TRUE(socket.Open(kLoopback, 0));
  socket.Start();
  // One datagram makes the socket readable for good: every receive of it fails.
  const int sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(sender, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(kLoopback);
  to.sin_port = htons(socket.GetLocalPort());
  const char byte = 1;
  ASSERT_EQ(sendto(sender, &byte, 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 1);
  close(sender);
  // Measures what a spinning thread would do in this time: hundreds of thousands of tries.
  std::this_thread::sleep_for(500ms);
  const int tries = gReceives.load();
  EXPECT_GT(tries, CUdpSocket::kErrorsBeforeBackoff);
  EXPECT_LT(tries, 60) << "backed off";
  EXPECT_EQ(reports, 1) << "one report for the whole burst";
  EXPECT_NE(report.find("Cannot allocate memory"), std::string::npos) << report;
  const auto stopping = std::chrono::steady_clock::now();
  socket.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, 1s) << "the back-off ends with Stop";
}

}  // namespace
}  // namespace lmvx
