// Taking control of a camera: the connection exists only with its stream channel, and only
// the attempt that succeeded makes it (once), however late other answers come.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "acquisition/filter_driver_requests.h"
#include "device/device_test_util.h"  // WaitUntil
#include "support/camera_rig.h"
#include "support/drivers/sim_faults.h"
#include "support/drivers/sim_filter_driver.h"

namespace lmvx::test {
namespace {

using namespace std::chrono_literals;

// The filter-driver engine serves the stream; its driver refuses every channel.
TEST(ConnectFaults, ChannelRefusedByTheEngineGivesControlBackAndFails) {
  CameraRig rig(1, false);
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  sim::SimFilterDriverInstall driver;
  rig.StartApi();
  ASSERT_TRUE(rig.Api().IsUsingKernelDriver());
  RecordingEvents events;
  rig.Api().RegisterCallback(&events);
  CDevice* device = rig.Discover(0);
  ASSERT_NE(device, nullptr);
  driver->SetFault(filter::kOpenChannel, sim::Failing());

  EXPECT_FALSE(rig.Api().ExecuteConnect(device));
  EXPECT_FALSE(device->IsConnected());
  EXPECT_EQ(events.ConnectedCount(), 0u);
  EXPECT_EQ(driver->CountOf(filter::kOpenChannel), 1u) << "the channel was asked for";
  EXPECT_TRUE(WaitUntil([&] { return rig.Camera(0).ControllerAddress() == 0; })) << "control given back";
  uint32_t value = 0;
  EXPECT_FALSE(device->GetRegister(gvcp::reg::kHeartbeatTimeout, &value, nullptr, 0.0, true));
  rig.Api().UnregisterCallback();
}

// The first attempt's acknowledge comes in time, but the application's handler of the
// connected event holds the thread handling it past the attempt's deadline: the caller
// counts that attempt as failed and retries. The connection is made once, by the attempt
// that counts: one "connected" event.
TEST(ConnectFaults, AnAttemptGivenUpChangesNothingAndTheConnectionIsMadeOnce) {
  CameraRig rig(1);
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  std::atomic<int> held{0};
  class HoldingEvents : public RecordingEvents {
   public:
    explicit HoldingEvents(std::atomic<int>& held) : held_(held) {}
    void OnDeviceConnected(IDevice* device) override {
      RecordingEvents::OnDeviceConnected(device);
      if (held_++ == 0) std::this_thread::sleep_for(std::chrono::duration<double>(1.4 * kRigAttemptSeconds));
    }

   private:
    std::atomic<int>& held_;
  } holding(held);
  rig.Api().RegisterCallback(&holding);
  CDevice* device = rig.Discover(0);
  ASSERT_NE(device, nullptr);

  EXPECT_TRUE(rig.Api().ExecuteConnect(device));
  EXPECT_TRUE(device->IsConnected());
  EXPECT_EQ(holding.ConnectedCount(), 1u);
  rig.Api().UnregisterCallback();
}

// The caller's disconnect and the heartbeat's loss end one connection at the same time: the
// caller's channel close is slowed, and the camera falls silent meanwhile, so heartbeats run
// out before the close returns. One of the two ends the connection and reports it: one
// "disconnected" event and no heartbeat record.
TEST(ConnectFaults, ADisconnectRacingAHeartbeatLossIsReportedOnce) {
  CameraRig rig(1, false);
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  sim::SimFilterDriverInstall driver;
  rig.StartApi();
  ASSERT_TRUE(rig.Api().IsUsingKernelDriver());
  ASSERT_TRUE(rig.Api().SetHeartbeatTime(0.125));
  RecordingEvents events;
  rig.Api().RegisterCallback(&events);
  CDevice* device = rig.Connect(0);
  ASSERT_NE(device, nullptr);
  constexpr auto kSlowClose = 2000ms;  // several heartbeat losses long
  driver->SetFault(filter::kCloseChannel, sim::Delayed(kSlowClose));

  std::thread silencer([&] {
    if (WaitUntil([&] { return driver->Waiting() > 0; })) rig.Camera(0).SetAnswering(false);
  });
  rig.Api().ExecuteDisconnect(device);
  silencer.join();
  EXPECT_FALSE(device->IsConnected());
  // Heartbeats go on a while longer: a loss found now would still be reported.
  EXPECT_TRUE(WaitUntil([&] { return driver->Waiting() == 0; }));
  std::this_thread::sleep_for(8 * 125ms);
  EXPECT_EQ(events.DisconnectedCount(), 1u);
  for (const std::string& text : events.LogTexts())
    EXPECT_EQ(text.find("Heartbeat Timeout"), std::string::npos) << text;
  rig.Api().UnregisterCallback();
}

}  // namespace
}  // namespace lmvx::test
