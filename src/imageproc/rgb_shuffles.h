// Byte shuffles over steps of sixteen interleaved 8-bit colour pixels (48 or 64 bytes):
// they gather the channels of each four-pixel group into lanes and scatter results back
// into pixel order. A 256-bit vector holds two steps, one per 128-bit half (the shuffles
// stay within halves). The library is built for plain x86-64 (SSE2), so functions using
// these carry their own target and run only where the processor has it (rgb_path.h).
#pragma once

#include <immintrin.h>

#include <array>
#include <cstdint>

namespace lmvx::rgbvector {

#define LMVX_SSSE3 __attribute__((target("ssse3")))
#define LMVX_SSSE3_INLINE inline __attribute__((always_inline, target("ssse3")))
#define LMVX_AVX2 __attribute__((target("avx2")))
#define LMVX_AVX2_INLINE inline __attribute__((always_inline, target("avx2")))

inline constexpr uint32_t kStepPixels = 16;
inline constexpr int8_t kZero = -128;  // a shuffle index whose byte comes out 0

// Group g (pixels 4g..4g+3 of a step) is read by one 16-byte load from LoadOffset(g); its
// first pixel starts Skip(g) bytes into that load. Three-byte pixels: the last load ends at
// the step's last byte, so no step reads beyond its 48 bytes.
template <uint32_t Channels>
constexpr uint32_t LoadOffset(uint32_t g) {
  return Channels == 4 ? 16 * g : (g < 3 ? 12 * g : 32);
}
template <uint32_t Channels>
constexpr uint32_t Skip(uint32_t g) {
  return Channels == 3 && g == 3 ? 4 : 0;
}

using Mask = std::array<int8_t, 16>;

constexpr Mask ZeroMask() {
  Mask m{};
  for (int8_t& b : m) b = kZero;
  return m;
}

// Byte `at` of each of the four pixels of group g, spread as `lane` bytes apart starting at
// byte `first` of the result (pixel i at first + i * lane).
template <uint32_t Channels>
constexpr Mask Gather(uint32_t g, uint32_t at, uint32_t first, uint32_t lane, Mask m = ZeroMask()) {
  for (uint32_t i = 0; i < 4; ++i) m[first + i * lane] = static_cast<int8_t>(Skip<Channels>(g) + Channels * i + at);
  return m;
}

LMVX_SSSE3_INLINE __m128i Shuffle(__m128i v, const Mask& m) {
  return _mm_shuffle_epi8(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(m.data())));
}

// A mask for both halves of a 256-bit vector.
struct Mask2 {
  alignas(32) Mask half[2];
  constexpr Mask2() : half{} {}
  constexpr explicit Mask2(const Mask& m) : half{m, m} {}
};

LMVX_AVX2_INLINE __m256i Shuffle(__m256i v, const Mask2& m) {
  return _mm256_shuffle_epi8(v, _mm256_load_si256(reinterpret_cast<const __m256i*>(m.half)));
}

// Two 16-byte loads, one per half: the same place in two consecutive steps.
LMVX_AVX2_INLINE __m256i LoadHalves(const uint8_t* low, const uint8_t* high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

// Results packed four pixels to a block: block C*q + L holds channel L (0 red, 1 green,
// 2 blue, 3 alpha) of the pixels of group q, so the step's Channels vectors hold blocks
// 4v..4v+3. Byte j of output vector k (memory byte 16k + j of the step) comes from vector s
// at the index this mask gives, or is 0 there. `red` is the memory position of red.
template <uint32_t Channels>
constexpr Mask Scatter(uint32_t red, uint32_t k, uint32_t s) {
  Mask m = ZeroMask();
  for (uint32_t j = 0; j < 16; ++j) {
    const uint32_t n = 16 * k + j, pixel = n / Channels, at = n % Channels;
    const uint32_t channel = at == red ? 0 : at == 2 - red ? 2 : at;  // green and alpha keep their place
    const uint32_t from = 4 * (Channels * (pixel / 4) + channel) + pixel % 4;
    if (from / 16 == s) m[j] = static_cast<int8_t>(from % 16);
  }
  return m;
}

template <uint32_t Channels, uint32_t Red>
struct ScatterTable {
  Mask2 mask[Channels][Channels];
  bool used[Channels][Channels];
  constexpr ScatterTable() : mask{}, used{} {
    for (uint32_t k = 0; k < Channels; ++k)
      for (uint32_t s = 0; s < Channels; ++s) {
        mask[k][s] = Mask2(Scatter<Channels>(Red, k, s));
        used[k][s] = Scatter<Channels>(Red, k, s) != ZeroMask();
      }
  }
};

// Stores the result vectors of two steps (blocks as above, bytes 0..255; the first step in
// the low halves) in pixel order.
template <uint32_t Channels, uint32_t Red>
LMVX_AVX2_INLINE void StoreBlocks(uint8_t* out, const __m256i (&v)[Channels]) {
  static constexpr ScatterTable<Channels, Red> kTable;
#pragma GCC unroll 4
  for (uint32_t k = 0; k < Channels; ++k) {
    __m256i o = _mm256_setzero_si256();
#pragma GCC unroll 4
    for (uint32_t s = 0; s < Channels; ++s)
      if (kTable.used[k][s]) o = _mm256_or_si256(o, Shuffle(v[s], kTable.mask[k][s]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * k), _mm256_castsi256_si128(o));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * (Channels + k)), _mm256_extracti128_si256(o, 1));
  }
}

}  // namespace lmvx::rgbvector
