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
// 8 pixels per step in signed 16-bit lanes: every sum stays within -1530..3570. An
// arithmetic shift by 3 differs from the truncating division only for negative sums,
// which both clamp to 0 in the saturating pack. Returns the first column left undone.
template <BayerOrder O>
std::uint32_t HQRowSse(const std::uint8_t* const* rows, std::uint8_t* out, std::uint32_t off, std::uint32_t y,
                       std::uint32_t width) {
    constexpr bool kRound = kRoundHalves<O, std::uint8_t>;
    const __m128i roundBit = _mm_set1_epi16(kRound ? 1 : 0);
    const bool redRow = IsRedRow<O>(y);
    const __m128i colour = sse::ParityMask<std::uint16_t>(2, redRow ? RedSiteOf(O).x : RedSiteOf(O).x ^ 1U);
    auto half = [&](__m128i a) { return _mm_srli_epi16(_mm_add_epi16(a, roundBit), 1); };
    auto eighth = [](__m128i a) { return _mm_srai_epi16(a, 3); };

    std::uint32_t x = 2;
    for (; x + 8 + 2 <= width; x += 8) {
        const sse::Neighbours n = sse::LoadNeighbours<2>(rows, x);
        const __m128i ring2 = _mm_add_epi16(n.we2, n.ns2);
        const __m128i s4 = _mm_slli_epi16(n.s, 2);
        const __m128i s5 = _mm_add_epi16(s4, n.s);
        const __m128i s6 = _mm_add_epi16(s5, n.s);
        // 4s + 2(N1 + S1 + W1 + E1) - (N2 + S2 + W2 + E2)
        const __m128i green = _mm_sub_epi16(_mm_add_epi16(s4, _mm_slli_epi16(_mm_add_epi16(n.we1, n.ns1), 1)), ring2);
        // 6s + 2D - h3(N2 + S2 + W2 + E2)
        const __m128i ring2x3 = _mm_add_epi16(ring2, _mm_slli_epi16(ring2, 1));
        const __m128i opposite = _mm_sub_epi16(_mm_add_epi16(s6, _mm_slli_epi16(n.d, 1)), half(ring2x3));
        // 5s + 4(W1 + E1) - (W2 + E2) - D + h(N2 + S2), and its transpose
        const __m128i horiz =
            _mm_add_epi16(_mm_sub_epi16(_mm_sub_epi16(_mm_add_epi16(s5, _mm_slli_epi16(n.we1, 2)), n.we2), n.d),
                          half(n.ns2));
        const __m128i vert =
            _mm_add_epi16(_mm_sub_epi16(_mm_sub_epi16(_mm_add_epi16(s5, _mm_slli_epi16(n.ns1, 2)), n.ns2), n.d),
                          half(n.we2));
        sse::StoreSites8(out + static_cast<std::size_t>(x - off) * 4, colour, redRow, n.s, eighth(green),
                         eighth(opposite), eighth(horiz), eighth(vert));
    }
    return x;
}
#endif

template <BayerOrder O, typename T>
void HQLinear(const ConstImage& src, const MutableImage& dst, std::uint32_t mode, bool sse) {
    ForEachInteriorRow<T, 2>(src, dst, mode == kBorderCrop,
                             [&](const T* const* rows, std::uint8_t* out, std::uint32_t off, std::uint32_t y) {
        std::uint32_t x = 2;
#if defined(__SSE2__)
        if constexpr (sizeof(T) == 1) {
            if (sse) x = HQRowSse<O>(rows, out, off, y, src.width);
        }
#endif
        for (; x + 2 < src.width; ++x)
            HQInteriorPixel<O, T>(rows, x, y, out + static_cast<std::size_t>(x - off) * OutPixel<T>::kBytes);
    });
    (void)sse;
    FinishSimpleFrame<O, T>(src, dst, mode, 2);
}

}  // namespace

template <typename T>
void HQLinearKernel(BayerOrder order, const ConstImage& src, const MutableImage& dst, std::uint32_t mode, bool sse) {
    WithOrder(order, [&](auto o) { HQLinear<decltype(o)::value, T>(src, dst, mode, sse); });
}

template void HQLinearKernel<std::uint8_t>(BayerOrder, const ConstImage&, const MutableImage&, std::uint32_t, bool);
template void HQLinearKernel<std::uint16_t>(BayerOrder, const ConstImage&, const MutableImage&, std::uint32_t, bool);

}  // namespace lmvx::demosaic
