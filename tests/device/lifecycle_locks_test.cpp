// Locks and lifecycle around the camera API object: an exit racing the loss of a camera, a
// shutdown while a USB3 Vision transfer holds the command lock, and event handlers on an
// application thread that call Exit, Init or a feature while Connect is under way.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "device/device_test_util.h"
#include "lumivex/lmvx.h"
#include "support/camera/camera_description.h"
#include "support/camera_rig.h"
#include "support/drivers/sim_faults.h"
#include "u3v/u3v_rig.h"

namespace lmvx::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Runs `call` on a thread of its own; true when it returned within `bound`. A call that
// never returns cannot be cleaned up after: the program ends, failed, instead of hanging.
template <typename Call>
bool ReturnsWithin(std::chrono::seconds bound, Call call) {
  std::packaged_task<void()> task(std::move(call));
  std::future<void> done = task.get_future();
  std::thread thread(std::move(task));
  if (done.wait_for(bound) != std::future_status::ready) {
    ADD_FAILURE() << "still running after " << bound.count() << " s";
    std::fflush(nullptr);
    std::_Exit(1);
  }
  thread.join();
  return true;
}

// The heartbeat finds the camera lost while Exit releases control and shuts down: the two
// take the device list and the state lock, in the same order, so Exit always returns. The
// moments of Exit fall before, around and after the loss (four ticks of 125 ms).
TEST(LifecycleLocks, ExitRacingTheLossOfACameraAlwaysReturns) {
  CameraRig rig(1, false);
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    rig.Camera(0).SetAnswering(true);
    ASSERT_TRUE(WaitUntil([&] { return rig.Camera(0).ControllerAddress() == 0; })) << "control lapsed";
    rig.StartApi();
    CLumivexAPI& api = rig.Api();
    CDevice* device = rig.Connect(0);
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(api.SetHeartbeatTime(0.125));
    rig.Camera(0).SetAnswering(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(380 + 25 * round));
    EXPECT_TRUE(ReturnsWithin(10s, [&] {
      api.ReleaseAllDevices();
      api.Stop();
    }));
  }
  rig.Camera(0).SetAnswering(true);
}

// Exit and Init called by a log handler that runs on the application's own thread, inside
// Connect: both are refused, the object and the device stay, and Connect completes.
TEST(LifecycleLocks, ExitAndInitFromAHandlerInsideConnectAreRefused) {
  CameraRig rig(1, false);
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  lmvx_InitCameraAPI();
  auto* api = static_cast<CLumivexAPI*>(lmvx_GetCameraAPI());
  ASSERT_NE(api, nullptr);
  api->SetExchangeTimes(kRigTotalSeconds, kRigAttemptSeconds);
  ASSERT_TRUE(api->FindGevDevice(rig.Host(0).CameraAddress(), 0.0));
  auto devices = api->GetDeviceByIp(rig.Host(0).CameraAddress());
  ASSERT_EQ(devices.size(), 1u);
  IDevice* device = devices[0];
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> tried{0};
  std::atomic<bool> survived{true};
  RecordingEvents events;
  events.onLog = [&](IDevice*, const LogEventRecord& record) {
    if (std::this_thread::get_id() != caller || record.text.find("Connected to device.") == std::string::npos) return;
    ++tried;
    lmvx_ExitCameraAPI();
    lmvx_InitCameraAPI();
    if (lmvx_GetCameraAPI() != api) survived = false;
  };
  api->RegisterCallback(&events);
  EXPECT_TRUE(device->Connect());
  EXPECT_EQ(tried, 1);
  EXPECT_TRUE(survived);
  EXPECT_EQ(lmvx_GetCameraAPI(), api);
  EXPECT_TRUE(device->IsConnected());
  api->UnregisterCallback();
  lmvx_ExitCameraAPI();
  EXPECT_EQ(lmvx_GetCameraAPI(), nullptr);
}

// A log record raised on the connecting thread while Connect replaces the node maps (the
// custom description cannot be read) reaches a handler that reads a feature: the record is
// held until Connect's work is done, so the read neither waits for the thread it runs on
// nor fails; it sees the new map, and later reads work too.
TEST(LifecycleLocks, FeatureReadFromAHandlerInsideConnectWorks) {
  CameraRig rig(1, true, CameraDescription());
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  CLumivexAPI& api = rig.Api();
  ASSERT_TRUE(api.GetApiParametersNode("CustomXmlFile").SetStringNodeValue("/nonexistent/custom.xml"));
  ASSERT_TRUE(api.GetApiParametersNode("CustomXmlEnable").SetBooleanNodeValue(true));
  CDevice* device = rig.Discover(0);
  ASSERT_NE(device, nullptr);
  int reads = 0;
  bool readResult = true;
  Clock::duration took{};
  RecordingEvents events;
  events.onLog = [&](IDevice*, const LogEventRecord& record) {
    // Raised by the connecting thread (the worker never loads descriptions).
    if (CLumivexAPI::OnAnyWorker() || record.text.find("custom GenICam XML") == std::string::npos) return;
    ++reads;
    const auto start = Clock::now();
    int64_t width = 0;
    readResult = device->GetIntegerNodeValue("Width", width);
    took = Clock::now() - start;
  };
  api.RegisterCallback(&events);
  EXPECT_TRUE(ReturnsWithin(30s, [&] { EXPECT_TRUE(device->Connect()); }));
  api.UnregisterCallback();
  EXPECT_EQ(reads, 1) << "the record came on the connecting thread";
  EXPECT_TRUE(readResult);
  EXPECT_LT(took, 1s);
  int64_t width = 0;
  EXPECT_TRUE(device->GetIntegerNodeValue("Width", width)) << "the map lock came through intact";
  EXPECT_GT(width, 0);
}

// A USB3 Vision transfer the driver holds keeps the command lock; the shutdown neither waits
// for it nor for the lock, and the transfer ends (failed) when its device goes.
using LifecycleU3v = U3vRig;

TEST_F(LifecycleU3v, ShutdownDoesNotWaitForATransferHoldingTheCommandLock) {
  CDevice* device = Connected("HOLD");
  ASSERT_NE(device, nullptr);
  driver.SetFault(kU3vControlTransferCode, sim::Delayed(60s));
  std::atomic<int> result{-1};
  std::thread reader([&] {
    uint32_t value = 0;
    result = device->GetMemoryU3V(0x20, 4, &value, nullptr, 0.0, true) ? 1 : 0;
  });
  ASSERT_TRUE(driver.Find("HOLD")->WaitForWaitingRequests(2, 5s)) << "the monitor and the transfer";
  driver.ClearFaults();  // the held transfer keeps its delay; shutdown's own transfers do not wait
  const auto start = Clock::now();
  api.Stop();
  EXPECT_LT(Clock::now() - start, 20s);
  EXPECT_TRUE(WaitUntil([&] { return result != -1; })) << "the transfer ended with its device";
  reader.join();
  EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace lmvx::test
