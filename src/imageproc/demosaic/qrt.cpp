// QRT demosaics: bilinear with truncating averages and high-quality linear in sixteenths,
// 8-bit only. The frame is never interpolated: raw colour, black or cut off.

#include "imageproc/demosaic/bilinear_pixel.h"
#include "imageproc/demosaic/kernels.h"

#if defined(__SSE2__)
#include "imageproc/demosaic/sse_util.h"
#endif

namespace lmvx::demosaic {
namespace {

using Sample = std::uint8_t;

// Radius 1: bilinear; radius 2: high-quality linear.
template <BayerOrder O, int Radius>
void QrtPixel(const Sample* const* rows, std::uint32_t x, std::uint32_t y, std::uint8_t* p) {
    // The window is centred on row y, so rows[Radius] is the pixel's own row for both radii, and
    // rows[4] exists only for radius 2. Nothing is bounds-checked: x must lie at least Radius
    // columns from either side.
    const Sample* up = rows[Radius - 1];
    const Sample* c = rows[Radius];
    const Sample* dn = rows[Radius + 1];
    const std::int32_t s = c[x];
    const std::int32_t we1 = c[x - 1] + c[x + 1], ns1 = up[x] + dn[x];
    const std::int32_t d = up[x - 1] + up[x + 1] + dn[x - 1] + dn[x + 1];
    const SiteColor site = ColorAt<O>(x, y);
    if constexpr (Radius == 1) {
        // An average of bytes cannot leave 0..255, so no clamp is needed. The shift drops the
        // remainder: neighbours 10, 11, 11 and 11 sum to 43 and give 10.
        if (site != SiteColor::Green)
            PutColourSite<O, Sample>(p, site, s, (we1 + ns1) >> 2, d >> 2);
        else
            PutGreenSite<O, Sample>(p, y, s, we1 >> 1, ns1 >> 1);
    } else {
        const std::int32_t we2 = c[x - 2] + c[x + 2], ns2 = rows[0][x] + rows[4][x];
        if (site != SiteColor::Green) {
            // The weights of each radius 2 formula add up to 16, so a flat area keeps its value:
            // with all samples at 100, green is (800 + 1600 - 800) >> 4 = 100. Sharp detail
            // overshoots, hence the clamp: s and its direct neighbours at 0 with the ring two
            // steps away at 255 give -2040 >> 4 = -128, stored as 0.
            PutColourSite<O, Sample>(p, site, s, ClampSample<Sample>((8 * s + 4 * (we1 + ns1) - 2 * (we2 + ns2)) >> 4),
                                     ClampSample<Sample>((12 * s + 4 * d - 3 * (we2 + ns2)) >> 4));
        } else {
            PutGreenSite<O, Sample>(p, y, s, ClampSample<Sample>((10 * s + 8 * we1 - 2 * we2 - 2 * d + ns2) >> 4),
                                    ClampSample<Sample>((10 * s + 8 * ns1 - 2 * ns2 - 2 * d + we2) >> 4));
        }
    }
}

#if defined(__SSE2__)
// 16 pixels per step from column 2, split by column parity, in signed 16-bit lanes (sums
// within -3060..7140); the arithmetic shift rounds down exactly as the scalar shift does.
template <BayerOrder O, int Radius, bool RedRow>
std::uint32_t QrtRowSse(const Sample* const* rows, std::uint32_t width, std::uint8_t* out, std::uint32_t off) {
    // Red and blue sites lie on opposite column parities: if red sits at x = 1, C is 1 in red rows
    // and 0 in blue rows.
    constexpr int C = static_cast<int>(RedRow ? RedSiteOf(O).x : RedSiteOf(O).x ^ 1U);  // red/blue column parity
    constexpr int G = 1 - C;
    // Steps begin at an even column and advance by 16, so C and G keep their meaning in every
    // step. The start is column 2 for radius 1 too, because the own row is loaded from x - 2
    // either way. The result is the first column not written.
    return sse::ForSplitSteps<Sample>(width, [&](std::uint32_t x) LMVX_SSE_STEP {
        const sse::Neighbours n = sse::LoadNeighbours<Sample, Radius>(rows, x);
        sse::SiteEstimates e;
        if constexpr (Radius == 1) {
            // Logical shifts are enough here, as these sums are never negative and reach at most 4
            // * 255 = 1020.
            e.green = _mm_srli_epi16(_mm_add_epi16(n.we1[C], n.ns1[C]), 2);
            e.opposite = _mm_srli_epi16(n.d[C], 2);
            e.horiz = _mm_srli_epi16(n.we1[G], 1);
            e.vert = _mm_srli_epi16(n.ns1[G], 1);
        } else {
            // 8s + 4(N1 + S1 + W1 + E1) - 2 ring2 and 12s + 4D - 3 ring2 at red or blue sites.
            const __m128i ring2 = _mm_add_epi16(n.we2[C], n.ns2[C]);
            const __m128i s4 = _mm_slli_epi16(n.s[C], 2), s8 = _mm_slli_epi16(n.s[C], 3);
            e.green = _mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(s8, _mm_slli_epi16(_mm_add_epi16(n.we1[C], n.ns1[C]), 2)),
                                                   _mm_slli_epi16(ring2, 1)),
                                     4);
            e.opposite = _mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(_mm_add_epi16(s8, s4), _mm_slli_epi16(n.d[C], 2)),
                                                      _mm_add_epi16(ring2, _mm_slli_epi16(ring2, 1))),
                                        4);
            // 10s + 8(W1 + E1) - 2(W2 + E2) - 2D + N2 + S2 at green sites, and its transpose.
            const __m128i base = _mm_slli_epi16(_mm_sub_epi16(_mm_add_epi16(_mm_slli_epi16(n.s[G], 2), n.s[G]), n.d[G]), 1);
            e.horiz = _mm_srai_epi16(_mm_add_epi16(_mm_sub_epi16(_mm_add_epi16(base, _mm_slli_epi16(n.we1[G], 3)),
                                                                 _mm_slli_epi16(n.we2[G], 1)),
                                                   n.ns2[G]),
                                     4);
            e.vert = _mm_srai_epi16(_mm_add_epi16(_mm_sub_epi16(_mm_add_epi16(base, _mm_slli_epi16(n.ns1[G], 3)),
                                                                _mm_slli_epi16(n.ns2[G], 1)),
                                                  n.we2[G]),
                                    4);
        }
        // Estimates may still lie outside 0..255; the saturating pack inside StoreSites clamps
        // them. Since x - off is unsigned, off must not exceed the starting column 2.
        sse::StoreSites<Sample, C>(out + static_cast<std::size_t>(x - off) * 4, RedRow, n.s, e);
    });
}
#endif

// Fills the interior first, then the frame. Radius selects the formula and also sets the frame's
// width.
template <BayerOrder O, int Radius>
void Qrt(const ConstImage& src, const MutableImage& dst, std::uint8_t mode, bool sse) {
    ComputeInterior<Sample, Radius>(
        src, dst, mode == kBorderCrop, sse, 2,
        [](const Sample* const* rows, std::uint32_t x, std::uint32_t y, std::uint8_t* p) {
            QrtPixel<O, Radius>(rows, x, y, p);
        },
        [&](const Sample* const* rows, std::uint8_t* out, std::uint32_t off, std::uint32_t y) -> std::uint32_t {
#if defined(__SSE2__)
            // The row's colour becomes a template argument, so the site parity is settled once per
            // row and not inside the steps.
            return IsRedRow<O>(y) ? QrtRowSse<O, Radius, true>(rows, src.width, out, off)
                                  : QrtRowSse<O, Radius, false>(rows, src.width, out, off);
#else
            (void)rows, (void)out, (void)off, (void)y;
            // Reports column 2 as the first one left, meaning that no pixel was written.
            return 2;
#endif
        });
    // Cropped output has no frame to fill. Of the other modes, black is tested for and every
    // remaining value gets raw colour.
    if (mode == kBorderCrop) return;
    if (mode == kBorderBlack)
        BlackFrame<Sample>(dst, Radius);
    else
        RawColorFrame<O, Sample>(src, dst, Radius);
}

}  // namespace

void QrtBilinearKernel(BayerOrder order, const ConstImage& src, const MutableImage& dst, std::uint8_t mode, bool sse) {
    // Turns the run-time order into a compile-time constant, which QrtPixel and QrtRowSse need for
    // their site tests.
    WithOrder(order, [&](auto o) { Qrt<decltype(o)::value, 1>(src, dst, mode, sse); });
}

void QrtHQLinearKernel(BayerOrder order, const ConstImage& src, const MutableImage& dst, std::uint8_t mode, bool sse) {
    WithOrder(order, [&](auto o) { Qrt<decltype(o)::value, 2>(src, dst, mode, sse); });
}

}  // namespace lmvx::demosaic
