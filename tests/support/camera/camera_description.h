// The test camera's own GenICam description, and how a camera publishes a description: the
// bytes (plain or zipped) somewhere in its memory and URLs in the two URL registers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace lmvx::test {

// Where the description's features live in the camera's memory.
namespace camera_reg {
inline constexpr uint32_t kWidth = 0xA000;
inline constexpr uint32_t kHeight = 0xA004;
inline constexpr uint32_t kPixelFormat = 0xA008;
inline constexpr uint32_t kAcquisitionStart = 0xA00C;
inline constexpr uint32_t kAcquisitionStop = 0xA010;
inline constexpr uint32_t kChunkModeActive = 0xA014;
inline constexpr uint32_t kTwoByteRegister = 0xA018;
inline constexpr uint32_t kLongRegister = 0xB000;
inline constexpr uint32_t kLongRegisterBytes = 1000;
}  // namespace camera_reg

inline constexpr uint32_t kMono8 = 0x01080001;
inline constexpr uint32_t kMono16 = 0x01100007;

struct CameraDescriptionOptions {
  int schemaMinor = 0;  // schema 1.0 or 1.1
  // GevSCPSPacketSize and its limits (the packet-size negotiation reads them); absent when false.
  bool packetSizeFeature = true;
  int64_t packetSizeMin = 576;
  int64_t packetSizeMax = 9000;
  int64_t packetSizeInc = 4;
  // The text is padded with comments to at least this many bytes.
  size_t padTo = 0;
};

std::string CameraDescription(const CameraDescriptionOptions& options = {});

// Writes bytes into a camera's memory.
using MemoryWriter = std::function<void(uint32_t address, const std::string& bytes)>;

// The description's registers at their first values: 640 x 480 Mono8, chunks off.
void PutCameraRegisters(const MemoryWriter& put);

// A text for one URL register: zero-filled to 512 bytes, cut at 511 characters.
std::string UrlRegister(const std::string& url);

// "local:" URL of `length` bytes at `address`, with the scheme written as given.
std::string LocalUrlText(const std::string& name, uint32_t address, uint64_t length, const std::string& scheme = "local:");

// Bytes as served: the text itself, or an archive with the text as its one entry `entryName`.
std::string ServedBytes(const std::string& text, bool zipped, const std::string& entryName);

// Publishes `bytes` at `address` and the two URLs at 0x0200 and 0x0400.
void PublishDescription(const MemoryWriter& put, uint32_t address, const std::string& bytes,
                        const std::string& firstUrl, const std::string& secondUrl);

class TestCamera;

// The camera's own description with its registers, at TestCamera::kDescriptionAddress (plain or
// zipped), published as the first URL; returns that URL.
std::string ServeCameraDescription(TestCamera& camera, const CameraDescriptionOptions& options = {},
                                   bool zipped = false);

}  // namespace lmvx::test
