/*
 * Turns the camera's registers into a timed stream of frames on one background thread. Run sleeps
 * while the camera is not acquiring; otherwise it reads the settings afresh, waits for the frame's
 * start time and lets SendFrame build and send the packets. Other threads steer it through fields
 * under one mutex, and a single condition variable carries wake-ups, stop and idle changes. Long
 * waits are cut into slices so that stop and loss of control are noticed in between.
 */
#include "support/camera/camera_streamer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "acquisition/bitmap_geometry.h"
#include "support/camera/camera_description.h"
#include "support/camera/test_camera.h"

namespace lmvx::test {

namespace {

// The first byte gets the value shifted right by 56, the last by 0: 0x0102 becomes six zero bytes,
// then 01 02.
std::vector<uint8_t> BigEndian64(uint64_t value) {
  std::vector<uint8_t> bytes(chunk::kValueBytes);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * (bytes.size() - 1 - i)));
  return bytes;
}

// Waits of more than this are taken in slices, so loss of control ends even a long delay.
constexpr auto kLongestPause = std::chrono::milliseconds(50);

}  // namespace

GvspImage StreamFrame(const StreamSettings& s, uint16_t blockId, uint64_t timestamp) {
  GvspImage image = PatternImage(blockId, s.pixelType, s.width, s.height);
  image.timestamp = timestamp;
  if (!s.chunkMode) return image;
  const auto geometry = ComputeBitmapGeometry(s.pixelType, s.width, s.height, 0, 0);
  std::vector<uint8_t> info;
  // Six values of four bytes make the 24 geometry bytes; a width of 640 is written as 00 00 02 80.
  // The line size is 0 when no geometry can be computed.
  for (uint32_t v : {s.width, s.height, 0u, 0u, geometry ? static_cast<uint32_t>(geometry->lineSize) : 0u, s.pixelType})
    for (int shift = 24; shift >= 0; shift -= 8) info.push_back(static_cast<uint8_t>(v >> shift));
  std::vector<ChunkPart> parts{{chunk::kImageId, std::move(image.data)}, {chunk::kGeometryId, std::move(info)}};
  if (s.timestampChunk) parts.push_back({chunk::kTimestampId, BigEndian64(timestamp)});
  if (s.frameIdChunk) parts.push_back({chunk::kFrameIdId, BigEndian64(blockId)});
  image.data = ChunkLayout(parts);
  // A type other than 1 makes GvspLeader stop after the timestamp, so width and pixel format
  // travel only in the geometry chunk.
  image.payloadType = 4;
  return image;
}

CameraStreamer::CameraStreamer(TestCamera& camera, int namespaceFd, const std::string& interfaceName)
    : camera_(camera), sender_(camera, namespaceFd, interfaceName) {
  // Without a socket no thread starts. `idle_` begins true, so WaitIdle then returns at once.
  if (sender_.Ok()) thread_ = std::thread(&CameraStreamer::Run, this);
}

CameraStreamer::~CameraStreamer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex, so a thread between checking its predicate and going to sleep cannot
    // miss the stop.
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void CameraStreamer::Wake() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A counter rather than a flag: Run compares it with the value it saw earlier, and nobody has
    // to reset it.
    ++wakes_;
  }
  changed_.notify_all();
}

void CameraStreamer::SetFaults(std::vector<StreamFault> faults) {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_ = std::move(faults);
}

void CameraStreamer::SetNextBlockId(uint16_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  // 0 in `nextBlockId_` means that no id is set, so a request for 0 is stored as 1.
  nextBlockId_ = id == 0 ? 1 : id;
}

bool CameraStreamer::WaitIdle(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] { return idle_ || stop_; });
}

void CameraStreamer::SetIdle(bool idle) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (idle_ == idle) return;
    idle_ = idle;
  }
  changed_.notify_all();
}

bool CameraStreamer::Pause(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Wake and idle changes also notify this variable, but the predicate looks at `stop_` alone, so
  // they do not shorten the pause.
  changed_.wait_until(lock, deadline, [this] { return stop_; });
  return !stop_;
}

void CameraStreamer::Run() {
  uint16_t blockId = 1;
  auto nextFrame = std::chrono::steady_clock::now();
  for (;;) {
    uint64_t seen = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      seen = wakes_;  // before the look at the state: a change after it ends the wait below
    }
    if (!camera_.Acquiring()) {
      SetIdle(true);
      std::unique_lock<std::mutex> lock(mutex_);
      // Bounded: control can also lapse without a command arriving.
      changed_.wait_for(lock, std::chrono::milliseconds(100), [&] { return stop_ || wakes_ != seen; });
      if (stop_) return;
      // Restarts the rate's grid, so a new acquisition does not wait for a start time left from
      // the previous one.
      nextFrame = std::chrono::steady_clock::now();
      continue;
    }
    SetIdle(false);
    const StreamSettings settings = camera_.ReadStreamSettings();
    if (settings.frameRate > 0.0) {
      // Frames start on the rate's grid; a camera that fell behind starts again from now.
      const auto now = std::chrono::steady_clock::now();
      if (nextFrame < now) nextFrame = now;
      while (std::chrono::steady_clock::now() < nextFrame) {
        if (!Pause(std::min(nextFrame, std::chrono::steady_clock::now() + kLongestPause))) return;
        if (!camera_.Acquiring()) break;
      }
      // Acquisition ended during the wait: go back to the top, which reports idle, without sending
      // this frame.
      if (!camera_.Acquiring()) continue;
      // At 30 frames per second this adds 33,333,333 ns. Adding to the planned start rather than
      // to the current time keeps sending time from slowing the rate.
      nextFrame += std::chrono::nanoseconds(static_cast<int64_t>(1e9 / settings.frameRate));
    }
    if (!SendFrame(settings, blockId)) {
      // Refused destination or a full path: try again a little later, not in a tight loop.
      if (!Pause(std::chrono::steady_clock::now() + std::chrono::milliseconds(10))) return;
    }
    blockId = NextBlockId(blockId);
    if (settings.singleFrame) camera_.EndAcquisition();
  }
}

bool CameraStreamer::SendFrame(const StreamSettings& settings, uint16_t& blockId) {
  std::vector<StreamFault> faults;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Copied so that the lock is not held while sending; a change made meanwhile applies from the
    // next frame.
    faults = faults_;
    // The exchange uses a set id once and clears it. Writing through the reference makes Run count
    // on from that id.
    if (nextBlockId_ != 0) blockId = std::exchange(nextBlockId_, uint16_t{0});
  }
  lastBlockId_ = blockId;
  const std::vector<Datagram> packets = sender_.Packets(StreamFrame(settings, blockId, camera_.TimestampTicks()), faults);
  if (packets.empty()) return false;
  // Without a delay the whole frame goes out as one batch; otherwise each packet is sent alone and
  // followed by its wait.
  if (settings.packetDelay == 0) {
    const bool sent = sender_.SendPackets(packets.data(), packets.size());
    if (sent) ++framesSent_;
    return sent;
  }
  // The delay is in ticks of the declared timestamp clock.
  const auto delay = std::chrono::nanoseconds(
      static_cast<int64_t>(std::llround(1e9 * settings.packetDelay / static_cast<double>(TestCamera::kTimestampFrequency))));
  for (const Datagram& packet : packets) {
    if (!sender_.SendPackets(&packet, 1)) return false;
    const auto until = std::chrono::steady_clock::now() + delay;
    // A 120 ms delay is waited as about 50, 50 and 20 ms, with control checked after each slice.
    while (std::chrono::steady_clock::now() < until) {
      if (!Pause(std::min(until, std::chrono::steady_clock::now() + kLongestPause))) return false;
      if (camera_.ControllerAddress() == 0) return false;  // control lost: the frame ends here
    }
  }
  // Reached only when each packet was handed to the kernel, so a frame cut short is not counted.
  ++framesSent_;
  return true;
}

}  // namespace lmvx::test
