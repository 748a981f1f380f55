#include "soak/soak_world.h"

#include <algorithm>
#include <chrono>
#include <sstream>

#include "acquisition/filter_driver_requests.h"
#include "control/gvcp_packets.h"
#include "control/u3v_control.h"
#include "support/camera/camera_description.h"
#include "support/drivers/sim_faults.h"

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
  enum Kind { kSilence, kGrown, kHostile, kUnplug, kDriverFault, kU3vGrown, kLate, kWriteMemSilent, kReadMemLate, kAbsurdSize } kind;
  int index = 0;
  Clock::time_point until;
  uint32_t delayMs = 0;
  // Whether it may make a GigE Vision camera's Connect fail.
  bool Disturbs() const { return kind == kSilence || kind == kLate || kind == kReadMemLate || kind == kAbsurdSize; }
};

namespace {
int64_t NowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }
}  // namespace

bool SoakWorld::GigeCalm() const {
  const int64_t now = NowNs();
  return gigeInForce_ == 0 && now - gigeLastChangeNs_ >= 1'000'000'000 && now - gigeLastSilenceNs_ >= 3'500'000'000;
}

void SoakWorld::Disturb(int inForce, bool silence) {
  gigeInForce_ += inForce;
  gigeLastChangeNs_ = NowNs();
  if (silence) gigeLastSilenceNs_ = NowNs();
  ++gigeDisturbances_;
}

void SoakWorld::ApplyCommandFaults(int i, const std::vector<Pending>& pending) {
  test::TestCamera& camera = rig_.Camera(i);
  bool oversize = false, slowReads = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    oversize = oversizeHeight_[i] != 0;
    slowReads = slowReads_[i];
  }
  std::lock_guard<std::mutex> lock(commandMutex_);
  commandPending_[i] = pending;
  camera.ClearFaults();
  // An oversize spell's Height first: a height of 2^24 makes a PayloadSize of gigabytes.
  if (oversize)
    for (const uint16_t read : {gvcp::kReadRegCmd, gvcp::kReadMemCmd})
      camera.AddFault(read, test::Fault{test::FaultKind::kWrongValue, 1u << 24, -1, test::camera_reg::kHeight});
  if (slowReads) camera.AddFault(gvcp::kReadMemCmd, test::Fault{test::FaultKind::kDelay, 50, -1});
  for (const Pending& p : pending) {
    if (p.index != i) continue;
    if (p.kind == Pending::kLate) camera.AddFault(0, test::Fault{test::FaultKind::kDelay, p.delayMs, -1});
    if (p.kind == Pending::kWriteMemSilent) camera.AddFault(gvcp::kWriteMemCmd, test::Fault{test::FaultKind::kDrop, 0, -1});
    if (p.kind == Pending::kReadMemLate)
      camera.AddFault(gvcp::kReadMemCmd, test::Fault{test::FaultKind::kDelay, p.delayMs, -1});
    // Registers that read back huge: the PayloadSize they make (0x20000 wide and tall, two
    // bits a pixel: 4 GiB) is past any stream buffer.
    if (p.kind == Pending::kAbsurdSize)
      for (const uint16_t read : {gvcp::kReadRegCmd, gvcp::kReadMemCmd})
        camera.AddFault(read, test::Fault{test::FaultKind::kWrongValue, 0x20000, -1});
  }
}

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

void SoakWorld::ClearDriverLog() {
  driver_.ClearLog();
  if (filter_) (*filter_)->ClearLog();
}

bool SoakWorld::WaitGigeStreamsIdle(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (int i = 0; i < kGigeCameras; ++i) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (!rig_.Camera(i).WaitStreamIdle(std::max(left, std::chrono::milliseconds(0)))) return false;
  }
  return true;
}

bool SoakWorld::UseFilterDriver(bool use, std::string* error) {
  filter_.reset();
  if (!use) return true;
  filter_ = std::make_unique<sim::SimFilterDriverInstall>();
  return (*filter_)->ReceiveFromNetwork(error);
}

size_t SoakWorld::U3vFramesLent() {
  size_t lent = 0;
  for (int i = 0; i < kU3vCameras; ++i)
    if (sim::SimU3vCamera* camera = driver_.Find(U3vSerial(i))) lent += camera->Stream().Outstanding();
  return lent;
}

bool SoakWorld::Oversize(int i, bool on) {
  test::TestCamera& camera = rig_.Camera(i);
  const auto answerHeight = [&] {
    std::vector<Pending> pending;
    {
      std::lock_guard<std::mutex> lock(commandMutex_);
      pending = commandPending_[i];
    }
    ApplyCommandFaults(i, pending);
  };
  std::unique_lock<std::mutex> lock(mutex_);
  if ((oversizeHeight_[i] != 0) == on) return false;
  ++streamFaultChanges_[i];
  streamFaulted_[i] += on ? 1 : -1;
  if (!on) {
    camera.SetRegister(test::camera_reg::kHeight, std::exchange(oversizeHeight_[i], 0));
    lock.unlock();
    answerHeight();
    return true;
  }
  // The Height answered first: a re-read after the first drops must not find the true one.
  const uint32_t height = std::max<uint32_t>(8, camera.Register(test::camera_reg::kHeight));
  oversizeHeight_[i] = height;
  ++oversizeSpells_;
  lock.unlock();
  answerHeight();
  // Twice as tall is past the limit of the declared size (a quarter more, at least 64 KiB).
  camera.SetRegister(test::camera_reg::kHeight, 2 * height);
  return true;
}

void SoakWorld::SlowMemoryReads(int i, bool on) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (slowReads_[i] == on) return;
    slowReads_[i] = on;
    Disturb(on ? 1 : -1);
  }
  if (on) {
    // The same description under a URL that differs in the scheme's case: a device that has
    // it already reads it anew at its next Connect.
    std::string url = rig_.Camera(i).DescriptionUrl();
    if (!url.empty()) url[0] = url[0] == 'L' ? 'l' : 'L';
    url.resize(512, '\0');
    rig_.Camera(i).PutMemory(gvcp::reg::kFirstUrl, url);
  }
  std::vector<Pending> pending;
  {
    std::lock_guard<std::mutex> lock(commandMutex_);
    pending = commandPending_[i];
  }
  ApplyCommandFaults(i, pending);
}

size_t SoakWorld::MemoryReads(int i) { return rig_.Camera(i).CountOf(gvcp::kReadMemCmd); }

sim::SimU3vStream::Account SoakWorld::U3vStreamCounts(int i) {
  sim::SimU3vCamera* camera = driver_.Find(U3vSerial(i));
  return camera != nullptr ? camera->Stream().Counts() : sim::SimU3vStream::Account{};
}

void SoakWorld::UnplugU3v(int i, bool unplugged) {
  if (unplugged)
    driver_.Unplug(U3vSerial(i));
  else
    driver_.Replug(U3vSerial(i));
  ++plugChanges_[i];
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
  // Ids whose every byte differs from the next camera's and changes over a run.
  uint32_t blockId[kU3vCameras];
  for (int i = 0; i < kU3vCameras; ++i) blockId[i] = 0x01020301u * static_cast<uint32_t>(i + 1);
  std::unique_lock<std::mutex> lock(mutex_);
  while (!changed_.wait_for(lock, 10ms, [this] { return stopFeeding_; })) {
    for (int i = 0; i < kU3vCameras; ++i) {
      sim::SimU3vFrame frame;
      frame.blockId = blockId[i]++;
      frame.sizeX = u3vWidth_[i];
      frame.sizeY = u3vHeight_[i];
      frame.wholeId = true;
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
    Oversize(i, false);
    test::TestCamera& camera = rig_.Camera(i);
    camera.SetAnswering(true);
    camera.ClearFaults();
    camera.SetStreamFaults({});
    ++streamFaultChanges_[i];
    streamFaulted_[i] = 0;
  }
  driver_.ClearFaults();
  if (filter_) (*filter_)->ClearFaults();
  for (int i = 0; i < kU3vCameras; ++i) {
    UnplugU3v(i, false);
    std::lock_guard<std::mutex> lock(mutex_);
    u3vWidth_[i] = kU3vWidth;
    u3vHeight_[i] = kU3vHeight;
  }
  ClearDriverLog();
}

void SoakWorld::Undo(const Pending& pending) {
  switch (pending.kind) {
    case Pending::kSilence:
      rig_.Camera(pending.index).SetAnswering(true);
      break;
    case Pending::kGrown:
      ++streamFaultChanges_[pending.index];
      --streamFaulted_[pending.index];
      // Back to the description's first geometry, as the camera's own change of mind would.
      rig_.Camera(pending.index).SetRegister(test::camera_reg::kHeight, 480);
      break;
    case Pending::kHostile:
      ++streamFaultChanges_[pending.index];
      --streamFaulted_[pending.index];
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
    case Pending::kLate:
    case Pending::kWriteMemSilent:
    case Pending::kReadMemLate:
    case Pending::kAbsurdSize:
      break;  // the caller puts the camera's remaining command faults back
  }
}

void SoakWorld::FaultLoop() {
  std::vector<Pending> pending;
  std::unique_lock<std::mutex> lock(mutex_);
  const auto between = [this](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); };
  // Paced so that every run does real image work: a camera that stops answering is rarer and
  // shorter than the faults that leave its control channel alone.
  static const int kWeights[] = {1, 1, 2, 2, 2, 1, 1, 3, 1, 2, 1, 1};
  std::discrete_distribution<int> pickAction(std::begin(kWeights), std::end(kWeights));
  const auto began = Clock::now();
  for (;;) {
    const auto pause = std::chrono::milliseconds(between(150, 450));
    if (changed_.wait_for(lock, pause, [this] { return stopFaults_; })) break;
    // Stormy spells and calm ones, in which no fault comes that could fail a GigE Vision
    // Connect, so that the soak can tell a Connect that must succeed.
    const bool calmSpell = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count() % 7500 >= 2500;
    int action = pickAction(random_);
    if (calmSpell && (action == 0 || action == 1 || action == 8 || action == 11)) action = 9;
    // Past the set length, while the run still lacks work, no new fault starts but a USB3
    // Vision camera unplugged now and then (its loss and return are the worker's events): the
    // run ends when its floors are met, not for want of work.
    if (quiet_ && action != 4) action = 9;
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
    // Every GVCP exchange waits for the one before it: late answers slow every thread.
    const uint32_t delayMs = static_cast<uint32_t>(between(50, 250));
    const uint32_t grownHeight = static_cast<uint32_t>(between(481, 960));
    const int hostileKind = between(0, static_cast<int>(std::size(hostile)) - 1);
    const int driverFault = between(0, 1);
    const int failures = between(1, 3);
    const int driverDelayMs = between(5, 40);  // per transfer: a description takes hundreds
    lock.unlock();
    const auto commandFault = [&](Pending::Kind kind, int lowMs, int highMs) {
      if (busy(kind, gige)) return;
      next = {kind, gige, lasting(lowMs, highMs), delayMs};
      pending.push_back(next);
      ApplyCommandFaults(gige, pending);
      pending.pop_back();
      started = true;
    };
    switch (action) {
      case 0:  // stops answering, comes back
        if (busy(Pending::kSilence, gige)) break;
        rig_.Camera(gige).SetAnswering(false);
        next = {Pending::kSilence, gige, lasting(300, 1500)};
        started = true;
        ++silences_;
        break;
      case 1:  // answers late
        commandFault(Pending::kLate, 300, 1500);
        if (started) ++lateAnswers_;
        break;
      case 2:  // frames grow behind the library's back
        if (busy(Pending::kGrown, gige)) break;
        ++streamFaultChanges_[gige];
        ++streamFaulted_[gige];
        rig_.Camera(gige).SetRegister(test::camera_reg::kHeight, grownHeight);
        next = {Pending::kGrown, gige, lasting(300, 2000)};
        started = true;
        ++grownFrames_;
        break;
      case 3:  // hostile leaders and broken frames
        if (busy(Pending::kHostile, gige)) break;
        ++streamFaultChanges_[gige];
        ++streamFaulted_[gige];
        rig_.Camera(gige).SetStreamFaults({hostile[hostileKind]});
        next = {Pending::kHostile, gige, lasting(300, 1500)};
        started = true;
        ++hostileLeaders_;
        break;
      case 4:  // unplugged, replugged
        if (busy(Pending::kUnplug, u3v)) break;
        UnplugU3v(u3v, true);
        next = {Pending::kUnplug, u3v, lasting(200, 1500)};
        started = true;
        ++unplugs_;
        break;
      case 5:  // the driver fails or answers late
        if (busy(Pending::kDriverFault, 0)) break;
        driver_.SetFault(kU3vControlTransferCode,
                         driverFault == 0 ? sim::SimFault{failures, {}, {}}
                                          : sim::SimFault{0, std::chrono::milliseconds(driverDelayMs), {}});
        next = {Pending::kDriverFault, 0, lasting(300, 1500)};
        started = true;
        ++driverFaults_;
        break;
      case 6: {  // USB3 Vision frames that grew
        if (busy(Pending::kU3vGrown, u3v)) break;
        std::lock_guard<std::mutex> hold(mutex_);
        u3vWidth_[u3v] = 2 * kU3vWidth;
        u3vHeight_[u3v] = 2 * kU3vHeight;
        next = {Pending::kU3vGrown, u3v, lasting(300, 1500)};
        started = true;
        ++grownFrames_;
        break;
      }
      case 7:  // memory writes go unanswered, everything else is answered
        commandFault(Pending::kWriteMemSilent, 500, 2500);
        if (started) ++writeMemSilences_;
        break;
      case 8:  // memory reads answered late
        commandFault(Pending::kReadMemLate, 300, 1500);
        if (started) ++readMemLate_;
        break;
      case 9:  // a quiet spell
        break;
      case 11:  // frames grow, and the camera then declares a size past any buffer
        if (busy(Pending::kGrown, gige)) break;
        ++streamFaultChanges_[gige];
        ++streamFaulted_[gige];
        rig_.Camera(gige).SetRegister(test::camera_reg::kHeight, grownHeight);
        pending.push_back({Pending::kGrown, gige, lasting(300, 1500)});
        commandFault(Pending::kAbsurdSize, 300, 1200);
        if (started) ++absurdSizes_;
        break;
      case 10:  // the filter driver refuses the next close of a channel
        if (!filter_) break;
        (*filter_)->SetFault(filter::kCloseChannel, sim::Failing(1));
        ++refusedCloses_;
        break;
    }
    if (started) {
      pending.push_back(next);
      if (next.Disturbs()) Disturb(1, next.kind == Pending::kSilence);
    }
    const auto now = Clock::now();
    for (auto it = pending.begin(); it != pending.end();) {
      if (it->until <= now) {
        const Pending done = *it;
        it = pending.erase(it);
        Undo(done);
        if (done.kind == Pending::kLate || done.kind == Pending::kWriteMemSilent || done.kind == Pending::kReadMemLate ||
            done.kind == Pending::kAbsurdSize)
          ApplyCommandFaults(done.index, pending);
        if (done.Disturbs()) Disturb(-1, done.kind == Pending::kSilence);
      } else {
        ++it;
      }
    }
    ClearDriverLog();
    lock.lock();
  }
  lock.unlock();
  for (const Pending& p : pending) {
    Undo(p);
    if (p.Disturbs()) Disturb(-1, p.kind == Pending::kSilence);
  }
  for (int i = 0; i < kGigeCameras; ++i) ApplyCommandFaults(i, {});
}

std::string SoakWorld::Counts() const {
  std::ostringstream out;
  out << "world: silences " << silences_ << ", late answers " << lateAnswers_ << ", grown frames " << grownFrames_
      << ", unanswered memory writes " << writeMemSilences_
      << ", late memory reads " << readMemLate_ << ", hostile streams " << hostileLeaders_ << ", refused channel closes " << refusedCloses_
      << ", absurd sizes " << absurdSizes_ << ", oversize spells " << oversizeSpells_ << ", unplugs " << unplugs_ << ", driver faults " << driverFaults_
      << ", USB3 Vision frames fed " << framesFed_;
  return out.str();
}

}  // namespace lmvx::soak
