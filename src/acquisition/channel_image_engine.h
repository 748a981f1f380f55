// A stream engine that keeps its channels and their payload sizes but receives nothing
// (stream port 0): the camera side can connect and disconnect cameras through it.
#pragma once

#include <map>
#include <mutex>

#include "acquisition/image_engine.h"

namespace lmvx {

// Image calls get fixed answers that agree with each other: no record is handed out, so there is
// none to pop or hold, and the buffer is empty, never full, with nothing pending. Channel calls do
// change state, which the observers below read back.
class CChannelImageEngine : public CImageEngineBase {
 public:
  void Close() override;
  uint16_t GetStreamPort() override { return 0; }
  bool OpenChannel(uint32_t channel, uint32_t hostAddress, uint32_t frameCount) override;
  void CloseChannel(uint32_t channel) override;
  bool GetImageInfo(uint32_t channel, FrameRecord** record) override;
  bool PopImage(uint32_t, FrameRecord*) override { return false; }
  bool HoldImage(uint32_t, FrameRecord*) override { return false; }
  void ClearImageBuffer(uint32_t) override {}
  bool IsBufferEmpty(uint32_t) override { return true; }
  bool IsBufferFull(uint32_t) override { return false; }
  uint32_t GetPendingImagesCount(uint32_t) override { return 0; }
  bool SetDriverParameter(uint32_t, uint32_t) override { return false; }
  uint64_t GetDriverParameter(uint32_t) override { return 0; }
  uint64_t GetStatistic(uint32_t, uint32_t) override { return 0; }
  bool SetStatistic(uint32_t, uint32_t, uint32_t) override { return false; }
  std::string GetVersion() override { return "3.4.2.0"; }
  bool SetChannelBlock(uint32_t, const uint8_t*) override { return false; }
  void ResetImageQueue(uint32_t) override {}
  // The allocation flag has no effect here, since no buffers exist; the count replaces the one
  // given to OpenChannel.
  bool InitImageQueue(uint32_t channel, uint32_t count, uint8_t poolAllocates) override;
  bool AddToUserImageQueue(uint32_t, void*, uint32_t) override { return false; }
  bool SetPayloadSize(uint32_t channel, uint32_t size) override;
  void SetHostAddress(uint32_t address) override;

  // Observations for tests.
  bool IsChannelOpen(uint32_t channel) const;
  uint32_t PayloadSize(uint32_t channel) const;
  uint32_t FrameCount(uint32_t channel) const;
  uint32_t HostAddress() const;

 private:
  struct Channel {
    uint32_t hostAddress = 0;
    uint32_t frameCount = 0;
    uint32_t payloadSize = 0;
  };
  // Mutable so that the const observers can lock it. It is not recursive, so a method that holds
  // it must not call another that locks.
  mutable std::mutex mutex_;
  // A channel is open exactly while its key is present; there is no separate flag.
  std::map<uint32_t, Channel> channels_;
  // Independent of the address stored per channel, and left unchanged by Close.
  uint32_t hostAddress_ = 0;
};

}  // namespace lmvx
