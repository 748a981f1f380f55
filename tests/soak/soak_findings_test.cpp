// Faults the soak found, each as a fixed case through the C interface against the test camera.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "device/device_test_util.h"  // WaitUntil
#include "lumivex/lmvx.h"
#include "support/camera/camera_description.h"
#include "support/camera_rig.h"

namespace lmvx::test {
namespace {

// A handler on the library's worker reads a feature of a camera that was just lost while an
// application thread's feature write waits for that silent camera. The read fails at once: it
// does not wait for the node map the application thread holds (and with it the worker, every
// heartbeat and every event) until the write gives up its 3 s. The read ends well before the
// write (without the mend both end together, when the write lets the map go).
struct LostDuringWrite {
  using Clock = std::chrono::steady_clock;
  static inline std::atomic<bool> handlerRead{false};
  static inline std::atomic<Clock::rep> readEnd{0};

  static void OnEvent(LmvxCameraAPI, LmvxDevice device, uint32_t code, const lmvx_EventData*) {
    if (code != 2 || handlerRead) return;
    int64_t width = 0;
    lmvx_IDevice_GetIntegerNodeValue(device, "Width", &width);
    readEnd = Clock::now().time_since_epoch().count();
    handlerRead = true;
  }
};

TEST(SoakFindings, FeatureReadOnTheWorkerDoesNotWaitForAnApplicationThreadsFeatureCall) {
  using Clock = LostDuringWrite::Clock;
  CameraRig rig{1, false, CameraDescription()};
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  lmvx_InitCameraAPI();
  LmvxCameraAPI api = lmvx_GetCameraAPI();
  ASSERT_NE(api, nullptr);
  ASSERT_TRUE(lmvx_ICameraAPI_SetHeartbeatTime(api, 0.125));  // the loss comes while the write waits
  ASSERT_TRUE(lmvx_ICameraAPI_FindGevDevice(api, rig.Host(0).CameraAddress(), 0.0));
  LmvxDevice* devices = nullptr;
  uint32_t count = 0;
  lmvx_ICameraAPI_GetDeviceByIp(api, rig.Host(0).CameraAddress(), &devices, &count);
  ASSERT_EQ(count, 1u);
  LmvxDevice device = devices[0];
  ASSERT_TRUE(lmvx_IDevice_Connect(device));
  ASSERT_TRUE(lmvx_ICameraAPI_RegisterCallback(api, LostDuringWrite::OnEvent));

  rig.Camera(0).SetAnswering(false);
  lmvx_IDevice_SetIntegerNodeValue(device, "Width", 320);
  const Clock::time_point writeEnd = Clock::now();
  EXPECT_TRUE(WaitUntil([] { return LostDuringWrite::handlerRead.load(); })) << "no loss reported";
  const Clock::time_point readEnd{Clock::duration(LostDuringWrite::readEnd.load())};
  EXPECT_LT(readEnd + std::chrono::milliseconds(500), writeEnd)
      << "the worker's read waited for the application's write to let the node map go";

  EXPECT_TRUE(lmvx_ICameraAPI_UnregisterCallback(api, LostDuringWrite::OnEvent));
  lmvx_ExitCameraAPI();
}

}  // namespace
}  // namespace lmvx::test
