#pragma once
// The vector rows of the high-quality linear demosaic, one formula for every vector width:
// the 128-bit lanes of the baseline and the 256-bit ones of processors that have AVX2
// (hq_linear_avx2.cpp, dispatched at run time for 8-bit mosaics).

#include <cstdint>

#include "imageproc/demosaic/bayer.h"
#include "imageproc/demosaic/sse_util.h"

namespace lmvx::demosaic {

// One step of pixels split by column parity, so that each site computes only its own two
// estimates. 8-bit samples use signed 16-bit lanes (every sum stays within -3060..7141),
// 16-bit samples signed 32-bit lanes. An arithmetic shift differs from the truncating
// division only for negative sums, which both clamp to 0. Returns the first column left.
template <BayerOrder O, typename T, bool RedRow, typename L>
LMVX_SSE_INLINE std::uint32_t HQRowVector(const T* const* rows, std::uint8_t* out, std::uint32_t off,
                                          std::uint32_t width) {
    using V = typename L::Vector;
    constexpr int C = static_cast<int>(RedRow ? RedSiteOf(O).x : RedSiteOf(O).x ^ 1U);  // red/blue column parity
    constexpr int G = 1 - C;
    constexpr int kRound = kRoundHalves<O, T> ? 1 : 0;
    const V roundBit = L::Set(kRound);
    // (6s + 2D - (3 ring2 + r) / 2) / 8 with both divisions rounding down is
    // (4 (3s + D) - 3 ring2 + 1 - r) / 16: one shift instead of two.
    const V oppositeBias = L::Set(1 - kRound);
    auto half = [&](V a) LMVX_SSE_STEP { return L::template Shr<1>(L::Add(a, roundBit)); };
    return sse::ForSplitSteps<T, L>(width, [&](std::uint32_t x) LMVX_SSE_STEP {
        const sse::NeighboursOf<L::kBytes> n = sse::LoadNeighbours<T, 2, L>(rows, x);
        sse::SiteEstimatesOf<L::kBytes> e;
        // Red or blue sites: 4s + 2(N1 + S1 + W1 + E1) - ring2 and 6s + 2D - h3(ring2).
        const V ring2 = L::Add(n.we2[C], n.ns2[C]);
        const V s2 = L::template Shl<1>(n.s[C]);
        e.green = L::template Sar<3>(L::Sub(L::template Shl<1>(L::Add(s2, L::Add(n.we1[C], n.ns1[C]))), ring2));
        const V s3d = L::Add(L::Add(s2, n.s[C]), n.d[C]);
        const V ring2x3 = L::Add(ring2, L::template Shl<1>(ring2));
        e.opposite = L::template Sar<4>(L::Add(L::Sub(L::template Shl<2>(s3d), ring2x3), oppositeBias));
        // Green sites: 5s + 4(W1 + E1) - (W2 + E2) - D + h(N2 + S2), and its transpose.
        const V s5 = L::Sub(L::Add(L::template Shl<2>(n.s[G]), n.s[G]), n.d[G]);
        e.horiz = L::template Sar<3>(L::Add(L::Sub(L::Add(s5, L::template Shl<2>(n.we1[G])), n.we2[G]), half(n.ns2[G])));
        e.vert = L::template Sar<3>(L::Add(L::Sub(L::Add(s5, L::template Shl<2>(n.ns1[G])), n.ns2[G]), half(n.we2[G])));
        sse::StoreSites<T, C, L>(out + static_cast<std::size_t>(x - off) * OutPixel<T>::kBytes, RedRow, n.s, e);
    });
}

// The 8-bit rows in 256-bit steps; only to be called when HaveAvx2() holds.
template <BayerOrder O, bool RedRow>
std::uint32_t HQRowAvx2(const std::uint8_t* const* rows, std::uint8_t* out, std::uint32_t off, std::uint32_t width);

// True when the processor runs AVX2 and the wide rows are not switched off.
bool UseAvx2Rows();

// Tests and benchmarks switch the wide rows off to run the baseline ones on any processor.
void SetAvx2RowsAllowed(bool allowed);

}  // namespace lmvx::demosaic
