// The two process-wide API slots behind the lifecycle functions. One holder owns both, so
// that unloading the library destroys the image-processing side first, then the camera side
// (without releasing control of its devices).
#pragma once

#include <memory>

#include "control/lumivex_api.h"
#include "imageproc/image_proc_api.h"

namespace lmvx {

class ApiSlots {
 public:
  constexpr ApiSlots() = default;
  ~ApiSlots();

  // The camera side.
  std::unique_ptr<CLumivexAPI> camera;
  // The image-processing side; destroyed first at unload.
  std::unique_ptr<CImageProcAPI> imageProc;
};

ApiSlots& Slots();

}  // namespace lmvx
