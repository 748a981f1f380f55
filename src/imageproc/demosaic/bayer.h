#pragma once
// Shared vocabulary of the demosaic kernels: Bayer orders, raw image views and output
// pixel layouts. The kernels work on plain buffers so that they can be tested and
// benchmarked without the bitmap classes.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "imageproc/kernel_support/image_view.h"

namespace lmvx::demosaic {

// Named after the colours of the first row (x = 0, 1), then the second row.
enum class BayerOrder : std::uint8_t { GR, RG, GB, BG };

enum class SiteColor : std::uint8_t { Red, Green, Blue };

// Border modes as stored in the demosaic parameters.
inline constexpr std::uint32_t kBorderComputed = 0;
inline constexpr std::uint32_t kBorderBlack = 1;
inline constexpr std::uint32_t kBorderCrop = 2;
inline constexpr std::uint32_t kBorderColorized = 3;

// Parity of the red site; the blue site is at the opposite parity in both directions.
struct RedSite {
    unsigned x;
    unsigned y;
};

constexpr RedSite RedSiteOf(BayerOrder order) {
    switch (order) {
    case BayerOrder::GR: return {1, 0};
    case BayerOrder::RG: return {0, 0};
    case BayerOrder::GB: return {0, 1};
    case BayerOrder::BG: return {1, 1};
    }
    return {0, 0};
}

template <BayerOrder O>
constexpr SiteColor ColorAt(std::uint32_t x, std::uint32_t y) {
    constexpr RedSite red = RedSiteOf(O);
    const bool redColumn = (x & 1U) == red.x;
    const bool redRow = (y & 1U) == red.y;
    if (redColumn && redRow) return SiteColor::Red;
    if (!redColumn && !redRow) return SiteColor::Blue;
    return SiteColor::Green;
}

// True when row y holds red samples (and so its green sites have red left and right).
template <BayerOrder O>
constexpr bool IsRedRow(std::uint32_t y) {
    return (y & 1U) == RedSiteOf(O).y;
}

// The kernels read single-channel mosaics and write interleaved pixels through the shared views.
using lmvx::ConstImage;
using lmvx::MutableImage;

// Output layout by sample depth: 8-bit mosaics give BGRa8 (alpha 0xFF), 16-bit ones RGB16.
template <typename T>
struct OutPixel;

template <>
struct OutPixel<std::uint8_t> {
    static constexpr std::size_t kBytes = 4;
    static void Put(std::uint8_t* p, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
        p[0] = static_cast<std::uint8_t>(b);
        p[1] = static_cast<std::uint8_t>(g);
        p[2] = static_cast<std::uint8_t>(r);
        p[3] = 0xFF;
    }
};

template <>
struct OutPixel<std::uint16_t> {
    static constexpr std::size_t kBytes = 6;
    static void Put(std::uint8_t* p, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
        const std::uint16_t v[3] = {static_cast<std::uint16_t>(r), static_cast<std::uint16_t>(g),
                                    static_cast<std::uint16_t>(b)};
        std::memcpy(p, v, sizeof v);
    }
};

template <typename T>
inline constexpr std::int32_t kMaxSample = std::is_same_v<T, std::uint8_t> ? 255 : 65535;

template <typename T, typename V>
constexpr std::uint32_t ClampSample(V v) {
    return v < 0 ? 0U : (v > kMaxSample<T> ? static_cast<std::uint32_t>(kMaxSample<T>) : static_cast<std::uint32_t>(v));
}

// Puts one sample into the channel of its site colour, zero into the other two.
template <typename T>
inline void PutRawColor(std::uint8_t* p, SiteColor c, std::uint32_t s) {
    OutPixel<T>::Put(p, c == SiteColor::Red ? s : 0U, c == SiteColor::Green ? s : 0U,
                     c == SiteColor::Blue ? s : 0U);
}

// A red or blue site: its own sample, the green estimate and the opposite colour.
template <BayerOrder O, typename T>
inline void PutColourSite(std::uint8_t* p, SiteColor site, std::uint32_t s, std::uint32_t green,
                          std::uint32_t opposite) {
    if (site == SiteColor::Red)
        OutPixel<T>::Put(p, s, green, opposite);
    else
        OutPixel<T>::Put(p, opposite, green, s);
}

// A green site: the colour of its left/right neighbours and that of its upper/lower ones.
template <BayerOrder O, typename T>
inline void PutGreenSite(std::uint8_t* p, std::uint32_t y, std::uint32_t s, std::uint32_t horiz, std::uint32_t vert) {
    if (IsRedRow<O>(y))
        OutPixel<T>::Put(p, horiz, s, vert);
    else
        OutPixel<T>::Put(p, vert, s, horiz);
}

// Calls f(x) for every pixel of row y that lies in the frame of width n of a w x h image.
template <typename F>
inline void ForFrameRow(std::uint32_t y, std::uint32_t w, std::uint32_t h, std::uint32_t n, F&& f) {
    const bool wholeRow = y < n || y + n >= h;
    if (wholeRow || 2ULL * n >= w) {
        for (std::uint32_t x = 0; x < w; ++x) f(x);
        return;
    }
    for (std::uint32_t x = 0; x < n; ++x) f(x);
    for (std::uint32_t x = w - n; x < w; ++x) f(x);
}

// Computes the interior of a method of the given radius: every pixel whose neighbourhood
// is complete, row by row. pixel(rows, x, y, p) writes one pixel to p; with useVector the
// columns from firstVectorColumn on are first offered to vectorRow(rows, out, off, y),
// which returns the first column it left to the scalar rules. rows[k] is source row
// y - radius + k; source column x lands at column x - off of the destination row out
// (off is the radius when the frame is cropped).
template <typename T, int Radius, typename Pixel, typename VectorRow>
void ComputeInterior(const ConstImage& src, const MutableImage& dst, bool crop, bool useVector,
                     std::uint32_t firstVectorColumn, Pixel&& pixel, VectorRow&& vectorRow) {
    constexpr std::uint32_t kSpan = 2 * Radius + 1;
    if (src.width < kSpan || src.height < kSpan) return;
    const std::uint32_t off = crop ? Radius : 0;
    for (std::uint32_t y = Radius; y + Radius < src.height; ++y) {
        const T* rows[kSpan];
        for (std::uint32_t k = 0; k < kSpan; ++k) rows[k] = src.Row<T>(y - Radius + k);
        std::uint8_t* out = dst.Row(y - off);
        std::uint32_t x = Radius;
        auto scalarUpTo = [&](std::uint32_t end) {
            for (; x < end && x + Radius < src.width; ++x)
                pixel(static_cast<const T* const*>(rows), x, y, out + static_cast<std::size_t>(x - off) * OutPixel<T>::kBytes);
        };
        if (useVector) {
            scalarUpTo(firstVectorColumn);
            x = vectorRow(static_cast<const T* const*>(rows), out, off, y);
        }
        scalarUpTo(src.width);
    }
}

// High-quality linear: half terms round half up for 8-bit GR and RG mosaics and round down
// for every other kernel; the difference is kept on purpose so results match the
// established output.
template <BayerOrder O, typename T>
inline constexpr bool kRoundHalves = sizeof(T) == 1 && (O == BayerOrder::GR || O == BayerOrder::RG);

// Calls f with the order as a compile-time constant.
template <typename F>
inline decltype(auto) WithOrder(BayerOrder order, F&& f) {
    switch (order) {
    case BayerOrder::RG: return f(std::integral_constant<BayerOrder, BayerOrder::RG>{});
    case BayerOrder::GB: return f(std::integral_constant<BayerOrder, BayerOrder::GB>{});
    case BayerOrder::BG: return f(std::integral_constant<BayerOrder, BayerOrder::BG>{});
    case BayerOrder::GR: break;
    }
    return f(std::integral_constant<BayerOrder, BayerOrder::GR>{});
}

}  // namespace lmvx::demosaic
