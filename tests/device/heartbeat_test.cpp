// Heartbeat: the period and its register value, loss of a silent camera (and only its own
// pending exchange), a camera the host cannot send to, and the release of control at exit.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "device/device_test_util.h"
#include "support/camera_rig.h"
#include "support/camera/camera_description.h"

namespace lmvx::test {
namespace {

namespace reg = gvcp::reg;
using Clock = std::chrono::steady_clock;

// While it lives, the host's route to one camera says "unreachable": every send to that
// camera fails at once (EHOSTUNREACH). The camera's own route comes back afterwards.
class UnreachableCamera {
 public:
  explicit UnreachableCamera(CameraHost& host) : host_(host) {
    ok_ = RunCommand({"ip", "route", "replace", "unreachable", Ipv4Text(host.CameraAddress()) + "/32"}) == 0;
  }
  ~UnreachableCamera() {
    RunCommand({"ip", "route", "replace", Ipv4Text(host_.CameraAddress()) + "/32", "dev", host_.HostInterface(),
                "src", Ipv4Text(host_.HostAddress())});
  }
  UnreachableCamera(const UnreachableCamera&) = delete;
  UnreachableCamera& operator=(const UnreachableCamera&) = delete;
  bool Ok() const { return ok_; }

 private:
  CameraHost& host_;
  bool ok_ = false;
};

class Heartbeat : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig_.Ok()) << rig_.Error();
    rig_.Api().RegisterCallback(&events_);
    for (int i = 0; i < 2; ++i) {
      devices_[i] = rig_.ConnectFull(i);
      ASSERT_NE(devices_[i], nullptr);
    }
  }
  void TearDown() override { rig_.Api().UnregisterCallback(); }

  CameraRig rig_{2, true, CameraDescription()};
  RecordingEvents events_;
  CDevice* devices_[2] = {};
};

struct PeriodCase {
  double seconds;
  bool result;
  uint32_t periodMs;  // afterwards
};

TEST_F(Heartbeat, PeriodIsClampedAndWrittenAsFourPeriods) {
  const PeriodCase cases[] = {
      {0.05, true, 125},
      {2.0, true, 2000},
      {std::nan(""), false, 2000},  // refused, the period stays
      {-1.0, true, 125},
      {1e300, true, kMaxHeartbeatPeriodMs},
      {std::numeric_limits<double>::infinity(), true, kMaxHeartbeatPeriodMs},
      {1.0, true, 1000},
  };
  for (const PeriodCase& c : cases) {
    rig_.Camera(0).ClearCommands();
    EXPECT_EQ(rig_.Api().SetHeartbeatTime(c.seconds), c.result) << c.seconds;
    EXPECT_EQ(rig_.Api().HeartbeatPeriodMs(), c.periodMs) << c.seconds;
    EXPECT_DOUBLE_EQ(rig_.Api().GetHeartbeatTime(), c.periodMs / 1000.0);
    if (c.result) {
      EXPECT_EQ(rig_.Camera(0).Register(reg::kHeartbeatTimeout), 4 * c.periodMs) << c.seconds;
    }
  }
}

TEST_F(Heartbeat, AnsweringCamerasStayConnectedPastTheirTimeout) {
  ASSERT_TRUE(rig_.Api().SetHeartbeatTime(0.125));  // camera timeout 500 ms
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(devices_[i]->IsConnected());
    EXPECT_EQ(rig_.Camera(i).ControllerAddress(), rig_.Host(i).HostAddress());
    EXPECT_GE(WritesTo(rig_.Camera(i), reg::kHeartbeatTimeout).size(), 4u);
  }
  EXPECT_EQ(events_.DisconnectedCount(), 0u);
}

TEST_F(Heartbeat, LossOfOneCameraLeavesTheOthersPendingExchangeAlone) {
  ASSERT_TRUE(rig_.Api().SetHeartbeatTime(0.125));
  rig_.Camera(1).SetRegister(0x1000, 77);
  rig_.Camera(0).SetAnswering(false);
  // Camera B answers every read late, so a read is pending most of the time while A is lost.
  rig_.Camera(1).AddFault(gvcp::kReadRegCmd, Fault{FaultKind::kDelay, 150, -1});
  rig_.Camera(1).ClearCommands();
  int reads = 0;
  const auto end = Clock::now() + std::chrono::seconds(5);
  while (devices_[0]->IsConnected() && Clock::now() < end) {
    uint32_t value = 0;
    EXPECT_TRUE(devices_[1]->GetRegister(0x1000, &value, nullptr, 0.0, true));
    EXPECT_EQ(value, 77u);
    ++reads;
  }
  rig_.Camera(1).ClearFaults();
  EXPECT_FALSE(devices_[0]->IsConnected());
  EXPECT_TRUE(devices_[1]->IsConnected());
  // Each read took one attempt: none was ended by A's loss and sent again.
  EXPECT_EQ(Received(rig_.Camera(1), gvcp::kReadRegCmd), static_cast<size_t>(reads));
  ASSERT_TRUE(WaitUntil([&] { return events_.DisconnectedCount() == 1; }));
  bool logged = false;
  for (const auto& text : events_.LogTexts())
    logged = logged || text == "LumivexAPI: Heartbeat Timeout. Lost connection to device.";
  EXPECT_TRUE(logged);
}

TEST_F(Heartbeat, ReleaseAtExitGivesUpControlOfEveryCamera) {
  ASSERT_TRUE(rig_.Api().SetHeartbeatTime(0.125));
  rig_.Api().ReleaseAllDevices();
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(WaitUntil([&] { return rig_.Camera(i).ControllerAddress() == 0; })) << i;
    EXPECT_EQ(WritesTo(rig_.Camera(i), reg::kControlChannelPrivilege).back(), 0u);
  }
}

TEST_F(Heartbeat, FailingSendToOneCameraKeepsTheOthersHeartbeatGoing) {
  ASSERT_TRUE(rig_.Api().SetHeartbeatTime(0.125));  // camera timeout 500 ms
  // Camera A comes first in the device list, so its failing send is met before B's turn.
  const UnreachableCamera blocked(rig_.Host(0));
  ASSERT_TRUE(blocked.Ok());
  const size_t writesToA = WritesTo(rig_.Camera(0), reg::kHeartbeatTimeout).size();
  ASSERT_TRUE(WaitUntil([&] { return !devices_[0]->IsConnected(); })) << "A is lost: none of its heartbeats went out";
  // B gets its heartbeat for several periods more (well past its own timeout), and never
  // lost control while A's sends were failing.
  const size_t writesToB = WritesTo(rig_.Camera(1), reg::kHeartbeatTimeout).size();
  EXPECT_TRUE(WaitUntil([&] { return WritesTo(rig_.Camera(1), reg::kHeartbeatTimeout).size() >= writesToB + 8; }));
  EXPECT_TRUE(devices_[1]->IsConnected());
  EXPECT_EQ(rig_.Camera(1).ControllerAddress(), rig_.Host(1).HostAddress());
  // At most a heartbeat already on its way reached A.
  EXPECT_LE(WritesTo(rig_.Camera(0), reg::kHeartbeatTimeout).size(), writesToA + 1);
  ASSERT_TRUE(WaitUntil([&] { return events_.DisconnectedCount() == 1; }));
  EXPECT_EQ(events_.DisconnectedCount(), 1u) << "only A";
}

TEST_F(Heartbeat, ExitWhileHeartbeatsAreInFlightReleasesEveryCamera) {
  ASSERT_TRUE(rig_.Api().SetHeartbeatTime(0.125));
  // The cameras answer writes late, so answers are still on their way while the object goes.
  for (int i = 0; i < 2; ++i) rig_.Camera(i).AddFault(gvcp::kWriteRegCmd, Fault{FaultKind::kDelay, 20, -1});
  const size_t before[2] = {WritesTo(rig_.Camera(0), reg::kHeartbeatTimeout).size(),
                            WritesTo(rig_.Camera(1), reg::kHeartbeatTimeout).size()};
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(WaitUntil([&] { return WritesTo(rig_.Camera(i), reg::kHeartbeatTimeout).size() >= before[i] + 2; }))
        << "heartbeats to camera " << i;
  }
  // What leaving the camera API does: release, then shutdown behind the queued heartbeats.
  rig_.Api().ReleaseAllDevices();
  rig_.Api().Stop();
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(WaitUntil([&] { return rig_.Camera(i).ControllerAddress() == 0; })) << i;
    const std::vector<uint32_t> control = WritesTo(rig_.Camera(i), reg::kControlChannelPrivilege);
    ASSERT_FALSE(control.empty());
    EXPECT_EQ(control.back(), 0u) << i;
  }
}

TEST_F(Heartbeat, CameraThatDroppedControlIsReportedLost) {
  ASSERT_TRUE(rig_.Api().SetHeartbeatTime(0.125));
  // The camera's own timeout runs out between two heartbeats: it drops control and refuses
  // the next heartbeat writes, which therefore count as unanswered.
  rig_.Camera(0).SetRegister(reg::kHeartbeatTimeout, 1);
  EXPECT_TRUE(WaitUntil([&] { return rig_.Camera(0).ControllerAddress() == 0; }));
  EXPECT_TRUE(WaitUntil([&] { return !devices_[0]->IsConnected(); }));
  EXPECT_TRUE(devices_[1]->IsConnected());
}

}  // namespace
}  // namespace lmvx::test
