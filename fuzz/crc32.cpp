// The zip entries' CRC-32 against zlib's on any bytes: whole, from an unaligned start, and
// continued in two pieces split where the first input byte says.
#include <zlib.h>

#include <cstddef>
#include <cstdint>

#include "archive/crc32.h"

namespace {

uint32_t Zlib(uint32_t crc, const uint8_t* data, size_t size) {
  return size == 0 ? crc : static_cast<uint32_t>(crc32_z(crc, data, size));
}

void Check(bool holds) {
  if (!holds) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t split = data[0] * size / 256;
  const uint32_t whole = Zlib(0, data, size);
  Check(lmvx::Crc32(0, data, size) == whole);
  Check(lmvx::Crc32(lmvx::Crc32(0, data, split), data + split, size - split) == whole);
  Check(lmvx::crc32_paths::Table(0, data + 1, size - 1) == Zlib(0, data + 1, size - 1));
  const uint32_t shifted = Zlib(0x5A5A5A5Au, data + 1, size - 1);
  if (lmvx::crc32_paths::CarrylessAvailable())
    Check(lmvx::crc32_paths::Carryless(0x5A5A5A5Au, data + 1, size - 1) == shifted);
  if (lmvx::crc32_paths::CarrylessWideAvailable())
    Check(lmvx::crc32_paths::CarrylessWide(0x5A5A5A5Au, data + 1, size - 1) == shifted);
  return 0;
}
