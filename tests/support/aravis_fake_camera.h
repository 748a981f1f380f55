// The Aravis fake GigE Vision camera (aravis-tools), an independent implementation, served
// in a camera namespace of its own behind a veth pair.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "device/device.h"
#include "support/camera/camera_host.h"

namespace lmvx {
class CLumivexAPI;
}

namespace lmvx::test {

inline constexpr const char* kAravisFakeCamera = "/usr/bin/arv-fake-gv-camera-0.8";

bool AravisFakeCameraInstalled();

class AravisFakeCamera {
 public:
  // Starts the camera on host `index`'s camera side with `options` after "-i <interface>".
  explicit AravisFakeCamera(int index = 0, const std::vector<std::string>& options = {});
  bool Ok() const { return error_.empty(); }
  const std::string& Error() const { return error_; }
  CameraHost& Host() { return host_; }
  // Asks `api` until the camera answers (it takes a moment to start; bounded): its device,
  // or null.
  CDevice* Discover(CLumivexAPI& api);

 private:
  CameraHost host_;
  std::unique_ptr<ChildProcess> process_;
  std::string error_;
};

}  // namespace lmvx::test
