/*
 * Balances the frames queued for the application against those its gets received, over one stretch
 * of the soak. OpenFrameAccount clears the counts per serial number and keeps a snapshot of each
 * USB3 Vision stream's totals, CountFrameGot adds one per frame, and CloseFrameAccount compares
 * what has changed since. One mutex guards the counts and the snapshots. It is not recursive, so
 * Got and GotGige, which lock it themselves, must be called without it.
 */
#include "soak/soak_account.h"

#include <map>
#include <mutex>
#include <sstream>

#include "acquisition/socket_image_engine.h"
#include "acquisition/u3v_image_engine.h"
#include "control/lumivex_api.h"

namespace lmvx::soak {

namespace {
std::mutex g_mutex;  // the fields below
std::map<std::string, uint64_t> g_got;
sim::SimU3vStream::Account g_u3vAtOpen[SoakWorld::kU3vCameras];

uint64_t Got(const std::string& serial) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_got.find(serial);
  return it != g_got.end() ? it->second : 0;
}

// A serial number that belongs to no simulated USB3 Vision camera counts as GigE Vision.
uint64_t GotGige() {
  std::lock_guard<std::mutex> lock(g_mutex);
  uint64_t got = 0;
  for (const auto& [serial, count] : g_got) {
    bool u3v = false;
    for (int i = 0; i < SoakWorld::kU3vCameras; ++i) u3v = u3v || serial == SoakWorld::U3vSerial(i);
    if (!u3v) got += count;
  }
  return got;
}
}  // namespace

void CountFrameGot(const std::string& serial) {
  std::lock_guard<std::mutex> lock(g_mutex);
  ++g_got[serial];
}

void OpenFrameAccount(SoakWorld& world) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_got.clear();
  for (int i = 0; i < SoakWorld::kU3vCameras; ++i) g_u3vAtOpen[i] = world.U3vStreamCounts(i);
}

FrameAccountResult CloseFrameAccount(LmvxCameraAPI api, SoakWorld& world, bool socketEngine) {
  FrameAccountResult result;
  std::ostringstream out;
  auto* library = dynamic_cast<CLumivexAPI*>(api);
  if (library == nullptr) return {false, "no camera API object"};
  if (socketEngine) {
    auto engine = library->GigeEngine();
    auto* sockets = dynamic_cast<CSocketImageEngine*>(engine.get());
    if (sockets == nullptr) return {false, "no socket engine"};
    uint64_t queued = 0, dropped = 0, still = 0;
    for (const auto& [channel, account] : sockets->FrameAccounts()) {
      queued += account.queued;
      dropped += account.droppedUnseen;
      still += account.stillQueued;
    }
    const uint64_t got = GotGige();
    out << "GigE Vision: " << queued << " frames queued, " << got << " received by gets, " << dropped << " dropped unseen, " << still << " still queued";
    if (queued != got + dropped + still) {
      result.balanced = false;
      // The subtraction is unsigned and may wrap; the cast turns it back into a signed difference.
      // With 10 queued and 11 received it prints -1, a frame received but never queued.
      out << " (" << static_cast<int64_t>(queued - got - dropped - still) << " unaccounted)";
    }
    out << "; ";
  }
  auto engine = library->U3vEngine();
  auto* u3vEngine = dynamic_cast<CU3VKernelImageEngine*>(engine.get());
  // Without this engine the count is 0, and the frames fetched must then equal the frames received
  // exactly.
  const uint64_t notShown = u3vEngine != nullptr ? u3vEngine->FramesNotShown() : 0;
  uint64_t fetched = 0, got = 0;
  out << "USB3 Vision:";
  for (int i = 0; i < SoakWorld::kU3vCameras; ++i) {
    sim::SimU3vStream::Account open;
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      open = g_u3vAtOpen[i];
    }
    const sim::SimU3vStream::Account now = world.U3vStreamCounts(i);
    const uint64_t queued = now.queued - open.queued, taken = now.fetched - open.fetched;
    const uint64_t discarded = now.discarded - open.discarded;
    // Ready is a level, not a running total, so it can fall: from 3 at the start to 1 now gives
    // -2. With 10 queued, 11 fetched and 1 discarded the check below holds, as 10 = 12 - 2.
    const int64_t readyChange = static_cast<int64_t>(now.ready) - static_cast<int64_t>(open.ready);
    fetched += taken;
    got += Got(SoakWorld::U3vSerial(i));
    out << " camera " << i << " " << queued << " queued, " << taken << " fetched, " << discarded << " dropped unfetched, "
        << readyChange << " more ready;";
    if (static_cast<int64_t>(queued) != static_cast<int64_t>(taken + discarded) + readyChange) {
      result.balanced = false;
      out << " (driver: unaccounted)";
    }
  }
  out << " " << fetched << " fetched = " << got << " received by gets, " << notShown << " with a short record";
  // Compared over both cameras together because the engine keeps one count of short records, not
  // one per camera.
  if (fetched != got + notShown) {
    result.balanced = false;
    out << " (" << static_cast<int64_t>(fetched - got - notShown) << " unaccounted)";
  }
  result.text = out.str();
  return result;
}

}  // namespace lmvx::soak
