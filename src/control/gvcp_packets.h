// GVCP, the GigE Vision control protocol, as bytes: command builders, acknowledge checks,
// the DISCOVERY_ACK record and the status names. Every field is big-endian on the wire;
// everything handed in or out here is in host order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace lmvx::gvcp {

inline constexpr uint16_t kPort = 3956;
inline constexpr size_t kBufferSize = 548;  // largest command or acknowledge handled
inline constexpr size_t kHeaderSize = 8;
inline constexpr uint8_t kKey = 0x42;
inline constexpr uint8_t kFlagAckRequested = 0x01;
inline constexpr uint32_t kBroadcastAddress = 0xFFFFFFFFu;

enum Command : uint16_t {
  kDiscoveryCmd = 0x0002,
  kForceIpCmd = 0x0004,
  kReadRegCmd = 0x0080,
  kWriteRegCmd = 0x0082,
  kReadMemCmd = 0x0084,
  kWriteMemCmd = 0x0086,
};
inline constexpr uint16_t AckCodeOf(uint16_t command) { return static_cast<uint16_t>(command + 1); }

// Size limits: both a command and its acknowledge fit the 548-byte buffers.
inline constexpr size_t kMaxReadRegCount = 135;
inline constexpr size_t kMaxWriteRegCount = 67;
inline constexpr size_t kMaxReadMemBytes = 536;
inline constexpr size_t kMaxWriteMemBytes = 536;

inline constexpr uint32_t kStatusSuccess = 0x0000;
inline constexpr uint32_t kStatusInvalidParameter = 0x8002;
inline constexpr uint32_t kStatusInvalidAddress = 0x8003;
inline constexpr uint32_t kStatusError = 0xFFFF;  // also: acknowledge does not match request

inline constexpr size_t kDiscoveryAckSize = 256;
inline constexpr uint16_t kDiscoveryAckPayload = 248;

// Bootstrap registers used by the library.
namespace reg {
inline constexpr uint32_t kVersion = 0x0000;
inline constexpr uint32_t kDeviceMode = 0x0004;
inline constexpr uint32_t kMacHigh = 0x0008;
inline constexpr uint32_t kMacLow = 0x000C;
inline constexpr uint32_t kIpConfigOptions = 0x0010;
inline constexpr uint32_t kIpConfigCurrent = 0x0014;
inline constexpr uint32_t kCurrentIp = 0x0024;
inline constexpr uint32_t kCurrentSubnet = 0x0034;
inline constexpr uint32_t kCurrentGateway = 0x0044;
inline constexpr uint32_t kManufacturerName = 0x0048;
inline constexpr uint32_t kModelName = 0x0068;
inline constexpr uint32_t kDeviceVersion = 0x0088;
inline constexpr uint32_t kManufacturerInfo = 0x00A8;
inline constexpr uint32_t kSerialNumber = 0x00D8;
inline constexpr uint32_t kUserDefinedName = 0x00E8;
inline constexpr uint32_t kFirstUrl = 0x0200;
inline constexpr uint32_t kSecondUrl = 0x0400;
inline constexpr uint32_t kGvcpCapability = 0x0934;
inline constexpr uint32_t kHeartbeatTimeout = 0x0938;
inline constexpr uint32_t kControlChannelPrivilege = 0x0A00;
inline constexpr uint32_t kStreamChannelPort = 0x0D00;
inline constexpr uint32_t kStreamChannelPacketSize = 0x0D04;
inline constexpr uint32_t kStreamChannelPacketDelay = 0x0D08;
inline constexpr uint32_t kStreamChannelDestination = 0x0D18;
}  // namespace reg

// Big-endian field access on a byte buffer; callers check the bounds first.
inline uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t Get32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
inline void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void Put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Builders. Each writes every byte it sends (reserved bytes as 0) into `out` and returns
// the datagram's size, or 0 when the request exceeds its size limit or `out` is too small.
size_t BuildHeader(std::span<uint8_t> out, uint8_t flags, uint16_t command, uint16_t length,
                   uint16_t requestId);
size_t BuildDiscovery(std::span<uint8_t> out, uint8_t flags, uint16_t requestId);
size_t BuildForceIp(std::span<uint8_t> out, uint8_t flags, uint16_t requestId, uint64_t mac,
                    uint32_t ip, uint32_t mask, uint32_t gateway);
size_t BuildReadReg(std::span<uint8_t> out, uint8_t flags, uint16_t requestId,
                    std::span<const uint32_t> addresses);
size_t BuildWriteReg(std::span<uint8_t> out, uint8_t flags, uint16_t requestId,
                     std::span<const uint32_t> addresses, std::span<const uint32_t> values);
size_t BuildReadMem(std::span<uint8_t> out, uint8_t flags, uint16_t requestId, uint32_t address,
                    uint16_t count);
size_t BuildWriteMem(std::span<uint8_t> out, uint8_t flags, uint16_t requestId, uint32_t address,
                     std::span<const uint8_t> data);

// False for what a camera may report but can never be sent a command at: 0.0.0.0, the
// limited broadcast, loopback (127/8) and multicast (224/4). Directed broadcasts depend on
// the adapters (CSocket::IsSubnetBroadcast).
constexpr bool IsUnicastHostAddress(uint32_t address) {
  return address != 0 && address != kBroadcastAddress && (address >> 24) != 127 && (address >> 28) != 0xE;
}

// The acknowledge header of a datagram, when it holds one.
struct AckHeader {
  uint16_t status = 0;
  uint16_t ackCode = 0;
  uint16_t length = 0;
  uint16_t ackId = 0;
};
bool ParseAckHeader(std::span<const uint8_t> datagram, AckHeader& header);

// Where the pending request went: an answer must come from there (any address for a
// broadcast request, any port when the port is 0).
struct ExpectedAck {
  uint16_t ackCode = 0;
  uint16_t ackId = 0;
  uint32_t sourceAddress = 0;  // 0 or broadcast: any
  uint16_t sourcePort = 0;     // 0: any
};

// True when the datagram answers the expected request: it holds its header and the whole
// payload its length announces, and code, id, sender and port match. The status word is not
// looked at: an error acknowledge is a valid answer.
bool ValidateAcknowledge(std::span<const uint8_t> datagram, const ExpectedAck& expected,
                         uint32_t sourceAddress, uint16_t sourcePort);

// The status names used in log texts.
const char* StatusName(uint32_t status);

// The fields of a DISCOVERY_ACK (also the identity of a device), in host order. Texts are
// cut at their first zero byte and never read past their field.
struct DiscoveryInfo {
  uint16_t versionMajor = 0;
  uint16_t versionMinor = 0;
  uint32_t deviceMode = 0;
  uint16_t macHigh = 0;
  uint32_t macLow = 0;
  uint32_t ipConfigOptions = 0;
  uint32_t ipConfigCurrent = 0;
  uint32_t ip = 0;
  uint32_t subnetMask = 0;
  uint32_t gateway = 0;
  std::string manufacturerName;
  std::string modelName;
  std::string deviceVersion;
  std::string manufacturerInfo;
  std::string serialNumber;
  std::string userDefinedName;

  uint64_t Mac() const { return (uint64_t{macHigh} << 32) | macLow; }
};

// Reads a complete DISCOVERY_ACK (256 bytes, length field 248 or more). A shorter record is
// refused rather than completed from whatever the buffer held before.
bool ParseDiscoveryAck(std::span<const uint8_t> datagram, DiscoveryInfo& info);
// The inverse, for test peers: a 256-byte DISCOVERY_ACK carrying `info`.
std::vector<uint8_t> BuildDiscoveryAck(const DiscoveryInfo& info, uint16_t status, uint16_t ackId);

}  // namespace lmvx::gvcp
