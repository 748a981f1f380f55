// The test camera's own GenICam description, and how a camera publishes a description: the
// bytes (plain or zipped) somewhere in its memory and URLs in the two URL registers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace lmvx::test {

class TestCamera;

// Where the description's features live in the camera's memory.
namespace camera_reg {
inline constexpr uint32_t kWidth = 0xA000;
inline constexpr uint32_t kHeight = 0xA004;
inline constexpr uint32_t kPixelFormat = 0xA008;
// Command registers: the camera acts on a non-zero write and clears them again.
inline constexpr uint32_t kAcquisitionStart = 0xA00C;
inline constexpr uint32_t kAcquisitionStop = 0xA010;
inline constexpr uint32_t kChunkModeActive = 0xA014;
inline constexpr uint32_t kTwoByteRegister = 0xA018;
inline constexpr uint32_t kGain = 0xA01C;  // IEEE float, big-endian
// GevSCPSPacketSize limits, scriptable at run time.
inline constexpr uint32_t kPacketSizeMin = 0xA020;
inline constexpr uint32_t kPacketSizeMax = 0xA024;
inline constexpr uint32_t kPacketSizeInc = 0xA028;
inline constexpr uint32_t kAcquisitionMode = 0xA02C;           // 0 continuous, 1 single frame
inline constexpr uint32_t kAcquisitionFrameRate = 0xA030;      // IEEE float, frames per second
inline constexpr uint32_t kAcquisitionFrameRateEnable = 0xA034;  // 0: as fast as the link goes
inline constexpr uint32_t kChunkSelector = 0xA038;             // index into the enable registers
inline constexpr uint32_t kChunkEnable = 0xA040;               // + 4 x selector
inline constexpr uint32_t kLongRegister = 0xB000;
inline constexpr uint32_t kLongRegisterBytes = 1000;
}  // namespace camera_reg

inline constexpr uint32_t kMono8 = 0x01080001;
inline constexpr uint32_t kMono16 = 0x01100007;
inline constexpr uint32_t kBayerRG8 = 0x01080009;
inline constexpr uint32_t kAcquisitionContinuous = 0;
inline constexpr uint32_t kAcquisitionSingleFrame = 1;

// The chunks of a chunk-mode frame: the image first, then the image's geometry (width,
// height, offset x, offset y, line pitch, pixel format: big-endian u32), then each enabled
// chunk in selector order (8 data bytes each, big-endian), every one followed by its tag.
namespace chunk {
inline constexpr uint32_t kImageId = 0x00000001;
inline constexpr uint32_t kGeometryId = 0x0E000100;
inline constexpr uint32_t kGeometryBytes = 24;
inline constexpr uint32_t kTimestampId = 0x0E000101;  // selector 0: the leader's timestamp
inline constexpr uint32_t kFrameIdId = 0x0E000102;    // selector 1: the block id
inline constexpr uint32_t kSelectorCount = 2;
inline constexpr uint32_t kTagBytes = 8;
inline constexpr uint32_t kValueBytes = 8;
}  // namespace chunk

struct CameraDescriptionOptions {
  int schemaMinor = 0;  // schema 1.0 or 1.1
  // GevSCPSPacketSize, with its limits in camera registers (the packet-size negotiation
  // reads them); absent when false.
  bool packetSizeFeature = true;
  // The text is padded with comments to at least this many bytes.
  size_t padTo = 0;
};

std::string CameraDescription(const CameraDescriptionOptions& options = {});

// Writes bytes into a camera's memory.
using MemoryWriter = std::function<void(uint32_t address, const std::string& bytes)>;

// The description's registers at their first values: 640 x 480 Mono8, continuous acquisition
// at the link's pace, chunks off, packet size limits 576..9000 step 4.
void PutCameraRegisters(const MemoryWriter& put);
void PutCameraRegisters(TestCamera& camera);

// A text for one URL register: zero-filled to 512 bytes, cut at 511 characters.
std::string UrlRegister(const std::string& url);

// "local:" URL of `length` bytes at `address`, with the scheme written as given.
std::string LocalUrlText(const std::string& name, uint32_t address, uint64_t length, const std::string& scheme = "local:");

// Bytes as served: the text itself, or an archive with the text as its one entry `entryName`.
std::string ServedBytes(const std::string& text, bool zipped, const std::string& entryName);

// Publishes `bytes` at `address` and the two URLs at 0x0200 and 0x0400.
void PublishDescription(const MemoryWriter& put, uint32_t address, const std::string& bytes,
                        const std::string& firstUrl, const std::string& secondUrl);

// The camera's own description with its registers, at TestCamera::kDescriptionAddress (plain or
// zipped), published as the first URL; returns that URL.
std::string ServeCameraDescription(TestCamera& camera, const CameraDescriptionOptions& options = {},
                                   bool zipped = false);

}  // namespace lmvx::test
