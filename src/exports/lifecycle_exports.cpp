// Library entry and the camera API lifecycle. No exception leaves these functions.
#include "exports/api_slots.h"
#include "lumivex/lmvx.h"

#include <mutex>

using lmvx::CLumivexAPI;
using lmvx::Slots;

namespace {
// Init and Exit one at a time: two at once would destroy the object the other is starting.
// Event handlers never wait for it (a handler calling them does nothing, on a worker or on an
// application thread): the holder may be waiting for that very worker to finish, and a
// handler on an application thread runs inside a call that uses the object.
std::mutex& LifecycleMutex() {
  static std::mutex mutex;
  return mutex;
}
}  // namespace

LMVX_API int DllMain(void*, uint32_t, void*) { return 1; }

LMVX_API void lmvx_InitCameraAPI(void) {
  try {
    if (CLumivexAPI::InsideLibraryCallback()) return;
    std::lock_guard<std::mutex> lifecycle(LifecycleMutex());
    auto fresh = std::make_unique<CLumivexAPI>();
    std::unique_ptr<CLumivexAPI> previous = std::move(Slots().camera);
    if (previous && previous->IsWorkerThread()) {
      // Called from one of the old object's own tasks: it cannot be destroyed from there.
      Slots().camera = std::move(previous);
      return;
    }
    Slots().camera = std::move(fresh);
    previous.reset();  // no release of control for the old object's devices
    Slots().camera->Start();
  } catch (...) {
  }
}

LMVX_API LmvxCameraAPI lmvx_GetCameraAPI(void) { return Slots().camera.get(); }

LMVX_API void lmvx_ExitCameraAPI(void) {
  try {
    if (CLumivexAPI::InsideLibraryCallback()) return;
    std::lock_guard<std::mutex> lifecycle(LifecycleMutex());
    CLumivexAPI* api = Slots().camera.get();
    if (api == nullptr) return;
    // An event handler on the worker cannot tear down the worker it runs on.
    if (api->IsWorkerThread()) return;
    api->ReleaseAllDevices();
    std::unique_ptr<CLumivexAPI> doomed = std::move(Slots().camera);
    doomed.reset();
  } catch (...) {
  }
}
