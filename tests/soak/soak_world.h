// The soak's cameras and what happens to them: two GigE Vision test cameras behind veth pairs,
// streaming by themselves, and two cameras on the simulated USB3 Vision driver, fed frames by a
// thread of this object. A fault thread picks, at random, a camera that stops answering and
// comes back, answers late, is unplugged and replugged, or sends frames that grew or carry
// hostile leaders; every fault undoes itself after a while. With the simulated filter driver
// installed, the driver refuses a channel's close now and then.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/camera_rig.h"
#include "support/drivers/sim_filter_driver.h"
#include "support/drivers/sim_u3v_driver.h"

namespace lmvx::soak {

class SoakWorld {
 public:
  static constexpr int kGigeCameras = 2;
  static constexpr int kU3vCameras = 2;

  explicit SoakWorld(uint64_t seed);
  ~SoakWorld();
  SoakWorld(const SoakWorld&) = delete;
  SoakWorld& operator=(const SoakWorld&) = delete;

  bool Ok() const { return rig_.Ok(); }
  std::string Error() const { return rig_.Error(); }
  uint32_t GigeAddress(int i) { return rig_.Host(i).CameraAddress(); }
  static std::string U3vSerial(int i) { return "SOAKU3V" + std::to_string(i); }

  // Feeds every plugged USB3 Vision camera a frame about every 10 ms.
  void StartFeeding();
  void StopFeeding();
  // Faults at random until StopFaults, which also undoes every fault still in force.
  void StartFaults();
  void StopFaults();
  // While quiet, no new fault starts but unplugs (those in force end in their time).
  void SetQuiet(bool quiet) { quiet_ = quiet; }

  // Single faults for the end of the run.
  void SilenceGige(int i, bool silent) { rig_.Camera(i).SetAnswering(!silent); }
  void UnplugU3v(int i, bool unplugged);
  // The driver logs every request: dropped now and then so that a long run stays small.
  void ClearDriverLog();
  // Waits until no GigE Vision camera is streaming: one whose control was just given back still
  // builds and sends the frame it had begun (its image and packets, the world's memory, not the
  // library's). False when one still streams after `timeout`.
  bool WaitGigeStreamsIdle(std::chrono::milliseconds timeout);

  // Installs (or removes) the simulated filter driver, receiving the cameras' streams: a camera
  // API started while it is installed streams GigE Vision through the filter-driver engine.
  // Only while no faults run. False, with the reason, when its network tap does not open.
  bool UseFilterDriver(bool use, std::string* error = nullptr);
  sim::SimFilterDriver* FilterDriver() { return filter_ ? &**filter_ : nullptr; }
  // The stream counts of USB3 Vision camera i's driver (SimU3vStream::Counts).
  sim::SimU3vStream::Account U3vStreamCounts(int i);
  // Frames the USB3 Vision driver has lent and not had back, of every camera.
  size_t U3vFramesLent();

  // Faults that can make a GigE Vision Connect fail: a camera that stops answering (also the
  // other camera: exchanges wait for each other), answers late, or answers memory reads late;
  // not an unanswered WRITEMEM, which Connect never sends, nor faults of the stream. Whether
  // none is in force and none was for a while (a camera that was silent keeps a control it
  // could not give back until its heartbeat time-out), and a count of their starts and ends,
  // so that a call can tell that none came while it ran.
  bool GigeCalm() const;
  uint64_t GigeDisturbances() const { return gigeDisturbances_; }
  // The application moves camera i to another address and back: a disturbance meanwhile.
  void NoteAddressChange(bool started) { Disturb(started ? 1 : -1); }

  // Camera i's frames grow past the stream's size limit (twice their height), and its Height
  // register then reads back so large that the PayloadSize it makes is past any stream buffer:
  // the image calls send PayloadSize to be read again on the library's upkeep thread, which
  // refuses it. Off: the height it had, and true answers. False when camera i is already in
  // such a spell (or the fault thread's grown frames).
  bool Oversize(int i, bool on);
  // Camera i answers every memory read 50 ms late and names its description anew, so that a
  // device's next Connect reads the whole description (some thirty reads), which takes a
  // second and a half: a disturbance of its Connect while on.
  void SlowMemoryReads(int i, bool on);
  // The memory reads (READMEM) GigE Vision camera i received so far.
  size_t MemoryReads(int i);
  // Counts that change whenever camera i starts or ends a broken stream or its frames grow
  // (GigE Vision), or
  // is unplugged or replugged (USB3 Vision).
  uint64_t StreamFaultChanges(int i) const { return streamFaultChanges_[i]; }
  bool StreamFaulted(int i) const { return streamFaulted_[i] > 0; }
  uint64_t PlugChanges(int i) const { return plugChanges_[i]; }

  std::string Counts() const;

 private:
  struct Pending;
  void FaultLoop();
  void FeedLoop();
  void Undo(const Pending& pending);
  void Restore();
  // Puts camera i's per-command faults back to those still pending.
  void ApplyCommandFaults(int i, const std::vector<Pending>& pending);
  void Disturb(int inForce, bool silence = false);

  test::CameraRig rig_;
  sim::SimU3vDriver driver_;
  std::unique_ptr<sim::SimFilterDriverInstall> filter_;
  std::mt19937_64 random_;

  std::mutex mutex_;  // the fields below
  std::condition_variable changed_;
  bool stopFaults_ = false;
  bool stopFeeding_ = false;
  bool unplugged_[kU3vCameras] = {};
  uint32_t u3vWidth_[kU3vCameras] = {};
  uint32_t u3vHeight_[kU3vCameras] = {};
  std::thread faults_;
  std::thread feeder_;

  std::atomic<bool> quiet_{false};
  std::atomic<uint64_t> streamFaultChanges_[kGigeCameras] = {};
  std::atomic<int> streamFaulted_[kGigeCameras] = {};  // broken streams and grown frames in force
  std::atomic<uint64_t> plugChanges_[kU3vCameras] = {};
  std::atomic<int> gigeInForce_{0};
  std::atomic<int64_t> gigeLastChangeNs_{0};
  std::atomic<int64_t> gigeLastSilenceNs_{0};
  std::atomic<uint64_t> gigeDisturbances_{0};
  std::atomic<uint64_t> writeMemSilences_{0}, readMemLate_{0}, refusedCloses_{0}, absurdSizes_{0}, oversizeSpells_{0};
  uint32_t oversizeHeight_[kGigeCameras] = {};  // the height before the spell, 0: none (with the mutex)
  bool slowReads_[kGigeCameras] = {};             // SlowMemoryReads (with the mutex)
  std::mutex commandMutex_;  // the cameras' per-command faults, and the fault thread's of each camera
  std::vector<Pending> commandPending_[kGigeCameras];
  std::atomic<uint64_t> silences_{0}, lateAnswers_{0}, grownFrames_{0}, hostileLeaders_{0}, unplugs_{0},
      driverFaults_{0}, framesFed_{0};
};

}  // namespace lmvx::soak
