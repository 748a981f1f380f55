#pragma once
// Small SSE2 helpers shared by the vector kernels.

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace lmvx::demosaic::sse {

inline __m128i Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }

// Lanes of one site class in a row that starts at column x0 (x0 even or odd) and
// advances by an even number of lanes: all ones where (x0 + lane) has parity `parity`.
template <typename T>
inline __m128i ParityMask(std::uint32_t x0, std::uint32_t parity) {
    constexpr int kLanes = 16 / sizeof(T);
    alignas(16) T m[kLanes];
    for (int i = 0; i < kLanes; ++i) m[i] = ((x0 + i) & 1U) == parity ? T(~T(0)) : T(0);
    return _mm_load_si128(reinterpret_cast<const __m128i*>(m));
}

inline __m128i Select(__m128i mask, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// Rounded average (a + b + 1) >> 1 per lane of the sample width.
template <typename T>
inline __m128i Avg(__m128i a, __m128i b) {
    if constexpr (sizeof(T) == 1)
        return _mm_avg_epu8(a, b);
    else
        return _mm_avg_epu16(a, b);
}

// Writes 16 BGRa8 pixels from byte lanes r, g, b (alpha 0xFF).
inline void StoreBgra16(std::uint8_t* out, __m128i r, __m128i g, __m128i b) {
    const __m128i a = _mm_set1_epi8(static_cast<char>(0xFF));
    const __m128i bgLo = _mm_unpacklo_epi8(b, g), bgHi = _mm_unpackhi_epi8(b, g);
    const __m128i raLo = _mm_unpacklo_epi8(r, a), raHi = _mm_unpackhi_epi8(r, a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(bgLo, raLo));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi16(bgLo, raLo));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), _mm_unpacklo_epi16(bgHi, raHi));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 48), _mm_unpackhi_epi16(bgHi, raHi));
}

// Writes 8 BGRa8 pixels from the low 8 byte lanes of r, g, b.
inline void StoreBgra8(std::uint8_t* out, __m128i r, __m128i g, __m128i b) {
    const __m128i a = _mm_set1_epi8(static_cast<char>(0xFF));
    const __m128i bg = _mm_unpacklo_epi8(b, g), ra = _mm_unpacklo_epi8(r, a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(bg, ra));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi16(bg, ra));
}

// Writes 8 RGB16 pixels (6 bytes each) from 16-bit lanes r, g, b. Each pixel is built as
// 8 bytes R G B 0; all but the last are stored whole, the next store overwriting the pad.
inline void StoreRgb16x8(std::uint8_t* out, __m128i r, __m128i g, __m128i b) {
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

// Eight 8-bit samples from p widened to 16-bit lanes.
inline __m128i Widen8(const std::uint8_t* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}

// Sums around 8 pixels of one row, in 16-bit lanes; rows[k] is the row y + k - radius.
struct Neighbours {
    __m128i s;    // own sample
    __m128i we1;  // W1 + E1
    __m128i ns1;  // N1 + S1
    __m128i d;    // sum of the four diagonal neighbours
    __m128i we2;  // W2 + E2 (only with radius 2)
    __m128i ns2;  // N2 + S2 (only with radius 2)
};

template <int Radius>
inline Neighbours LoadNeighbours(const std::uint8_t* const* rows, std::uint32_t x) {
    const std::uint8_t* up = rows[Radius - 1] + x;
    const std::uint8_t* cur = rows[Radius] + x;
    const std::uint8_t* dn = rows[Radius + 1] + x;
    Neighbours n{};
    n.s = Widen8(cur);
    n.we1 = _mm_add_epi16(Widen8(cur - 1), Widen8(cur + 1));
    n.ns1 = _mm_add_epi16(Widen8(up), Widen8(dn));
    n.d = _mm_add_epi16(_mm_add_epi16(Widen8(up - 1), Widen8(up + 1)), _mm_add_epi16(Widen8(dn - 1), Widen8(dn + 1)));
    if constexpr (Radius == 2) {
        n.we2 = _mm_add_epi16(Widen8(cur - 2), Widen8(cur + 2));
        n.ns2 = _mm_add_epi16(Widen8(rows[0] + x), Widen8(rows[4] + x));
    }
    return n;
}

// Writes 8 BGRa8 pixels of a row from per-lane estimates (signed 16-bit, clamped by the
// saturating pack): `colour` marks the red or blue sites of the row, which take green and
// the opposite colour; the green sites take horiz and vert.
inline void StoreSites8(std::uint8_t* out, __m128i colour, bool redRow, __m128i s, __m128i green, __m128i opposite,
                        __m128i horiz, __m128i vert) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i own = Select(colour, s, horiz);
    const __m128i g = Select(colour, green, s);
    const __m128i other = Select(colour, opposite, vert);
    StoreBgra8(out, _mm_packus_epi16(redRow ? own : other, zero), _mm_packus_epi16(g, zero),
               _mm_packus_epi16(redRow ? other : own, zero));
}

}  // namespace lmvx::demosaic::sse
