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
// 16 pixels per step, split by column parity so that each site computes only its own two
// estimates, in signed 16-bit lanes (every sum stays within -1530..3570). An arithmetic
// shift by 3 differs from the truncating division only for negative sums, which both
// clamp to 0 in the saturating pack. Returns the first column left undone.
template <BayerOrder O, bool RedRow>
std::uint32_t HQRowSse(const std::uint8_t* const* rows, std::uint8_t* out, std::uint32_t off, std::uint32_t width) {
    constexpr int C = static_cast<int>(RedRow ? RedSiteOf(O).x : RedSiteOf(O).x ^ 1U);  // red/blue column parity
    constexpr int G = 1 - C;
    const __m128i roundBit = _mm_set1_epi16(kRoundHalves<O, std::uint8_t> ? 1 : 0);
    auto half = [&](__m128i a) { return _mm_srli_epi16(_mm_add_epi16(a, roundBit), 1); };
    return sse::For16(width, [&](std::uint32_t x) LMVX_SSE_STEP {
        const sse::Neighbours16 n = sse::LoadNeighbours16<2>(rows, x);
        sse::SiteEstimates e;
        // Red or blue sites: 4s + 2(N1 + S1 + W1 + E1) - ring2 and 6s + 2D - h3(ring2).
        const __m128i ring2 = _mm_add_epi16(n.we2[C], n.ns2[C]);
        const __m128i s2 = _mm_slli_epi16(n.s[C], 1);
        e.green = _mm_srai_epi16(
            _mm_sub_epi16(_mm_slli_epi16(_mm_add_epi16(s2, _mm_add_epi16(n.we1[C], n.ns1[C])), 1), ring2), 3);
        const __m128i s6 = _mm_add_epi16(s2, _mm_slli_epi16(n.s[C], 2));
        e.opposite = _mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(s6, _mm_slli_epi16(n.d[C], 1)),
                                                  half(_mm_add_epi16(ring2, _mm_slli_epi16(ring2, 1)))),
                                    3);
        // Green sites: 5s + 4(W1 + E1) - (W2 + E2) - D + h(N2 + S2), and its transpose.
        const __m128i s5 = _mm_sub_epi16(_mm_add_epi16(_mm_slli_epi16(n.s[G], 2), n.s[G]), n.d[G]);
        e.horiz = _mm_srai_epi16(
            _mm_add_epi16(_mm_sub_epi16(_mm_add_epi16(s5, _mm_slli_epi16(n.we1[G], 2)), n.we2[G]), half(n.ns2[G])), 3);
        e.vert = _mm_srai_epi16(
            _mm_add_epi16(_mm_sub_epi16(_mm_add_epi16(s5, _mm_slli_epi16(n.ns1[G], 2)), n.ns2[G]), half(n.we2[G])), 3);
        sse::StoreSites16<C>(out + static_cast<std::size_t>(x - off) * 4, RedRow, n.s, e);
    });
}
#endif

template <BayerOrder O, typename T>
void HQLinear(const ConstImage& src, const MutableImage& dst, std::uint32_t mode, bool sse) {
    ComputeInterior<T, 2>(
        src, dst, mode == kBorderCrop, sse && sizeof(T) == 1, 2,
        [](const T* const* rows, std::uint32_t x, std::uint32_t y, std::uint8_t* p) {
            HQInteriorPixel<O, T>(rows, x, y, p);
        },
        [&](const T* const* rows, std::uint8_t* out, std::uint32_t off, std::uint32_t y) -> std::uint32_t {
#if defined(__SSE2__)
            if constexpr (sizeof(T) == 1)
                return IsRedRow<O>(y) ? HQRowSse<O, true>(rows, out, off, src.width)
                                      : HQRowSse<O, false>(rows, out, off, src.width);
#endif
            (void)rows, (void)out, (void)off, (void)y;
            return 2;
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
