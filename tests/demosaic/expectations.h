/*
 * Predicts from method, bit depth, size and border mode whether a kernel accepts an image and
 * whether it crops. The crop decision feeds the minimum size, which in turn feeds the acceptance
 * check.
 */
#pragma once
// What each method promises, stated independently of the kernels' own tables.

#include <cstdint>

#include "imageproc/demosaic/demosaic.h"

namespace lmvx::demosaic::test {

inline bool IsQrtMethod(Method m) {
    return m == Method::QrtBilinear || m == Method::QrtHQLinear || m == Method::QrtRawColor;
}

// Border width of the frame the method does not interpolate (0: raw colour everywhere).
inline std::uint32_t ExpectedBorder(Method m) {
    switch (m) {
    case Method::Bilinear: case Method::QrtBilinear: return 1;
    case Method::HQLinear: case Method::QrtHQLinear: case Method::OpenCV: return 2;
    case Method::PixelGroup: return 3;
    default: return 0;
    }
}

inline bool ExpectCrop(Method m, std::uint32_t mode) {
    if (m == Method::Colorized || m == Method::QrtRawColor) return false;
    // QRT methods look at the low byte only: 258 & 0xFF is 2, so they crop, while the others
    // compare the whole value and do not.
    return (IsQrtMethod(m) ? (mode & 0xFF) : mode) == 2;
}

inline std::uint32_t ExpectedMinimum(Method m, std::uint32_t mode) {
    const bool crop = ExpectCrop(m, mode);
    switch (m) {
    case Method::Bilinear: return 3;
    case Method::HQLinear: return crop ? 5 : 3;
    case Method::PixelGroup: return 7;
    case Method::Colorized: return 3;
    // Cropping needs 7 here, more than the 5 that a border of 2 on each side would suggest.
    case Method::OpenCV: return crop ? 7 : 3;
    case Method::QrtBilinear: return crop ? 3 : 1;
    case Method::QrtHQLinear: return crop ? 5 : 1;
    case Method::QrtRawColor: return 1;
    }
    return 0;
}

inline bool ExpectAccepted(Method m, unsigned bits, std::uint32_t w, std::uint32_t h, std::uint32_t mode) {
    // Refused by the kernel itself; the algorithm objects copy such images instead.
    if (IsQrtMethod(m) && bits != 8) return false;
    return w >= ExpectedMinimum(m, mode) && h >= ExpectedMinimum(m, mode);
}

inline constexpr Method kAllMethods[] = {Method::Bilinear,  Method::HQLinear,    Method::PixelGroup,
                                         Method::Colorized, Method::OpenCV,      Method::QrtBilinear,
                                         Method::QrtHQLinear, Method::QrtRawColor};

}  // namespace lmvx::demosaic::test
