// CRC-32 as zip archives and zlib define it (reflected polynomial 0xEDB88320, register
// inverted before and after). Folded with carry-less multiplication where the processor has
// it (512-bit wide where it can), so checking a large entry costs a small fraction of
// inflating it; zlib's table elsewhere and for short pieces.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lmvx {

// Continues `crc` (0 to start) over `length` bytes: Crc32(Crc32(0, a), b) == Crc32(0, a + b).
uint32_t Crc32(uint32_t crc, const void* data, size_t length);

// The ways Crc32 takes, for tests that compare them. A carry-less way may only be called
// where its Available() holds.
namespace crc32_paths {
bool CarrylessAvailable();
bool CarrylessWideAvailable();
uint32_t Carryless(uint32_t crc, const uint8_t* data, size_t length);
uint32_t CarrylessWide(uint32_t crc, const uint8_t* data, size_t length);
uint32_t Table(uint32_t crc, const uint8_t* data, size_t length);
}  // namespace crc32_paths

}  // namespace lmvx
