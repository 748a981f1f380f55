// SSE2 steps over four interleaved 8-bit colour pixels at a time (three or four bytes each),
// held as one 32-bit slot per pixel. Integer arithmetic only, so kernels built from them give
// exactly their scalar loops' results.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "imageproc/kernel_support/sse_util.h"

namespace lmvx::rgbvector {

// Bytes of pixels 0 to 3: a three-byte load reads 16 bytes (4 past the pixels), a four-byte
// one exactly 16.
template <uint32_t Channels>
inline constexpr uint32_t kLoadBytes = 16;

// Pixels 0 to 3 in 32-bit slots, channel c in byte c of its slot (byte 3 undefined for
// three-byte pixels).
template <uint32_t Channels>
LMVX_SSE_INLINE __m128i LoadPixels4(const uint8_t* p) {
  const __m128i v = sse::Load(p);
  if constexpr (Channels == 4) {
    return v;
  } else {
    // Slot k takes bytes 3k..3k+2: shift the whole vector left by k bytes for slot k.
    const __m128i m0 = _mm_setr_epi32(0xFFFFFF, 0, 0, 0), m1 = _mm_setr_epi32(0, 0xFFFFFF, 0, 0);
    const __m128i m2 = _mm_setr_epi32(0, 0, 0xFFFFFF, 0), m3 = _mm_setr_epi32(0, 0, 0, 0xFFFFFF);
    return _mm_or_si128(_mm_or_si128(_mm_and_si128(v, m0), _mm_and_si128(_mm_slli_si128(v, 1), m1)),
                        _mm_or_si128(_mm_and_si128(_mm_slli_si128(v, 2), m2), _mm_and_si128(_mm_slli_si128(v, 3), m3)));
  }
}

// Writes four pixels from their slots: 12 bytes for three-byte pixels (nothing beyond), 16
// for four-byte ones.
template <uint32_t Channels>
LMVX_SSE_INLINE void StorePixels4(uint8_t* p, __m128i slots) {
  if constexpr (Channels == 4) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), slots);
  } else {
    const __m128i m = _mm_setr_epi32(0xFFFFFF, 0, 0, 0);
    const __m128i packed =
        _mm_or_si128(_mm_or_si128(_mm_and_si128(slots, m), _mm_srli_si128(_mm_and_si128(slots, _mm_slli_si128(m, 4)), 1)),
                     _mm_or_si128(_mm_srli_si128(_mm_and_si128(slots, _mm_slli_si128(m, 8)), 2),
                                  _mm_srli_si128(_mm_and_si128(slots, _mm_slli_si128(m, 12)), 3)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), packed);
    const int32_t last = _mm_cvtsi128_si32(_mm_srli_si128(packed, 8));
    std::memcpy(p + 8, &last, 4);
  }
}

// The four slots widened: pixels 0, 1 and pixels 2, 3 as 16-bit lanes.
struct Wide {
  __m128i low, high;
};

LMVX_SSE_INLINE Wide Widen(__m128i slots) {
  const __m128i zero = _mm_setzero_si128();
  return {_mm_unpacklo_epi8(slots, zero), _mm_unpackhi_epi8(slots, zero)};
}

// w0 c0 + w1 c1 + w2 c2 per pixel as four 32-bit lanes; weights = _mm_setr_epi16(w0, w1, w2,
// 0, w0, w1, w2, 0). Exact while the three products and their sum fit 32 bits.
LMVX_SSE_INLINE __m128i WeightedSums(const Wide& pixels, __m128i weights) {
  const __m128 a = _mm_castsi128_ps(_mm_madd_epi16(pixels.low, weights));   // p0 c0c1, p0 c2, p1 c0c1, p1 c2
  const __m128 b = _mm_castsi128_ps(_mm_madd_epi16(pixels.high, weights));  // the same for p2, p3
  const __m128i even = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
  const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
  return _mm_add_epi32(even, odd);
}

// Three channels as 32-bit lanes (values 0..255), and a fourth byte, back into slots.
LMVX_SSE_INLINE __m128i Slots(__m128i c0, __m128i c1, __m128i c2, __m128i c3) {
  const __m128i x = _mm_packus_epi16(_mm_packs_epi32(c0, c2), _mm_packs_epi32(c1, c3));  // c0 c2 c1 c3, 4 bytes each
  const __m128i y = _mm_unpacklo_epi8(x, _mm_srli_si128(x, 8));                          // c0 c1 pairs, c2 c3 pairs
  return _mm_unpacklo_epi16(y, _mm_srli_si128(y, 8));
}

}  // namespace lmvx::rgbvector
