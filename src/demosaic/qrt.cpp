// QRT demosaics: bilinear with truncating averages and high-quality linear in sixteenths,
// 8-bit only. The frame is never interpolated: raw colour, black or cut off.

#include "demosaic/bilinear_pixel.h"
#include "demosaic/kernels.h"

#if defined(__SSE2__)
#include "demosaic/sse_util.h"
#endif

namespace lmvx::demosaic {
namespace {

using Sample = std::uint8_t;

// Radius 1: bilinear; radius 2: high-quality linear.
template <BayerOrder O, int Radius>
void QrtPixel(const Sample* const* rows, std::uint32_t x, std::uint32_t y, std::uint8_t* p) {
    // The rows are indexed relative to Radius, so the centre row is rows[1] for bilinear and
    // rows[2] for high-quality linear. The caller must keep x at least Radius columns away from
    // both edges, because the neighbours are read without a bounds check.
    const Sample* up = rows[Radius - 1];
    const Sample* c = rows[Radius];
    const Sample* dn = rows[Radius + 1];
    const std::int32_t s = c[x];
    const std::int32_t we1 = c[x - 1] + c[x + 1], ns1 = up[x] + dn[x];
    const std::int32_t d = up[x - 1] + up[x + 1] + dn[x - 1] + dn[x + 1];
    const SiteColor site = ColorAt<O>(x, y);
    // These are plain averages of samples, so they cannot leave 0..255 and need no clamp. The
    // shift drops the fraction: west 10 and east 11 give 21 >> 1 = 10.
    if constexpr (Radius == 1) {
        if (site != SiteColor::Green)
            PutColourSite<O, Sample>(p, site, s, (we1 + ns1) >> 2, d >> 2);
        else
            PutGreenSite<O, Sample>(p, y, s, we1 >> 1, ns1 >> 1);
    } else {
        // Rows 0 and 4 exist only in the five-row window of radius 2, so this stays inside the
        // constexpr branch.
        const std::int32_t we2 = c[x - 2] + c[x + 2], ns2 = rows[0][x] + rows[4][x];
        if (site != SiteColor::Green) {
            // The weights of each formula add up to 16, so a flat area keeps its value: with all
            // samples 100 the opposite colour is (1200 + 1600 - 1200) >> 4 = 100. Strong contrast
            // leaves the range, for example -3060 >> 4 = -192, hence the clamps.
            PutColourSite<O, Sample>(p, site, s, ClampSample<Sample>((8 * s + 4 * (we1 + ns1) - 2 * (we2 + ns2)) >> 4),
                                     ClampSample<Sample>((12 * s + 4 * d - 3 * (we2 + ns2)) >> 4));
        } else {
            PutGreenSite<O, Sample>(p, y, s, ClampSample<Sample>((10 * s + 8 * we1 - 2 * we2 - 2 * d + ns2) >> 4),
                                    ClampSample<Sample>((10 * s + 8 * ns1 - 2 * ns2 - 2 * d + we2) >> 4));
        }
    }
}

#if defined(__SSE2__)
// 8 pixels per step in signed 16-bit lanes (sums within -3060..7140); the arithmetic
// shift rounds down exactly as the scalar shift does.
template <BayerOrder O, int Radius>
std::uint32_t QrtRowSse(const Sample* const* rows, std::uint32_t width, std::uint8_t* out, std::uint32_t off,
                        std::uint32_t y) {
    const bool redRow = IsRedRow<O>(y);
    // One mask serves the whole row because x advances by 8, which keeps the column parity of each
    // lane. Rows without red have their colour sites in the other column parity.
    const __m128i colour = sse::ParityMask<std::uint16_t>(Radius, redRow ? RedSiteOf(O).x : RedSiteOf(O).x ^ 1U);
    std::uint32_t x = Radius;
    // The last lane reads column x + 7 + Radius, which must stay below width. With radius 2 and
    // width 24 the steps start at 2 and 10, and 18 is returned, leaving columns 18 to 21 to the
    // scalar loop.
    for (; x + 8 + Radius <= width; x += 8) {
        const sse::Neighbours n = sse::LoadNeighbours<Radius>(rows, x);
        std::uint8_t* p = out + static_cast<std::size_t>(x - off) * 4;
        if constexpr (Radius == 1) {
            // Logical shifts suffice here since these sums are never negative.
            sse::StoreSites8(p, colour, redRow, n.s, _mm_srli_epi16(_mm_add_epi16(n.we1, n.ns1), 2),
                             _mm_srli_epi16(n.d, 2), _mm_srli_epi16(n.we1, 1), _mm_srli_epi16(n.ns1, 1));
        } else {
            const __m128i ring2 = _mm_add_epi16(n.we2, n.ns2);
            const __m128i s2 = _mm_slli_epi16(n.s, 1), s4 = _mm_slli_epi16(n.s, 2), s8 = _mm_slli_epi16(n.s, 3);
            const __m128i d2 = _mm_slli_epi16(n.d, 1);
            // 8s + 4(N1 + S1 + W1 + E1) - 2(N2 + S2 + W2 + E2)
            const __m128i green = _mm_sub_epi16(_mm_add_epi16(s8, _mm_slli_epi16(_mm_add_epi16(n.we1, n.ns1), 2)),
                                                _mm_slli_epi16(ring2, 1));
            // 12s + 4D - 3(N2 + S2 + W2 + E2)
            const __m128i opposite =
                _mm_sub_epi16(_mm_add_epi16(_mm_add_epi16(s8, s4), _mm_slli_epi16(n.d, 2)),
                              _mm_add_epi16(ring2, _mm_slli_epi16(ring2, 1)));
            // 10s + 8(W1 + E1) - 2(W2 + E2) - 2D + N2 + S2, and its transpose
            const __m128i s10 = _mm_add_epi16(s8, s2);
            const __m128i horiz = _mm_add_epi16(
                _mm_sub_epi16(_mm_add_epi16(s10, _mm_slli_epi16(n.we1, 3)), _mm_add_epi16(_mm_slli_epi16(n.we2, 1), d2)),
                n.ns2);
            const __m128i vert = _mm_add_epi16(
                _mm_sub_epi16(_mm_add_epi16(s10, _mm_slli_epi16(n.ns1, 3)), _mm_add_epi16(_mm_slli_epi16(n.ns2, 1), d2)),
                n.we2);
            // These sums can be negative, so the shift must keep the sign; the saturating pack in
            // StoreSites8 then does the clamping.
            sse::StoreSites8(p, colour, redRow, n.s, _mm_srai_epi16(green, 4), _mm_srai_epi16(opposite, 4),
                             _mm_srai_epi16(horiz, 4), _mm_srai_epi16(vert, 4));
        }
    }
    return x;
}
#endif

template <BayerOrder O, int Radius>
void Qrt(const ConstImage& src, const MutableImage& dst, std::uint8_t mode, bool sse) {
    ForEachInteriorRow<Sample, Radius>(src, dst, mode == kBorderCrop,
                                       [&](const Sample* const* rows, std::uint8_t* out, std::uint32_t off,
                                           std::uint32_t y) {
        std::uint32_t x = Radius;
#if defined(__SSE2__)
        if (sse) x = QrtRowSse<O, Radius>(rows, src.width, out, off, y);
#endif
        // Finishes the columns the vector steps left, or the whole row when they did not run. Both
        // paths must give identical pixels, so a formula change belongs in both.
        for (; x + Radius < src.width; ++x)
            QrtPixel<O, Radius>(rows, x, y, out + static_cast<std::size_t>(x - off) * 4);
    });
    (void)sse;
    if (mode == kBorderCrop) return;
    // Every mode other than crop and black ends up with the raw colour frame.
    if (mode == kBorderBlack)
        BlackFrame<Sample>(dst, Radius);
    else
        RawColorFrame<O, Sample>(src, dst, Radius);
}

}  // namespace

// WithOrder turns the runtime order into a template argument, so site colours are resolved per
// instantiation.
void QrtBilinearKernel(BayerOrder order, const ConstImage& src, const MutableImage& dst, std::uint8_t mode, bool sse) {
    WithOrder(order, [&](auto o) { Qrt<decltype(o)::value, 1>(src, dst, mode, sse); });
}

void QrtHQLinearKernel(BayerOrder order, const ConstImage& src, const MutableImage& dst, std::uint8_t mode, bool sse) {
    WithOrder(order, [&](auto o) { Qrt<decltype(o)::value, 2>(src, dst, mode, sse); });
}

}  // namespace lmvx::demosaic
