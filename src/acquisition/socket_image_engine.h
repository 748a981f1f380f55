// The GigE Vision stream engine that receives GVSP itself: UDP sockets of its own (one on the
// any-address, one per local IPv4 address), each with a receive thread that takes datagrams
// in recvmmsg batches straight into the frame buffers of the channel's pool. One pool per
// connected camera (channel = camera IPv4). Frames are ready at their trailer, with lost
// packets counted into the record and their bytes zeroed; no resends are asked for.
//
// Threads: the slots are called by application threads and the camera API's worker; each
// takes the engine lock for its run, except Open, Close, GetStreamPort and the fixed answers.
// Receive threads take the engine lock once per batch and call the frame listener after
// releasing it. Open and Close must not run at the same time as each other. Records handed
// out by GetImageInfo are read by the application without the lock; the engine does not
// write, free or hand out again a delivered or held record. A pop returns its record to the
// pool that lent it, whatever address the camera has now; a closed pool goes with its last
// record out.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "acquisition/frame_buffer_pool.h"
#include "acquisition/frame_record.h"
#include "acquisition/frame_size_limit.h"
#include "acquisition/gvsp_batch.h"
#include "acquisition/image_engine.h"
#include "net/adapters.h"

namespace lmvx {

class CGvspSocket;

class CSocketImageEngine final : public CImageEngineBase {
 public:
  using AdapterSource = std::function<std::vector<AdapterAddress>()>;
  using LogSink = std::function<void(const std::string&)>;

  // Opens the sockets (they receive once Open starts them).
  explicit CSocketImageEngine(AdapterSource adapters = GetAllAdapterAddresses, LogSink log = {});
  // An engine without sockets, fed only through InjectDatagrams (tests, fuzzing).
  struct NoSockets {};
  explicit CSocketImageEngine(NoSockets, LogSink log = {});
  ~CSocketImageEngine() override;

  bool Open() override;
  void Close() override;
  uint16_t GetStreamPort() override;
  bool OpenChannel(uint32_t channel, uint32_t hostAddress, uint32_t frameCount) override;
  void CloseChannel(uint32_t channel) override;
  bool GetImageInfo(uint32_t channel, FrameRecord** record) override;
  bool PopImage(uint32_t channel, FrameRecord* record) override;
  bool HoldImage(uint32_t channel, FrameRecord* record) override;
  void ClearImageBuffer(uint32_t channel) override;
  bool IsBufferEmpty(uint32_t channel) override;
  bool IsBufferFull(uint32_t channel) override;
  uint32_t GetPendingImagesCount(uint32_t channel) override;
  bool SetDriverParameter(uint32_t, uint32_t) override { return false; }
  uint64_t GetDriverParameter(uint32_t) override { return 0; }
  // Statistics of a channel: frames dropped for being over its size limit (kStatisticFramesOverLimit).
  uint64_t GetStatistic(uint32_t channel, uint32_t address) override;
  bool SetStatistic(uint32_t, uint32_t, uint32_t) override { return false; }
  std::string GetVersion() override { return "3.4.2.0"; }
  bool SetChannelBlock(uint32_t, const uint8_t*) override { return false; }
  bool ResetImageQueue(uint32_t channel) override;
  bool InitImageQueue(uint32_t channel, uint32_t count, uint8_t poolAllocates) override;
  bool AddToUserImageQueue(uint32_t channel, void* buffer, uint32_t size) override;
  // Pool buffers: free records get buffers of exactly `size` (a buffer grown for a larger
  // frame shrinks back); records the application has keep theirs until their next frame.
  bool SetPayloadSize(uint32_t channel, uint32_t size) override;
  // Frames the channel's camera declares larger than `bytes` are dropped at their leader and
  // counted; free records' buffers above it are freed now, the others at their next frame.
  bool SetFrameSizeLimit(uint32_t channel, uint64_t bytes) override;
  bool RaiseFrameSizeLimit(uint32_t channel, uint64_t bytes) override;

  // The local address the cameras stream to (host order); its socket's port is the stream port.
  void SetHostAddress(uint32_t address) override;
  std::string ReceiveBufferShortfall() override;
  // Called on a receive thread, without any engine lock, after a batch delivered frames.
  // Set before Open.
  void SetFrameListener(std::function<void()> listener);
  // The frame-size limit of channels opened afterwards, until one is set for the channel
  // (kUndeclaredFrameSizeLimit by default).
  void SetDefaultFrameSizeLimit(uint64_t bytes) { frameLimit_ = bytes; }
  // Runs datagrams through the receive path the sockets use, as if one socket had taken
  // them (tests and fuzzing). Returns the frames delivered.
  uint32_t InjectDatagrams(std::span<const GvspDatagram> datagrams);
  // Receive buffer the system granted the sockets (bytes, the smallest of them).
  int GrantedReceiveBuffer() const;
  // CPU time of the receive threads (benchmarks).
  double ReceiveCpuSeconds() const;
  // Packets booked where the kernel put them, and packets copied from a spill area.
  uint64_t PlacedPackets() const;
  uint64_t GatheredPackets() const;
  // For checks: whether the channel is open, and the channel's pool (read with the engine lock, see WithPool).
  bool WithPool(uint32_t channel, const std::function<void(FrameBufferPool&)>& use);
  // For checks: per channel, over every pool it had since the engine was made, the frames
  // that became ready, those dropped from the queue unseen (a close, ClearImageBuffer, a new
  // queue), and those ready now and not handed out.
  struct FrameAccount {
    uint64_t queued = 0;
    uint64_t droppedUnseen = 0;
    uint64_t stillQueued = 0;
  };
  std::map<uint32_t, FrameAccount> FrameAccounts();
  bool IsChannelOpen(uint32_t channel);

 private:
  FrameBufferPool* Find(uint32_t key);
  FrameBufferPool* Accepting(uint32_t source);
  void Drain(int fd, CGvspBatch& batch);
  // `fill` puts datagrams into the prepared batch and returns how many; a template, so that
  // the receive path makes no std::function (and no allocation) per batch.
  template <typename Fill>
  uint32_t RunBatch(CGvspBatch& batch, Fill&& fill);
  // With the engine lock: one text per channel whose burst of over-limit frames began since
  // the last call.
  std::vector<std::string> TakeOverLimitNotes();
  void AddSockets();  // with the socket list lock
  static bool Owns(FrameBufferPool& pool, const FrameRecord* record);
  // The pool whose record this is, whatever its key; null for none (with the engine lock).
  FrameBufferPool* LenderOf(const FrameRecord* record);
  void DropIfUnused(FrameBufferPool* pool);

  AdapterSource adapters_;
  LogSink log_;
  std::function<void()> listener_;

  std::mutex mutex_;  // the engine lock: channels and every pool
  std::vector<std::unique_ptr<FrameBufferPool>> channels_;
  std::map<uint32_t, FrameAccount> retired_;  // the counts of pools dropped, by channel
  uint64_t placed_ = 0;
  uint64_t gathered_ = 0;
  CGvspBatch injectBatch_;  // guarded by the engine lock

  mutable std::mutex socketsMutex_;  // the socket list; never held with the engine lock
  std::vector<std::unique_ptr<CGvspSocket>> sockets_;
  bool opened_ = false;
  bool withSockets_ = true;
  uint64_t frameLimit_ = kUndeclaredFrameSizeLimit;
  uint32_t hostAddress_ = 0;
};

}  // namespace lmvx
