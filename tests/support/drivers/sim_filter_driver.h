// A simulated GigE Vision filter driver: stream channels by camera address, a frame queue per
// channel over driver-owned or application buffers, version, stream port, parameters and
// statistics, answering the filter driver's requests record by record. Frames reach a
// channel's queue in one of two ways: test code puts them there, or, once the driver receives
// from the network, it assembles them from the GVSP datagrams the channel's camera sends to
// the stream port (as the kernel driver does from the adapter). Any request can be made to
// fail, to wait (ends early when its handle closes) or to return a short reply; every request
// is logged.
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
#include "support/drivers/sim_gvsp_assembler.h"
#include "support/drivers/sim_packet_tap.h"
#include "support/drivers/sim_u3v_driver.h"  // SimFault

namespace lmvx::sim {

// The largest frame the driver assembles from the network.
inline constexpr size_t kSimFilterMaxFrameBytes = 64u << 20;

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
  // Starts receiving the stream from the network of the calling thread's namespace: from
  // then on every open channel takes the GVSP datagrams its camera sends to the stream port
  // (and, when the channel names a host, to that address). False, with the reason in
  // `error`, when the packet socket does not open.
  bool ReceiveFromNetwork(std::string* error = nullptr);
  // Frames a channel assembled from the network (dropped ones included).
  size_t Received(uint32_t camera) const;
  // Datagrams of a channel's camera that added nothing to a frame.
  size_t IgnoredDatagrams(uint32_t camera) const;
  bool HasChannel(uint32_t camera) const;
  // Channels open in the driver.
  size_t ChannelCount() const;
  // Frames of channels closed while they were out: nothing can give them back any more.
  size_t StrandedFrames() const;
  uint32_t ChannelHost(uint32_t camera) const;
  uint32_t ChannelFrameCount(uint32_t camera) const;
  uint32_t ChannelPayloadSize(uint32_t camera) const;
  size_t Ready(uint32_t camera) const;
  // Buffers handed out (delivered or held) and not yet popped.
  size_t Outstanding(uint32_t camera) const;
  size_t Dropped(uint32_t camera) const;
  uint16_t StreamPort() const;
  uint64_t Parameter(uint32_t address) const;
  // The whole 64-bit value the get driver parameter request answers (a set request stores
  // its 32-bit value).
  void SetParameter(uint32_t address, uint64_t value);
  std::vector<uint8_t> ChannelBlock(uint32_t camera) const;
  size_t OpenHandles() const;
  // Requests waiting inside the driver on a delay fault.
  size_t Waiting() const;
  // Buffers still handed out from channels that were closed.
  size_t LentFromClosedChannels() const;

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
    size_t received = 0;
    SimGvspAssembler assembler{kSimFilterMaxFrameBytes};
    size_t Outstanding() const;  // buffers delivered or held
  };

  bool Serve(platform::DriverRequest& request);
  // Puts a frame with these bytes into a free buffer of the channel (with the driver lock).
  bool Place(Channel& channel, const SimFilterFrame& frame, const std::vector<uint8_t>& payload);
  void OnDatagram(const UdpDatagramView& datagram);  // on the tap's thread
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
  std::unique_ptr<SimPacketTap> tap_;  // stopped first, in the destructor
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
