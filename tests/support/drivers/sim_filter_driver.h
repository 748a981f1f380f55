// A simulated GigE Vision filter driver: stream channels by camera address, a frame queue per
// channel over driver-owned or application buffers, version, stream port, parameters and
// statistics, answering the filter driver's requests record by record. Test code puts frames
// into a channel's queue (as the kernel would on receiving a camera's stream). Any request can
// be made to fail, to wait (ends early when its handle closes) or to return a short reply;
// every request is logged.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "acquisition/frame_record.h"
#include "platform/driver.h"
#include "support/drivers/sim_u3v_driver.h"  // SimFault

namespace lmvx::sim {

// One frame as the driver received it.
struct SimFilterFrame {
  uint32_t blockId = 1;
  uint32_t pixelType = 0x01080001;  // Mono8
  uint32_t sizeX = 8;
  uint32_t sizeY = 4;
  uint32_t missingPackets = 0;
  uint16_t payloadType = kPayloadTypeImage;
  std::vector<uint8_t> payload;  // empty: sizeX * sizeY bytes, each the block id's low byte
};

struct SimFilterLogEntry {
  uint32_t code = 0;
  std::vector<uint8_t> input;  // at most the first 32 bytes
  bool ok = false;
};

class SimFilterDriver : public platform::IDriverDevice {
 public:
  // `version`: the text the version request returns (at most 8 bytes are sent, no zero
  // byte added when it has 8 characters).
  explicit SimFilterDriver(std::string version = "3.2.0.1");
  ~SimFilterDriver() override;

  // Test side. Puts a frame into the camera's queue; false (counted as dropped) when no
  // channel is open for it or no buffer is free or large enough.
  bool Deliver(uint32_t camera, const SimFilterFrame& frame);
  bool HasChannel(uint32_t camera) const;
  uint32_t ChannelHost(uint32_t camera) const;
  uint32_t ChannelFrameCount(uint32_t camera) const;
  uint32_t ChannelPayloadSize(uint32_t camera) const;
  size_t Ready(uint32_t camera) const;
  // Buffers handed out (delivered or held) and not yet popped.
  size_t Outstanding(uint32_t camera) const;
  size_t Dropped(uint32_t camera) const;
  uint16_t StreamPort() const;
  uint64_t Parameter(uint32_t address) const;
  std::vector<uint8_t> ChannelBlock(uint32_t camera) const;
  size_t OpenHandles() const;
  // Requests waiting inside the driver on a delay fault.
  size_t Waiting() const;

  void SetFault(uint32_t code, const SimFault& fault);
  void ClearFaults();
  std::vector<SimFilterLogEntry> Log() const;
  size_t CountOf(uint32_t code) const;
  void ClearLog();

  bool OnOpen(uint64_t handleId) override;
  bool Control(platform::DriverRequest& request) override;
  void OnCancel(uint64_t handleId) override;
  void OnClose(uint64_t handleId) override;

 private:
  enum class BufferState { kFree, kReady, kOut, kHeld };
  struct Buffer {
    std::vector<uint8_t> own;  // driver-allocated memory
    uint8_t* user = nullptr;   // or an application buffer
    size_t userSize = 0;
    BufferState state = BufferState::kFree;
    FrameRecord record{};
    uint8_t* Data() { return user != nullptr ? user : own.data(); }
  };
  struct Channel {
    uint32_t host = 0;
    uint32_t frameCount = 0;
    bool userBuffers = false;
    uint32_t payloadSize = 0;
    std::vector<std::unique_ptr<Buffer>> buffers;
    std::deque<uint32_t> ready;
    std::map<uint32_t, uint64_t> statistics;
    std::vector<uint8_t> block;
    size_t dropped = 0;
    size_t Outstanding() const;  // buffers delivered or held
  };

  bool Serve(platform::DriverRequest& request);
  // One field of a channel read under the driver lock (a default value without the channel).
  template <typename Read>
  auto OfChannel(uint32_t camera, Read read) const;
  Channel* Find(uint32_t camera);
  const Channel* Find(uint32_t camera) const;
  SimFault TakeFault(uint32_t code);
  static void MakeBuffers(Channel& channel, uint32_t count);

  const std::string version_;
  mutable std::mutex mutex_;
  std::condition_variable cancelled_;
  std::map<uint32_t, std::unique_ptr<Channel>> channels_;
  // Channels closed while the application still had a frame: their memory stays valid.
  std::vector<std::unique_ptr<Channel>> retired_;
  uint32_t lastUserQueue_ = 0;  // the channel whose user queue was initialised last
  uint16_t streamPort_ = 0;
  std::map<uint32_t, uint64_t> parameters_;
  std::map<uint32_t, SimFault> faults_;
  std::vector<SimFilterLogEntry> log_;
  size_t openHandles_ = 0;
  size_t waiting_ = 0;
};

// A simulated filter driver reachable under the filter driver's device name (or its global
// name) while this object lives.
class SimFilterDriverInstall {
 public:
  explicit SimFilterDriverInstall(std::string version = "3.2.0.1", bool globalName = false);
  ~SimFilterDriverInstall();
  SimFilterDriverInstall(const SimFilterDriverInstall&) = delete;
  SimFilterDriverInstall& operator=(const SimFilterDriverInstall&) = delete;

  SimFilterDriver& operator*() const { return *driver_; }
  SimFilterDriver* operator->() const { return driver_.get(); }

 private:
  std::shared_ptr<SimFilterDriver> driver_;
  std::string name_;
};

}  // namespace lmvx::sim
