#pragma once
// Test images for the kernels: buffers that end at an inaccessible page, mosaics with row
// padding, and decoding of the output layouts.

#include <cstddef>
#include <cstdint>
#include <random>

#include "imageproc/demosaic/demosaic.h"
#include "reference.h"
#include "support/guarded_buffer.h"

namespace lmvx::demosaic::test {

using lmvx::test::GuardedBuffer;

// A mosaic stored with `padding` bytes after each row except the last, which ends at the
// guard page. Padding bytes hold garbage.
class SourceImage {
public:
    SourceImage(const Mosaic& m, unsigned bits, std::size_t padding);
    const ConstImage& view() const { return view_; }

private:
    GuardedBuffer buffer_;
    ConstImage view_;
};

// An output image of the planned size, prefilled with a marker, ending at a guard page.
class TargetImage {
public:
    TargetImage(const OutputPlan& plan, std::size_t padding = 0, std::uint8_t fill = 0x5A);
    const MutableImage& view() const { return view_; }
    std::uint8_t* Bytes() const { return view_.data; }
    std::size_t ByteCount() const { return buffer_.size(); }

    Rgb Pixel(std::uint32_t x, std::uint32_t y) const;
    // Alpha of a BGRa8 pixel (-1 for layouts without alpha).
    int Alpha(std::uint32_t x, std::uint32_t y) const;
    OutputLayout layout() const { return layout_; }

private:
    GuardedBuffer buffer_;
    MutableImage view_;
    OutputLayout layout_;
};

Mosaic RandomMosaic(std::uint32_t w, std::uint32_t h, BayerOrder order, unsigned bits, std::mt19937& rng);
// Samples only 0 or the maximum: the worst case for overflow and clamping.
Mosaic ExtremeMosaic(std::uint32_t w, std::uint32_t h, BayerOrder order, unsigned bits, std::mt19937& rng);
// Mosaic of an image whose pixels have the colours given by f(x, y).
template <typename F>
Mosaic MosaicOf(std::uint32_t w, std::uint32_t h, BayerOrder order, F&& f) {
    Mosaic m{w, h, order, {}};
    m.samples.resize(std::size_t(w) * h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const Rgb c = f(x, y);
            const char site = ColourOf(order, x, y);
            m.samples[std::size_t(y) * w + x] = site == 'R' ? c.r : site == 'G' ? c.g : c.b;
        }
    return m;
}

inline constexpr BayerOrder kOrders[] = {BayerOrder::GR, BayerOrder::RG, BayerOrder::GB, BayerOrder::BG};

const char* MethodName(Method m);
const char* OrderName(BayerOrder o);

}  // namespace lmvx::demosaic::test
