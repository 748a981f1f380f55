/*
 * Runs the Aravis camera program as a child process on the camera side of a CameraHost and finds
 * it through CLumivexAPI; a failed setup leaves its text in error_, which Ok() tests.
 */
#include "support/aravis_fake_camera.h"

#include <unistd.h>

#include "control/lumivex_api.h"

namespace lmvx::test {

bool AravisFakeCameraInstalled() { return access(kAravisFakeCamera, X_OK) == 0; }

AravisFakeCamera::AravisFakeCamera(int index, const std::vector<std::string>& options) : host_(index) {
  if (!host_.Ok()) {
    error_ = host_.Error();
    return;
  }
  std::vector<std::string> argv{kAravisFakeCamera, "-i", host_.CameraInterface()};
  argv.insert(argv.end(), options.begin(), options.end());
  process_ = host_.Spawn(argv);
  if (!process_ || !process_->Running()) error_ = "the Aravis fake camera did not start";
}

CDevice* AravisFakeCamera::Discover(CLumivexAPI& api) {
  for (int i = 0; i < 40; ++i) {
    if (!api.FindGevDevice(host_.CameraAddress(), 0.25)) continue;
    auto devices = api.GetDeviceByIp(host_.CameraAddress());
    // Anything but exactly one device at the address counts as no answer yet and uses up a try.
    if (devices.size() == 1) return static_cast<CDevice*>(devices[0]);
  }
  return nullptr;
}

}  // namespace lmvx::test
