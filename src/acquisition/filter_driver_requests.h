// Requests of the GigE Vision filter driver and their little-endian records. Channel-level
// requests start with the camera's IPv4 address (host order) as their first u32.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lmvx::filter {

inline constexpr uint32_t kOpenChannel = 0x12082C;       // camera, host, frame count
inline constexpr uint32_t kCloseChannel = 0x120830;      // camera
inline constexpr uint32_t kGetImage = 0x120834;          // camera -> 272-byte frame record
inline constexpr uint32_t kPopImage = 0x120838;          // camera, record index
inline constexpr uint32_t kClearImageBuffer = 0x12083C;  // camera
inline constexpr uint32_t kBufferEmpty = 0x120840;       // camera -> u32
inline constexpr uint32_t kBufferFull = 0x120844;        // camera -> u32
inline constexpr uint32_t kStreamPort = 0x120848;        // port
inline constexpr uint32_t kPendingImages = 0x12084C;     // camera -> u32
inline constexpr uint32_t kSetParameter = 0x120850;      // address, value
inline constexpr uint32_t kGetParameter = 0x120854;      // address -> u64
inline constexpr uint32_t kGetStatistic = 0x120858;      // camera, address, u64 0 -> u64
inline constexpr uint32_t kSetStatistic = 0x12085C;      // camera, address, u64 value
inline constexpr uint32_t kVersion = 0x120860;           // -> 8 bytes of text
inline constexpr uint32_t kChannelBlock = 0x120864;      // camera, 24-byte block
inline constexpr uint32_t kResetImageQueue = 0x120868;   // camera
inline constexpr uint32_t kInitImageQueue = 0x12086C;    // camera, count, driver allocates
inline constexpr uint32_t kHoldImage = 0x120870;         // camera, record index
inline constexpr uint32_t kAddUserBuffer = 0x120877;     // the buffer itself (not buffered)
inline constexpr uint32_t kPayloadSize = 0x120878;       // camera, size

inline constexpr size_t kVersionLength = 8;
inline constexpr size_t kChannelBlockLength = 24;

}  // namespace lmvx::filter
