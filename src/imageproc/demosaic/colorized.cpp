// Colorized demosaic: every sample in the channel of its Bayer colour.

#include "imageproc/demosaic/bilinear_pixel.h"
#include "imageproc/demosaic/kernels.h"

#if defined(__SSE2__)
#include "imageproc/demosaic/sse_util.h"
#endif

namespace lmvx::demosaic {
namespace {

// Each pixel depends on its own sample alone, so no neighbour rows are read and there is no border
// to treat. The vector branch covers whole rows and returns; otherwise the scalar path does the
// image.
template <BayerOrder O, typename T>
void Colorized(const ConstImage& src, const MutableImage& dst, bool sse) {
#if defined(__SSE2__)
    if (sse) {
        constexpr std::uint32_t kLanes = 16 / sizeof(T);
        const __m128i zero = _mm_setzero_si128();
        for (std::uint32_t y = 0; y < src.height; ++y) {
            const T* in = src.Row<T>(y);
            std::uint8_t* out = dst.Row(y);
            const bool redRow = IsRedRow<O>(y);
            // Lanes of the row's red or blue sites; the others are green.
            const __m128i colour = sse::ParityMask<T>(0, redRow ? RedSiteOf(O).x : RedSiteOf(O).x ^ 1U);
            // A step reads columns x to x + kLanes - 1, hence the reach of kLanes - 1. With 8-bit
            // samples and a width of 20, one step of 16 pixels leaves columns 16 to 19 to the loop
            // below.
            std::uint32_t x = sse::ForSteps<kLanes>(0, kLanes - 1, src.width, [&](std::uint32_t x) LMVX_SSE_STEP {
                const __m128i s = sse::Load(in + x);
                // The mask and its complement split the samples, so a lane is kept in one vector
                // and zero in the other.
                const __m128i own = _mm_and_si128(colour, s), green = _mm_andnot_si128(colour, s);
                std::uint8_t* p = out + static_cast<std::size_t>(x) * OutPixel<T>::kBytes;
                if constexpr (sizeof(T) == 1)
                    sse::StoreBgra16(p, redRow ? own : zero, green, redRow ? zero : own);
                else
                    sse::StoreRgb16x8(p, redRow ? own : zero, green, redRow ? zero : own);
            });
            for (; x < src.width; ++x)
                PutRawColor<T>(out + static_cast<std::size_t>(x) * OutPixel<T>::kBytes, ColorAt<O>(x, y), in[x]);
        }
        return;
    }
#endif
    (void)sse;
    // A frame width of 0 stands for the whole image here, not for an empty frame.
    RawColorFrame<O, T>(src, dst, 0);
}

}  // namespace

template <typename T>
void ColorizedKernel(BayerOrder order, const ConstImage& src, const MutableImage& dst, bool sse) {
    // Turns the runtime order into a template argument, which ColorAt and IsRedRow need.
    WithOrder(order, [&](auto o) { Colorized<decltype(o)::value, T>(src, dst, sse); });
}

template void ColorizedKernel<std::uint8_t>(BayerOrder, const ConstImage&, const MutableImage&, bool);
template void ColorizedKernel<std::uint16_t>(BayerOrder, const ConstImage&, const MutableImage&, bool);

}  // namespace lmvx::demosaic
