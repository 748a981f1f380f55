// Pixel-grouping demosaic: a green plane by least gradient, then red and blue by hue
// transit; the frame of width 3 is the Simple family's.

#include "demosaic/pixel_group.h"

#include <memory>
#include <new>

#include "demosaic/bilinear_pixel.h"
#include "demosaic/kernels.h"

namespace lmvx::demosaic {
namespace {

template <BayerOrder O, typename T>
void GreenPlane(const ConstImage& src, T* plane) {
    const std::size_t w = src.width;
    for (std::uint32_t y = 2; y + 2 < src.height; ++y) {
        const T* r0 = src.Row<T>(y - 2);
        const T* r1 = src.Row<T>(y - 1);
        const T* c = src.Row<T>(y);
        const T* r3 = src.Row<T>(y + 1);
        const T* r4 = src.Row<T>(y + 2);
        T* g = plane + y * w;
        for (std::uint32_t x = 2; x + 2 < src.width; ++x) {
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

template <BayerOrder O, typename T>
void HueTransitPass(const ConstImage& src, const T* plane, const MutableImage& dst, std::uint32_t off) {
    const std::size_t w = src.width;
    for (std::uint32_t y = 3; y + 3 < src.height; ++y) {
        const T* const v[5] = {src.Row<T>(y - 2), src.Row<T>(y - 1), src.Row<T>(y), src.Row<T>(y + 1),
                               src.Row<T>(y + 2)};
        const T* const g[3] = {plane + (y - 1) * w, plane + y * w, plane + (y + 1) * w};
        std::uint8_t* out = dst.Row(y - off);
        for (std::uint32_t x = 3; x + 3 < src.width; ++x) {
            std::uint8_t* p = out + static_cast<std::size_t>(x - off) * OutPixel<T>::kBytes;
            const std::uint32_t s = v[2][x], gc = g[1][x];
            const SiteColor site = ColorAt<O>(x, y);
            if (site != SiteColor::Green) {
                PutColourSite<O, T>(p, site, s, gc, Diagonal<T>(v, g, x));
                continue;
            }
            PutGreenSite<O, T>(p, y, s, HueTransit<T>(g[1][x - 1], gc, g[1][x + 1], v[2][x - 1], v[2][x + 1]),
                               HueTransit<T>(g[0][x], gc, g[2][x], v[1][x], v[3][x]));
        }
    }
}

template <BayerOrder O, typename T>
bool PixelGroup(const ConstImage& src, const MutableImage& dst, std::uint32_t mode) {
    const std::size_t count = static_cast<std::size_t>(src.width) * src.height;
    std::unique_ptr<T[]> plane(new (std::nothrow) T[count]);
    if (!plane) return false;
    GreenPlane<O, T>(src, plane.get());
    HueTransitPass<O, T>(src, plane.get(), dst, mode == kBorderCrop ? 3 : 0);
    plane.reset();
    FinishSimpleFrame<O, T>(src, dst, mode, 3);
    return true;
}

}  // namespace

template <typename T>
bool PixelGroupKernel(BayerOrder order, const ConstImage& src, const MutableImage& dst, std::uint32_t mode) {
    return WithOrder(order, [&](auto o) { return PixelGroup<decltype(o)::value, T>(src, dst, mode); });
}

template bool PixelGroupKernel<std::uint8_t>(BayerOrder, const ConstImage&, const MutableImage&, std::uint32_t);
template bool PixelGroupKernel<std::uint16_t>(BayerOrder, const ConstImage&, const MutableImage&, std::uint32_t);

}  // namespace lmvx::demosaic
