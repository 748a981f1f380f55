// A peer that sends GVCP datagrams from a hundred thousand forged source addresses: the
// socket map keeps listed devices and a few other sources only, so memory stays as in a
// quiet run; the full queues
// drop datagrams with one log record for the burst; the real camera is still found.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "device/device_test_util.h"  // WaitUntil
#include "support/camera_rig.h"
#include "support/process_memory.h"

namespace lmvx::test {
namespace {

constexpr uint32_t kForgedSources = 100000;
constexpr uint32_t kLoopback = 0x7F000001;
constexpr const char* kDroppedText =
    "LumivexAPI: GVCP datagrams dropped: they arrived faster than they could be handled.";

// Sends `count` 12-byte datagrams to `port` on the loopback, source i from 10.0.0.0 + i.
bool FloodFromForgedSources(uint16_t port, uint32_t count) {
  const int fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW);  // the header is ours
  if (fd < 0) return false;
  std::array<uint8_t, 20 + 8 + 12> packet{};
  const auto put16 = [&](size_t at, uint16_t v) { gvcp::Put16(&packet[at], v); };
  packet[0] = 0x45;
  put16(2, static_cast<uint16_t>(packet.size()));
  packet[8] = 64;
  packet[9] = IPPROTO_UDP;
  gvcp::Put32(&packet[16], kLoopback);
  put16(20, gvcp::kPort);
  put16(22, port);
  put16(24, 8 + 12);
  packet[28] = 0x00;  // a 12-byte "success" that answers nothing pending
  packet[29] = 0x00;
  put16(30, gvcp::AckCodeOf(gvcp::kWriteRegCmd));
  put16(34, 1);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(kLoopback);
  bool ok = true;
  for (uint32_t i = 0; i < count && ok; ++i) {
    gvcp::Put32(&packet[12], 0x0A000000u + i + 1);
    ok = sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
         static_cast<ssize_t>(packet.size());
  }
  close(fd);
  return ok;
}

TEST(ForgedSources, SocketMapStaysBoundedAndTheDropsAreReportedOnce) {
  CameraRig rig(1);
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  CLumivexAPI& api = rig.Api();
  RecordingEvents events;
  // The worker is held inside a log record while the flood arrives, so the queues fill.
  std::atomic<bool> holding{false};
  std::atomic<bool> release{false};
  events.onLog = [&](IDevice*, const LogEventRecord& record) {
    if (record.text.find("Reading from register failed") == std::string::npos || holding.exchange(true)) return;
    for (int i = 0; i < 3000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  api.RegisterCallback(&events);
  CDevice* device = rig.Connect(0);
  ASSERT_NE(device, nullptr);
  ASSERT_EQ(api.SocketMapSize(), 1u);
  const size_t quiet = ResidentKilobytes();

  rig.Camera(0).AddFault(gvcp::kReadRegCmd, {FaultKind::kWrongStatus, gvcp::kStatusInvalidAddress, 1});
  uint32_t value = 0;
  EXPECT_FALSE(device->GetRegister(0x1000, &value, nullptr, kRigAttemptSeconds, true));
  ASSERT_TRUE(WaitUntil([&] { return holding.load(); }));
  const uint16_t port = api.GvcpSockets()->GetLocalPort(0);
  ASSERT_NE(port, 0);
  ASSERT_TRUE(FloodFromForgedSources(port, kForgedSources)) << "raw socket: " << std::strerror(errno);
  release = true;
  EXPECT_TRUE(WaitUntil([&] {
    for (const auto& text : events.LogTexts())
      if (text == kDroppedText) return true;
    return false;
  }));
  EXPECT_TRUE(WaitUntil([&] { return !api.GvcpSockets()->HasData(); }));

  EXPECT_LE(api.SocketMapSize(), 1u + 64) << "the camera's entry and a few places for unlisted sources";
  EXPECT_TRUE(api.SocketMapEntry(0x0A000001u).empty()) << "the first forged source gave way long ago";
#if LMVX_TEST_RESIDENT_MEMORY_COMPARABLE
  EXPECT_LT(ResidentKilobytes(), quiet + 4 * 1024) << "a few MB at most beside a quiet run";
#else
  (void)quiet;
#endif
  size_t dropRecords = 0;
  for (const auto& text : events.LogTexts()) dropRecords += text == kDroppedText ? 1 : 0;
  EXPECT_EQ(dropRecords, 1u) << "one record for the burst";
  EXPECT_TRUE(api.FindGevDevice(rig.Host(0).CameraAddress(), 0.0));
  EXPECT_TRUE(api.FindAllDevices(kRigAttemptSeconds, 0x01, 0));
  EXPECT_EQ(api.GetAllDevices().size(), 1u);
  EXPECT_NE(api.FindHostAddress(*device), 0u) << "the camera's own entry stays";
  api.UnregisterCallback();
}

}  // namespace
}  // namespace lmvx::test
