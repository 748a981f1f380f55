/*
 * Turns host-order values into GVCP command datagrams and received bytes back into host-order
 * records, holding no state between calls. The command builders check their limits and the room in
 * the buffer first, lay out the payload from byte 8 on, and let Finish put the header in front. On
 * the receiving side, ParseAckHeader feeds both ValidateAcknowledge, which matches an answer to
 * its request, and ParseDiscoveryAck, which shares one table of text fields with BuildDiscoveryAck
 * so that reading and writing agree.
 */
#include "control/gvcp_packets.h"

#include <algorithm>
#include <cstring>

namespace lmvx::gvcp {

namespace {

// Text fields of the DISCOVERY_ACK: offset from the start of the datagram, width.
struct TextField {
  size_t offset;
  size_t width;
  std::string DiscoveryInfo::*member;
};
// Each offset is the field's bootstrap register address plus the 8 header bytes: 0x0048 is 72, so
// the manufacturer name starts at 80. The last field ends at 240 + 16 = 256, exactly the size
// ParseDiscoveryAck demands before it reads.
constexpr TextField kTextFields[] = {
    {80, 32, &DiscoveryInfo::manufacturerName}, {112, 32, &DiscoveryInfo::modelName},
    {144, 32, &DiscoveryInfo::deviceVersion},   {176, 48, &DiscoveryInfo::manufacturerInfo},
    {224, 16, &DiscoveryInfo::serialNumber},    {240, 16, &DiscoveryInfo::userDefinedName},
};

// A field filled to its end has no zero byte; memchr then returns null and the full width is
// taken.
std::string ReadText(const uint8_t* field, size_t width) {
  const auto* end = static_cast<const uint8_t*>(std::memchr(field, 0, width));
  return std::string(reinterpret_cast<const char*>(field), end ? static_cast<size_t>(end - field) : width);
}

// Ignores BuildHeader's result, so a caller must already have checked that header and payload fit.
// The 16-bit cast loses nothing: the largest payload passed in is 540 bytes.
size_t Finish(std::span<uint8_t> out, uint8_t flags, uint16_t command, size_t payload, uint16_t requestId) {
  BuildHeader(out, flags, command, static_cast<uint16_t>(payload), requestId);
  return kHeaderSize + payload;
}

}  // namespace

size_t BuildHeader(std::span<uint8_t> out, uint8_t flags, uint16_t command, uint16_t length,
                   uint16_t requestId) {
  if (out.size() < kHeaderSize) return 0;
  out[0] = kKey;
  out[1] = flags;
  Put16(&out[2], command);
  // Counts the payload only, without these 8 header bytes.
  Put16(&out[4], length);
  Put16(&out[6], requestId);
  return kHeaderSize;
}

size_t BuildDiscovery(std::span<uint8_t> out, uint8_t flags, uint16_t requestId) {
  // Needed here because Finish would report 8 bytes even if BuildHeader had refused.
  if (out.size() < kHeaderSize) return 0;
  return Finish(out, flags, kDiscoveryCmd, 0, requestId);
}

size_t BuildForceIp(std::span<uint8_t> out, uint8_t flags, uint16_t requestId, uint64_t mac,
                    uint32_t ip, uint32_t mask, uint32_t gateway) {
  constexpr size_t kPayload = 56;
  if (out.size() < kHeaderSize + kPayload) return 0;
  // Clears the gaps between the fields, which could otherwise send out bytes of an earlier command
  // in the same buffer.
  std::fill_n(out.begin() + kHeaderSize, kPayload, uint8_t{0});
  // The upper 16 bits of the 48-bit address go first: 0x001122334455 is written as 0x0011 and
  // 0x22334455.
  Put16(&out[10], static_cast<uint16_t>(mac >> 32));
  Put32(&out[12], static_cast<uint32_t>(mac));
  Put32(&out[28], ip);
  Put32(&out[44], mask);
  Put32(&out[60], gateway);
  return Finish(out, flags, kForceIpCmd, kPayload, requestId);
}

size_t BuildReadReg(std::span<uint8_t> out, uint8_t flags, uint16_t requestId,
                    std::span<const uint32_t> addresses) {
  const size_t payload = 4 * addresses.size();
  // At the limit, 135 addresses take 540 bytes and fill the 548-byte buffer with the header.
  if (addresses.empty() || addresses.size() > kMaxReadRegCount || out.size() < kHeaderSize + payload) return 0;
  for (size_t i = 0; i < addresses.size(); ++i) Put32(&out[kHeaderSize + 4 * i], addresses[i]);
  // Keeps the acknowledge bit alone; other flag bits passed in are dropped, unlike in the write
  // commands.
  return Finish(out, flags & kFlagAckRequested, kReadRegCmd, payload, requestId);
}

size_t BuildWriteReg(std::span<uint8_t> out, uint8_t flags, uint16_t requestId,
                     std::span<const uint32_t> addresses, std::span<const uint32_t> values) {
  const size_t payload = 8 * addresses.size();
  // The counts must match because the loop indexes both spans by the address count. 67 pairs need
  // 544 bytes; one more would need 552.
  if (addresses.empty() || addresses.size() != values.size() || addresses.size() > kMaxWriteRegCount ||
      out.size() < kHeaderSize + payload)
    return 0;
  for (size_t i = 0; i < addresses.size(); ++i) {
    Put32(&out[kHeaderSize + 8 * i], addresses[i]);
    Put32(&out[kHeaderSize + 8 * i + 4], values[i]);
  }
  return Finish(out, flags, kWriteRegCmd, payload, requestId);
}

size_t BuildReadMem(std::span<uint8_t> out, uint8_t flags, uint16_t requestId, uint32_t address,
                    uint16_t count) {
  constexpr size_t kPayload = 8;
  // The limit comes from the answer, not this 16-byte command: header, echoed address and 536 data
  // bytes make 548.
  if (count == 0 || count > kMaxReadMemBytes || out.size() < kHeaderSize + kPayload) return 0;
  Put32(&out[8], address);
  Put16(&out[12], 0);
  Put16(&out[14], count);
  return Finish(out, flags & kFlagAckRequested, kReadMemCmd, kPayload, requestId);
}

size_t BuildWriteMem(std::span<uint8_t> out, uint8_t flags, uint16_t requestId, uint32_t address,
                     std::span<const uint8_t> data) {
  // The payload is the 4-byte address followed by the data, which therefore starts at byte 12.
  const size_t payload = 4 + data.size();
  if (data.empty() || data.size() > kMaxWriteMemBytes || out.size() < kHeaderSize + payload) return 0;
  Put32(&out[8], address);
  std::copy(data.begin(), data.end(), out.begin() + 12);
  return Finish(out, flags, kWriteMemCmd, payload, requestId);
}

bool ParseAckHeader(std::span<const uint8_t> datagram, AckHeader& header) {
  if (datagram.size() < kHeaderSize) return false;
  header.status = Get16(&datagram[0]);
  header.ackCode = Get16(&datagram[2]);
  header.length = Get16(&datagram[4]);
  header.ackId = Get16(&datagram[6]);
  return true;
}

bool ValidateAcknowledge(std::span<const uint8_t> datagram, const ExpectedAck& expected,
                         uint32_t sourceAddress, uint16_t sourcePort) {
  AckHeader header;
  if (!ParseAckHeader(datagram, header)) return false;
  // With a length of 4, an 11-byte datagram is refused; bytes beyond the announced payload are
  // tolerated.
  if (kHeaderSize + size_t{header.length} > datagram.size()) return false;
  if (header.ackCode != expected.ackCode) return false;
  if (header.ackId != expected.ackId) return false;
  if (expected.sourceAddress != 0 && expected.sourceAddress != kBroadcastAddress &&
      sourceAddress != expected.sourceAddress)
    return false;
  if (expected.sourcePort != 0 && sourcePort != expected.sourcePort) return false;
  return true;
}

const char* StatusName(uint32_t status) {
  static constexpr const char* kErrorNames[] = {
      "GEV_STATUS_NOT_IMPLEMENTED",  "GEV_STATUS_INVALID_PARAMETER", "GEV_STATUS_INVALID_ADDRESS",
      "GEV_STATUS_WRITE_PROTECT",    "GEV_STATUS_BAD_ALIGNMENT",     "GEV_STATUS_ACCESS_DENIED",
      "GEV_STATUS_BUSY",             "GEV_STATUS_LOCAL_PROBLEM",     "GEV_STATUS_MSG_MISMATCH",
      "GEV_STATUS_INVALID_PROTOCOL", "GEV_STATUS_NO_MSG",            "GEV_STATUS_PACKET_UNAVAILABLE",
      "GEV_STATUS_DATA_OVERRUN",     "GEV_STATUS_INVALID_HEADER",
  };
  if (status == kStatusSuccess) return "GEV_STATUS_SUCCESS";
  if (status == kStatusError) return "GEV_STATUS_ERROR";
  // The table starts at 0x8001, so 0x8003 picks index 2, the invalid address name, and 0x800E the
  // last, index 13.
  if (status >= 0x8001 && status <= 0x800E) return kErrorNames[status - 0x8001];
  return "GEV_STATUS_UNKNOWN";
}

// Checks sizes only; code, id, sender and status are not compared here. On false, `info` is left
// untouched.
bool ParseDiscoveryAck(std::span<const uint8_t> datagram, DiscoveryInfo& info) {
  AckHeader header;
  if (!ParseAckHeader(datagram, header)) return false;
  // The announced length and the bytes actually received are tested separately, as either may fall
  // short; the fixed offsets below rely on the second test.
  if (header.length < kDiscoveryAckPayload || datagram.size() < kDiscoveryAckSize) return false;
  const uint8_t* d = datagram.data();
  info.versionMajor = Get16(d + 8);
  info.versionMinor = Get16(d + 10);
  info.deviceMode = Get32(d + 12);
  info.macHigh = Get16(d + 18);
  info.macLow = Get32(d + 20);
  info.ipConfigOptions = Get32(d + 24);
  info.ipConfigCurrent = Get32(d + 28);
  info.ip = Get32(d + 44);
  info.subnetMask = Get32(d + 60);
  info.gateway = Get32(d + 76);
  for (const auto& field : kTextFields) info.*field.member = ReadText(d + field.offset, field.width);
  return true;
}

std::vector<uint8_t> BuildDiscoveryAck(const DiscoveryInfo& info, uint16_t status, uint16_t ackId) {
  // The zero fill supplies the reserved bytes and the padding behind short texts.
  std::vector<uint8_t> out(kDiscoveryAckSize, 0);
  uint8_t* d = out.data();
  Put16(d, status);
  Put16(d + 2, AckCodeOf(kDiscoveryCmd));
  Put16(d + 4, kDiscoveryAckPayload);
  Put16(d + 6, ackId);
  Put16(d + 8, info.versionMajor);
  Put16(d + 10, info.versionMinor);
  Put32(d + 12, info.deviceMode);
  Put16(d + 18, info.macHigh);
  Put32(d + 20, info.macLow);
  Put32(d + 24, info.ipConfigOptions);
  Put32(d + 28, info.ipConfigCurrent);
  Put32(d + 44, info.ip);
  Put32(d + 60, info.subnetMask);
  Put32(d + 76, info.gateway);
  for (const auto& field : kTextFields) {
    const std::string& text = info.*field.member;
    // Longer text is cut to its field: a 20-character serial number keeps 16 and gets no
    // terminator, which ReadText allows for.
    std::memcpy(d + field.offset, text.data(), std::min(text.size(), field.width));
  }
  return out;
}

}  // namespace lmvx::gvcp
