// The test camera's acquisition state and the stream settings it reads from its registers.
#include <algorithm>
#include <bit>
#include <cstring>

#include "support/camera/camera_description.h"
#include "support/camera/test_camera.h"

namespace lmvx::test {

namespace {
// FeatureDescription publishes the same address as GevSCPD.
constexpr uint32_t kPacketDelayRegister = 0x0D08;

// Reinterprets the register's bits as a float and doesn't convert the integer: 0x41F00000 reads as
// 30.0.
double FloatAt(const std::vector<uint8_t>& memory, uint32_t address) {
  const float value = std::bit_cast<float>(gvcp::Get32(&memory[address]));
  return static_cast<double>(value);
}
}  // namespace

// Both registers are set back to 0 once seen, so each write acts once. Start is handled before
// stop, so when both are set the camera ends up stopped. The result tells that a command was
// consumed, even if acquiring_ kept its value.
bool TestCamera::ActOnCommandRegisters() {
  bool changed = false;
  uint8_t* start = &memory_[camera_reg::kAcquisitionStart];
  if (gvcp::Get32(start) != 0) {
    gvcp::Put32(start, 0);
    acquiring_ = controller_ != 0;  // only a controlled camera acquires
    changed = true;
  }
  uint8_t* stop = &memory_[camera_reg::kAcquisitionStop];
  if (gvcp::Get32(stop) != 0) {
    gvcp::Put32(stop, 0);
    acquiring_ = false;
    changed = true;
  }
  return changed;
}

// Expiring control first lets a missed heartbeat end the stream without any further command
// arriving.
bool TestCamera::Acquiring() const {
  std::lock_guard<std::mutex> lock(mutex_);
  ExpireControl();
  return acquiring_ && controller_ != 0 && !manualStream_;
}

void TestCamera::StartAcquisition() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    acquiring_ = controller_ != 0;
  }
  // Called after the lock's scope has ended, so mutex_ isn't held while the streamer is woken.
  streamer_->Wake();
}

void TestCamera::EndAcquisition() {
  std::lock_guard<std::mutex> lock(mutex_);
  acquiring_ = false;
}

// Reads every setting under one lock, so a register write under mutex_ can't land between two
// fields.
StreamSettings TestCamera::ReadStreamSettings() const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto word = [this](uint32_t address) { return gvcp::Get32(&memory_[address]); };
  StreamSettings s;
  s.width = word(camera_reg::kWidth);
  s.height = word(camera_reg::kHeight);
  s.pixelType = word(camera_reg::kPixelFormat);
  s.chunkMode = word(camera_reg::kChunkModeActive) != 0;
  s.timestampChunk = word(camera_reg::kChunkEnable) != 0;
  // The second chunk's enable word directly follows the first.
  s.frameIdChunk = word(camera_reg::kChunkEnable + 4) != 0;
  s.singleFrame = word(camera_reg::kAcquisitionMode) == kAcquisitionSingleFrame;
  // A disabled, zero, negative or NaN rate becomes 0.0, and a rate of 0.001 is raised to 1/60.
  const double rate = FloatAt(memory_, camera_reg::kAcquisitionFrameRate);
  // At least one frame a minute: a tiny rate would overflow the frame period.
  s.frameRate = word(camera_reg::kAcquisitionFrameRateEnable) != 0 && rate > 0.0 ? std::max(rate, 1.0 / 60) : 0.0;
  s.packetDelay = word(kPacketDelayRegister);
  return s;
}

// The nanosecond count is returned unscaled, which is right only while the frequency is 1 GHz; the
// assertion guards that.
uint64_t TestCamera::TimestampTicks() const {
  const auto elapsed = std::chrono::steady_clock::now() - start_;
  static_assert(kTimestampFrequency == 1000000000, "ticks are nanoseconds");
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
}

bool TestCamera::WaitStreamIdle(std::chrono::milliseconds timeout) { return streamer_->WaitIdle(timeout); }

void TestCamera::SetStreamFaults(std::vector<StreamFault> faults) { streamer_->SetFaults(std::move(faults)); }

void TestCamera::SetNextStreamBlock(uint16_t id) { streamer_->SetNextBlockId(id); }

// The rate is written before the flag, so enabling never exposes a stale rate. A rate of 0 or less
// clears the flag, and ReadStreamSettings then reports 0.0.
void TestCamera::SetFrameRate(double framesPerSecond) {
  SetRegister(camera_reg::kAcquisitionFrameRate, std::bit_cast<uint32_t>(static_cast<float>(framesPerSecond)));
  SetRegister(camera_reg::kAcquisitionFrameRateEnable, framesPerSecond > 0.0 ? 1 : 0);
}

}  // namespace lmvx::test
