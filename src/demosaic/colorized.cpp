// Colorized demosaic: every sample in the channel of its Bayer colour.

#include "demosaic/bilinear_pixel.h"
#include "demosaic/kernels.h"

namespace lmvx::demosaic {

template <typename T>
void ColorizedKernel(BayerOrder order, const ConstImage& src, const MutableImage& dst) {
    WithOrder(order, [&](auto o) { RawColorFrame<decltype(o)::value, T>(src, dst, 0); });
}

template void ColorizedKernel<std::uint8_t>(BayerOrder, const ConstImage&, const MutableImage&);
template void ColorizedKernel<std::uint16_t>(BayerOrder, const ConstImage&, const MutableImage&);

}  // namespace lmvx::demosaic
