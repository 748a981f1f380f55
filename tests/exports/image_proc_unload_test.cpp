// Unloading the library (here: the process ending) with both API objects present destroys the
// image-processing side first, then the camera side. The camera side's shutdown looks at the
// image-processing slot while it runs and ends the process with what it saw.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "exports/api_slots.h"
#include "lumivex/lmvx.h"

namespace lmvx {
namespace {

TEST(ImageProcUnloadDeathTest, ImageProcessingSideGoesBeforeTheCameraSide) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        lmvx_InitImageProcAPI();
        lmvx_InitCameraAPI();
        if (lmvx_GetImageProcAPI() == nullptr || Slots().camera == nullptr) std::exit(3);
        // 0: the image-processing object was already gone when the camera side shut down.
        Slots().camera->SetShutdownStepProbe([](int step) {
          if (step == 0) _exit(lmvx_GetImageProcAPI() == nullptr ? 0 : 1);
        });
        std::exit(2);  // the holder's destruction must end the process first
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace lmvx
