#include "archive/crc32.h"

#include <zlib.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LMVX_CRC32_CARRYLESS 1
#endif

namespace lmvx {
namespace crc32_paths {

uint32_t Table(uint32_t crc, const uint8_t* data, size_t length) {
  if (length == 0) return crc;  // zlib answers a null pointer with its start value instead
  return static_cast<uint32_t>(crc32_z(crc, data, length));
}

#if defined(LMVX_CRC32_CARRYLESS)
namespace {

// Bytes at which folding starts to pay: below, the table is as quick.
constexpr size_t kFoldMinimum = 64;
constexpr size_t kWideMinimum = 512;

// x^n mod P in the reflected bit order, shifted up by one bit. A 16-byte block holds its
// first bit (the highest power) in bit 0; a carry-less product of a 64-bit half of such a
// block and this constant lands in a 128-bit block in the same order, standing for the half
// times x^(n + 32): the shift by one and the 32 come from the product's own alignment.
constexpr uint64_t FoldConstant(unsigned n) {
  uint32_t v = 0x80000000u;  // x^0
  for (unsigned i = 0; i < n; ++i) v = (v >> 1) ^ ((v & 1u) != 0 ? 0xEDB88320u : 0u);
  return uint64_t{v} << 1;
}

// Moving a block `distance` bits further on: its high half (the first 64 bits, x^64 above
// the block's end) needs x^(distance + 64), its low half x^distance.
constexpr int64_t HighHalf(unsigned distance) { return static_cast<int64_t>(FoldConstant(distance + 64 - 32)); }
constexpr int64_t LowHalf(unsigned distance) { return static_cast<int64_t>(FoldConstant(distance - 32)); }

__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i block, __m128i constants) {
  return _mm_xor_si128(_mm_clmulepi64_si128(block, constants, 0x00), _mm_clmulepi64_si128(block, constants, 0x11));
}

__attribute__((target("pclmul,sse2"))) inline __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The register so far (inverted back) stands for the first 32 bits of what follows.
__attribute__((target("pclmul,sse2"))) inline __m128i FirstBlock(uint32_t crc, const uint8_t* data) {
  return _mm_xor_si128(Load(data), _mm_cvtsi32_si128(static_cast<int>(~crc)));
}

// Folds `next` blocks of 16 bytes, in order, onto `folded`.
__attribute__((target("pclmul,sse2"))) __m128i FoldBlocks(__m128i folded, const __m128i* next, size_t count) {
  const __m128i by128 = _mm_set_epi64x(LowHalf(128), HighHalf(128));
  for (size_t i = 0; i < count; ++i) folded = _mm_xor_si128(Fold(folded, by128), next[i]);
  return folded;
}

// The whole 16-byte blocks left, then the remainder of the folded block, which is the
// register after it: the table from a clear register (0 inverted) gives it and goes on over
// the tail. Every lane stays congruent, modulo the polynomial, to the data it stands for.
__attribute__((target("pclmul,sse2"))) uint32_t Finish(__m128i folded, const uint8_t* data, size_t length) {
  const __m128i by128 = _mm_set_epi64x(LowHalf(128), HighHalf(128));
  for (; length >= 16; data += 16, length -= 16) folded = _mm_xor_si128(Fold(folded, by128), Load(data));
  alignas(16) uint8_t block[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(block), folded);
  return Table(Table(0xFFFFFFFFu, block, sizeof block), data, length);
}

}  // namespace

bool CarrylessAvailable() {
  static const bool available = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
  return available;
}

bool CarrylessWideAvailable() {
  static const bool available = CarrylessAvailable() && __builtin_cpu_supports("avx512f") &&
                                __builtin_cpu_supports("vpclmulqdq");
  return available;
}

// Four 16-byte lanes are folded 64 bytes on at a time (independent products keep the
// multiplier busy), then into one lane.
__attribute__((target("pclmul,sse2"))) uint32_t Carryless(uint32_t crc, const uint8_t* data, size_t length) {
  if (length < kFoldMinimum) return Table(crc, data, length);
  const __m128i by512 = _mm_set_epi64x(LowHalf(512), HighHalf(512));
  __m128i lanes[4] = {FirstBlock(crc, data), Load(data + 16), Load(data + 32), Load(data + 48)};
  data += 64;
  length -= 64;
  for (; length >= 64; data += 64, length -= 64) {
    for (int i = 0; i < 4; ++i) lanes[i] = _mm_xor_si128(Fold(lanes[i], by512), Load(data + 16 * i));
  }
  return Finish(FoldBlocks(lanes[0], lanes + 1, 3), data, length);
}

// The same with four 64-byte lanes, each four 16-byte lanes folded 256 bytes on at a time.
__attribute__((target("avx512f,vpclmulqdq,pclmul"))) uint32_t CarrylessWide(uint32_t crc, const uint8_t* data,
                                                                            size_t length) {
  if (length < kWideMinimum) return Carryless(crc, data, length);
  const __m512i by2048 = _mm512_set_epi64(LowHalf(2048), HighHalf(2048), LowHalf(2048), HighHalf(2048),
                                          LowHalf(2048), HighHalf(2048), LowHalf(2048), HighHalf(2048));
  __m512i lanes[4];
  for (int i = 0; i < 4; ++i) lanes[i] = _mm512_loadu_si512(data + 64 * i);
  lanes[0] = _mm512_xor_si512(lanes[0], _mm512_castsi128_si512(_mm_cvtsi32_si128(static_cast<int>(~crc))));
  data += 256;
  length -= 256;
  constexpr int kXorOfThree = 0x96;
  for (; length >= 256; data += 256, length -= 256) {
    for (int i = 0; i < 4; ++i) {
      lanes[i] = _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(lanes[i], by2048, 0x00),
                                           _mm512_clmulepi64_epi128(lanes[i], by2048, 0x11),
                                           _mm512_loadu_si512(data + 64 * i), kXorOfThree);
    }
  }
  // Sixteen 16-byte lanes in data order.
  alignas(64) __m128i narrow[16];
  for (int i = 0; i < 4; ++i) _mm512_store_si512(&narrow[4 * i], lanes[i]);
  return Finish(FoldBlocks(narrow[0], narrow + 1, 15), data, length);
}
#else
bool CarrylessAvailable() { return false; }
bool CarrylessWideAvailable() { return false; }
uint32_t Carryless(uint32_t crc, const uint8_t* data, size_t length) { return Table(crc, data, length); }
uint32_t CarrylessWide(uint32_t crc, const uint8_t* data, size_t length) { return Table(crc, data, length); }
#endif

}  // namespace crc32_paths

uint32_t Crc32(uint32_t crc, const void* data, size_t length) {
  using namespace crc32_paths;
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (CarrylessWideAvailable()) return CarrylessWide(crc, bytes, length);
  return CarrylessAvailable() ? Carryless(crc, bytes, length) : Table(crc, bytes, length);
}

}  // namespace lmvx
