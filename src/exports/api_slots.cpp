#include "exports/api_slots.h"

#include "platform/driver.h"

namespace lmvx {

namespace {
// Made before the holder below, so it is destroyed after it: engines close their driver
// handles while the camera side is torn down at exit.
[[maybe_unused]] platform::DriverRegistry& g_driverRegistry = platform::DriverRegistry::Instance();
// Constant-initialised: empty before any code of the library runs.
constinit ApiSlots g_slots;
}  // namespace

ApiSlots& Slots() { return g_slots; }

ApiSlots::~ApiSlots() {
  try {
    imageProc.reset();
  } catch (...) {
  }
  // Unload or process end: a camera API object still present is destroyed as a second
  // Init destroys the previous one, without the release packets of Exit. When the process
  // ends from inside one of its own worker tasks, the object cannot wait for itself and is
  // left to the operating system.
  if (camera && camera->IsWorkerThread()) {
    (void)camera.release();
    return;
  }
  try {
    camera.reset();
  } catch (...) {
  }
}

}  // namespace lmvx
