// Simple high-quality linear demosaic: gradient-corrected 5 x 5 interpolation in eighths,
// scalar for both depths and SSE2 for 8-bit; the frame of width 2 is the shared one.

#include "demosaic/bilinear_pixel.h"
#include "demosaic/kernels.h"

#if defined(__SSE2__)
#include "demosaic/sse_util.h"
#endif

namespace lmvx::demosaic {
namespace {

// Half terms round half up for 8-bit GR and RG mosaics and round down for every other
// kernel; the difference is kept on purpose so results match the established output.
template <BayerOrder O, typename T>
inline constexpr bool kRoundHalves = sizeof(T) == 1 && (O == BayerOrder::GR || O == BayerOrder::RG);

template <bool Round>
inline std::int32_t Half(std::int32_t a) { return (a + (Round ? 1 : 0)) >> 1; }
template <bool Round>
inline std::int32_t ThreeHalves(std::int32_t a) { return (3 * a + (Round ? 1 : 0)) >> 1; }

template <BayerOrder O, typename T>
void HQInteriorPixel(const T* const* rows, std::uint32_t x, std::uint32_t y, std::uint8_t* p) {
    constexpr bool kRound = kRoundHalves<O, T>;
    const T* c = rows[2];
    const std::int32_t s = c[x];
    const std::int32_t n1 = rows[1][x], s1 = rows[3][x], w1 = c[x - 1], e1 = c[x + 1];
    const std::int32_t n2 = rows[0][x], s2 = rows[4][x], w2 = c[x - 2], e2 = c[x + 2];
    const std::int32_t d = rows[1][x - 1] + rows[1][x + 1] + rows[3][x - 1] + rows[3][x + 1];
    const SiteColor site = ColorAt<O>(x, y);
    if (site != SiteColor::Green) {
        const std::uint32_t g = ClampSample<T>((4 * s + 2 * (n1 + s1 + w1 + e1) - (n2 + s2 + w2 + e2)) / 8);
        const std::uint32_t o = ClampSample<T>((6 * s + 2 * d - ThreeHalves<kRound>(n2 + s2 + w2 + e2)) / 8);
        PutColourSite<O, T>(p, site, static_cast<std::uint32_t>(s), g, o);
        return;
    }
    const std::uint32_t horiz = ClampSample<T>((5 * s + 4 * (w1 + e1) - (w2 + e2) - d + Half<kRound>(n2 + s2)) / 8);
    const std::uint32_t vert = ClampSample<T>((5 * s + 4 * (n1 + s1) - (n2 + s2) - d + Half<kRound>(w2 + e2)) / 8);
    PutGreenSite<O, T>(p, y, static_cast<std::uint32_t>(s), horiz, vert);
}

#if defined(__SSE2__)
// One step of pixels split by column parity, so that each site computes only its own two
// estimates. 8-bit samples use signed 16-bit lanes (every sum stays within -3060..7141),
// 16-bit samples signed 32-bit lanes. An arithmetic shift differs from the truncating
// division only for negative sums, which both clamp to 0. Returns the first column left.
template <BayerOrder O, typename T, bool RedRow>
std::uint32_t HQRowSse(const T* const* rows, std::uint8_t* out, std::uint32_t off, std::uint32_t width) {
    using L = sse::Lanes<T>;
    constexpr int C = static_cast<int>(RedRow ? RedSiteOf(O).x : RedSiteOf(O).x ^ 1U);  // red/blue column parity
    constexpr int G = 1 - C;
    constexpr int kRound = kRoundHalves<O, T> ? 1 : 0;
    const __m128i roundBit = L::Set(kRound);
    // (6s + 2D - (3 ring2 + r) / 2) / 8 with both divisions rounding down is
    // (4 (3s + D) - 3 ring2 + 1 - r) / 16: one shift instead of two.
    const __m128i oppositeBias = L::Set(1 - kRound);
    auto half = [&](__m128i a) LMVX_SSE_STEP { return L::template Shr<1>(L::Add(a, roundBit)); };
    return sse::ForSplitSteps<T>(width, [&](std::uint32_t x) LMVX_SSE_STEP {
        const sse::Neighbours n = sse::LoadNeighbours<T, 2>(rows, x);
        sse::SiteEstimates e;
        // Red or blue sites: 4s + 2(N1 + S1 + W1 + E1) - ring2 and 6s + 2D - h3(ring2).
        const __m128i ring2 = L::Add(n.we2[C], n.ns2[C]);
        const __m128i s2 = L::template Shl<1>(n.s[C]);
        e.green = L::template Sar<3>(L::Sub(L::template Shl<1>(L::Add(s2, L::Add(n.we1[C], n.ns1[C]))), ring2));
        const __m128i s3d = L::Add(L::Add(s2, n.s[C]), n.d[C]);
        const __m128i ring2x3 = L::Add(ring2, L::template Shl<1>(ring2));
        e.opposite = L::template Sar<4>(L::Add(L::Sub(L::template Shl<2>(s3d), ring2x3), oppositeBias));
        // Green sites: 5s + 4(W1 + E1) - (W2 + E2) - D + h(N2 + S2), and its transpose.
        const __m128i s5 = L::Sub(L::Add(L::template Shl<2>(n.s[G]), n.s[G]), n.d[G]);
        e.horiz = L::template Sar<3>(
            L::Add(L::Sub(L::Add(s5, L::template Shl<2>(n.we1[G])), n.we2[G]), half(n.ns2[G])));
        e.vert = L::template Sar<3>(
            L::Add(L::Sub(L::Add(s5, L::template Shl<2>(n.ns1[G])), n.ns2[G]), half(n.we2[G])));
        sse::StoreSites<T, C>(out + static_cast<std::size_t>(x - off) * OutPixel<T>::kBytes, RedRow, n.s, e);
    });
}
#endif

template <BayerOrder O, typename T>
void HQLinear(const ConstImage& src, const MutableImage& dst, std::uint32_t mode, bool sse) {
    ComputeInterior<T, 2>(
        src, dst, mode == kBorderCrop, sse, 2,
        [](const T* const* rows, std::uint32_t x, std::uint32_t y, std::uint8_t* p) {
            HQInteriorPixel<O, T>(rows, x, y, p);
        },
        [&](const T* const* rows, std::uint8_t* out, std::uint32_t off, std::uint32_t y) -> std::uint32_t {
#if defined(__SSE2__)
            return IsRedRow<O>(y) ? HQRowSse<O, T, true>(rows, out, off, src.width)
                                  : HQRowSse<O, T, false>(rows, out, off, src.width);
#else
            (void)rows, (void)out, (void)off, (void)y;
            return 2;
#endif
        });
    FinishSimpleFrame<O, T>(src, dst, mode, 2, sse);
}

}  // namespace

template <typename T>
void HQLinearKernel(BayerOrder order, const ConstImage& src, const MutableImage& dst, std::uint32_t mode, bool sse) {
    WithOrder(order, [&](auto o) { HQLinear<decltype(o)::value, T>(src, dst, mode, sse); });
}

template void HQLinearKernel<std::uint8_t>(BayerOrder, const ConstImage&, const MutableImage&, std::uint32_t, bool);
template void HQLinearKernel<std::uint16_t>(BayerOrder, const ConstImage&, const MutableImage&, std::uint32_t, bool);

}  // namespace lmvx::demosaic
