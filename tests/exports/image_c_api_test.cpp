// Streaming through the C interface of the dlopen'ed library, against the test camera.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>

#include "support/camera/gvsp_sender.h"
#include "support/camera_rig.h"
#include "support/camera/camera_description.h"

// Connects a camera rig, a frame sender and the freshly opened library, then leaves the checks to
// lmvx_c_image_walk, which gets SendFrames and the sender as its means of producing frames. A
// result of 1 is success; otherwise the error buffer is printed.
extern "C" int lmvx_c_image_walk(void* lib, uint32_t cameraAddress, int (*send)(void*, uint16_t, int), void* context,
                                 char* error, size_t errorSize);

namespace lmvx::test {
namespace {

constexpr uint32_t kWidth = 64, kHeight = 48;

// Returns 0 at the first frame that cannot be sent. Numbers wrap at 16 bits: first 65535 with
// count 2 sends 65535, then 0.
int SendFrames(void* context, uint16_t first, int count) {
  auto* sender = static_cast<GvspSender*>(context);
  for (int i = 0; i < count; ++i)
    if (!sender->Send(PatternImage(static_cast<uint16_t>(first + i), 0x01080001, kWidth, kHeight))) return 0;
  return 1;
}

TEST(ImageCApi, WaitGetHoldPopPixelsAndUserBuffers) {
  CameraRig rig{1, false, CameraDescription()};
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  rig.Camera(0).SetManualStream(true);  // `SendFrames` sends every frame
  GvspSender sender(rig.Camera(0), rig.Host(0).NamespaceFd(), rig.Host(0).CameraInterface());
  ASSERT_TRUE(sender.Ok());
  void* lib = dlopen(LMVX_BINARY_DIR "/libLumivex.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  char error[256] = "";
  EXPECT_EQ(lmvx_c_image_walk(lib, rig.Host(0).CameraAddress(), SendFrames, &sender, error, sizeof error), 1)
      << error;
  dlclose(lib);
}

}  // namespace
}  // namespace lmvx::test
