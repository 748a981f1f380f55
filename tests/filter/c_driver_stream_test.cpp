// Frames through both camera drivers, seen from a C program that binds the library's exports
// through the dynamic linker: a GigE Vision test camera streaming over the veth into the
// simulated filter driver, and a virtual USB3 Vision camera of the simulated USB3 Vision
// driver. The program holds the whole library and exports its functions, so the simulated
// drivers it installs are the ones the library finds.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "acquisition/filter_driver_requests.h"
#include "filter/c_driver_stream_calls.h"
#include "support/camera/camera_description.h"
#include "support/camera_rig.h"
#include "support/drivers/sim_filter_driver.h"
#include "support/drivers/sim_u3v_driver.h"

namespace lmvx::test {
namespace {

// The program's own exports (the library is linked into it).
void* OwnExports() { return dlopen(nullptr, RTLD_NOW); }

uint32_t Word(const std::vector<uint8_t>& input, size_t at) {
  uint32_t value = 0;
  if (input.size() >= at + 4) std::memcpy(&value, input.data() + at, 4);
  return value;
}

struct GigeStream {
  sim::SimFilterDriver* driver = nullptr;
  uint32_t camera = 0;
  uint32_t host = 0;
  std::string failure;
};

int ProbeFilterDriver(void* context, int stage) {
  auto& s = *static_cast<GigeStream*>(context);
  size_t opens = 0, closes = 0;
  for (const auto& entry : s.driver->Log()) {
    if (!entry.ok) continue;
    if (entry.code == filter::kOpenChannel && Word(entry.input, 0) == s.camera) {
      ++opens;
      if (Word(entry.input, 4) != s.host || Word(entry.input, 8) != 10) s.failure = "channel opened for another host or count";
    }
    if (entry.code == filter::kCloseChannel && Word(entry.input, 0) == s.camera) ++closes;
  }
  if (stage == LMVX_C_STREAM_STARTED) {
    if (opens != 1 || closes != 0 || !s.driver->HasChannel(s.camera)) s.failure = "no channel open in the driver";
  } else if (closes != 1 || s.driver->HasChannel(s.camera)) {
    s.failure = "the channel stayed open in the driver";
  }
  return s.failure.empty() ? 1 : 0;
}

TEST(DriverStreamsCApi, GigeFramesThroughTheFilterDriver) {
  setenv("LUMIVEX_GENICAM_ROOT_V3_0", LMVX_SOURCE_DIR, 0);
  sim::SimFilterDriverInstall driver;
  CameraRig rig{1, false, CameraDescription()};
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  std::string error;
  ASSERT_TRUE(driver->ReceiveFromNetwork(&error)) << error;
  rig.Camera(0).SetFrameRate(200);  // the camera streams by itself; gently on a busy machine

  GigeStream state{&*driver, rig.Host(0).CameraAddress(), rig.Host(0).HostAddress(), {}};
  lmvx_c_driver_stream_case c{};
  c.serial = "SN0";
  c.deviceType = 2;
  c.width = 64;
  c.height = 48;
  c.frames = 6;
  c.probe = ProbeFilterDriver;
  c.context = &state;
  void* lib = OwnExports();
  ASSERT_NE(lib, nullptr) << dlerror();
  char text[256] = "";
  EXPECT_EQ(lmvx_c_driver_stream_walk(lib, &c, text, sizeof text), 1) << text << " " << state.failure;
  EXPECT_EQ(driver->OpenHandles(), 0u) << "exit closed the engine's handle";
  EXPECT_GE(driver->CountOf(filter::kGetImage), 6u) << "the frames came from the driver";
  dlclose(lib);
}

struct U3vStream {
  sim::SimU3vCamera* camera = nullptr;
};

int DeliverU3vFrame(void* context, uint32_t index) {
  sim::SimU3vFrame frame;
  frame.blockId = index;
  return static_cast<U3vStream*>(context)->camera->Stream().Deliver(frame) ? 1 : 0;
}

int ProbeU3vQueue(void* context, int stage) {
  const auto& stream = static_cast<U3vStream*>(context)->camera->Stream();
  return stage == LMVX_C_STREAM_STARTED ? (stream.Initialised() ? 1 : 0) : 1;
}

TEST(DriverStreamsCApi, Usb3VisionFramesThroughTheUsb3VisionDriver) {
  setenv("LUMIVEX_GENICAM_ROOT_V3_0", LMVX_SOURCE_DIR, 0);
  sim::SimU3vDriver driver;
  sim::SimU3vCameraConfig config;
  config.serial = "CSTREAM1";
  sim::SimU3vCamera& camera = driver.AddCamera(config);
  const std::string description = CameraDescription();
  camera.AddManifestFile(0x10000, std::vector<uint8_t>(description.begin(), description.end()), false);

  U3vStream state{&camera};
  lmvx_c_driver_stream_case c{};
  c.serial = "CSTREAM1";
  c.deviceType = 1;
  c.width = 8;  // the simulated driver's frames
  c.height = 4;
  c.everyByteIsId = 1;
  c.frames = 6;
  c.send = DeliverU3vFrame;
  c.probe = ProbeU3vQueue;
  c.context = &state;
  void* lib = OwnExports();
  ASSERT_NE(lib, nullptr) << dlerror();
  char text[256] = "";
  EXPECT_EQ(lmvx_c_driver_stream_walk(lib, &c, text, sizeof text), 1) << text;
  EXPECT_EQ(camera.Stream().Outstanding(), 0u) << "every frame went back to the driver";
  dlclose(lib);
}

}  // namespace
}  // namespace lmvx::test
