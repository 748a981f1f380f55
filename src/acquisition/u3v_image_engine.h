// The USB3 Vision stream engine: a thin layer over the USB3 Vision driver, which fills the
// frame buffers and keeps each camera's frame queue. One engine serves every USB3 Vision
// device, addressed by the driver handle of the device's link. Each handle has its own frame
// records and flags, so one camera's stop, fetch or disconnect never touches another's.
//
// Threads: every slot may be called from any thread; the engine lock guards the per-handle
// state and is held across the requests that change it. Records are copied in and out,
// never handed out.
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
  // The link closed this handle: its records and flags go.
  virtual void ReleaseHandle(Handle handle) = 0;

  // The device's side, over the library's frame records its link owns. A fetched frame is
  // copied into the first of `records` no image out uses (delivered 0) and `*out` names it;
  // with none free the result is false and the frame stays in the driver. A frame fetched and
  // not popped (nor held) is handed out again instead of a new one. Pop and hold build the
  // driver's record from the library's; a pop frees the record (delivered 0), a hold copies
  // the driver's rewritten fields back. A record handed out by an earlier queue or handle is
  // freed by its pop (or by the next get, when it is not held) without a request.
  virtual bool GetImageInto(Handle handle, std::span<FrameRecord> records, FrameRecord** out) = 0;
  virtual bool PopFrom(Handle handle, FrameRecord* record) = 0;
  virtual bool HoldFrom(Handle handle, FrameRecord* record) = 0;
};

// The installed driver file whose version the engine reports.
inline constexpr const char* kU3vDriverFile = "u3vDruvelo.sys";

class CU3VKernelImageEngine final : public IU3VImageEngine {
 public:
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

  // For checks: handles with state, a handle's records, and its flags.
  size_t HandleCount();
  size_t RecordCount(Handle handle);
  bool IsQueueInitialised(Handle handle);
  bool IsInfoPending(Handle handle);
  // Frames the driver took off a queue with a reply too short to name them: they cannot be
  // given back.
  size_t UnreturnedFrames();
  // Images whose frame went back to the driver while still out, kept in the engine's memory.
  size_t KeptFrames();

 private:
  struct HandleState {
    bool infoPending = false;
    bool queueInitialised = false;
    // The last is the current record (the next fetch goes there, or after it while it still
    // holds a frame out); the others are held or fetched and not yet popped.
    std::vector<U3VFrameRecord> records;
    // The library's records handed out by this handle's queue and not yet popped: only their
    // pops and holds reach the driver. A record still out from an earlier queue or handle
    // has no frame there any more (it went back when that queue or handle ended).
    std::vector<FrameRecord*> lent;
    bool AnyFrameOut() const;
    bool Lent(const FrameRecord* record) const;
  };
  // With the engine lock. A handle whose queue is down and which lends no frame has no
  // state left: it is forgotten, so memory stays bounded by the cameras in use.
  void ForgetIfIdle(std::map<Handle, HandleState>::iterator it);
  // Gives every frame the handle lends back to the driver and forgets its records.
  void ReturnFrames(Handle handle, HandleState& state);
  // The handle stops lending its records: each one's bytes are copied into the engine's memory
  // first, since the driver may free or refill the buffer once the frame is no longer out.
  void KeepLentFrames(HandleState& state);
  void Unkeep(const FrameRecord* record);
  static u3v::QueueState QueryQueue(Handle handle);
  // Whether the driver answers on the handle at all (a gone device's handle does not).
  static bool Answers(Handle handle);
  // The slots' work, with the engine lock.
  // The fetched frame's record as the handle's state keeps it (valid until the state changes).
  const U3VFrameRecord* FetchLocked(Handle handle);
  bool PopLocked(Handle handle, const U3VFrameRecord& record);
  bool HoldLocked(Handle handle, U3VFrameRecord& record);

  std::mutex mutex_;
  std::map<Handle, HandleState> states_;
  size_t unreturnedFrames_ = 0;  // with the engine lock
  // The copies of frames out in the application whose driver buffers went back, until their
  // records are popped or refilled (with the engine lock).
  std::map<const FrameRecord*, std::unique_ptr<uint8_t[]>> kept_;
};

}  // namespace lmvx
