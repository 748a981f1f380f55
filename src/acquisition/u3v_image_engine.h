// The USB3 Vision stream engine: a thin layer over the USB3 Vision driver, which fills the
// frame buffers and keeps each camera's frame queue. One engine serves every USB3 Vision
// device, addressed by the driver handle of the device's link. Each handle has its own frame
// records and flags, so one camera's stop, fetch or disconnect never touches another's.
//
// Threads: every slot may be called from any thread; the engine lock guards the per-handle
// state and is held across the requests that change it. Records are copied in and out,
// never handed out.
//
// A frame the device hands out stays lent by the driver until its pop: its bytes stay where
// they are, whatever happens to the queue or the handle it came from. A new queue does not
// take it back, and a handle the link gives up is closed only once the last frame lent on it
// is popped. Its pop goes to the handle it was lent on, with the driver's own record of it
// (whose driver area names the queue it came from), never found again by index alone.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "acquisition/u3v_frame_record.h"
#include "platform/driver.h"

namespace lmvx {

class IU3VImageEngine {
 public:
  using Handle = platform::DriverHandle;
  using Statistics = uint64_t[u3v::kStatisticsCounters];

  virtual ~IU3VImageEngine() = default;
  virtual bool Open() = 0;
  virtual void Close() = 0;
  virtual bool InitImageQueue(Handle handle, uint32_t count) = 0;
  virtual bool StopQueue(Handle handle) = 0;
  // Copies the fetched frame's record into `record` (zero-filled when nothing is fetched).
  virtual bool GetImageInfo(Handle handle, U3VFrameRecord* record) = 0;
  virtual bool PopImage(Handle handle, const U3VFrameRecord* record) = 0;
  // The driver rewrites `record` in place.
  virtual bool HoldImage(Handle handle, U3VFrameRecord* record) = 0;
  virtual bool IsBufferEmpty(Handle handle) = 0;
  virtual bool IsBufferFull(Handle handle) = 0;
  virtual uint32_t GetPendingImagesCount(Handle handle) = 0;
  virtual bool SetPayloadSize(Handle handle, uint32_t size) = 0;
  virtual bool ClearPendingInfo(Handle handle) = 0;
  // Zero-filled before the request, so a failed request reports zeros.
  virtual bool GetStatistics(Handle handle, Statistics& counters) = 0;
  virtual bool ResetImageQueue(Handle handle) = 0;
  virtual std::string GetDriverVersion() = 0;
  virtual bool SendCommand(Handle handle, uint32_t command) = 0;
  // The link gives the handle up (re-attach, destruction): its queue state goes, and the
  // engine closes it, at once when nothing is lent on it, else at the pop of its last frame
  // out. The engine's Close and destruction close every handle given up.
  virtual void ReleaseHandle(Handle handle) = 0;

  // The device's side, over the library's frame records its link owns. A fetched frame is
  // copied into the first of `records` no image out uses (delivered 0) and `*out` names it;
  // with none free, or nothing fetched, the result is false and no record changes. A frame of
  // the live queue fetched and not popped (nor held) is handed out again instead of a new one.
  // Once a new frame is out, one that is neither held nor of the live queue (the current
  // image's frame from before a reconnect) goes back and its record is free again.
  // A pop gives the frame back on the handle it was lent on and frees the record (delivered 0);
  // a record no frame is lent for any more is only freed. A hold marks the record held; its
  // bytes and geometry stay as handed out.
  virtual bool GetImageInto(Handle handle, std::span<FrameRecord> records, FrameRecord** out) = 0;
  virtual bool PopFrom(Handle handle, FrameRecord* record) = 0;
  virtual bool HoldFrom(Handle handle, FrameRecord* record) = 0;
  // The records go away with their device: the frames lent for them are forgotten without a
  // request (closing their handle gives them back), and handles given up that lend nothing
  // any more are closed. Called before the link gives up its handle.
  virtual void ForgetRecords(std::span<FrameRecord> records) = 0;
};

// The installed driver file whose version the engine reports.
inline constexpr const char* kU3vDriverFile = "u3vDruvelo.sys";

class CU3VKernelImageEngine final : public IU3VImageEngine {
 public:
  CU3VKernelImageEngine() = default;
  ~CU3VKernelImageEngine() override;
  CU3VKernelImageEngine(const CU3VKernelImageEngine&) = delete;
  CU3VKernelImageEngine& operator=(const CU3VKernelImageEngine&) = delete;
  bool Open() override { return true; }
  void Close() override;
  bool InitImageQueue(Handle handle, uint32_t count) override;
  bool StopQueue(Handle handle) override;
  bool GetImageInfo(Handle handle, U3VFrameRecord* record) override;
  bool PopImage(Handle handle, const U3VFrameRecord* record) override;
  bool HoldImage(Handle handle, U3VFrameRecord* record) override;
  bool IsBufferEmpty(Handle handle) override;
  bool IsBufferFull(Handle handle) override;
  uint32_t GetPendingImagesCount(Handle handle) override;
  bool SetPayloadSize(Handle handle, uint32_t size) override;
  bool ClearPendingInfo(Handle handle) override;
  bool GetStatistics(Handle handle, Statistics& counters) override;
  bool ResetImageQueue(Handle handle) override;
  std::string GetDriverVersion() override;
  bool SendCommand(Handle handle, uint32_t command) override;
  void ReleaseHandle(Handle handle) override;
  bool GetImageInto(Handle handle, std::span<FrameRecord> records, FrameRecord** out) override;
  bool PopFrom(Handle handle, FrameRecord* record) override;
  bool HoldFrom(Handle handle, FrameRecord* record) override;
  void ForgetRecords(std::span<FrameRecord> records) override;

  // For checks: handles with state, a handle's records, and its flags.
  size_t HandleCount();
  size_t RecordCount(Handle handle);
  bool IsQueueInitialised(Handle handle);
  bool IsInfoPending(Handle handle);
  // Frames the driver took off a queue with a reply too short to name them: they cannot be
  // given back.
  size_t UnreturnedFrames();
  // Frames the driver took off a queue that were given back (or lost) unseen, their record short.
  size_t FramesNotShown();
  // Frames handed out to the device's records and not yet popped, of any queue or handle.
  size_t LentFrames();
  // Handles given up and still open, for the frames lent on them.
  size_t ReleasedHandlesOpen();

 private:
  struct HandleState {
    bool infoPending = false;
    bool queueInitialised = false;
    // The live queue's id (unique in the engine), new with every InitImageQueue.
    uint64_t queue = 0;
    // The link gave the handle up: it is closed once nothing is lent on it.
    bool released = false;
    // The last is the current record (the next fetch goes there, or after it while it still
    // holds a frame out); the others are held or fetched and not yet popped.
    std::vector<U3VFrameRecord> records;
    bool AnyFrameOut() const;
  };
  // A frame handed out to one of the device's records: where it was lent, and the driver's
  // record of it, which its pop and hold send back.
  struct LentFrame {
    FrameRecord* record;
    Handle handle;
    uint64_t queue;
    U3VFrameRecord driver;
  };
  using States = std::map<Handle, HandleState>;
  // With the engine lock. A handle whose queue is down and which lends no frame has no
  // state left: it is forgotten (and closed when it was given up), so memory stays bounded
  // by the cameras in use.
  void Settle(Handle handle);
  bool Lends(Handle handle) const;
  std::vector<LentFrame>::iterator FindLent(const FrameRecord* record);
  // The live queue of the handle lent this frame.
  bool OfLiveQueue(const LentFrame& frame) const;
  // Gives the frame back on its handle and forgets it; false when the driver refuses a frame
  // of its live queue on a handle that answers (the frame then stays out).
  bool GiveBack(std::vector<LentFrame>::iterator frame);
  // Gives every frame the handle's own records hold back to the driver and forgets them.
  void ReturnFrames(Handle handle, HandleState& state);
  // One get request; the frame's record when the whole record arrived.
  bool FetchFromDriver(Handle handle, U3VFrameRecord& fetched);
  static u3v::QueueState QueryQueue(Handle handle);
  // Runs `work` with the engine lock, then closes the handles it left to close (outside the
  // lock: a close waits for requests still running on the handle).
  template <typename Work>
  auto Locked(Work&& work);
  // Whether the driver answers on the handle at all (a gone device's handle does not).
  static bool Answers(Handle handle);
  // The slots' work, with the engine lock.
  // The fetched frame's record as the handle's state keeps it (valid until the state changes).
  const U3VFrameRecord* FetchLocked(Handle handle);
  bool PopLocked(Handle handle, const U3VFrameRecord& record);
  bool HoldLocked(Handle handle, U3VFrameRecord& record);

  std::mutex mutex_;
  States states_;
  std::vector<LentFrame> lent_;  // with the engine lock
  uint64_t lastQueue_ = 0;       // with the engine lock
  std::vector<Handle> toClose_;  // with the engine lock: handles given up that lend nothing
  size_t unreturnedFrames_ = 0;  // with the engine lock
  size_t framesNotShown_ = 0;    // with the engine lock
};

}  // namespace lmvx
