// Connecting a camera as an application does: the command sequence, last errors, packet-size
// negotiation, reconnects, an unanswered disconnect, and two threads on one device.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "acquisition/socket_image_engine.h"
#include "device/device_test_util.h"
#include "support/camera_rig.h"
#include "support/camera/camera_description.h"

namespace lmvx::test {
namespace {

namespace reg = gvcp::reg;

class Connect : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig_.Ok()) << rig_.Error();
    device_ = rig_.Discover(0);
    ASSERT_NE(device_, nullptr);
    camera().ClearCommands();
    rig_.Api().GetLastError(true);
  }
  TestCamera& camera() { return rig_.Camera(0); }
  CSocketImageEngine* engine() { return dynamic_cast<CSocketImageEngine*>(rig_.Api().GigeEngine().get()); }

  CameraRig rig_{1, true, CameraDescription()};
  CDevice* device_ = nullptr;
};

TEST_F(Connect, TakesControlPointsTheStreamAtTheHostAndNegotiatesThePacketSize) {
  ASSERT_TRUE(device_->Connect());
  EXPECT_TRUE(device_->IsConnected());
  const uint32_t host = rig_.Host(0).HostAddress();
  EXPECT_EQ(camera().ControllerAddress(), host);

  // Control, heartbeat timeout (4 x 1000 ms), packet delay, stream destination and port,
  // then the test packets of 576..9000 step 896 over a path of 1500 bytes, then the result.
  const auto writes = RegisterWrites(camera());
  ASSERT_GE(writes.size(), 5u);
  using W = std::pair<uint32_t, uint32_t>;
  EXPECT_EQ(writes[0].first, reg::kControlChannelPrivilege);
  EXPECT_NE(writes[0].second, 0u);
  EXPECT_EQ(writes[1], (W{reg::kHeartbeatTimeout, 4000}));
  EXPECT_EQ(writes[2], (W{reg::kStreamChannelPacketDelay, 300000}));
  EXPECT_EQ(writes[3], (W{reg::kStreamChannelDestination, host}));
  EXPECT_EQ(writes[4], (W{reg::kStreamChannelPort, rig_.Api().GetStreamPort()}));
  EXPECT_EQ(WritesTo(camera(), reg::kStreamChannelPacketSize),
            (std::vector<uint32_t>{1472 | 0xC0000000u, 2368 | 0xC0000000u, 1472}));
  EXPECT_EQ(writes.back(), (W{reg::kStreamChannelPort, rig_.Api().GetStreamPort()}));
  EXPECT_EQ(camera().Register(reg::kStreamChannelPacketSize), 1472u);

  EXPECT_TRUE(device_->IsWriteMemSupported());
  EXPECT_TRUE(device_->IsPacketResendSupported());
  EXPECT_TRUE(device_->StatisticsLoaded());
  ASSERT_NE(engine(), nullptr);
  EXPECT_TRUE(engine()->IsChannelOpen(device_->GetIpAddress()));
  int64_t width = 0;
  EXPECT_TRUE(device_->GetIntegerNodeValue("Width", width));
  EXPECT_EQ(width, 640);
  EXPECT_EQ(rig_.Api().GetLastError(false), 0u);
}

struct NegotiationCase {
  const char* name;
  uint32_t minimum, maximum, increment;
  uint32_t pathLimit;
  TestPacketMode mode;
  uint32_t expected;  // 0x0D04 afterwards; kUntouched: never written
  size_t tests;       // test packets asked for
};
constexpr uint32_t kUntouched = 0x12345;

class Negotiation : public Connect, public testing::WithParamInterface<NegotiationCase> {};

TEST_P(Negotiation, SettlesOnTheLargestSizeThatGetsThrough) {
  const NegotiationCase& c = GetParam();
  camera().SetRegister(camera_reg::kPacketSizeMin, c.minimum);
  camera().SetRegister(camera_reg::kPacketSizeMax, c.maximum);
  camera().SetRegister(camera_reg::kPacketSizeInc, c.increment);
  camera().SetRegister(reg::kStreamChannelPacketSize, kUntouched);
  camera().SetTestPackets(c.pathLimit, c.mode, 60);
  ASSERT_TRUE(device_->Connect());
  EXPECT_EQ(camera().Register(reg::kStreamChannelPacketSize), c.expected);
  size_t tests = 0;
  for (uint32_t value : WritesTo(camera(), reg::kStreamChannelPacketSize)) tests += (value & 0x80000000u) != 0;
  EXPECT_EQ(tests, c.tests);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Negotiation,
    testing::Values(
        NegotiationCase{"Path1500", 576, 9000, 4, 1500, TestPacketMode::kNormal, 1472, 2},
        NegotiationCase{"WholePath", 576, 9000, 4, 9000, TestPacketMode::kNormal, 9000, 10},
        NegotiationCase{"StepZeroTriesNothing", 576, 9000, 1000, 9000, TestPacketMode::kNormal, 576, 0},
        NegotiationCase{"MinimumZero", 0, 9000, 4, 9000, TestPacketMode::kNormal, kUntouched, 0},
        NegotiationCase{"MinimumAboveMaximum", 9000, 576, 4, 9000, TestPacketMode::kNormal, kUntouched, 0},
        NegotiationCase{"MaximumBeyond16Bits", 576, 70000, 4, 9000, TestPacketMode::kNormal, kUntouched, 0},
        NegotiationCase{"IncrementZero", 576, 9000, 0, 9000, TestPacketMode::kNormal, kUntouched, 0},
        NegotiationCase{"NoTestPacket", 576, 9000, 4, 9000, TestPacketMode::kNone, 576, 1},
        NegotiationCase{"WrongSize", 576, 9000, 4, 9000, TestPacketMode::kWrongSize, 576, 1},
        NegotiationCase{"Late", 576, 9000, 4, 9000, TestPacketMode::kLate, 576, 1}),
    [](const testing::TestParamInfo<NegotiationCase>& info) { return std::string(info.param.name); });

TEST_F(Connect, LastErrorsOfFailedConnects) {
  // Pending error from discovery: nothing is sent.
  device_->SetStatus(4);
  EXPECT_FALSE(device_->Connect());
  EXPECT_EQ(rig_.Api().GetLastError(true), 4u);
  EXPECT_TRUE(camera().Commands().empty());
  EXPECT_FALSE(device_->StatisticsLoaded());
  device_->SetStatus(0);

  // Another controller holds the camera: control refused, the statistics load anyway.
  camera().GiveControlTo(0x0A0B0C0D, 3956);
  EXPECT_FALSE(device_->Connect());
  EXPECT_EQ(rig_.Api().GetLastError(true), 9u);
  EXPECT_FALSE(device_->IsConnected());
  EXPECT_TRUE(device_->StatisticsLoaded());
  camera().SetRegister(reg::kHeartbeatTimeout, 1);  // the other controller lapses

  // A camera that no longer answers discovery.
  camera().SetAnswering(false);
  EXPECT_FALSE(device_->Connect());
  EXPECT_EQ(rig_.Api().GetLastError(true), 8u);
  camera().SetAnswering(true);
}

TEST_F(Connect, NoAdapterInTheCamerasSubnetFailsWithoutTakingControl) {
  // The camera moves to a /32 mask: no host address shares its subnet.
  const uint32_t ip = device_->GetIpAddress();
  ASSERT_TRUE(device_->ForceIpAddress(ip, 0xFFFFFFFFu, 0, nullptr, 0.0, true));
  camera().ClearCommands();
  EXPECT_FALSE(device_->Connect());
  EXPECT_EQ(rig_.Api().GetLastError(true), 8u);
  EXPECT_FALSE(device_->IsConnected());
  EXPECT_TRUE(WritesTo(camera(), reg::kControlChannelPrivilege).empty());
  EXPECT_EQ(camera().ControllerAddress(), 0u);
}

TEST_F(Connect, ReconnectRepeatsTheSequenceAndDisconnectReleases) {
  ASSERT_TRUE(device_->Connect());
  ASSERT_TRUE(device_->Connect());
  EXPECT_TRUE(device_->IsConnected());
  device_->Disconnect();
  EXPECT_FALSE(device_->IsConnected());
  EXPECT_EQ(camera().ControllerAddress(), 0u);
  EXPECT_FALSE(engine()->IsChannelOpen(device_->GetIpAddress()));
  ASSERT_TRUE(device_->Connect());
  int64_t height = 0;
  EXPECT_TRUE(device_->GetIntegerNodeValue("Height", height));
  EXPECT_EQ(height, 480);
}

TEST_F(Connect, UnansweredDisconnectStillEndsTheConnection) {
  ASSERT_TRUE(device_->Connect());
  camera().SetAnswering(false);
  device_->Disconnect();
  EXPECT_FALSE(device_->IsConnected());
  EXPECT_FALSE(engine()->IsChannelOpen(device_->GetIpAddress()));
  // No heartbeats go to a device that is not connected: nothing more is sent.
  camera().ClearCommands();
  rig_.Api().SetHeartbeatTime(0.125);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));  // three periods without heartbeats
  EXPECT_EQ(Received(camera(), gvcp::kWriteRegCmd), 0u);
}

// The register writes of connects, without the heartbeat's (the heartbeat timer writes the
// heartbeat time-out whenever its period comes round), and with the port of each connect's
// own test-packet socket, which differs from connect to connect, as 0.
std::vector<std::pair<uint32_t, uint32_t>> ConnectWrites(const TestCamera& camera, uint32_t streamPort) {
  std::vector<std::pair<uint32_t, uint32_t>> writes;
  for (auto write : RegisterWrites(camera)) {
    if (write.first == reg::kHeartbeatTimeout) continue;
    if (write.first == reg::kStreamChannelPort && write.second != streamPort) write.second = 0;
    writes.push_back(write);
  }
  return writes;
}

TEST_F(Connect, TwoThreadsConnectingAndOneReadingByNameStaySerialised) {
  constexpr int kConnectsPerThread = 3;
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::thread reader([&] {
    while (!stop) {
      int64_t width = 0;
      if (device_->GetIntegerNodeValue("Width", width)) {
        EXPECT_EQ(width, 640);
        ++reads;
      }
    }
  });
  std::thread first([&] {
    for (int i = 0; i < kConnectsPerThread; ++i) EXPECT_TRUE(device_->Connect());
  });
  std::thread second([&] {
    for (int i = 0; i < kConnectsPerThread; ++i) EXPECT_TRUE(device_->Connect());
  });
  first.join();
  second.join();
  const int readsWhileConnecting = reads;
  stop = true;
  reader.join();
  EXPECT_TRUE(device_->IsConnected());
  EXPECT_GT(readsWhileConnecting, 0) << "the reader never got a value while the connects ran";
  const auto concurrent = ConnectWrites(camera(), rig_.Api().GetStreamPort());

  // Serialised, the camera saw one connect's writes after the other, never two mixed.
  camera().ClearCommands();
  ASSERT_TRUE(device_->Connect());
  const auto one = ConnectWrites(camera(), rig_.Api().GetStreamPort());
  ASSERT_FALSE(one.empty());
  std::vector<std::pair<uint32_t, uint32_t>> expected;
  for (int i = 0; i < 2 * kConnectsPerThread; ++i) expected.insert(expected.end(), one.begin(), one.end());
  EXPECT_EQ(concurrent, expected);
}

}  // namespace
}  // namespace lmvx::test
