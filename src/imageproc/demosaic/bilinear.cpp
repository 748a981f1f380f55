// Simple bilinear demosaic: scalar interior, SSE2 interior (8- and 16-bit), shared frame.

#include <initializer_list>

#include "imageproc/demosaic/bilinear_pixel.h"
#include "imageproc/demosaic/kernels.h"

#if defined(__SSE2__)
#include "imageproc/demosaic/sse_util.h"
#endif

namespace lmvx::demosaic {
namespace {

#if defined(__SSE2__)
// Interior of row y from column 1 in whole vector steps; returns the first column left
// for the scalar rules. A step reads one column either side of its pixels and stops
// before it would read past the last sample of the row.
template <BayerOrder O, typename T>
std::uint32_t BilinearRowSse(const T* const* rows, std::uint32_t width, std::uint8_t* out, std::uint32_t off,
                             std::uint32_t y) {
    constexpr std::uint32_t kLanes = 16 / sizeof(T);
    const T* up = rows[0];
    const T* cur = rows[1];
    const T* dn = rows[2];
    const bool redRow = IsRedRow<O>(y);
    // Non-green sites of this row sit at the red column parity in red rows, else the other.
    const std::uint32_t colourParity = redRow ? RedSiteOf(O).x : RedSiteOf(O).x ^ 1U;
    const __m128i colour = sse::ParityMask<T>(1, colourParity);

    // Steps of kLanes pixels from column 1 read up to column x + kLanes.
    return sse::ForSteps<kLanes>(1, kLanes, width, [&](std::uint32_t x) LMVX_SSE_STEP {
        const __m128i s = sse::Load(cur + x);
        const __m128i horiz = sse::Avg<T>(sse::Load(cur + x - 1), sse::Load(cur + x + 1));
        const __m128i vert = sse::Avg<T>(sse::Load(up + x), sse::Load(dn + x));
        const __m128i cross = sse::Avg<T>(horiz, vert);
        const __m128i left = sse::Avg<T>(sse::Load(up + x - 1), sse::Load(dn + x - 1));
        const __m128i right = sse::Avg<T>(sse::Load(up + x + 1), sse::Load(dn + x + 1));
        const __m128i diag = sse::Avg<T>(left, right);

        const __m128i own = sse::Select(colour, s, horiz);    // the row's non-green colour
        const __m128i green = sse::Select(colour, cross, s);
        const __m128i other = sse::Select(colour, diag, vert);  // the colour of the other rows
        const __m128i r = redRow ? own : other;
        const __m128i b = redRow ? other : own;
        std::uint8_t* p = out + static_cast<std::size_t>(x - off) * OutPixel<T>::kBytes;
        if constexpr (sizeof(T) == 1)
            sse::StoreBgra16(p, r, green, b);
        else
            sse::StoreRgb16x8(p, r, green, b);
    });
}
#endif

template <BayerOrder O, typename T>
void Bilinear(const ConstImage& src, const MutableImage& dst, std::uint32_t mode, bool sse) {
    ComputeInterior<T, 1>(
        src, dst, mode == kBorderCrop, sse, 1,
        [](const T* const* rows, std::uint32_t x, std::uint32_t y, std::uint8_t* p) {
            BilinearInteriorPixel<O, T>(rows[0], rows[1], rows[2], x, y, p);
        },
        [&](const T* const* rows, std::uint8_t* out, std::uint32_t off, std::uint32_t y) -> std::uint32_t {
#if defined(__SSE2__)
            return BilinearRowSse<O, T>(rows, src.width, out, off, y);
#else
            (void)rows, (void)out, (void)off, (void)y;
            return 1;
#endif
        });
    FinishSimpleFrame<O, T>(src, dst, mode, 1, sse);
}

// Row 0 or h - 1: one vertical neighbour row.
template <BayerOrder O, typename T>
void BilinearOuterRow(const ConstImage& src, std::uint8_t* out, std::uint32_t y) {
    const T* cur = src.Row<T>(y);
    const T* other = src.Row<T>(y == 0 ? 1 : y - 1);
    for (std::uint32_t x = 1; x + 1 < src.width; ++x) {
        BilinearEstimates<T> e;
        e.s = cur[x];
        e.horiz = Avg2(cur[x - 1], cur[x + 1]);
        e.vert = other[x];
        e.cross = (cur[x - 1] + cur[x + 1] + other[x]) / 3U;
        e.diag = Avg2(other[x - 1], other[x + 1]);
        PutBilinear<O, T>(out + x * OutPixel<T>::kBytes, x, y, e);
    }
    for (std::uint32_t x : {0U, src.width - 1})
        PutBilinear<O, T>(out + x * OutPixel<T>::kBytes, x, y, EdgeEstimates<T>(src, x, y));
}

// Column 0 or w - 1 of a row that has both vertical neighbours: one horizontal neighbour.
template <BayerOrder O, typename T>
void BilinearOuterColumn(const T* const* rows, std::uint8_t* out, std::uint32_t x, std::uint32_t y,
                         std::uint32_t width) {
    const std::uint32_t inner = x == 0 ? 1 : width - 2;
    BilinearEstimates<T> e;
    e.s = rows[1][x];
    e.horiz = rows[1][inner];
    e.vert = Avg2(rows[0][x], rows[2][x]);
    e.cross = (rows[1][inner] + rows[0][x] + rows[2][x]) / 3U;
    e.diag = Avg2(rows[0][inner], rows[2][inner]);
    PutBilinear<O, T>(out + x * OutPixel<T>::kBytes, x, y, e);
}

template <BayerOrder O, typename T>
void BilinearFrame(const ConstImage& src, const MutableImage& dst, std::uint32_t n, bool sse) {
    const std::uint32_t w = src.width, h = src.height;
    for (std::uint32_t y = 0; y < h; ++y) {
        std::uint8_t* out = dst.Row(y);
        if (y == 0 || y + 1 == h) {
            BilinearOuterRow<O, T>(src, out, y);
            continue;
        }
        const T* const rows[3] = {src.Row<T>(y - 1), src.Row<T>(y), src.Row<T>(y + 1)};
        BilinearOuterColumn<O, T>(rows, out, 0, y, w);
        BilinearOuterColumn<O, T>(rows, out, w - 1, y, w);
        auto inside = [&](std::uint32_t from, std::uint32_t to) {
            for (std::uint32_t x = from; x < to; ++x)
                BilinearInteriorPixel<O, T>(rows[0], rows[1], rows[2], x, y, out + x * OutPixel<T>::kBytes);
        };
        if (y < n || y + n >= h || 2ULL * n >= w) {  // a whole frame row
            std::uint32_t x = 1;
#if defined(__SSE2__)
            if (sse) x = BilinearRowSse<O, T>(rows, w, out, 0, y);
#endif
            inside(x, w - 1);
        } else {
            inside(1, n);
            inside(w - n, w - 1);
        }
    }
    (void)sse;
}

}  // namespace

template <typename T>
void BilinearKernel(BayerOrder order, const ConstImage& src, const MutableImage& dst, std::uint32_t mode, bool sse) {
    WithOrder(order, [&](auto o) { Bilinear<decltype(o)::value, T>(src, dst, mode, sse); });
}

template <typename T>
void BilinearFrameKernel(BayerOrder order, const ConstImage& src, const MutableImage& dst, std::uint32_t n, bool sse) {
    WithOrder(order, [&](auto o) { BilinearFrame<decltype(o)::value, T>(src, dst, n, sse); });
}

template void BilinearFrameKernel<std::uint8_t>(BayerOrder, const ConstImage&, const MutableImage&, std::uint32_t, bool);
template void BilinearFrameKernel<std::uint16_t>(BayerOrder, const ConstImage&, const MutableImage&, std::uint32_t, bool);
template void BilinearKernel<std::uint8_t>(BayerOrder, const ConstImage&, const MutableImage&, std::uint32_t, bool);
template void BilinearKernel<std::uint16_t>(BayerOrder, const ConstImage&, const MutableImage&, std::uint32_t, bool);

}  // namespace lmvx::demosaic
