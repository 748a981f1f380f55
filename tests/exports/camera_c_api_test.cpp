// The camera side through the C interface of the dlopen'ed library, against the test camera.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "support/camera_rig.h"
#include "support/camera/camera_description.h"

extern "C" int lmvx_c_camera_walk(void* lib, uint32_t cameraAddress, char* error, size_t errorSize);

namespace lmvx::test {
namespace {

TEST(CameraCApi, ConnectFeaturesEventsAndDisconnect) {
  CameraRig rig{1, false, CameraDescription()};
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  void* lib = dlopen(LMVX_BINARY_DIR "/libLumivex.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  char error[256] = "";
  EXPECT_EQ(lmvx_c_camera_walk(lib, rig.Host(0).CameraAddress(), error, sizeof error), 1) << error;
  EXPECT_EQ(rig.Camera(0).ControllerAddress(), 0u) << "exit released control";
  dlclose(lib);
}

}  // namespace
}  // namespace lmvx::test
