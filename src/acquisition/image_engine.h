// The GigE Vision stream engine as the camera API object drives it: one object receives the
// streams of every connected camera; a stream channel is named by the camera's IPv4 address
// (host order). The filter-driver engine and the UDP socket engine implement it.
#pragma once

#include <cstdint>
#include <string>

#include "acquisition/frame_record.h"

namespace lmvx {

class IImageEngine {
 public:
  virtual ~IImageEngine() = default;
  virtual bool Open() = 0;
  virtual void Close() = 0;
  virtual uint16_t GetStreamPort() = 0;
  // False when the channel cannot receive (no records could be made): the connection fails.
  virtual bool OpenChannel(uint32_t channel, uint32_t hostAddress, uint32_t frameCount) = 0;
  virtual void CloseChannel(uint32_t channel) = 0;
  // The oldest ready frame; the same one until it is popped.
  virtual bool GetImageInfo(uint32_t channel, FrameRecord** record) = 0;
  virtual bool PopImage(uint32_t channel, FrameRecord* record) = 0;
  virtual bool HoldImage(uint32_t channel, FrameRecord* record) = 0;
  virtual void ClearImageBuffer(uint32_t channel) = 0;
  virtual bool IsBufferEmpty(uint32_t channel) = 0;
  virtual bool IsBufferFull(uint32_t channel) = 0;
  virtual uint32_t GetPendingImagesCount(uint32_t channel) = 0;
  virtual bool SetDriverParameter(uint32_t address, uint32_t value) = 0;
  virtual uint64_t GetDriverParameter(uint32_t address) = 0;
  virtual uint64_t GetStatistic(uint32_t channel, uint32_t address) = 0;
  virtual bool SetStatistic(uint32_t channel, uint32_t address, uint32_t value) = 0;
  virtual std::string GetVersion() = 0;
  virtual bool SetChannelBlock(uint32_t channel, const uint8_t* block24) = 0;
  // Refused (false) while the application has an image of the channel.
  virtual bool ResetImageQueue(uint32_t channel) = 0;
  virtual bool InitImageQueue(uint32_t channel, uint32_t count, bool poolAllocates) = 0;
  virtual bool AddToUserImageQueue(uint32_t channel, void* buffer, uint32_t size) = 0;
  virtual bool SetPayloadSize(uint32_t channel, uint32_t size) = 0;
};

// Both GigE engines derive from it; opening needs nothing unless an engine says otherwise.
class CImageEngineBase : public IImageEngine {
 public:
  bool Open() override { return true; }
};

}  // namespace lmvx
