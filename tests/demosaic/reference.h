#pragma once
// Slow reference demosaics written straight from the methods' rules, in 64-bit
// arithmetic with explicit neighbour lists, to check the kernels on whole images.

#include <cstdint>
#include <vector>

#include "imageproc/demosaic/demosaic.h"

namespace lmvx::demosaic::test {

struct Rgb {
    std::int64_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// A mosaic as plain numbers, row after row.
struct Mosaic {
    std::uint32_t width = 0, height = 0;
    BayerOrder order = BayerOrder::GR;
    std::vector<std::int64_t> samples;

    std::int64_t At(std::int64_t x, std::int64_t y) const { return samples[std::size_t(y) * width + std::size_t(x)]; }
    bool Inside(std::int64_t x, std::int64_t y) const { return x >= 0 && y >= 0 && x < width && y < height; }
};

struct RefImage {
    std::uint32_t width = 0, height = 0;
    std::vector<Rgb> pixels;
    const Rgb& At(std::uint32_t x, std::uint32_t y) const { return pixels[std::size_t(y) * width + x]; }
};

// 'R', 'G' or 'B' for the sample at (x, y).
char ColourOf(BayerOrder order, std::int64_t x, std::int64_t y);

// Expected output of the method for the mode (not OpenCV); the size follows the mode.
RefImage Reference(Method method, const Mosaic& m, unsigned bits, std::uint32_t mode);

}  // namespace lmvx::demosaic::test
