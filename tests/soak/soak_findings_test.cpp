// Faults the soak found, each as a fixed case through the C interface against the test camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>
#include <chrono>
#include <cstdint>
#include <thread>

#include "device/device_test_util.h"  // WaitUntil
#include "lumivex/lmvx.h"
#include "support/camera/camera_description.h"
#include "support/camera_rig.h"
#include "support/drivers/sim_u3v_driver.h"

namespace lmvx::test {
namespace {

// The rig's first camera, found by its address through `api` (nullptr when it is not found).
LmvxDevice FindRigCamera(LmvxCameraAPI api, CameraRig& rig) {
  if (!lmvx_ICameraAPI_FindGevDevice(api, rig.Host(0).CameraAddress(), 0.0)) return nullptr;
  LmvxDevice* devices = nullptr;
  uint32_t count = 0;
  lmvx_ICameraAPI_GetDeviceByIp(api, rig.Host(0).CameraAddress(), &devices, &count);
  return count == 1 ? devices[0] : nullptr;
}

// Whether GetAllDevices lists `device`.
bool IsListed(LmvxCameraAPI api, LmvxDevice device) {
  LmvxDevice* devices = nullptr;
  uint32_t count = 0;
  lmvx_ICameraAPI_GetAllDevices(api, &devices, &count);
  return std::find(devices, devices + count, device) != devices + count;
}

// A simulated USB3 Vision camera that publishes `description` in its manifest.
sim::SimU3vCamera& AddSimCamera(sim::SimU3vDriver& driver, const char* serial,
                                const std::string& description = CameraDescription()) {
  setenv("LUMIVEX_GENICAM_ROOT_V3_0", LMVX_SOURCE_DIR, 0);
  sim::SimU3vCameraConfig config;
  config.serial = serial;
  sim::SimU3vCamera& camera = driver.AddCamera(config);
  camera.AddManifestFile(0x10000, std::vector<uint8_t>(description.begin(), description.end()), false);
  return camera;
}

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
  LmvxDevice device = FindRigCamera(api, rig);
  ASSERT_NE(device, nullptr);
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

// A camera that goes silent once Connect has its description: the next exchange it leaves
// unanswered ends Connect (last error 11) instead of every later step waiting out its own
// time-out, which kept Connect busy for well over ten seconds.
TEST(SoakFindings, ConnectEndsAtTheFirstStepACameraLeavesUnanswered) {
  CameraRig rig{1, false, CameraDescription()};
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  lmvx_InitCameraAPI();
  LmvxCameraAPI api = lmvx_GetCameraAPI();
  ASSERT_NE(api, nullptr);
  LmvxDevice device = FindRigCamera(api, rig);
  ASSERT_NE(device, nullptr);
  // The two capability reads before the description are answered; every register read
  // after it (the packet size limits first) is not.
  TestCamera& camera = rig.Camera(0);
  camera.AddFault(gvcp::kReadRegCmd, Fault{FaultKind::kDelay, 0, 2});
  camera.AddFault(gvcp::kReadRegCmd, Fault{FaultKind::kDrop, 0, -1});
  camera.ClearCommands();
  lmvx_ICameraAPI_GetLastError(api, true);
  EXPECT_FALSE(lmvx_IDevice_Connect(device));
  EXPECT_EQ(lmvx_ICameraAPI_GetLastError(api, false), 11u);
  EXPECT_FALSE(lmvx_IDevice_IsConnected(device));
  // Two answered reads, then one unanswered read sent at most three times.
  EXPECT_LE(camera.CountOf(gvcp::kReadRegCmd), 5u) << "Connect went on reading from a silent camera";
  lmvx_ExitCameraAPI();
}

// The rig's camera, connected and streaming, through a fresh camera API; null when it is not.
LmvxDevice ConnectStreaming(CameraRig& rig) {
  lmvx_InitCameraAPI();
  LmvxCameraAPI api = lmvx_GetCameraAPI();
  LmvxDevice device = api != nullptr ? FindRigCamera(api, rig) : nullptr;
  if (device == nullptr || !lmvx_IDevice_Connect(device) ||
      !lmvx_IDevice_CommandNodeExecute(device, "AcquisitionStart"))
    return nullptr;
  return device;
}

// One thread has an image while another disconnects and connects the camera again: Disconnect
// and Connect look through the image objects for those without a frame (their chunk maps
// follow the connection) while the first thread's get gave the current one its frame. Both
// sides must change and read the image objects under the device's lock. The two threads hand
// over with relaxed flags only, so ThreadSanitizer sees no order but the library's own: without
// that lock it reports the get's write and the look-through's read as a race.
TEST(SoakFindings, ReconnectWhileAnotherThreadHasAnImageTouchesItsImageObjectsUnderOneLock) {
  CameraRig rig{1, false, CameraDescription()};
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  LmvxDevice device = ConnectStreaming(rig);
  ASSERT_NE(device, nullptr) << "the rig's camera did not connect and start";

  std::atomic<int> got{0};  // 1: has an image, -1: gave up
  std::atomic<bool> reconnected{false};
  std::thread taker([&] {
    LmvxImageInfo image = nullptr;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!lmvx_IDevice_GetImageInfo(device, &image) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    got.store(image != nullptr ? 1 : -1, std::memory_order_relaxed);
    while (!reconnected.load(std::memory_order_relaxed)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (image != nullptr) lmvx_IDevice_PopImage(device, image);
  });
  while (got.load(std::memory_order_relaxed) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const bool hadImage = got.load(std::memory_order_relaxed) == 1;
  if (hadImage) {
    lmvx_IDevice_Disconnect(device);
    EXPECT_TRUE(lmvx_IDevice_Connect(device));
  }
  reconnected.store(true, std::memory_order_relaxed);
  taker.join();
  EXPECT_TRUE(hadImage) << "no frame came";
  lmvx_IDevice_Disconnect(device);
  lmvx_ExitCameraAPI();
}

// One thread reads the image it got while another thread's get finds the same frame (not popped
// yet): the get hands the image out again and leaves the image object as it is. The image is
// handed over once, in order (the second thread starts after the first get); from then on the
// threads run with no order between them but the library's own, so ThreadSanitizer reports a
// get that writes the image object again against the reads.
TEST(SoakFindings, AGetOfTheFrameOutLeavesItsImageObjectAsAnotherThreadReadsIt) {
  CameraRig rig{1, false, CameraDescription()};
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  LmvxDevice device = ConnectStreaming(rig);
  ASSERT_NE(device, nullptr) << "the rig's camera did not connect and start";
  LmvxImageInfo image = nullptr;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!lmvx_IDevice_GetImageInfo(device, &image) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_NE(image, nullptr) << "no frame came";
  const uint64_t id = lmvx_IImageInfo_GetImageID(image);
  const uint8_t* data = lmvx_IImageInfo_GetRawData(image, 0);

  constexpr int kRounds = 200;
  std::atomic<int> sameImage{0};
  std::thread getter([&] {
    for (int i = 0; i < kRounds; ++i) {
      LmvxImageInfo again = nullptr;
      if (lmvx_IDevice_GetImageInfo(device, &again) && again == image) sameImage.fetch_add(1, std::memory_order_relaxed);
    }
  });
  int unchanged = 0;
  for (int i = 0; i < kRounds; ++i)
    unchanged += lmvx_IImageInfo_GetImageID(image) == id && lmvx_IImageInfo_GetRawData(image, 0) == data;
  getter.join();
  EXPECT_EQ(sameImage.load(), kRounds);
  EXPECT_EQ(unchanged, kRounds);
  EXPECT_TRUE(lmvx_IDevice_PopImage(device, image));
  lmvx_IDevice_Disconnect(device);
  lmvx_ExitCameraAPI();
}

// A connected USB3 Vision camera that is unplugged is lost: code 2 comes (on the worker,
// before the unplug's code 4), so the last connection event agrees with IsConnected.
struct UnplugEvents {
  static inline std::atomic<uint32_t> lastConnectionEvent{0};
  static inline std::atomic<bool> notified{false};

  static void OnEvent(LmvxCameraAPI, LmvxDevice, uint32_t code, const lmvx_EventData*) {
    if (code == 1 || code == 2) lastConnectionEvent = code;
    if (code == 4) notified = true;
  }
};

TEST(SoakFindings, UnpluggedCameraIsReportedLost) {
  sim::SimU3vDriver driver;
  sim::SimU3vCamera& camera = AddSimCamera(driver, "LOST0001");
  lmvx_InitCameraAPI();
  LmvxCameraAPI api = lmvx_GetCameraAPI();
  ASSERT_NE(api, nullptr);
  ASSERT_TRUE(lmvx_ICameraAPI_RegisterCallback(api, UnplugEvents::OnEvent));
  ASSERT_TRUE(lmvx_ICameraAPI_FindAllDevices(api, 0.5, 0, 1));
  LmvxDevice device = lmvx_ICameraAPI_GetDeviceBySerialNumber(api, "LOST0001");
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(lmvx_IDevice_Connect(device));
  EXPECT_EQ(UnplugEvents::lastConnectionEvent.load(), 1u);
  ASSERT_TRUE(camera.WaitForWaitingRequests(1, std::chrono::seconds(5)));
  driver.Unplug("LOST0001");
  ASSERT_TRUE(WaitUntil([] { return UnplugEvents::notified.load(); }));
  EXPECT_FALSE(lmvx_IDevice_IsConnected(device));
  EXPECT_EQ(UnplugEvents::lastConnectionEvent.load(), 2u) << "the lost connection was never reported";
  EXPECT_TRUE(lmvx_ICameraAPI_UnregisterCallback(api, UnplugEvents::OnEvent));
  lmvx_ExitCameraAPI();
}

// A delete that waits for the library's worker while an event handler keeps the worker busy
// past the delete's bound: the device either goes before the delete returns or stays. It never
// goes later, under an application that was told nothing and keeps using it.
struct BusyWorker {
  static inline std::atomic<bool> inHandler{false};
  static inline std::atomic<bool> release{false};

  static void OnEvent(LmvxCameraAPI, LmvxDevice, uint32_t code, const lmvx_EventData*) {
    if (code != 4 || inHandler.exchange(true)) return;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
};

TEST(SoakFindings, DeleteThatGaveUpWaitingForTheWorkerNeverDeletesLater) {
  sim::SimU3vDriver driver;
  AddSimCamera(driver, "BUSY0001");
  AddSimCamera(driver, "BUSY0002");
  lmvx_InitCameraAPI();
  LmvxCameraAPI api = lmvx_GetCameraAPI();
  ASSERT_NE(api, nullptr);
  ASSERT_TRUE(lmvx_ICameraAPI_FindAllDevices(api, 0.5, 0, 1));
  LmvxDevice unplugged = lmvx_ICameraAPI_GetDeviceBySerialNumber(api, "BUSY0001");
  LmvxDevice deleted = lmvx_ICameraAPI_GetDeviceBySerialNumber(api, "BUSY0002");
  ASSERT_NE(unplugged, nullptr);
  ASSERT_NE(deleted, nullptr);
  ASSERT_TRUE(lmvx_IDevice_Connect(unplugged));  // its unplug is reported on the worker
  ASSERT_TRUE(driver.Find("BUSY0001")->WaitForWaitingRequests(1, std::chrono::seconds(5)));
  ASSERT_TRUE(lmvx_ICameraAPI_RegisterCallback(api, BusyWorker::OnEvent));
  driver.Unplug("BUSY0001");
  ASSERT_TRUE(WaitUntil([] { return BusyWorker::inHandler.load(); }));

  lmvx_ICameraAPI_DeleteU3VDevice(api, deleted);  // gives up on the busy worker
  const bool listedAtReturn = IsListed(api, deleted);
  BusyWorker::release = true;
  lmvx_ICameraAPI_DeleteU3VDevice(api, nullptr);  // returns once the worker ran what was queued before
  const bool listedAfter = IsListed(api, deleted);
  EXPECT_EQ(listedAfter, listedAtReturn) << "the device went after its delete had returned";
  if (listedAfter) {
    EXPECT_STREQ(lmvx_IDevice_GetSerialNumber(deleted), "BUSY0002");
  }

  EXPECT_TRUE(lmvx_ICameraAPI_UnregisterCallback(api, BusyWorker::OnEvent));
  lmvx_ExitCameraAPI();
}

// A connected USB3 Vision camera is unplugged while the worker deletes its device. The link's
// monitor wakes and reports the loss while the device's destructor runs: it reports by the
// link's own id and never reads the device's link, which the destructor clears (under
// ThreadSanitizer that read was a race). A handler on the worker lines the two up: it holds the
// worker until the delete is queued behind it; the camera is unplugged just after the handler
// returns, while the device's large description is being taken down.
struct UnplugDuringDelete {
  static inline std::atomic<bool> deleting{false};
  static inline std::atomic<bool> handlerDone{false};

  static void OnEvent(LmvxCameraAPI, LmvxDevice device, uint32_t code, const lmvx_EventData*) {
    if (code != 4 || std::string(lmvx_IDevice_GetSerialNumber(device)) != "TRIG0001") return;
    while (!deleting) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the delete is queued by now
    handlerDone = true;
  }
};

// The test camera's description with `count` more features: a node map that takes a while to
// take down.
std::string LargeDescription(int count) {
  std::string text = CameraDescription();
  std::string pad;
  for (int i = 0; i < count; ++i)
    pad += "  <Integer Name=\"Pad" + std::to_string(i) + "\">\n    <Value>" + std::to_string(i) + "</Value>\n  </Integer>\n";
  text.insert(text.rfind("</RegisterDescription>"), pad);
  return text;
}

TEST(SoakFindings, CameraUnpluggedWhileItsDeviceIsDeletedIsReportedByItsLinkNotItsDevice) {
  sim::SimU3vDriver driver;
  AddSimCamera(driver, "TRIG0001");
  AddSimCamera(driver, "GONE0001", LargeDescription(20000));
  lmvx_InitCameraAPI();
  LmvxCameraAPI api = lmvx_GetCameraAPI();
  ASSERT_NE(api, nullptr);
  ASSERT_TRUE(lmvx_ICameraAPI_FindAllDevices(api, 0.5, 0, 1));
  LmvxDevice trigger = lmvx_ICameraAPI_GetDeviceBySerialNumber(api, "TRIG0001");
  LmvxDevice gone = lmvx_ICameraAPI_GetDeviceBySerialNumber(api, "GONE0001");
  ASSERT_NE(trigger, nullptr);
  ASSERT_NE(gone, nullptr);
  ASSERT_TRUE(lmvx_IDevice_Connect(gone));  // connected: its monitor reports a lost connection
  ASSERT_TRUE(driver.Find("TRIG0001")->WaitForWaitingRequests(1, std::chrono::seconds(5)));
  ASSERT_TRUE(driver.Find("GONE0001")->WaitForWaitingRequests(1, std::chrono::seconds(5)));
  ASSERT_TRUE(lmvx_ICameraAPI_RegisterCallback(api, UnplugDuringDelete::OnEvent));
  driver.Unplug("TRIG0001");  // its code 4 runs the handler on the worker

  std::thread unplugger([&] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!UnplugDuringDelete::handlerDone && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    driver.Unplug("GONE0001");
  });
  std::thread deleter([&] {
    UnplugDuringDelete::deleting = true;
    lmvx_ICameraAPI_DeleteU3VDevice(api, gone);
  });
  deleter.join();
  unplugger.join();
  EXPECT_TRUE(UnplugDuringDelete::handlerDone.load()) << "the unplug of the first camera reached no handler";
  lmvx_ICameraAPI_DeleteU3VDevice(api, nullptr);  // returns once the worker ran what was queued before
  EXPECT_FALSE(IsListed(api, gone)) << "the deleted device is still listed";
  EXPECT_TRUE(lmvx_ICameraAPI_UnregisterCallback(api, UnplugDuringDelete::OnEvent));
  lmvx_ExitCameraAPI();
}

}  // namespace
}  // namespace lmvx::test
