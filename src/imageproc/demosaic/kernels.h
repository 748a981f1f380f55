#pragma once
// Kernel entry points, one per method, each a template over the sample type (uint8_t or
// uint16_t) with the Bayer order chosen at run time. The caller has checked the geometry
// (see demosaic.h): the destination has the method's output size for the mode.

#include "imageproc/demosaic/bayer.h"

namespace lmvx::demosaic {

// Vector kernels are compiled for the x86-64 baseline (SSE2), so no CPU check is needed.
#if defined(__SSE2__)
inline constexpr bool kHaveSse = true;
#else
inline constexpr bool kHaveSse = false;
#endif

template <typename T>
void BilinearKernel(BayerOrder order, const ConstImage& src, const MutableImage& dst, std::uint32_t mode, bool sse);

template <typename T>
void HQLinearKernel(BayerOrder order, const ConstImage& src, const MutableImage& dst, std::uint32_t mode, bool sse);

// False when the temporary green plane cannot be allocated.
template <typename T>
bool PixelGroupKernel(BayerOrder order, const ConstImage& src, const MutableImage& dst, std::uint32_t mode, bool sse);

template <typename T>
void ColorizedKernel(BayerOrder order, const ConstImage& src, const MutableImage& dst, bool sse);

// The QRT family: 8-bit only, frame never interpolated; the mode's low byte counts.
void QrtBilinearKernel(BayerOrder order, const ConstImage& src, const MutableImage& dst, std::uint8_t mode, bool sse);
void QrtHQLinearKernel(BayerOrder order, const ConstImage& src, const MutableImage& dst, std::uint8_t mode, bool sse);

// OpenCV's own Bayer conversion into RGB8 / RGB16; false when OpenCV fails.
template <typename T>
bool OpenCVKernel(BayerOrder order, const ConstImage& src, const MutableImage& dst, std::uint32_t mode) noexcept;

}  // namespace lmvx::demosaic
