// Hostile peers on a camera link. A camera that reports an address no device can have
// (broadcast, multicast, loopback, 0, a directed broadcast of our subnet): it stays listed,
// every command for it is refused with a log record and nothing is sent, and FORCEIP can still
// give it a proper address. A peer that answers the discovery broadcast with a flood
// (acknowledges with a new MAC each, or junk): the real camera is still found, by broadcast and
// by address, the device list and the memory stay bounded, and the object still shuts down.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/camera_rig.h"
#include "support/process_memory.h"

namespace lmvx::test {
namespace {

using namespace std::chrono_literals;

constexpr uint64_t kCameraMac = 0x00AABB000001ull;  // camera 0 of the rig
constexpr uint32_t kFloodDatagrams = 100000;

// A rig whose events are recorded.
class HostilePeer : public testing::Test {
 protected:
  explicit HostilePeer(int cameras) : rig_(cameras) {}
  void SetUp() override {
    ASSERT_TRUE(rig_.Ok()) << rig_.Error();
    rig_.Api().RegisterCallback(&events_);
  }
  void TearDown() override {
    if (rig_.Ok()) rig_.Api().UnregisterCallback();
  }

  CameraRig rig_;
  RecordingEvents events_;
};

struct LieCase {
  const char* name;
  uint32_t reported;
};

class LyingCamera : public HostilePeer, public testing::WithParamInterface<LieCase> {
 protected:
  LyingCamera() : HostilePeer(1) {}
  // Commands other than `allowed` the camera received.
  size_t CommandsBut(uint16_t allowed) {
    size_t count = 0;
    for (const auto& c : rig_.Camera(0).Commands()) count += c.command == allowed ? 0 : 1;
    return count;
  }
};

TEST_P(LyingCamera, StaysListedButIsSentNothingUntilForcedToAProperAddress) {
  const uint32_t reported = GetParam().reported;
  TestCamera& camera = rig_.Camera(0);
  camera.AddFault(gvcp::kDiscoveryCmd, {FaultKind::kReportAddress, reported, -1});
  EXPECT_TRUE(rig_.Api().FindGevDevice(rig_.Host(0).CameraAddress(), 0.0));
  auto* device = static_cast<CDevice*>(rig_.Api().GetDeviceByMac(kCameraMac));
  ASSERT_NE(device, nullptr) << "listed, so the application can give it an address";
  ASSERT_EQ(device->GetIpAddress(), reported);

  camera.ClearCommands();
  EXPECT_FALSE(rig_.Api().ExecuteConnect(device));
  EXPECT_FALSE(device->IsConnected());
  std::this_thread::sleep_for(100ms);  // anything sent would have arrived by now
  EXPECT_EQ(CommandsBut(gvcp::kDiscoveryCmd), 0u) << "no command left for that address";
  EXPECT_EQ(camera.Register(gvcp::reg::kControlChannelPrivilege), 0u);
  const auto texts = events_.LogTexts();
  ASSERT_FALSE(texts.empty());
  EXPECT_NE(texts.back().find("not a device address"), std::string::npos) << texts.back();

  // FORCEIP goes by broadcast to the camera's MAC: it still reaches the camera.
  camera.ClearFaults();
  const uint32_t proper = rig_.Host(0).CameraAddress();
  ASSERT_TRUE(device->ForceIpAddress(proper, 0xFFFF0000u, 0, nullptr, 0.0, true));
  EXPECT_EQ(device->GetIpAddress(), proper);
  EXPECT_TRUE(rig_.Api().ExecuteConnect(device));
  EXPECT_EQ(camera.Register(gvcp::reg::kControlChannelPrivilege), 1u);
}

INSTANTIATE_TEST_SUITE_P(Table, LyingCamera,
                         testing::Values(LieCase{"Zero", 0}, LieCase{"LimitedBroadcast", 0xFFFFFFFFu},
                                         LieCase{"OurSubnetBroadcast", 0xA9FEFFFFu},  // 169.254.255.255
                                         LieCase{"Multicast", 0xE0000001u}, LieCase{"MulticastTop", 0xEFFFFFFAu},
                                         LieCase{"Loopback", 0x7F000001u}),
                         [](const auto& info) { return std::string(info.param.name); });

struct FloodCase {
  const char* name;
  FaultKind kind;
};

class Flood : public HostilePeer, public testing::WithParamInterface<FloodCase> {
 protected:
  Flood() : HostilePeer(2) {}  // camera 1 is the flooding peer
};

TEST_P(Flood, RealCameraFoundListBoundedAndShutdownStillComes) {
  CLumivexAPI& api = rig_.Api();
  ASSERT_TRUE(api.FindAllDevices(kRigAttemptSeconds, 0x01, 0));  // quiet: both cameras
  ASSERT_EQ(api.GetAllDevices().size(), 2u);
  const size_t quiet = ResidentKilobytes();

  rig_.Camera(1).AddFault(gvcp::kDiscoveryCmd, {GetParam().kind, kFloodDatagrams, 1});
  EXPECT_TRUE(api.FindAllDevices(kRigAttemptSeconds, 0x01, 0));
  IDevice* real = api.GetDeviceByMac(kCameraMac);
  ASSERT_NE(real, nullptr);
  EXPECT_TRUE(real->IsOnNetwork()) << "answered the flooded discovery";
  EXPECT_LE(api.GetAllDevices().size(), 2 + kMaxDevicesPerSource);
  if (GetParam().kind == FaultKind::kFloodAcks) {
    size_t capRecords = 0;
    for (const auto& text : events_.LogTexts()) capRecords += text.find("too many devices") != std::string::npos;
    EXPECT_EQ(capRecords, 1u) << "one record for the whole flood";
  }
  EXPECT_TRUE(api.FindGevDevice(rig_.Host(0).CameraAddress(), 0.0));
  EXPECT_TRUE(api.FindAllDevices(kRigAttemptSeconds, 0x01, 0)) << "the next discovery works as ever";
  EXPECT_NE(api.GetDeviceByMac(kCameraMac), nullptr);
#if LMVX_TEST_RESIDENT_MEMORY_COMPARABLE
  EXPECT_LT(ResidentKilobytes(), quiet + 16 * 1024) << "queues and the device list are bounded";
#else
  (void)quiet;
#endif
  api.Stop();
}

INSTANTIATE_TEST_SUITE_P(Table, Flood,
                         testing::Values(FloodCase{"AcksWithNewMacs", FaultKind::kFloodAcks},
                                         FloodCase{"Garbage", FaultKind::kFloodGarbage}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lmvx::test
