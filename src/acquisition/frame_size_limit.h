// How large a frame a GigE stream channel accepts. A camera's leader declares its frame's
// geometry and the pool would size a buffer for it; without a bound, anything sending from
// the camera's address could make the host allocate (and zero) gigabytes per record. The
// bound follows what the camera itself declared as its payload size, with a margin for
// frames a little larger than declared (a region or format changed while streaming, chunk
// data appended); the application can raise it through an API parameter.
#pragma once

#include <algorithm>
#include <cstdint>

namespace lmvx {

// Limit of a channel whose camera has declared no payload size yet (the channel is opened
// before the camera's description is read).
inline constexpr uint64_t kUndeclaredFrameSizeLimit = uint64_t{64} << 20;
// Payload sizes above this (or above the application's raised limit, when larger) are not
// believed: no real GigE camera sends gigabyte frames, and the size is reserved per record.
inline constexpr uint64_t kMaxDeclaredPayloadSize = uint64_t{1} << 30;
// The margin over the declared payload size: a quarter of it, at least 64 KiB.
inline constexpr uint64_t kMinFrameSizeMargin = uint64_t{64} << 10;

// The channel's limit for a declared payload size; `raised` (0: none) is the application's
// own limit, which applies when it is larger. A payload size of 0 declares nothing.
constexpr uint64_t FrameSizeLimitFor(uint64_t payloadSize, uint64_t raised) {
  const uint64_t limit =
      payloadSize == 0 ? kUndeclaredFrameSizeLimit : payloadSize + std::max(payloadSize / 4, kMinFrameSizeMargin);
  return std::max(limit, raised);
}

// Whether a payload size a camera declares is believable.
constexpr bool PayloadSizeBelievable(int64_t payloadSize, uint64_t raised) {
  return payloadSize >= 0 && static_cast<uint64_t>(payloadSize) <= std::max(kMaxDeclaredPayloadSize, raised) &&
         static_cast<uint64_t>(payloadSize) <= UINT32_MAX;
}

}  // namespace lmvx
