// A USB3 Vision camera through the C interface: discovery, connection with the description
// from its manifest, memory through the driver, frames through the driver's queue (wait,
// get, hold, pop), and the unplug notification (event code 4).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "lumivex/lmvx.h"
#include "support/camera/camera_description.h"
#include "support/drivers/sim_u3v_driver.h"

namespace lmvx::test {
namespace {

// Guards gSerial, which OnEvent writes while the test body polls from its own thread.
std::mutex gMutex;
std::string gSerial;
// Counts up for the whole run and is not reset. The check for exactly 1 holds because a single
// test registers OnEvent and unplugs one camera.
std::atomic<int> gNotifications{0};

// Stores the serial and raises the count under one lock, so a reader that sees the count and then
// takes the lock finds the serial in place. Other event codes are dropped, so they can't disturb
// the count. A null text becomes an empty string, since a std::string can't be assigned from null.
void OnEvent(LmvxCameraAPI, LmvxDevice, uint32_t code, const lmvx_EventData* data) {
  if (code != 4) return;
  std::lock_guard<std::mutex> lock(gMutex);
  gSerial = data->text != nullptr ? data->text : "";
  ++gNotifications;
}

// A virtual camera whose manifest holds the test camera's description, plain.
sim::SimU3vCamera& AddDescribedCamera(sim::SimU3vDriver& driver, const char* serial) {
  sim::SimU3vCameraConfig config;
  config.serial = serial;
  sim::SimU3vCamera& camera = driver.AddCamera(config);
  const std::string text = CameraDescription();
  // The last argument tells whether the file is zipped; false publishes the XML bytes as they are.
  camera.AddManifestFile(0x10000, std::vector<uint8_t>(text.begin(), text.end()), false);
  return camera;
}

TEST(U3vCApi, ConnectsReadsWritesAndReportsTheUnplug) {
  // The final 0 keeps a value that the environment already has.
  setenv("LUMIVEX_GENICAM_ROOT_V3_0", LMVX_SOURCE_DIR, 0);
  sim::SimU3vDriver driver;
  sim::SimU3vCamera& camera = AddDescribedCamera(driver, "CAPI0001");

  lmvx_InitCameraAPI();
  LmvxCameraAPI api = lmvx_GetCameraAPI();
  ASSERT_NE(api, nullptr);
  ASSERT_TRUE(lmvx_ICameraAPI_RegisterCallback(api, OnEvent));
  EXPECT_TRUE(lmvx_ICameraAPI_FindAllDevices(api, 0.5, 0, 1));
  LmvxDevice device = lmvx_ICameraAPI_GetDeviceBySerialNumber(api, "CAPI0001");
  ASSERT_NE(device, nullptr);
  EXPECT_TRUE(lmvx_IDevice_IsU3VDevice(device));
  EXPECT_EQ(lmvx_IDevice_GetDeviceType(device), 1u);

  uint32_t value = 0x12345678;
  // A marker value: every later call gets the address of this variable, so a single write to it
  // would show in the check below.
  uint32_t status = 0xFEEDu;
  EXPECT_FALSE(lmvx_IDevice_GetMemoryU3V(device, 0x20, 4, &value, &status, 0.0, true)) << "not connected";
  ASSERT_TRUE(lmvx_IDevice_Connect(device));
  EXPECT_TRUE(lmvx_IDevice_SetMemoryU3V(device, 0x20, 4, &value, &status, 0.0, true));
  uint32_t back = 0;
  EXPECT_TRUE(lmvx_IDevice_GetMemoryU3V(device, 0x20, 4, &back, &status, 0.0, true));
  EXPECT_EQ(back, value);
  EXPECT_EQ(status, 0xFEEDu) << "the status is never written";
  // The address is 2^32, one past what 32 bits can hold. Cut to 32 bits it would become 0, so this
  // also shows that the full address is used.
  EXPECT_FALSE(lmvx_IDevice_GetMemoryU3V(device, 0x1'0000'0000ull, 4, &back, &status, 0.0, true))
      << "beyond the camera's memory";

  // The unplug must find a request already waiting in the driver, so the test holds back until
  // there is one.
  ASSERT_TRUE(camera.WaitForWaitingRequests(1, std::chrono::seconds(5)));
  driver.Unplug("CAPI0001");
  // Waits at most 500 times 10 ms, about five seconds, and stops at the first notification.
  for (int i = 0; i < 500 && gNotifications == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(gNotifications.load(), 1);
  {
    std::lock_guard<std::mutex> lock(gMutex);
    EXPECT_EQ(gSerial, "CAPI0001");
  }
  EXPECT_FALSE(lmvx_IDevice_IsConnected(device));
  EXPECT_TRUE(lmvx_ICameraAPI_UnregisterCallback(api, OnEvent));
  lmvx_ExitCameraAPI();
}

TEST(U3vCApi, FramesThroughTheDriverQueue) {
  setenv("LUMIVEX_GENICAM_ROOT_V3_0", LMVX_SOURCE_DIR, 0);
  sim::SimU3vDriver driver;
  sim::SimU3vCamera& camera = AddDescribedCamera(driver, "CAPI0002");

  lmvx_InitCameraAPI();
  LmvxCameraAPI api = lmvx_GetCameraAPI();
  ASSERT_NE(api, nullptr);
  ASSERT_TRUE(lmvx_ICameraAPI_FindAllDevices(api, 0.5, 0, 1));
  LmvxDevice device = lmvx_ICameraAPI_GetDeviceBySerialNumber(api, "CAPI0002");
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(lmvx_IDevice_Connect(device));
  EXPECT_FALSE(lmvx_IDevice_WaitForImage(device, -1.0)) << "nothing ready: looks once";
  // All three frames are queued before the first is fetched, so the order seen below is the
  // queue's own.
  for (uint32_t id = 1; id <= 3; ++id) {
    sim::SimU3vFrame frame;
    frame.blockId = id;
    ASSERT_TRUE(camera.Stream().Deliver(frame));
  }
  // The first frame is held while the next two pass; each image shows its own frame.
  ASSERT_TRUE(lmvx_IDevice_WaitForImage(device, 1.0));
  LmvxImageInfo held = nullptr;
  ASSERT_TRUE(lmvx_IDevice_GetImageInfo(device, &held));
  // Holding moves frame 1 aside without giving it back: the next get returns frame 2 although
  // frame 1 was not popped.
  ASSERT_TRUE(lmvx_IDevice_HoldImage(device, held));
  for (uint32_t id = 2; id <= 3; ++id) {
    ASSERT_TRUE(lmvx_IDevice_WaitForImage(device, 1.0));
    LmvxImageInfo image = nullptr;
    ASSERT_TRUE(lmvx_IDevice_GetImageInfo(device, &image));
    EXPECT_EQ(lmvx_IImageInfo_GetImageID(image), id);
    ASSERT_NE(lmvx_IImageInfo_GetRawData(image, 0), nullptr);
    // The simulated frame's first data byte equals its block ID, so ID and byte together show that
    // the image and its buffer belong to the same frame.
    EXPECT_EQ(lmvx_IImageInfo_GetRawData(image, 0)[0], static_cast<uint8_t>(id));
    EXPECT_TRUE(lmvx_IDevice_PopImage(device, image));
  }
  // Frames 2 and 3 have been popped by now; ID 1 and first byte 1 show that the held buffer was
  // not reused for them.
  EXPECT_EQ(lmvx_IImageInfo_GetImageID(held), 1u);
  EXPECT_EQ(lmvx_IImageInfo_GetRawData(held, 0)[0], 1u);
  // A held image still needs its pop. Without this one, frame 1 would stay outstanding and the
  // next check would see 1 instead of 0.
  EXPECT_TRUE(lmvx_IDevice_PopImage(device, held));
  EXPECT_EQ(camera.Stream().Outstanding(), 0u) << "every frame went back to the driver";
  EXPECT_FALSE(lmvx_IDevice_WaitForImage(device, -1.0));
  lmvx_IDevice_Disconnect(device);
  lmvx_ExitCameraAPI();
}

}  // namespace
}  // namespace lmvx::test
