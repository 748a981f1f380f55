// The stream engine interface: whatever receives the image streams of GigE Vision cameras.
// A channel is named by the camera's IPv4 address in host byte order. The camera API object
// reaches an engine only through this interface.
#pragma once

#include <cstdint>
#include <string>

namespace lmvx {

struct FrameRecord;

// Statistics register of the socket engine: frames dropped for being over the channel's
// frame-size limit.
inline constexpr uint32_t kStatisticFramesOverLimit = 0xC006;

class IImageEngine {
 public:
  virtual ~IImageEngine() = default;
  virtual bool Open() = 0;
  virtual void Close() = 0;
  virtual uint16_t GetStreamPort() = 0;
  virtual bool OpenChannel(uint32_t channel, uint32_t hostAddress, uint32_t frameCount) = 0;
  virtual void CloseChannel(uint32_t channel) = 0;
  virtual bool GetImageInfo(uint32_t channel, FrameRecord** record) = 0;
  // The record goes back to the channel that lent it, whichever `channel` names (the camera
  // may have moved to another address since); a closed channel goes with its last record.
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
  // Refused (false) while the application has an image of the channel: its records stay.
  virtual bool ResetImageQueue(uint32_t channel) = 0;
  virtual bool InitImageQueue(uint32_t channel, uint32_t count, uint8_t poolAllocates) = 0;
  virtual bool AddToUserImageQueue(uint32_t channel, void* buffer, uint32_t size) = 0;
  virtual bool SetPayloadSize(uint32_t channel, uint32_t size) = 0;
  // Where the socket engine receives streams; engines that do not need it ignore it.
  virtual void SetHostAddress(uint32_t /*address*/) {}
  // The record to raise when the system granted the socket at the host address less receive
  // buffer than the engine asked for; empty when it granted all, or the engine has no sockets.
  virtual std::string ReceiveBufferShortfall() { return {}; }
  // The largest frame (bytes) the channel accepts from its camera; engines whose buffers the
  // driver sizes have none to set (false).
  virtual bool SetFrameSizeLimit(uint32_t /*channel*/, uint64_t /*bytes*/) { return false; }
  // Raises the channel's limit to at least `bytes`; never lowers it.
  virtual bool RaiseFrameSizeLimit(uint32_t /*channel*/, uint64_t /*bytes*/) { return false; }
};

// Both GigE engines derive from it: opening needs nothing by default.
class CImageEngineBase : public IImageEngine {
 public:
  bool Open() override { return true; }
};

}  // namespace lmvx
