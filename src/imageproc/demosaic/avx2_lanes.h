#pragma once
// 256-bit lanes of 8-bit mosaics for the AVX2 rows: the operations of sse::Lanes<uint8_t>
// on twice the pixels. Only for sources compiled for AVX2.

#include <immintrin.h>

#include <cstdint>

#include "imageproc/demosaic/sse_util.h"

namespace lmvx::demosaic {

template <>
struct sse::VectorOf<32> {
    using type = __m256i;
};

namespace avx2 {

struct Lanes8 {
    using Vector = __m256i;
    static constexpr int kBytes = 32;
    static constexpr std::uint32_t kStep = 32;
    static LMVX_SSE_INLINE __m256i Load(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static LMVX_SSE_INLINE __m256i Even(__m256i v) { return _mm256_and_si256(v, _mm256_set1_epi16(0x00FF)); }
    static LMVX_SSE_INLINE __m256i Odd(__m256i v) { return _mm256_srli_epi16(v, 8); }
    static LMVX_SSE_INLINE __m256i Add(__m256i a, __m256i b) { return _mm256_add_epi16(a, b); }
    static LMVX_SSE_INLINE __m256i Sub(__m256i a, __m256i b) { return _mm256_sub_epi16(a, b); }
    template <int N>
    static LMVX_SSE_INLINE __m256i Shl(__m256i a) { return _mm256_slli_epi16(a, N); }
    template <int N>
    static LMVX_SSE_INLINE __m256i Shr(__m256i a) { return _mm256_srli_epi16(a, N); }
    template <int N>
    static LMVX_SSE_INLINE __m256i Sar(__m256i a) { return _mm256_srai_epi16(a, N); }
    static LMVX_SSE_INLINE __m256i Set(int v) { return _mm256_set1_epi16(static_cast<short>(v)); }
    // The 32 BGRa8 pixels of a step from its even- and odd-column lanes, as the 128-bit
    // store builds them; the unpacks work within each 128-bit half (pixels 0-15 in the low
    // halves, 16-31 in the high ones), so the halves are put in order when stored.
    static LMVX_SSE_INLINE void StoreSplit(std::uint8_t* out, const __m256i r[2], const __m256i g[2], const __m256i b[2]) {
        const __m256i alpha = _mm256_set1_epi8(static_cast<char>(0xFF));
        const __m256i rr = _mm256_packus_epi16(r[0], r[1]), gg = _mm256_packus_epi16(g[0], g[1]),
                      bb = _mm256_packus_epi16(b[0], b[1]);
        const __m256i bgEven = _mm256_unpacklo_epi8(bb, gg), bgOdd = _mm256_unpackhi_epi8(bb, gg);
        const __m256i raEven = _mm256_unpacklo_epi8(rr, alpha), raOdd = _mm256_unpackhi_epi8(rr, alpha);
        const __m256i even0 = _mm256_unpacklo_epi16(bgEven, raEven), even1 = _mm256_unpackhi_epi16(bgEven, raEven);
        const __m256i odd0 = _mm256_unpacklo_epi16(bgOdd, raOdd), odd1 = _mm256_unpackhi_epi16(bgOdd, raOdd);
        const __m256i c0 = _mm256_unpacklo_epi32(even0, odd0), c1 = _mm256_unpackhi_epi32(even0, odd0);
        const __m256i c2 = _mm256_unpacklo_epi32(even1, odd1), c3 = _mm256_unpackhi_epi32(even1, odd1);
        auto* o = reinterpret_cast<__m256i*>(out);
        _mm256_storeu_si256(o, _mm256_permute2x128_si256(c0, c1, 0x20));
        _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(c2, c3, 0x20));
        _mm256_storeu_si256(o + 2, _mm256_permute2x128_si256(c0, c1, 0x31));
        _mm256_storeu_si256(o + 3, _mm256_permute2x128_si256(c2, c3, 0x31));
    }
};

}  // namespace avx2
}  // namespace lmvx::demosaic
