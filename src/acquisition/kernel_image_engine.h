// The GigE Vision stream engine for the filter driver: the driver assembles each camera's
// stream in the kernel into its own buffers; this engine asks it for frames by request and
// keeps, per channel, the frame records the driver fills. It also holds a UDP socket on the
// stream port, so the port exists on the host and the driver knows which port to take over;
// whatever reaches that socket is discarded.
//
// Threads: every slot may be called from application threads and the camera API's worker.
// The engine lock guards the channels and their records and is held across the driver
// requests of the slots that touch them (so no record is freed while a request writes it);
// the queue queries (empty, full, pending) touch neither and go without it. Open, Close and
// RebindStreamPort must not run at the same time as each other. Close first takes the driver
// handle away and closes it, which ends every request the driver keeps waiting, so it never
// waits for the lock behind a held request; the channels are then closed on a handle of its
// own.
//
// Frames out: the driver keeps a channel's frames only while the channel is open in the
// driver, and a pop names the channel by its camera's address. So a channel closed while the
// application has frames of it stays open in the driver, serving nothing but their pops, and
// is closed there after its last pop; a pop goes to the channel whose record it returns,
// whatever address the camera has now. A channel the driver refused to close is kept and
// closed again (or taken up again) at the next opening for its camera, and at Close.
//
// The driver tells nobody when a frame is ready: it answers requests only. While frames are
// watched for (someone waits for an image), a watcher thread asks the driver for each open
// channel's ready frames every millisecond and calls the frame listener, with no engine lock
// held, when a channel's count rises, so waiters need not sleep until the next slower poll.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/frame_record.h"
#include "acquisition/image_engine.h"
#include "platform/driver.h"

namespace lmvx {

class CUdpSocket;

class CKernelImageEngine final : public CImageEngineBase {
 public:
  CKernelImageEngine();
  ~CKernelImageEngine() override;
  CKernelImageEngine(const CKernelImageEngine&) = delete;
  CKernelImageEngine& operator=(const CKernelImageEngine&) = delete;

  // Whether the filter driver's device opens (it is closed again at once).
  static bool IsDriverPresent();

  // Opens the stream socket on a free port and the driver, and tells the driver the port.
  // False (nothing left open) when the socket or the driver does not open or the driver
  // refuses the port: no stream would arrive.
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
  bool SetDriverParameter(uint32_t address, uint32_t value) override;
  uint64_t GetDriverParameter(uint32_t address) override;
  uint64_t GetStatistic(uint32_t channel, uint32_t address) override;
  bool SetStatistic(uint32_t channel, uint32_t address, uint32_t value) override;
  std::string GetVersion() override;
  bool SetChannelBlock(uint32_t channel, const uint8_t* block24) override;
  bool ResetImageQueue(uint32_t channel) override;
  bool InitImageQueue(uint32_t channel, uint32_t count, uint8_t poolAllocates) override;
  bool AddToUserImageQueue(uint32_t channel, void* buffer, uint32_t size) override;
  bool SetPayloadSize(uint32_t channel, uint32_t size) override;

  // Reopens the stream socket: on the first free port from low to high when useRange is
  // set, else on any free port; nothing when high < low. Tells an open driver the new port.
  void RebindStreamPort(bool useRange, uint16_t low, uint16_t high);

  // Called (no engine lock held) when the watcher sees a channel's ready frames rise. Set
  // before the first WatchFrames.
  void SetFrameListener(std::function<void()> listener);
  // Turns the watcher on while anyone waits for an image; Close stops it for good.
  void WatchFrames(bool on);

  // For checks: channels kept (open, waiting for an image out, or refused by the driver's
  // close), and a channel's records.
  size_t ChannelCount();
  size_t RecordCount(uint32_t channel);
  bool IsChannelOpen(uint32_t channel);
  // Frames the driver took off a queue with a reply too short to name them: they cannot be
  // given back.
  size_t UnreturnedFrames();

 private:
  struct Channel {
    bool imageOut = false;
    bool open = false;  // serves a connection; a closed one serves only the pops of its frames
    uint32_t key = 0;
    // The last is the current record, into which the next frame is fetched; the others hold
    // frames the application keeps.
    std::vector<std::unique_ptr<FrameRecord>> records;
    FrameRecord& Current() { return *records.back(); }
    bool AnyDelivered() const;
  };

  Channel* Find(uint32_t key);  // with the engine lock
  // The channel whose record this is, whatever its key; null for none (with the engine lock).
  Channel* LenderOf(const FrameRecord* record);
  void Drop(Channel* channel);  // with the engine lock
  // A closed channel with nothing out is closed in the driver and dropped; one the driver
  // refuses to close stays, for another try (with the engine lock). True when it went.
  bool Retire(Channel* channel);
  platform::DriverHandle Driver() const { return driver_.load(); }
  bool SendStreamPort(uint16_t port);
  // A get image request that succeeded with a short reply (with the engine lock).
  void ReturnShortAnswer(uint32_t key, const FrameRecord& partial, size_t returned);
  void WatchLoop();
  // One look at every open channel: true when a channel has more ready frames than before.
  bool FramesRose();
  void StopWatcher();

  std::mutex mutex_;
  std::vector<std::unique_ptr<Channel>> channels_;
  size_t unreturnedFrames_ = 0;  // with the engine lock
  std::mutex socketMutex_;  // the stream socket; never held with the engine lock
  std::unique_ptr<CUdpSocket> socket_;
  std::atomic<platform::DriverHandle> driver_{platform::kInvalidDriverHandle};

  std::function<void()> listener_;
  std::map<uint32_t, uint32_t> lastReady_;  // the watcher's own
  std::mutex watchMutex_;  // the watcher's state; innermost, held around no call
  std::condition_variable watchChanged_;
  bool watching_ = false;
  bool watchStopped_ = false;
  std::thread watcher_;
};

}  // namespace lmvx
