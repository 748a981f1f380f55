// The soak's end-of-stretch frame account: every frame queued for the application was handed
// out by a get, given back unseen for a reason the library counts (dropped at a disconnect or
// a clear), or is still queued. A frame a get loses
// without a trace breaks it. Counted from where the library queues frames, not from the
// cameras: GigE Vision frames whose packets never arrived never reach the library.
//   GigE Vision, socket engine (all channels): frames that became ready = frames the
//     application's gets received + frames dropped unseen +
//     frames still queued.
//   USB3 Vision, per simulated camera: frames the driver queued = frames fetched + frames
//     the driver dropped unfetched (a stop, reset, new queue, unplug) + frames still ready;
//     and over both cameras, frames fetched = frames the gets received + frames whose record
//     came back short.
#pragma once

#include <string>

#include "lumivex/lmvx.h"
#include "soak/soak_world.h"

namespace lmvx::soak {

// A get handed the application a frame it had not had yet (the camera by its serial number).
void CountFrameGot(const std::string& serial);

// A stretch begins (after Init, before any Connect): the simulated driver's counts now, the
// application's gets from zero.
void OpenFrameAccount(SoakWorld& world);

// Once every image is popped, every device disconnected and every USB3 Vision device deleted,
// before Exit: the account as text, and whether every frame is accounted for. GigE Vision is
// counted only on the socket engine.
struct FrameAccountResult {
  bool balanced = true;
  std::string text;
};
FrameAccountResult CloseFrameAccount(LmvxCameraAPI api, SoakWorld& world, bool socketEngine);

}  // namespace lmvx::soak
