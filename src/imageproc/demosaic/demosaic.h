#pragma once
// Thin entry to the demosaic kernels over raw buffers: what a method makes of a mosaic
// of a given size and border mode, and running it. The algorithm classes add the bitmap
// handling on top.

#include <cstdint>

#include "imageproc/demosaic/bayer.h"

namespace lmvx::demosaic {

enum class Method : std::uint8_t {
    Bilinear,     // Simple family
    HQLinear,
    PixelGroup,
    Colorized,
    OpenCV,
    QrtBilinear,  // QRT family: 8-bit only, low byte of the mode
    QrtHQLinear,
    QrtRawColor,
};

enum class OutputLayout : std::uint8_t { Bgra8, Rgb8, Rgb16 };

struct OutputPlan {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    OutputLayout layout = OutputLayout::Bgra8;

    std::uint32_t BytesPerPixel() const { return layout == OutputLayout::Bgra8 ? 4 : layout == OutputLayout::Rgb8 ? 3 : 6; }
};

// Border width of the method's interior (0 for the raw-colour methods).
std::uint32_t BorderWidth(Method method);

// Smallest width and height the method accepts in the mode, whatever the depth.
std::uint32_t MinimumSize(Method method, std::uint32_t mode);

// Output size and layout for a w x h mosaic of 8 or 16 bits per sample, or false when
// the method refuses that depth, size or mode.
bool PlanOutput(Method method, unsigned bitsPerSample, std::uint32_t width, std::uint32_t height, std::uint32_t mode,
                OutputPlan* plan);

// Whether the method has a vector kernel for the depth (used when useVector is set).
bool HasVectorKernel(Method method, unsigned bitsPerSample);

// Demosaics src into dst, which must have the planned size and room for its rows. Returns
// false, without writing dst, when the plan is refused or the buffers do not fit; false
// also when OpenCV or a temporary allocation fails.
bool Demosaic(Method method, BayerOrder order, unsigned bitsPerSample, const ConstImage& src, const MutableImage& dst,
              std::uint32_t mode, bool useVector);

}  // namespace lmvx::demosaic
