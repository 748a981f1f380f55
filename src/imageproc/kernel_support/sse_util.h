#pragma once
// Small SSE2 helpers shared by the vector kernels of the image algorithms.

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace lmvx::sse {

// The helpers below build one vector step; left out of line they pass their vectors
// through memory, which costs more than the step itself.
#define LMVX_SSE_INLINE inline __attribute__((always_inline))
// The same for the lambda of a step, written after its parameter list.
#define LMVX_SSE_STEP __attribute__((always_inline))

LMVX_SSE_INLINE __m128i Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }

LMVX_SSE_INLINE __m128i Select(__m128i mask, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// Rounded average (a + b + 1) >> 1 per lane of the sample width.
template <typename T>
LMVX_SSE_INLINE __m128i Avg(__m128i a, __m128i b) {
    if constexpr (sizeof(T) == 1)
        return _mm_avg_epu8(a, b);
    else
        return _mm_avg_epu16(a, b);
}

// The BGRa8 pixels of byte lanes r, g, b (alpha 0xFF) as four vectors of four pixels:
// lanes 0-3, 4-7, 8-11 and 12-15.
struct BgraQuads {
    __m128i q[4];
};
LMVX_SSE_INLINE BgraQuads ToBgraQuads(__m128i r, __m128i g, __m128i b) {
    const __m128i a = _mm_set1_epi8(static_cast<char>(0xFF));
    const __m128i bgLo = _mm_unpacklo_epi8(b, g), bgHi = _mm_unpackhi_epi8(b, g);
    const __m128i raLo = _mm_unpacklo_epi8(r, a), raHi = _mm_unpackhi_epi8(r, a);
    return {{_mm_unpacklo_epi16(bgLo, raLo), _mm_unpackhi_epi16(bgLo, raLo), _mm_unpacklo_epi16(bgHi, raHi),
             _mm_unpackhi_epi16(bgHi, raHi)}};
}

// Writes 16 BGRa8 pixels from byte lanes r, g, b (alpha 0xFF).
LMVX_SSE_INLINE void StoreBgra16(std::uint8_t* out, __m128i r, __m128i g, __m128i b) {
    const BgraQuads p = ToBgraQuads(r, g, b);
    for (int i = 0; i < 4; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), p.q[i]);
}

// Writes 8 RGB16 pixels (6 bytes each) from 16-bit lanes r, g, b. Each pixel is built as
// 8 bytes R G B 0; all but the last are stored whole, the next store overwriting the pad.
LMVX_SSE_INLINE void StoreRgb16x8(std::uint8_t* out, __m128i r, __m128i g, __m128i b) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i rgLo = _mm_unpacklo_epi16(r, g), rgHi = _mm_unpackhi_epi16(r, g);
    const __m128i b0Lo = _mm_unpacklo_epi16(b, zero), b0Hi = _mm_unpackhi_epi16(b, zero);
    const __m128i px[4] = {_mm_unpacklo_epi32(rgLo, b0Lo), _mm_unpackhi_epi32(rgLo, b0Lo),
                           _mm_unpacklo_epi32(rgHi, b0Hi), _mm_unpackhi_epi32(rgHi, b0Hi)};
    for (int i = 0; i < 4; ++i) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 12 * i), px[i]);
        const __m128i high = _mm_unpackhi_epi64(px[i], px[i]);
        if (i < 3) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 12 * i + 6), high);
        } else {
            std::uint64_t last = static_cast<std::uint64_t>(_mm_cvtsi128_si64(high));
            std::memcpy(out + 12 * i + 6, &last, 6);
        }
    }
}

// Runs body(x) for steps of Step pixels from column `first` on, as far as a step's
// reads (up to x + reach) stay inside the row; the columns short of a whole step are
// covered by one more step ending at the last place it fits, which recomputes some pixels
// with the same values. Returns the first column left to the scalar rules.
template <std::uint32_t Step, typename F>
LMVX_SSE_INLINE std::uint32_t ForSteps(std::uint32_t first, std::uint32_t reach, std::uint32_t width, F&& body) {
    std::uint32_t x = first;
    if (width <= reach || width - reach - 1 < first) return x;
    const std::uint32_t lastFit = width - reach - 1;  // the last x whose reads fit
    for (; x <= lastFit; x += Step) body(x);
    const std::uint32_t tail = lastFit - ((lastFit - first) & 1U);  // keep the column parity
    if (tail + Step > x) {
        body(tail);
        x = tail + Step;
    }
    return x;
}

}  // namespace lmvx::sse
