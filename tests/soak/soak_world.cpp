#include "soak/soak_world.h"

#include <chrono>
#include <sstream>

#include "control/u3v_control.h"
#include "support/camera/camera_description.h"

namespace lmvx::soak {

namespace {
using namespace std::chrono_literals;
using test::StreamFault;
using test::StreamFaultKind;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kU3vWidth = 64;
constexpr uint32_t kU3vHeight = 48;
constexpr double kGigeFramesPerSecond = 40;

// A USB3 Vision camera whose manifest holds the test camera's description.
void AddDescribedCamera(sim::SimU3vDriver& driver, const std::string& serial) {
  sim::SimU3vCameraConfig config;
  config.serial = serial;
  sim::SimU3vCamera& camera = driver.AddCamera(config);
  const std::string text = test::CameraDescription();
  camera.AddManifestFile(0x10000, std::vector<uint8_t>(text.begin(), text.end()), false);
}
}  // namespace

// A fault in force and when it ends.
struct SoakWorld::Pending {
  enum Kind { kSilence, kGrown, kHostile, kUnplug, kDriverFault, kU3vGrown } kind;
  int index = 0;
  Clock::time_point until;
};

SoakWorld::SoakWorld(uint64_t seed) : rig_(kGigeCameras, false, test::CameraDescription()), random_(seed) {
  for (int i = 0; i < kU3vCameras; ++i) {
    AddDescribedCamera(driver_, U3vSerial(i));
    u3vWidth_[i] = kU3vWidth;
    u3vHeight_[i] = kU3vHeight;
  }
  for (int i = 0; i < kGigeCameras; ++i) rig_.Camera(i).SetFrameRate(kGigeFramesPerSecond);
}

SoakWorld::~SoakWorld() {
  StopFaults();
  StopFeeding();
}

void SoakWorld::UnplugU3v(int i, bool unplugged) {
  if (unplugged)
    driver_.Unplug(U3vSerial(i));
  else
    driver_.Replug(U3vSerial(i));
  std::lock_guard<std::mutex> lock(mutex_);
  unplugged_[i] = unplugged;
}

void SoakWorld::StartFeeding() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (feeder_.joinable()) return;
  stopFeeding_ = false;
  feeder_ = std::thread([this] { FeedLoop(); });
}

void SoakWorld::StopFeeding() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopFeeding_ = true;
  }
  changed_.notify_all();
  if (feeder_.joinable()) feeder_.join();
}

void SoakWorld::FeedLoop() {
  uint32_t blockId[kU3vCameras];
  for (uint32_t& id : blockId) id = 1;
  std::unique_lock<std::mutex> lock(mutex_);
  while (!changed_.wait_for(lock, 10ms, [this] { return stopFeeding_; })) {
    for (int i = 0; i < kU3vCameras; ++i) {
      sim::SimU3vFrame frame;
      frame.blockId = blockId[i]++;
      frame.sizeX = u3vWidth_[i];
      frame.sizeY = u3vHeight_[i];
      sim::SimU3vCamera* camera = driver_.Find(U3vSerial(i));
      lock.unlock();
      if (camera != nullptr && camera->Stream().Deliver(frame)) ++framesFed_;
      lock.lock();
    }
  }
}

void SoakWorld::StartFaults() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (faults_.joinable()) return;
  stopFaults_ = false;
  faults_ = std::thread([this] { FaultLoop(); });
}

void SoakWorld::StopFaults() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopFaults_ = true;
  }
  changed_.notify_all();
  if (faults_.joinable()) faults_.join();
  Restore();
}

void SoakWorld::Restore() {
  for (int i = 0; i < kGigeCameras; ++i) {
    test::TestCamera& camera = rig_.Camera(i);
    camera.SetAnswering(true);
    camera.ClearFaults();
    camera.SetStreamFaults({});
  }
  driver_.ClearFaults();
  for (int i = 0; i < kU3vCameras; ++i) {
    UnplugU3v(i, false);
    std::lock_guard<std::mutex> lock(mutex_);
    u3vWidth_[i] = kU3vWidth;
    u3vHeight_[i] = kU3vHeight;
  }
  driver_.ClearLog();
}

void SoakWorld::Undo(const Pending& pending) {
  switch (pending.kind) {
    case Pending::kSilence:
      rig_.Camera(pending.index).SetAnswering(true);
      break;
    case Pending::kGrown:
      // Back to the description's first geometry, as the camera's own change of mind would.
      rig_.Camera(pending.index).SetRegister(test::camera_reg::kHeight, 480);
      break;
    case Pending::kHostile:
      rig_.Camera(pending.index).SetStreamFaults({});
      break;
    case Pending::kUnplug:
      UnplugU3v(pending.index, false);
      break;
    case Pending::kDriverFault:
      driver_.SetFault(kU3vControlTransferCode, sim::SimFault{});
      break;
    case Pending::kU3vGrown: {
      std::lock_guard<std::mutex> lock(mutex_);
      u3vWidth_[pending.index] = kU3vWidth;
      u3vHeight_[pending.index] = kU3vHeight;
      break;
    }
  }
}

void SoakWorld::FaultLoop() {
  std::vector<Pending> pending;
  std::unique_lock<std::mutex> lock(mutex_);
  const auto between = [this](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); };
  for (;;) {
    const auto pause = std::chrono::milliseconds(between(100, 400));
    if (changed_.wait_for(lock, pause, [this] { return stopFaults_; })) break;
    const int action = between(0, 7);
    const int gige = between(0, kGigeCameras - 1);
    const int u3v = between(0, kU3vCameras - 1);
    const auto lasting = [&](int lowMs, int highMs) { return Clock::now() + std::chrono::milliseconds(between(lowMs, highMs)); };
    const auto busy = [&](Pending::Kind kind, int index) {
      for (const Pending& p : pending)
        if (p.kind == kind && p.index == index) return true;
      return false;
    };
    Pending next{};
    bool started = false;
    const StreamFault hostile[] = {
        {StreamFaultKind::kShortLeader, 0, static_cast<uint32_t>(between(0, 40))},
        {StreamFaultKind::kBadStatus, 0, 0x8001},
        {StreamFaultKind::kExtendedFormat, 0, 0},
        {StreamFaultKind::kIdZero, 1, 0},
        {StreamFaultKind::kIdPastEnd, 2, 0},
        {StreamFaultKind::kDropLeader, 0, 0},
        {StreamFaultKind::kDropTrailer, 0, 0},
        {StreamFaultKind::kDropPayload, 3, 0},
        {StreamFaultKind::kDuplicate, 1, 0},
        {StreamFaultKind::kSwapWithNext, 2, 0},
    };
    const uint32_t delayMs = static_cast<uint32_t>(between(100, 400));
    const int delayedCommands = between(2, 8);
    const uint32_t grownHeight = static_cast<uint32_t>(between(481, 960));
    const int hostileKind = between(0, static_cast<int>(std::size(hostile)) - 1);
    const int driverFault = between(0, 1);
    const int failures = between(1, 3);
    const int driverDelayMs = between(50, 250);
    lock.unlock();
    switch (action) {
      case 0:  // stops answering, comes back
        if (busy(Pending::kSilence, gige)) break;
        rig_.Camera(gige).SetAnswering(false);
        next = {Pending::kSilence, gige, lasting(300, 2500)};
        started = true;
        ++silences_;
        break;
      case 1:  // answers late
        rig_.Camera(gige).AddFault(0, test::Fault{test::FaultKind::kDelay, delayMs, delayedCommands});
        ++lateAnswers_;
        break;
      case 2:  // frames grow behind the library's back
        if (busy(Pending::kGrown, gige)) break;
        rig_.Camera(gige).SetRegister(test::camera_reg::kHeight, grownHeight);
        next = {Pending::kGrown, gige, lasting(300, 2000)};
        started = true;
        ++grownFrames_;
        break;
      case 3:  // hostile leaders and broken frames
        if (busy(Pending::kHostile, gige)) break;
        rig_.Camera(gige).SetStreamFaults({hostile[hostileKind]});
        next = {Pending::kHostile, gige, lasting(300, 1500)};
        started = true;
        ++hostileLeaders_;
        break;
      case 4:
      case 5:  // unplugged, replugged
        if (busy(Pending::kUnplug, u3v)) break;
        UnplugU3v(u3v, true);
        next = {Pending::kUnplug, u3v, lasting(200, 1500)};
        started = true;
        ++unplugs_;
        break;
      case 6:  // the driver fails or answers late
        if (busy(Pending::kDriverFault, 0)) break;
        driver_.SetFault(kU3vControlTransferCode,
                         driverFault == 0 ? sim::SimFault{failures, {}, {}}
                                          : sim::SimFault{0, std::chrono::milliseconds(driverDelayMs), {}});
        next = {Pending::kDriverFault, 0, lasting(300, 1500)};
        started = true;
        ++driverFaults_;
        break;
      case 7: {  // USB3 Vision frames that grew
        if (busy(Pending::kU3vGrown, u3v)) break;
        std::lock_guard<std::mutex> hold(mutex_);
        u3vWidth_[u3v] = 2 * kU3vWidth;
        u3vHeight_[u3v] = 2 * kU3vHeight;
        next = {Pending::kU3vGrown, u3v, lasting(300, 1500)};
        started = true;
        ++grownFrames_;
        break;
      }
    }
    if (started) pending.push_back(next);
    const auto now = Clock::now();
    for (auto it = pending.begin(); it != pending.end();) {
      if (it->until <= now) {
        Undo(*it);
        it = pending.erase(it);
      } else {
        ++it;
      }
    }
    driver_.ClearLog();
    lock.lock();
  }
  lock.unlock();
  for (const Pending& p : pending) Undo(p);
}

std::string SoakWorld::Counts() const {
  std::ostringstream out;
  out << "world: silences " << silences_ << ", late answers " << lateAnswers_ << ", grown frames " << grownFrames_
      << ", hostile streams " << hostileLeaders_ << ", unplugs " << unplugs_ << ", driver faults " << driverFaults_
      << ", USB3 Vision frames fed " << framesFed_;
  return out.str();
}

}  // namespace lmvx::soak
