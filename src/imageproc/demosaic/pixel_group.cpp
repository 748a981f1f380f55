// Pixel-grouping demosaic: a green plane by least gradient, then red and blue by hue
// transit; the frame of width 3 is the Simple family's.

#include "imageproc/demosaic/pixel_group.h"

#include <memory>
#include <new>
#include <type_traits>

#include "imageproc/demosaic/bilinear_pixel.h"
#include "imageproc/demosaic/kernels.h"

#if defined(__SSE2__)
#include "imageproc/demosaic/sse_util.h"
#endif

namespace lmvx::demosaic {
namespace {

#if defined(__SSE2__)
namespace vec {

// Lanes of T samples: 16-bit lanes for 8-bit samples, 32-bit lanes for 16-bit ones; every
// sum below fits them (gradients up to 5 times the sample range).
template <typename T>
using L = sse::Lanes<T>;

// Truncating division by 4.
template <typename T>
LMVX_SSE_INLINE __m128i DivTrunc4(__m128i t) {
    constexpr int kSignShift = sizeof(T) == 1 ? 15 : 31;
    return L<T>::template Sar<2>(L<T>::Add(t, _mm_and_si128(L<T>::template Sar<kSignShift>(t), L<T>::Set(3))));
}

// Hue transit in lanes; clamped later when the lanes are joined into samples.
template <typename T>
LMVX_SSE_INLINE __m128i HueTransit(__m128i l1, __m128i l2, __m128i l3, __m128i v1, __m128i v3) {
    using Ln = L<T>;
    const __m128i rising = _mm_and_si128(Ln::Less(l1, l2), Ln::Less(l2, l3));
    const __m128i falling = _mm_and_si128(Ln::Greater(l1, l2), Ln::Greater(l2, l3));
    const __m128i monotonic = _mm_or_si128(rising, falling);
    const __m128i along = Ln::Add(v1, Ln::MulDivTrunc(Ln::Sub(v3, v1), Ln::Sub(l2, l1), Ln::Sub(l3, l1)));
    const __m128i mean = Ln::Add(Ln::template Shr<1>(Ln::Add(v1, v3)),
                                 DivTrunc4<T>(Ln::Sub(Ln::template Shl<1>(l2), Ln::Add(l1, l3))));
    return sse::Select(monotonic, along, mean);
}

// Green plane of one row, one step at a time from column 2; colour sites have parity C.
template <typename T, int C>
std::uint32_t GreenRow(const T* const* rows, T* plane, std::uint32_t width) {
    using Ln = L<T>;
    constexpr int G = 1 - C;
    auto col = [](const sse::RowLoads<T>& r, auto dx) LMVX_SSE_STEP { return sse::Column<T, C, decltype(dx)::value>(r); };
    using M2 = std::integral_constant<int, -2>;
    using M1 = std::integral_constant<int, -1>;
    using Z = std::integral_constant<int, 0>;
    using P1 = std::integral_constant<int, 1>;
    using P2 = std::integral_constant<int, 2>;
    return sse::ForSplitSteps<T>(width, [&](std::uint32_t x) LMVX_SSE_STEP {
        const sse::RowLoads<T> u2 = sse::LoadRow(rows[0], x), u = sse::LoadRow(rows[1], x), c = sse::LoadRow(rows[2], x),
                               d = sse::LoadRow(rows[3], x), d2 = sse::LoadRow(rows[4], x);
        const __m128i s = col(c, Z{});
        const __m128i n1 = col(u, Z{}), s1 = col(d, Z{}), w1 = col(c, M1{}), e1 = col(c, P1{});
        const __m128i n2 = col(u2, Z{}), s2 = col(d2, Z{}), w2 = col(c, M2{}), e2 = col(c, P2{});
        const __m128i vertical = Ln::Abs(n1, s1), horizontal = Ln::Abs(e1, w1);
        auto threeOne = [&](__m128i near, __m128i across, __m128i far) LMVX_SSE_STEP {  // 3 near + across + s - far
            return Ln::Sub(Ln::Add(Ln::Add(Ln::template Shl<1>(near), near), Ln::Add(across, s)), far);
        };
        // Directions in tie order north, east, west, south; a later one wins only if smaller.
        __m128i best = Ln::Add(vertical, Ln::template Shl<1>(Ln::Abs(n2, s)));
        __m128i green = threeOne(n1, s1, n2);
        auto consider = [&](__m128i gradient, __m128i near, __m128i across, __m128i far) LMVX_SSE_STEP {
            const __m128i smaller = Ln::Less(gradient, best);
            best = sse::Select(smaller, gradient, best);
            green = sse::Select(smaller, threeOne(near, across, far), green);
        };
        consider(Ln::Add(horizontal, Ln::template Shl<1>(Ln::Abs(e2, s))), e1, w1, e2);
        consider(Ln::Add(horizontal, Ln::template Shl<1>(Ln::Abs(w2, s))), w1, e1, w2);
        consider(Ln::Add(vertical, Ln::template Shl<1>(Ln::Abs(s2, s))), s1, n1, s2);
        // A negative sum floors to a negative quarter, which the join clamps to 0 as the
        // truncated one would be.
        __m128i lanes[2];
        lanes[C] = Ln::template Sar<2>(green);
        lanes[G] = sse::Column<T, G, 0>(c);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(plane + x), Ln::Join(lanes[0], lanes[1]));
    });
}

// Hue-transit pass of one row, one step at a time from column 4; colour sites have parity C.
template <typename T, int C>
std::uint32_t HueRow(const T* const* v, const T* const* g, std::uint8_t* out, std::uint32_t off, bool redRow,
                     std::uint32_t width) {
    using Ln = L<T>;
    constexpr int G = 1 - C;
    constexpr std::uint32_t kStep = Ln::kStep;
    auto at = [](const sse::RowLoads<T>& r, auto p, auto dx) LMVX_SSE_STEP {
        return sse::Column<T, decltype(p)::value, decltype(dx)::value>(r);
    };
    using Cc = std::integral_constant<int, C>;
    using Gg = std::integral_constant<int, G>;
    using M2 = std::integral_constant<int, -2>;
    using M1 = std::integral_constant<int, -1>;
    using Z = std::integral_constant<int, 0>;
    using P1 = std::integral_constant<int, 1>;
    using P2 = std::integral_constant<int, 2>;
    // Pixels up to x + kStep - 1 <= width - 4; reads up to x + kStep + 1.
    return sse::ForSteps<kStep>(4, kStep + 2, width, [&](std::uint32_t x) LMVX_SSE_STEP {
        const sse::RowLoads<T> v0 = sse::LoadRow(v[0], x), v1 = sse::LoadRow(v[1], x), v2 = sse::LoadRow(v[2], x),
                               v3 = sse::LoadRow(v[3], x), v4 = sse::LoadRow(v[4], x);
        const sse::RowLoads<T> g0 = sse::LoadRow(g[0], x), g1 = sse::LoadRow(g[1], x), g2 = sse::LoadRow(g[2], x);
        sse::SiteEstimates e;
        {  // red or blue sites: the opposite colour along the smoother diagonal
            const __m128i s = at(v2, Cc{}, Z{}), gc = at(g1, Cc{}, Z{});
            const __m128i vUR = at(v1, Cc{}, P1{}), vUL = at(v1, Cc{}, M1{}), vLL = at(v3, Cc{}, M1{}),
                          vLR = at(v3, Cc{}, P1{});
            const __m128i gUR = at(g0, Cc{}, P1{}), gUL = at(g0, Cc{}, M1{}), gLL = at(g2, Cc{}, M1{}),
                          gLR = at(g2, Cc{}, P1{});
            const __m128i first =
                Ln::Add(Ln::Add(Ln::Abs(vUR, vLL), Ln::Add(Ln::Abs(at(v0, Cc{}, P2{}), s), Ln::Abs(at(v4, Cc{}, M2{}), s))),
                        Ln::Add(Ln::Abs(gUR, gc), Ln::Abs(gLL, gc)));
            const __m128i second =
                Ln::Add(Ln::Add(Ln::Abs(vUL, vLR), Ln::Add(Ln::Abs(at(v0, Cc{}, M2{}), s), Ln::Abs(at(v4, Cc{}, P2{}), s))),
                        Ln::Add(Ln::Abs(gUL, gc), Ln::Abs(gLR, gc)));
            const __m128i useSecond = Ln::Greater(first, second);
            e.green = gc;
            e.opposite = HueTransit<T>(sse::Select(useSecond, gUL, gUR), gc, sse::Select(useSecond, gLR, gLL),
                                       sse::Select(useSecond, vUL, vUR), sse::Select(useSecond, vLR, vLL));
        }
        {  // green sites
            const __m128i gc = at(g1, Gg{}, Z{});
            e.horiz = HueTransit<T>(at(g1, Gg{}, M1{}), gc, at(g1, Gg{}, P1{}), at(v2, Gg{}, M1{}), at(v2, Gg{}, P1{}));
            e.vert = HueTransit<T>(at(g0, Gg{}, Z{}), gc, at(g2, Gg{}, Z{}), at(v1, Gg{}, Z{}), at(v3, Gg{}, Z{}));
        }
        const __m128i s[2] = {sse::Column<T, 0, 0>(v2), sse::Column<T, 1, 0>(v2)};
        sse::StoreSites<T, C>(out + static_cast<std::size_t>(x - off) * OutPixel<T>::kBytes, redRow, s, e);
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
        const T* const rows[5] = {r0, r1, c, r3, r4};
        if (sse)
            x = ColourSitesOdd<O>(y) ? vec::GreenRow<T, 1>(rows, g, src.width) : vec::GreenRow<T, 0>(rows, g, src.width);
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
        if (sse) {
            scalarUpTo(4);  // the vector steps start at an even column
            const bool redRow = IsRedRow<O>(y);
            x = ColourSitesOdd<O>(y) ? vec::HueRow<T, 1>(v, g, out, off, redRow, src.width)
                                     : vec::HueRow<T, 0>(v, g, out, off, redRow, src.width);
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
