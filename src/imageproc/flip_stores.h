// How the flip-and-rotate rows store whole destination vectors.
#pragma once

#include <cstddef>

namespace lmvx::fliprotate {

// Streaming (non-temporal) stores bypass the caches: for a destination larger than they can
// hold, they save reading each destination line in before it is overwritten; for a smaller
// one they would only push it out of reach of whoever reads it next.
enum class Stores { kCached, kStreaming };

// The stores for a destination of `bytes` bytes: streaming from a quarter of the last-level
// cache on, about where the C library's own large copies switch to them.
Stores StoresFor(std::size_t bytes);

}  // namespace lmvx::fliprotate
