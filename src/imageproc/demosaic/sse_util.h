#pragma once
// SSE2 helpers of the demosaic kernels: column-parity lanes and neighbour sums of a
// mosaic, over the generic helpers.

#include <emmintrin.h>

#include <cstdint>

#include "imageproc/kernel_support/sse_util.h"

namespace lmvx::demosaic::sse {

using lmvx::sse::Avg;
using lmvx::sse::ForSteps;
using lmvx::sse::Load;
using lmvx::sse::Select;
using lmvx::sse::StoreBgra16;
using lmvx::sse::StoreRgb16x8;

// Lanes of one site class in a row that starts at column x0 (x0 even or odd) and
// advances by an even number of lanes: all ones where (x0 + lane) has parity `parity`.
template <typename T>
LMVX_SSE_INLINE __m128i ParityMask(std::uint32_t x0, std::uint32_t parity) {
    constexpr int kLanes = 16 / sizeof(T);
    alignas(16) T m[kLanes];
    for (int i = 0; i < kLanes; ++i) m[i] = ((x0 + i) & 1U) == parity ? T(~T(0)) : T(0);
    return _mm_load_si128(reinterpret_cast<const __m128i*>(m));
}

// The vector type of a width in bytes (a template argument of its own would drop the
// vector attributes of the type).
template <int Bytes>
struct VectorOf;
template <>
struct VectorOf<16> {
    using type = __m128i;
};

// Arithmetic on the widened lanes of a step, by sample type: 8-bit samples are worked in
// signed 16-bit lanes (16 pixels a step), 16-bit samples in signed 32-bit lanes (8 pixels).
// A step splits its pixels by column parity into two sets of lanes.
template <typename T>
struct Lanes;

template <>
struct Lanes<std::uint8_t> {
    using Vector = __m128i;
    static constexpr int kBytes = 16;
    static constexpr std::uint32_t kStep = 16;
    static LMVX_SSE_INLINE __m128i Load(const std::uint8_t* p) { return lmvx::sse::Load(p); }
    static LMVX_SSE_INLINE __m128i Even(__m128i v) { return _mm_and_si128(v, _mm_set1_epi16(0x00FF)); }
    static LMVX_SSE_INLINE __m128i Odd(__m128i v) { return _mm_srli_epi16(v, 8); }
    static LMVX_SSE_INLINE __m128i Add(__m128i a, __m128i b) { return _mm_add_epi16(a, b); }
    static LMVX_SSE_INLINE __m128i Sub(__m128i a, __m128i b) { return _mm_sub_epi16(a, b); }
    template <int N>
    static LMVX_SSE_INLINE __m128i Shl(__m128i a) { return _mm_slli_epi16(a, N); }
    template <int N>
    static LMVX_SSE_INLINE __m128i Shr(__m128i a) { return _mm_srli_epi16(a, N); }
    template <int N>
    static LMVX_SSE_INLINE __m128i Sar(__m128i a) { return _mm_srai_epi16(a, N); }
    static LMVX_SSE_INLINE __m128i Set(int v) { return _mm_set1_epi16(static_cast<short>(v)); }
    // Even- and odd-column values, clamped to the sample range, as samples in column order.
    static LMVX_SSE_INLINE __m128i Join(__m128i even, __m128i odd) {
        return _mm_unpacklo_epi8(_mm_packus_epi16(even, even), _mm_packus_epi16(odd, odd));
    }
    static LMVX_SSE_INLINE void Store(std::uint8_t* out, __m128i r, __m128i g, __m128i b) { StoreBgra16(out, r, g, b); }
    // Writes the 16 BGRa8 pixels of a step from its even- and odd-column lanes. Each colour
    // is packed once (even columns, then odd), the pixels of each parity are built whole and
    // the two parities interleaved last: fewer shuffles than joining the columns first.
    static LMVX_SSE_INLINE void StoreSplit(std::uint8_t* out, const __m128i r[2], const __m128i g[2], const __m128i b[2]) {
        const lmvx::sse::BgraQuads p = lmvx::sse::ToBgraQuads(
            _mm_packus_epi16(r[0], r[1]), _mm_packus_epi16(g[0], g[1]), _mm_packus_epi16(b[0], b[1]));
        // p.q[0], p.q[1]: even columns; p.q[2], p.q[3]: odd columns.
        const __m128i columns[4] = {_mm_unpacklo_epi32(p.q[0], p.q[2]), _mm_unpackhi_epi32(p.q[0], p.q[2]),
                                    _mm_unpacklo_epi32(p.q[1], p.q[3]), _mm_unpackhi_epi32(p.q[1], p.q[3])};
        for (int i = 0; i < 4; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), columns[i]);
    }
    static LMVX_SSE_INLINE __m128i Abs(__m128i a, __m128i b) { return _mm_max_epi16(_mm_sub_epi16(a, b), _mm_sub_epi16(b, a)); }
    static LMVX_SSE_INLINE __m128i Less(__m128i a, __m128i b) { return _mm_cmplt_epi16(a, b); }
    static LMVX_SSE_INLINE __m128i Greater(__m128i a, __m128i b) { return _mm_cmpgt_epi16(a, b); }
    // Truncating a * b / d for |a|, |b|, |d| <= 255 and |a * b / d| < 2^15: the float
    // quotient of two exact integers is off by at most |q| * 2^-24, less than the 1 / |d|
    // that separates a non-integer quotient from the next integer, so truncating it is exact.
    static LMVX_SSE_INLINE __m128i MulDivTrunc(__m128i a, __m128i b, __m128i d) {
        const __m128i lo = _mm_mullo_epi16(a, b), hi = _mm_mulhi_epi16(a, b);
        const __m128i p0 = _mm_unpacklo_epi16(lo, hi), p1 = _mm_unpackhi_epi16(lo, hi);
        const __m128i sign = _mm_srai_epi16(d, 15);
        const __m128i d0 = _mm_unpacklo_epi16(d, sign), d1 = _mm_unpackhi_epi16(d, sign);
        const __m128i q0 = _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(p0), _mm_cvtepi32_ps(d0)));
        const __m128i q1 = _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(p1), _mm_cvtepi32_ps(d1)));
        return _mm_packs_epi32(q0, q1);
    }
};

template <>
struct Lanes<std::uint16_t> {
    using Vector = __m128i;
    static constexpr int kBytes = 16;
    static constexpr std::uint32_t kStep = 8;
    static LMVX_SSE_INLINE __m128i Load(const std::uint16_t* p) { return lmvx::sse::Load(p); }
    static LMVX_SSE_INLINE __m128i Even(__m128i v) { return _mm_and_si128(v, _mm_set1_epi32(0xFFFF)); }
    static LMVX_SSE_INLINE __m128i Odd(__m128i v) { return _mm_srli_epi32(v, 16); }
    static LMVX_SSE_INLINE __m128i Add(__m128i a, __m128i b) { return _mm_add_epi32(a, b); }
    static LMVX_SSE_INLINE __m128i Sub(__m128i a, __m128i b) { return _mm_sub_epi32(a, b); }
    template <int N>
    static LMVX_SSE_INLINE __m128i Shl(__m128i a) { return _mm_slli_epi32(a, N); }
    template <int N>
    static LMVX_SSE_INLINE __m128i Shr(__m128i a) { return _mm_srli_epi32(a, N); }
    template <int N>
    static LMVX_SSE_INLINE __m128i Sar(__m128i a) { return _mm_srai_epi32(a, N); }
    static LMVX_SSE_INLINE __m128i Set(int v) { return _mm_set1_epi32(v); }
    static LMVX_SSE_INLINE __m128i Clamp(__m128i v) {
        v = _mm_andnot_si128(_mm_srai_epi32(v, 31), v);  // negative values to 0
        const __m128i max = _mm_set1_epi32(0xFFFF);
        return Select(_mm_cmpgt_epi32(v, max), max, v);
    }
    static LMVX_SSE_INLINE __m128i Join(__m128i even, __m128i odd) {
        return _mm_or_si128(Clamp(even), _mm_slli_epi32(Clamp(odd), 16));
    }
    static LMVX_SSE_INLINE void Store(std::uint8_t* out, __m128i r, __m128i g, __m128i b) { StoreRgb16x8(out, r, g, b); }
    static LMVX_SSE_INLINE void StoreSplit(std::uint8_t* out, const __m128i r[2], const __m128i g[2], const __m128i b[2]) {
        Store(out, Join(r[0], r[1]), Join(g[0], g[1]), Join(b[0], b[1]));
    }
    static LMVX_SSE_INLINE __m128i Abs(__m128i a, __m128i b) {
        const __m128i d = _mm_sub_epi32(a, b), sign = _mm_srai_epi32(d, 31);
        return _mm_sub_epi32(_mm_xor_si128(d, sign), sign);
    }
    static LMVX_SSE_INLINE __m128i Less(__m128i a, __m128i b) { return _mm_cmplt_epi32(a, b); }
    static LMVX_SSE_INLINE __m128i Greater(__m128i a, __m128i b) { return _mm_cmpgt_epi32(a, b); }
    // Truncating a * b / d for |a|, |b|, |d| <= 65535 and |a * b / d| < 2^31, in doubles:
    // the product is exact, and the quotient is off by at most |q| * 2^-53, far less than
    // the 1 / |d| between a non-integer quotient and the next integer.
    static LMVX_SSE_INLINE __m128i MulDivTrunc(__m128i a, __m128i b, __m128i d) {
        auto half = [](__m128i a2, __m128i b2, __m128i d2) LMVX_SSE_STEP {
            return _mm_cvttpd_epi32(_mm_div_pd(_mm_mul_pd(_mm_cvtepi32_pd(a2), _mm_cvtepi32_pd(b2)), _mm_cvtepi32_pd(d2)));
        };
        auto high = [](__m128i v) LMVX_SSE_STEP { return _mm_unpackhi_epi64(v, v); };
        return _mm_unpacklo_epi64(half(a, b, d), half(high(a), high(b), high(d)));
    }
};

// The helpers below take the lanes L of a sample type T (Lanes<T> unless a wider vector
// set is named); L::Vector is the vector they work on.

// A row around a step at an even column x: loads at x - 2, x and x + 2, covering columns
// x - 2 to x + Step + 1.
template <typename L>
struct RowLoadsOf {
    typename L::Vector left, mid, right;
};
template <typename T>
using RowLoads = RowLoadsOf<Lanes<T>>;

template <typename T, typename L = Lanes<T>>
LMVX_SSE_INLINE RowLoadsOf<L> LoadRow(const T* row, std::uint32_t x) {
    return {L::Load(row + x - 2), L::Load(row + x), L::Load(row + x + 2)};
}

// For the pixels of the step whose columns have parity P (X = x + 2i + P), the samples at
// column X + Dx, -2 <= Dx <= 2, in widened lanes.
template <typename T, int P, int Dx, typename L = Lanes<T>>
LMVX_SSE_INLINE typename L::Vector Column(const RowLoadsOf<L>& r) {
    constexpr int kParity = (P + Dx) & 1;
    constexpr int kLoad = P + Dx - kParity;  // offset of the load holding those samples
    static_assert(kLoad >= -2 && kLoad <= 2);
    const typename L::Vector v = kLoad < 0 ? r.left : kLoad == 0 ? r.mid : r.right;
    return kParity == 0 ? L::Even(v) : L::Odd(v);
}

// Sums around the pixels of one step of a row, by column parity: [0] for the pixels at
// even columns, [1] for the odd ones. rows[k] is row y + k - Radius.
template <int Bytes>
struct NeighboursOf {
    using V = typename VectorOf<Bytes>::type;
    V s[2];    // own sample
    V we1[2];  // W1 + E1
    V ns1[2];  // N1 + S1
    V d[2];    // sum of the four diagonal neighbours
    V we2[2];  // W2 + E2 (radius 2 only)
    V ns2[2];  // N2 + S2 (radius 2 only)
};
using Neighbours = NeighboursOf<16>;

// The rows above and below count only as vertical sums at columns X - 1, X and X + 1:
// loads at x - 1 and x + 1 hold those columns in their even and odd lanes, so each sum is
// formed once and serves both the diagonal and the vertical neighbours.
template <typename T, int Radius, typename L = Lanes<T>>
LMVX_SSE_INLINE NeighboursOf<L::kBytes> LoadNeighbours(const T* const* rows, std::uint32_t x) {
    using V = typename L::Vector;
    const T* up = rows[Radius - 1];
    const T* down = rows[Radius + 1];
    const V upLeft = L::Load(up + x - 1), downLeft = L::Load(down + x - 1);
    const V upRight = L::Load(up + x + 1), downRight = L::Load(down + x + 1);
    const V oddLeft = L::Add(L::Even(upLeft), L::Even(downLeft));    // columns x - 1 + 2i
    const V evenMid = L::Add(L::Odd(upLeft), L::Odd(downLeft));      // columns x + 2i
    const V oddMid = L::Add(L::Even(upRight), L::Even(downRight));   // columns x + 1 + 2i
    const V evenRight = L::Add(L::Odd(upRight), L::Odd(downRight));  // columns x + 2 + 2i
    const RowLoadsOf<L> c = LoadRow<T, L>(rows[Radius], x);
    NeighboursOf<L::kBytes> n;
    n.ns1[0] = evenMid;
    n.ns1[1] = oddMid;
    n.d[0] = L::Add(oddLeft, oddMid);
    n.d[1] = L::Add(evenMid, evenRight);
    n.s[0] = Column<T, 0, 0, L>(c);
    n.s[1] = Column<T, 1, 0, L>(c);
    n.we1[0] = L::Add(Column<T, 0, -1, L>(c), Column<T, 0, 1, L>(c));
    n.we1[1] = L::Add(Column<T, 1, -1, L>(c), Column<T, 1, 1, L>(c));
    if constexpr (Radius == 2) {
        n.we2[0] = L::Add(Column<T, 0, -2, L>(c), Column<T, 0, 2, L>(c));
        n.we2[1] = L::Add(Column<T, 1, -2, L>(c), Column<T, 1, 2, L>(c));
        const V up2 = L::Load(rows[0] + x), down2 = L::Load(rows[4] + x);
        n.ns2[0] = L::Add(L::Even(up2), L::Even(down2));
        n.ns2[1] = L::Add(L::Odd(up2), L::Odd(down2));
    } else {
        n.we2[0] = n.we2[1] = n.ns2[0] = n.ns2[1] = L::Set(0);
    }
    return n;
}

// Estimates for the pixels of a step, by column parity: the red or blue sites (parity C)
// carry green and the opposite colour, the green sites carry the colours of their
// horizontal and vertical neighbours.
template <int Bytes>
struct SiteEstimatesOf {
    using V = typename VectorOf<Bytes>::type;
    V green, opposite;  // at the colour sites
    V horiz, vert;      // at the green sites
};
using SiteEstimates = SiteEstimatesOf<16>;

// Writes the output pixels of a step of a row whose red or blue sites have column parity C.
template <typename T, int C, typename L = Lanes<T>>
LMVX_SSE_INLINE void StoreSites(std::uint8_t* out, bool redRow, const typename L::Vector s[2],
                                const SiteEstimatesOf<L::kBytes>& e) {
    using V = typename L::Vector;
    constexpr int G = 1 - C;
    V own[2], green[2], other[2];  // own: the row's colour; other: the other rows'
    own[C] = s[C];
    green[C] = e.green;
    other[C] = e.opposite;
    own[G] = e.horiz;
    green[G] = s[G];
    other[G] = e.vert;
    L::StoreSplit(out, redRow ? own : other, green, redRow ? other : own);
}

// Parity-split steps from column 2, reading columns x - 2 to x + Step + 1.
template <typename T, typename L = Lanes<T>, typename F>
LMVX_SSE_INLINE std::uint32_t ForSplitSteps(std::uint32_t width, F&& body) {
    return ForSteps<L::kStep>(2, L::kStep + 1, width, static_cast<F&&>(body));
}

}  // namespace lmvx::demosaic::sse
