// The test camera's acquisition: while a controller holds the camera and has started
// acquisition, one thread sends frames as a camera does, to 0x0D18:0x0D00 at the packet size
// of 0x0D04, waiting 0x0D08 ticks of the camera's timestamp clock after each packet and, when
// the frame rate is enabled, starting frames at that rate (else as fast as the link takes
// them). Frames carry the pattern with the block id stamped in; in chunk mode they carry the
// image and the enabled chunks instead. Acquisition ends on AcquisitionStop, on loss or
// release of control, after one frame in single-frame mode, and when the camera goes.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/camera/gvsp_sender.h"

namespace lmvx::test {

class TestCamera;

// Where the camera reads each frame's settings (all from its registers).
struct StreamSettings {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t pixelType = 0;
  bool chunkMode = false;
  bool timestampChunk = false;
  bool frameIdChunk = false;
  bool singleFrame = false;
  double frameRate = 0.0;    // frames per second; 0: as fast as the link takes them
  uint32_t packetDelay = 0;  // ticks of the timestamp clock after each packet
};

// The frame a camera with these settings sends as block `blockId` at `timestamp` ticks.
GvspImage StreamFrame(const StreamSettings& settings, uint16_t blockId, uint64_t timestamp);

class CameraStreamer {
 public:
  // Threads: the streaming thread owns the sender and the block counter; Wake, FramesSent,
  // WaitIdle, SetFaults and SetNextBlockId are safe from any thread.
  CameraStreamer(TestCamera& camera, int namespaceFd, const std::string& interfaceName);
  ~CameraStreamer();  // stops the thread, also in the middle of a frame or a packet delay
  CameraStreamer(const CameraStreamer&) = delete;
  CameraStreamer& operator=(const CameraStreamer&) = delete;

  bool Ok() const { return sender_.Ok(); }
  // The camera's registers changed: look at the acquisition state again.
  void Wake();
  uint64_t FramesSent() const { return framesSent_.load(); }
  uint16_t LastBlockId() const { return lastBlockId_.load(); }  // 0 before the first frame
  // True once the thread sits waiting for acquisition (within `timeout`).
  bool WaitIdle(std::chrono::milliseconds timeout);
  // Faults applied to every frame from now on.
  void SetFaults(std::vector<StreamFault> faults);
  // The next frame sent carries block id `id` (0 counts as 1); later frames count on from it.
  void SetNextBlockId(uint16_t id);

 private:
  void Run();
  // Sends one frame as block `blockId` (or the id set by SetNextBlockId, which it then
  // holds); false when it was cut short (stop, loss of control, refused destination).
  bool SendFrame(const StreamSettings& settings, uint16_t& blockId);
  // Waits until `deadline`; false when the streamer stops first.
  bool Pause(std::chrono::steady_clock::time_point deadline);
  void SetIdle(bool idle);

  TestCamera& camera_;
  GvspSender sender_;
  std::atomic<uint64_t> framesSent_{0};
  std::atomic<uint16_t> lastBlockId_{0};
  mutable std::mutex mutex_;  // the fields below
  std::condition_variable changed_;
  bool stop_ = false;
  uint64_t wakes_ = 0;
  bool idle_ = true;
  std::vector<StreamFault> faults_;
  uint16_t nextBlockId_ = 0;  // 0: the count goes on
  std::thread thread_;  // last: starts after every member above exists
};

}  // namespace lmvx::test
