// The image-processing API lifecycle. No exception leaves these functions.
#include "exports/api_slots.h"
#include "lumivex/lmvx.h"

using lmvx::Slots;

// Manages the one image-processing object behind the getter: Init builds the new object before
// touching the slot, so a throwing constructor leaves the old one in use, and a replaced or
// removed object invalidates pointers fetched earlier.
LMVX_API void lmvx_InitImageProcAPI(void) {
  try {
    auto fresh = std::make_unique<lmvx::CImageProcAPI>();
    std::unique_ptr<lmvx::CImageProcAPI> previous = std::move(Slots().imageProc);
    Slots().imageProc = std::move(fresh);
    previous.reset();
  } catch (...) {
  }
}

LMVX_API LmvxImageProcAPI lmvx_GetImageProcAPI(void) { return Slots().imageProc.get(); }

LMVX_API void lmvx_ExitImageProcAPI(void) {
  try {
    // Moving out empties the slot first, so the getter already gives null while the destructor
    // runs.
    std::unique_ptr<lmvx::CImageProcAPI> doomed = std::move(Slots().imageProc);
    doomed.reset();
  } catch (...) {
  }
}
