// A GenICam description of the test camera's features (as a camera would publish it), and
// the register values that go with it.
#pragma once

#include <cstdint>
#include <string>

namespace lmvx::test {

class TestCamera;

namespace feature {
inline constexpr uint32_t kWidth = 0x8000;
inline constexpr uint32_t kHeight = 0x8004;
inline constexpr uint32_t kPixelFormat = 0x8008;
inline constexpr uint32_t kPayloadSize = 0x800C;
inline constexpr uint32_t kPacketSizeMin = 0x8010;
inline constexpr uint32_t kPacketSizeMax = 0x8014;
inline constexpr uint32_t kPacketSizeInc = 0x8018;
inline constexpr uint32_t kAcquisitionStart = 0x8020;
inline constexpr uint32_t kAcquisitionStop = 0x8024;
inline constexpr uint32_t kChunkModeActive = 0x8028;
inline constexpr uint32_t kTwoByte = 0x8030;
inline constexpr uint32_t kGain = 0x8034;  // float, big-endian
inline constexpr uint32_t kLongRegister = 0x8100;
inline constexpr uint32_t kLongRegisterBytes = 1000;
inline constexpr uint32_t kUserId = 0x00E8;  // bootstrap user-defined name, 16 bytes
}  // namespace feature

// Schema 1.`schemaMinor`: 1.0 reads short registers by READREG, 1.1 everything by READMEM.
std::string FeatureDescription(int schemaMinor = 0);
// Width 640, Height 480, Mono8, payload 307200, packet size limits 576..9000 step 4.
void PrimeFeatureRegisters(TestCamera& camera);

}  // namespace lmvx::test
