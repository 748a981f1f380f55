// The camera API object's own settings, served as registers of a GenApi port so that the
// API parameter node map (xml/GigEVisionApi/ApiParametersWin.xml) reads and writes them.
// Registers it does not keep are the GigE stream engine's driver parameters.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "genapi/genapi.h"

namespace lmvx {

class IImageEngine;

namespace apireg {
inline constexpr uint32_t kFrameBufferCount = 0xD001;
inline constexpr uint32_t kCustomXmlEnable = 0xD100;
inline constexpr uint32_t kCustomXmlFile = 0xD101;
inline constexpr uint32_t kPortRangeEnable = 0xD0B1;
inline constexpr uint32_t kPortRangeLow = 0xD0B2;
inline constexpr uint32_t kPortRangeHigh = 0xD0B3;
inline constexpr uint32_t kStreamPortInUse = 0xD0B4;
inline constexpr uint32_t kApplyPortRange = 0xD0B5;
inline constexpr uint32_t kByteSetting = 0xD0B6;
inline constexpr uint32_t kStreamFrameSizeLimit = 0xD0C0;
}  // namespace apireg

// Images buffered per stream channel: at least one, and few enough that a channel's pool
// of full-size frames stays allocatable.
inline constexpr uint32_t kMinFrameBufferCount = 1;
inline constexpr uint32_t kMaxFrameBufferCount = 1000;

class CApiParameters : public GenApi::CPortImpl {
 public:
  struct Hooks {
    std::function<std::shared_ptr<IImageEngine>()> engine;  // the GigE engine, or null
    std::function<void()> applyStreamPortRange;   // 0xD0B5
  };
  explicit CApiParameters(Hooks hooks);

  void Read(void* buffer, int64_t address, int64_t length) override;
  void Write(const void* buffer, int64_t address, int64_t length) override;

  uint32_t FrameBufferCount() const { return frameBufferCount_; }
  // False (and nothing changed) outside [kMinFrameBufferCount, kMaxFrameBufferCount].
  bool SetFrameBufferCount(uint32_t count);
  uint32_t CustomXmlEnabled() const { return customXmlEnabled_; }
  std::string CustomXmlFile() const;
  bool PortRangeEnabled() const { return portRangeEnabled_; }
  uint16_t PortLow() const { return portLow_; }
  uint16_t PortHigh() const { return portHigh_; }
  // Bytes of the largest frame a stream channel accepts even when its camera declares a
  // smaller payload size (0: the declared size and its margin decide alone).
  uint32_t StreamFrameSizeLimit() const { return streamFrameSizeLimit_; }

 private:
  // The register's value as it is read (little-endian on the port); false for registers the
  // object does not keep.
  bool ValueOf(uint32_t address, uint64_t& value) const;

  Hooks hooks_;
  std::atomic<uint32_t> frameBufferCount_;
  std::atomic<uint32_t> customXmlEnabled_{0};
  std::atomic<bool> portRangeEnabled_{false};
  std::atomic<uint16_t> portLow_;
  std::atomic<uint16_t> portHigh_;
  std::atomic<uint8_t> byteSetting_{0};
  std::atomic<uint32_t> streamFrameSizeLimit_{0};
  mutable std::mutex pathMutex_;
  std::string customXmlFile_;
};

}  // namespace lmvx
