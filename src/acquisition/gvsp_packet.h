// GVSP datagrams as the socket engine reads them: an 8-byte big-endian header (status, block
// id, packet format, 24-bit packet id), then a leader, payload or trailer body.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lmvx {

inline constexpr size_t kGvspHeaderSize = 8;
inline constexpr size_t kGvspImageLeaderSize = 44;  // header, reserved, type, time, format, geometry
inline constexpr size_t kGvspChunkLeaderSize = 20;  // header, reserved, type, time
inline constexpr uint8_t kGvspLeader = 1;
inline constexpr uint8_t kGvspTrailer = 2;
inline constexpr uint8_t kGvspPayload = 3;

struct GvspHeader {
  uint16_t status = 0;
  uint16_t blockId = 0;
  uint8_t format = 0;  // compared whole: flags or reserved bits make it unknown
  uint32_t packetId = 0;
};

inline uint16_t ReadBe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t ReadBe32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

inline GvspHeader ParseGvspHeader(const uint8_t* p) {
  return GvspHeader{ReadBe16(p), ReadBe16(p + 2), p[4], uint32_t{p[5]} << 16 | uint32_t{p[6]} << 8 | p[7]};
}

}  // namespace lmvx
