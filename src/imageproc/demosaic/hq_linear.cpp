// Simple high-quality linear demosaic: gradient-corrected 5 x 5 interpolation in eighths,
// scalar for both depths and SSE2 for both (AVX2 rows for 8-bit where the processor has
// it); the frame of width 2 is the shared one.

#include <atomic>

#include "imageproc/demosaic/bilinear_pixel.h"
#include "imageproc/demosaic/kernels.h"

#if defined(__SSE2__)
#include "imageproc/demosaic/hq_linear_row.h"
#endif

namespace lmvx::demosaic {

#if defined(__SSE2__)
namespace {
// Relaxed ordering is enough, as no other data is published through this flag.
std::atomic<bool> g_avx2RowsAllowed{true};
}  // namespace

// The processor is asked once, on the first call, while the flag is read on every call. Since
// HQRowSse asks for each row, a change can take effect in the middle of an image.
bool UseAvx2Rows() {
    static const bool kHaveAvx2 = __builtin_cpu_supports("avx2") != 0;
    return kHaveAvx2 && g_avx2RowsAllowed.load(std::memory_order_relaxed);
}

void SetAvx2RowsAllowed(bool allowed) { g_avx2RowsAllowed.store(allowed, std::memory_order_relaxed); }
#endif

namespace {

// The arguments here are sums of samples and so not negative: Half of 5 is 2, or 3 with rounding,
// and ThreeHalves of 5 is 7 or 8.
template <bool Round>
inline std::int32_t Half(std::int32_t a) { return (a + (Round ? 1 : 0)) >> 1; }
template <bool Round>
inline std::int32_t ThreeHalves(std::int32_t a) { return (3 * a + (Round ? 1 : 0)) >> 1; }

// Needs two rows and two columns on each side, with rows[2] as the current row. Arithmetic is
// signed because the subtracted outer samples can push a sum below zero, and ClampSample brings it
// back into range.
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
        // The weights add up to 8, so a flat area keeps its value. With s and the four nearest
        // samples at 100 and the outer four at 80, the sum is 400 + 800 - 320 = 880, giving 110.
        const std::uint32_t g = ClampSample<T>((4 * s + 2 * (n1 + s1 + w1 + e1) - (n2 + s2 + w2 + e2)) / 8);
        const std::uint32_t o = ClampSample<T>((6 * s + 2 * d - ThreeHalves<kRound>(n2 + s2 + w2 + e2)) / 8);
        PutColourSite<O, T>(p, site, static_cast<std::uint32_t>(s), g, o);
        return;
    }
    // The weights are 5 + 8 - 2 - 4 + 1 = 8. The vertical estimate swaps the roles of the two axes
    // and shares the diagonal sum d.
    const std::uint32_t horiz = ClampSample<T>((5 * s + 4 * (w1 + e1) - (w2 + e2) - d + Half<kRound>(n2 + s2)) / 8);
    const std::uint32_t vert = ClampSample<T>((5 * s + 4 * (n1 + s1) - (n2 + s2) - d + Half<kRound>(w2 + e2)) / 8);
    PutGreenSite<O, T>(p, y, static_cast<std::uint32_t>(s), horiz, vert);
}

#if defined(__SSE2__)
// The vector part of a row: AVX2 steps for 8-bit mosaics where allowed, finished (or, in
// rows too short for them, done) by 128-bit steps, which the scalar rules finish.
template <BayerOrder O, typename T, bool RedRow>
std::uint32_t HQRowSse(const T* const* rows, std::uint8_t* out, std::uint32_t off, std::uint32_t width) {
    if constexpr (sizeof(T) == 1) {
        if (UseAvx2Rows()) {
            const std::uint32_t x = HQRowAvx2<O, RedRow>(rows, out, off, width);
            // The interior starts at column 2, so a result of 2 means no AVX2 step was made.
            if (x > 2) return x;
        }
    }
    return HQRowVector<O, T, RedRow, sse::Lanes<T>>(rows, out, off, width);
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
            // The row kind becomes a template argument, so it is decided once per row and not
            // inside the steps.
            return IsRedRow<O>(y) ? HQRowSse<O, T, true>(rows, out, off, src.width)
                                  : HQRowSse<O, T, false>(rows, out, off, src.width);
#else
            (void)rows, (void)out, (void)off, (void)y;
            // Nothing was done by vectors, so the scalar rules start at the first interior column.
            return 2;
#endif
        });
    // Fills the two outer rows and columns that the interior leaves out; when cropping they are
    // not part of dst and the call returns at once.
    FinishSimpleFrame<O, T>(src, dst, mode, 2, sse);
}

}  // namespace

template <typename T>
void HQLinearKernel(BayerOrder order, const ConstImage& src, const MutableImage& dst, std::uint32_t mode, bool sse) {
    WithOrder(order, [&](auto o) { HQLinear<decltype(o)::value, T>(src, dst, mode, sse); });
}

// The template body is defined only in this source file, so callers elsewhere link against these
// two depths.
template void HQLinearKernel<std::uint8_t>(BayerOrder, const ConstImage&, const MutableImage&, std::uint32_t, bool);
template void HQLinearKernel<std::uint16_t>(BayerOrder, const ConstImage&, const MutableImage&, std::uint32_t, bool);

}  // namespace lmvx::demosaic
