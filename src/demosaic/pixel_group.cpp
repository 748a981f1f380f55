// Pixel-grouping demosaic: a green plane by least gradient, then red and blue by hue
// transit; the frame of width 3 is the Simple family's.

#include "demosaic/pixel_group.h"

#include <memory>
#include <new>

#include "demosaic/bilinear_pixel.h"
#include "demosaic/kernels.h"

#if defined(__SSE2__)
#include "demosaic/sse_util.h"
#endif

namespace lmvx::demosaic {
namespace {

#if defined(__SSE2__)
namespace vec {

using RowLoads = sse::RowLoads<std::uint8_t>;

template <int P, int Dx>
LMVX_SSE_INLINE __m128i Column(const RowLoads& r) {
    return sse::Column<std::uint8_t, P, Dx>(r);
}

LMVX_SSE_INLINE __m128i Abs(__m128i a, __m128i b) { return _mm_max_epi16(_mm_sub_epi16(a, b), _mm_sub_epi16(b, a)); }

// Truncating division by 4 of signed 16-bit lanes.
LMVX_SSE_INLINE __m128i DivTrunc4(__m128i t) {
    return _mm_srai_epi16(_mm_add_epi16(t, _mm_and_si128(_mm_srai_epi16(t, 15), _mm_set1_epi16(3))), 2);
}

// Truncating a * b / d for 8 lanes with |a * b| < 2^24 and |a * b / d| < 2^15: the float
// quotient of two exact integers is off by at most |q| * 2^-24, less than the 1 / |d|
// that separates a non-integer quotient from the next integer, so truncating it is exact.
LMVX_SSE_INLINE __m128i MulDivTrunc(__m128i a, __m128i b, __m128i d) {
    const __m128i lo = _mm_mullo_epi16(a, b), hi = _mm_mulhi_epi16(a, b);
    const __m128i p0 = _mm_unpacklo_epi16(lo, hi), p1 = _mm_unpackhi_epi16(lo, hi);
    const __m128i sign = _mm_srai_epi16(d, 15);
    const __m128i d0 = _mm_unpacklo_epi16(d, sign), d1 = _mm_unpackhi_epi16(d, sign);
    const __m128i q0 = _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(p0), _mm_cvtepi32_ps(d0)));
    const __m128i q1 = _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(p1), _mm_cvtepi32_ps(d1)));
    return _mm_packs_epi32(q0, q1);
}

// Hue transit for 8-bit samples in 16-bit lanes; clamped later by the saturating pack.
LMVX_SSE_INLINE __m128i HueTransit(__m128i l1, __m128i l2, __m128i l3, __m128i v1, __m128i v3) {
    const __m128i rising = _mm_and_si128(_mm_cmplt_epi16(l1, l2), _mm_cmplt_epi16(l2, l3));
    const __m128i falling = _mm_and_si128(_mm_cmpgt_epi16(l1, l2), _mm_cmpgt_epi16(l2, l3));
    const __m128i monotonic = _mm_or_si128(rising, falling);
    const __m128i along = _mm_add_epi16(v1, MulDivTrunc(_mm_sub_epi16(v3, v1), _mm_sub_epi16(l2, l1), _mm_sub_epi16(l3, l1)));
    const __m128i mean = _mm_add_epi16(_mm_srli_epi16(_mm_add_epi16(v1, v3), 1),
                                       DivTrunc4(_mm_sub_epi16(_mm_slli_epi16(l2, 1), _mm_add_epi16(l1, l3))));
    return sse::Select(monotonic, along, mean);
}

// Green plane of one row, 16 pixels per step from column 2; colour sites have parity C.
template <int C>
std::uint32_t GreenRow(const std::uint8_t* const* rows, std::uint8_t* plane, std::uint32_t width) {
    constexpr int G = 1 - C;
    return sse::ForSplitSteps<std::uint8_t>(width, [&](std::uint32_t x) LMVX_SSE_STEP {
        const RowLoads u2 = sse::LoadRow(rows[0], x), u = sse::LoadRow(rows[1], x), c = sse::LoadRow(rows[2], x),
                       d = sse::LoadRow(rows[3], x), d2 = sse::LoadRow(rows[4], x);
        const __m128i s = Column<C, 0>(c);
        const __m128i n1 = Column<C, 0>(u), s1 = Column<C, 0>(d), w1 = Column<C, -1>(c), e1 = Column<C, 1>(c);
        const __m128i n2 = Column<C, 0>(u2), s2 = Column<C, 0>(d2), w2 = Column<C, -2>(c), e2 = Column<C, 2>(c);
        const __m128i vertical = Abs(n1, s1), horizontal = Abs(e1, w1);
        // Directions in tie order north, east, west, south; a later one wins only if smaller.
        __m128i best = _mm_add_epi16(vertical, _mm_slli_epi16(Abs(n2, s), 1));
        __m128i green = _mm_sub_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(n1, 1), n1), _mm_add_epi16(s1, s)), n2);
        auto consider = [&](__m128i gradient, __m128i near, __m128i across, __m128i far) {
            const __m128i smaller = _mm_cmplt_epi16(gradient, best);
            best = sse::Select(smaller, gradient, best);
            const __m128i g = _mm_sub_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(near, 1), near), _mm_add_epi16(across, s)), far);
            green = sse::Select(smaller, g, green);
        };
        consider(_mm_add_epi16(horizontal, _mm_slli_epi16(Abs(e2, s), 1)), e1, w1, e2);
        consider(_mm_add_epi16(horizontal, _mm_slli_epi16(Abs(w2, s), 1)), w1, e1, w2);
        consider(_mm_add_epi16(vertical, _mm_slli_epi16(Abs(s2, s), 1)), s1, n1, s2);
        // A negative sum floors to a negative quarter, which the pack clamps to 0 as the
        // truncated one would be.
        __m128i lanes[2];
        lanes[C] = _mm_srai_epi16(green, 2);
        lanes[G] = Column<G, 0>(c);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(plane + x), sse::Lanes<std::uint8_t>::Join(lanes[0], lanes[1]));
    });
}

// Hue-transit pass of one row, 16 pixels per step from column 4; colour sites have parity C.
template <int C>
std::uint32_t HueRow(const std::uint8_t* const* v, const std::uint8_t* const* g, std::uint8_t* out, std::uint32_t off,
                     bool redRow, std::uint32_t width) {
    constexpr int G = 1 - C;
    // Pixels up to x + 15 <= width - 4; reads up to x + 17.
    return sse::ForSteps<16>(4, 18, width, [&](std::uint32_t x) LMVX_SSE_STEP {
        const RowLoads v0 = sse::LoadRow(v[0], x), v1 = sse::LoadRow(v[1], x), v2 = sse::LoadRow(v[2], x),
                       v3 = sse::LoadRow(v[3], x), v4 = sse::LoadRow(v[4], x);
        const RowLoads g0 = sse::LoadRow(g[0], x), g1 = sse::LoadRow(g[1], x), g2 = sse::LoadRow(g[2], x);
        sse::SiteEstimates e;
        {  // red or blue sites: the opposite colour along the smoother diagonal
            const __m128i s = Column<C, 0>(v2), gc = Column<C, 0>(g1);
            const __m128i vUR = Column<C, 1>(v1), vUL = Column<C, -1>(v1), vLL = Column<C, -1>(v3), vLR = Column<C, 1>(v3);
            const __m128i gUR = Column<C, 1>(g0), gUL = Column<C, -1>(g0), gLL = Column<C, -1>(g2), gLR = Column<C, 1>(g2);
            const __m128i first = _mm_add_epi16(
                _mm_add_epi16(Abs(vUR, vLL), _mm_add_epi16(Abs(Column<C, 2>(v0), s), Abs(Column<C, -2>(v4), s))),
                _mm_add_epi16(Abs(gUR, gc), Abs(gLL, gc)));
            const __m128i second = _mm_add_epi16(
                _mm_add_epi16(Abs(vUL, vLR), _mm_add_epi16(Abs(Column<C, -2>(v0), s), Abs(Column<C, 2>(v4), s))),
                _mm_add_epi16(Abs(gUL, gc), Abs(gLR, gc)));
            const __m128i useSecond = _mm_cmpgt_epi16(first, second);
            e.green = gc;
            e.opposite = HueTransit(sse::Select(useSecond, gUL, gUR), gc, sse::Select(useSecond, gLR, gLL),
                                    sse::Select(useSecond, vUL, vUR), sse::Select(useSecond, vLR, vLL));
        }
        {  // green sites
            const __m128i gc = Column<G, 0>(g1);
            e.horiz = HueTransit(Column<G, -1>(g1), gc, Column<G, 1>(g1), Column<G, -1>(v2), Column<G, 1>(v2));
            e.vert = HueTransit(Column<G, 0>(g0), gc, Column<G, 0>(g2), Column<G, 0>(v1), Column<G, 0>(v3));
        }
        const __m128i s[2] = {Column<0, 0>(v2), Column<1, 0>(v2)};
        sse::StoreSites<std::uint8_t, C>(out + static_cast<std::size_t>(x - off) * 4, redRow, s, e);
    });
}

}  // namespace vec
#endif

// Column parity of the red or blue sites in row y.
template <BayerOrder O>
constexpr bool ColourSitesOdd(std::uint32_t y) {
    return (IsRedRow<O>(y) ? RedSiteOf(O).x : RedSiteOf(O).x ^ 1U) == 1;
}

template <BayerOrder O, typename T>
void GreenPlane(const ConstImage& src, T* plane, bool sse) {
    (void)sse;  // without SSE2 there is only the scalar rule
    const std::size_t w = src.width;
    for (std::uint32_t y = 2; y + 2 < src.height; ++y) {
        const T* r0 = src.Row<T>(y - 2);
        const T* r1 = src.Row<T>(y - 1);
        const T* c = src.Row<T>(y);
        const T* r3 = src.Row<T>(y + 1);
        const T* r4 = src.Row<T>(y + 2);
        T* g = plane + y * w;
        std::uint32_t x = 2;
#if defined(__SSE2__)
        if constexpr (sizeof(T) == 1) {
            const std::uint8_t* const rows[5] = {r0, r1, c, r3, r4};
            if (sse)
                x = ColourSitesOdd<O>(y) ? vec::GreenRow<1>(rows, g, src.width) : vec::GreenRow<0>(rows, g, src.width);
        }
#endif
        for (; x + 2 < src.width; ++x) {
            if (ColorAt<O>(x, y) == SiteColor::Green) {
                g[x] = c[x];
                continue;
            }
            g[x] = static_cast<T>(PixelGroupGreen<T>(r1[x], c[x + 1], r3[x], c[x - 1], c[x], r0[x], c[x + 2], r4[x],
                                                     c[x - 2]));
        }
    }
}

template <typename T>
std::uint32_t Diagonal(const T* const v[5], const T* const g[3], std::uint32_t x) {
    const DiagonalHood n{g[1][x],      v[2][x],      g[0][x + 1],  g[0][x - 1],  g[2][x - 1],
                         g[2][x + 1],  v[1][x + 1],  v[1][x - 1],  v[3][x - 1],  v[3][x + 1],
                         v[0][x + 2],  v[0][x - 2],  v[4][x - 2],  v[4][x + 2]};
    return PixelGroupDiagonal<T>(n);
}

// Hue-transit output pixel at (x, y) with the scalar rules.
template <BayerOrder O, typename T>
void HuePixel(const T* const v[5], const T* const g[3], std::uint32_t x, std::uint32_t y, std::uint8_t* p) {
    const std::uint32_t s = v[2][x], gc = g[1][x];
    const SiteColor site = ColorAt<O>(x, y);
    if (site != SiteColor::Green) {
        PutColourSite<O, T>(p, site, s, gc, Diagonal<T>(v, g, x));
        return;
    }
    PutGreenSite<O, T>(p, y, s, HueTransit<T>(g[1][x - 1], gc, g[1][x + 1], v[2][x - 1], v[2][x + 1]),
                       HueTransit<T>(g[0][x], gc, g[2][x], v[1][x], v[3][x]));
}

template <BayerOrder O, typename T>
void HueTransitPass(const ConstImage& src, const T* plane, const MutableImage& dst, std::uint32_t off, bool sse) {
    const std::size_t w = src.width;
    for (std::uint32_t y = 3; y + 3 < src.height; ++y) {
        const T* const v[5] = {src.Row<T>(y - 2), src.Row<T>(y - 1), src.Row<T>(y), src.Row<T>(y + 1),
                               src.Row<T>(y + 2)};
        const T* const g[3] = {plane + (y - 1) * w, plane + y * w, plane + (y + 1) * w};
        std::uint8_t* out = dst.Row(y - off);
        std::uint32_t x = 3;
        auto scalarUpTo = [&](std::uint32_t end) {
            for (; x < end && x + 3 < src.width; ++x)
                HuePixel<O, T>(v, g, x, y, out + static_cast<std::size_t>(x - off) * OutPixel<T>::kBytes);
        };
#if defined(__SSE2__)
        if constexpr (sizeof(T) == 1) {
            if (sse) {
                scalarUpTo(4);  // the vector steps start at an even column
                const bool redRow = IsRedRow<O>(y);
                x = ColourSitesOdd<O>(y) ? vec::HueRow<1>(v, g, out, off, redRow, src.width)
                                         : vec::HueRow<0>(v, g, out, off, redRow, src.width);
            }
        }
#endif
        scalarUpTo(src.width);
        (void)sse;
    }
}

template <BayerOrder O, typename T>
bool PixelGroup(const ConstImage& src, const MutableImage& dst, std::uint32_t mode, bool sse) {
    const std::size_t count = static_cast<std::size_t>(src.width) * src.height;
    // Zeroed: the vector steps load (but never use) the plane's uncomputed edge columns.
    std::unique_ptr<T[]> plane(new (std::nothrow) T[count]());
    if (!plane) return false;
    GreenPlane<O, T>(src, plane.get(), sse);
    HueTransitPass<O, T>(src, plane.get(), dst, mode == kBorderCrop ? 3 : 0, sse);
    plane.reset();
    FinishSimpleFrame<O, T>(src, dst, mode, 3, sse);
    return true;
}

}  // namespace

template <typename T>
bool PixelGroupKernel(BayerOrder order, const ConstImage& src, const MutableImage& dst, std::uint32_t mode, bool sse) {
    return WithOrder(order, [&](auto o) { return PixelGroup<decltype(o)::value, T>(src, dst, mode, sse); });
}

template bool PixelGroupKernel<std::uint8_t>(BayerOrder, const ConstImage&, const MutableImage&, std::uint32_t, bool);
template bool PixelGroupKernel<std::uint16_t>(BayerOrder, const ConstImage&, const MutableImage&, std::uint32_t, bool);

}  // namespace lmvx::demosaic
