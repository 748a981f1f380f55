#pragma once
// The bilinear rules for one output pixel, and the frame operations that the Simple
// family shares: bilinear frame, raw-colour frame and black frame.

#include "imageproc/demosaic/bayer.h"

namespace lmvx::demosaic {

inline constexpr std::uint32_t Avg2(std::uint32_t a, std::uint32_t b) { return (a + b + 1) >> 1; }

// Rounded average of the neighbours that exist; a lone neighbour is taken unchanged.
inline std::uint32_t PairAvg(bool hasA, std::uint32_t a, bool hasB, std::uint32_t b) {
    if (hasA && hasB) return Avg2(a, b);
    return hasA ? a : b;
}

template <typename T>
struct BilinearEstimates {
    std::uint32_t s, horiz, vert, cross, diag;
};

// Every estimate of pixel (x, y) with the edge rules; inside the image they reduce to
// the plain pairings.
template <typename T>
BilinearEstimates<T> EdgeEstimates(const ConstImage& src, std::uint32_t x, std::uint32_t y) {
    const T* cur = src.Row<T>(y);
    const bool hasN = y > 0, hasS = y + 1 < src.height;
    const bool hasW = x > 0, hasE = x + 1 < src.width;
    const T* up = hasN ? src.Row<T>(y - 1) : cur;
    const T* dn = hasS ? src.Row<T>(y + 1) : cur;
    const std::uint32_t xw = hasW ? x - 1 : x, xe = hasE ? x + 1 : x;

    BilinearEstimates<T> e{};
    e.s = cur[x];
    e.horiz = PairAvg(hasW, cur[xw], hasE, cur[xe]);
    e.vert = PairAvg(hasN, up[x], hasS, dn[x]);
    const unsigned count = unsigned(hasW) + unsigned(hasE) + unsigned(hasN) + unsigned(hasS);
    if (count == 3) {
        std::uint32_t sum = 0;
        if (hasW) sum += cur[xw];
        if (hasE) sum += cur[xe];
        if (hasN) sum += up[x];
        if (hasS) sum += dn[x];
        e.cross = sum / 3;
    } else {
        e.cross = Avg2(e.horiz, e.vert);  // also the corner rule: each pair holds one value
    }
    const std::uint32_t left = PairAvg(hasN, up[xw], hasS, dn[xw]);
    const std::uint32_t right = PairAvg(hasN, up[xe], hasS, dn[xe]);
    e.diag = PairAvg(hasW, left, hasE, right);
    return e;
}

// Assembles the output pixel of a site from its estimates.
template <BayerOrder O, typename T>
inline void PutBilinear(std::uint8_t* p, std::uint32_t x, std::uint32_t y, const BilinearEstimates<T>& e) {
    const SiteColor site = ColorAt<O>(x, y);
    if (site == SiteColor::Green)
        PutGreenSite<O, T>(p, y, e.s, e.horiz, e.vert);
    else
        PutColourSite<O, T>(p, site, e.s, e.cross, e.diag);
}

// Interior pixel (all eight neighbours exist), without edge tests.
template <BayerOrder O, typename T>
inline void BilinearInteriorPixel(const T* up, const T* cur, const T* dn, std::uint32_t x, std::uint32_t y,
                                  std::uint8_t* p) {
    BilinearEstimates<T> e{};
    e.s = cur[x];
    e.horiz = Avg2(cur[x - 1], cur[x + 1]);
    e.vert = Avg2(up[x], dn[x]);
    e.cross = Avg2(e.horiz, e.vert);
    e.diag = Avg2(Avg2(up[x - 1], dn[x - 1]), Avg2(up[x + 1], dn[x + 1]));
    PutBilinear<O, T>(p, x, y, e);
}

// Computes the frame of width n (same size in and out) with the bilinear rules; the
// vector kernel does the frame rows that have all their neighbours when sse is set.
template <typename T>
void BilinearFrameKernel(BayerOrder order, const ConstImage& src, const MutableImage& dst, std::uint32_t n, bool sse);

// Raw colour in the frame of width n, or everywhere when n is 0.
template <BayerOrder O, typename T>
void RawColorFrame(const ConstImage& src, const MutableImage& dst, std::uint32_t n) {
    const std::uint32_t frame = n == 0 ? src.width : n;
    for (std::uint32_t y = 0; y < src.height; ++y) {
        const T* in = src.Row<T>(y);
        std::uint8_t* out = dst.Row(y);
        ForFrameRow(y, src.width, src.height, frame, [&](std::uint32_t x) {
            PutRawColor<T>(out + x * OutPixel<T>::kBytes, ColorAt<O>(x, y), in[x]);
        });
    }
}

// Opaque black (alpha 0xFF for 8-bit output) in the frame of width n.
template <typename T>
void BlackFrame(const MutableImage& dst, std::uint32_t n) {
    for (std::uint32_t y = 0; y < dst.height; ++y) {
        std::uint8_t* out = dst.Row(y);
        ForFrameRow(y, dst.width, dst.height, n,
                    [&](std::uint32_t x) { OutPixel<T>::Put(out + x * OutPixel<T>::kBytes, 0, 0, 0); });
    }
}

// The frame of width n after a Simple-family interior: nothing when cropped, black,
// raw colour, or (mode 0 and every other value) the bilinear rules.
template <BayerOrder O, typename T>
void FinishSimpleFrame(const ConstImage& src, const MutableImage& dst, std::uint32_t mode, std::uint32_t n, bool sse) {
    switch (mode) {
    case kBorderCrop: return;
    case kBorderBlack: BlackFrame<T>(dst, n); return;
    case kBorderColorized: RawColorFrame<O, T>(src, dst, n); return;
    default: BilinearFrameKernel<T>(O, src, dst, n, sse); return;
    }
}

}  // namespace lmvx::demosaic
