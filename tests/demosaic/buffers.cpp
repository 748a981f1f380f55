/*
 * Builds the mosaics and guarded images that the kernel tests read and write, and decodes the
 * results. A random or extreme mosaic is laid out in memory by SourceImage, a kernel writes into a
 * TargetImage sized from the output plan, and Pixel and Alpha then read that image back whatever
 * its layout. Both image classes size their buffer with the same helper, so the last pixel byte is
 * also the last buffer byte.
 */
#include "buffers.h"

#include <cstring>

namespace lmvx::demosaic::test {

namespace {
// The last row carries no padding. With 19 samples of 16 bits, 3 padding bytes and 12 rows, the
// stride is 41 and the size 41 * 11 + 38 = 489. Height 0 is handled apart because height - 1 would
// wrap around.
std::size_t ImageBytes(std::size_t stride, std::size_t rowBytes, std::uint32_t height) {
    return height == 0 ? 0 : stride * (height - 1) + rowBytes;
}
}  // namespace

SourceImage::SourceImage(const Mosaic& m, unsigned bits, std::size_t padding)
    : buffer_(ImageBytes(std::size_t(m.width) * (bits / 8) + padding, std::size_t(m.width) * (bits / 8), m.height)) {
    const std::size_t rowBytes = std::size_t(m.width) * (bits / 8);
    view_ = ConstImage{buffer_.data(), rowBytes + padding, m.width, m.height};
    // The fill has to precede the samples, which then overwrite everything but the padding.
    std::memset(buffer_.data(), 0xA5, buffer_.size());
    for (std::uint32_t y = 0; y < m.height; ++y)
        for (std::uint32_t x = 0; x < m.width; ++x) {
            std::uint8_t* p = buffer_.data() + y * view_.stride + std::size_t(x) * (bits / 8);
            const auto v = m.At(x, y);
            if (bits == 8) {
                *p = static_cast<std::uint8_t>(v);
            } else {
                const auto v16 = static_cast<std::uint16_t>(v);
                std::memcpy(p, &v16, 2);
            }
        }
}

TargetImage::TargetImage(const OutputPlan& plan, std::size_t padding, std::uint8_t fill)
    : buffer_(ImageBytes(std::size_t(plan.width) * plan.BytesPerPixel() + padding,
                         std::size_t(plan.width) * plan.BytesPerPixel(), plan.height)),
      layout_(plan.layout) {
    view_ = MutableImage{buffer_.data(), std::size_t(plan.width) * plan.BytesPerPixel() + padding, plan.width,
                         plan.height};
    std::memset(buffer_.data(), fill, buffer_.size());
}

Rgb TargetImage::Pixel(std::uint32_t x, std::uint32_t y) const {
    const std::uint8_t* p = view_.Row(y);
    switch (layout_) {
    // Blue is stored first in this layout, so red is read from the third byte.
    case OutputLayout::Bgra8: p += std::size_t(x) * 4; return {p[2], p[1], p[0]};
    case OutputLayout::Rgb8: p += std::size_t(x) * 3; return {p[0], p[1], p[2]};
    case OutputLayout::Rgb16: {
        std::uint16_t v[3];
        std::memcpy(v, p + std::size_t(x) * 6, 6);
        return {v[0], v[1], v[2]};
    }
    }
    return {};
}

int TargetImage::Alpha(std::uint32_t x, std::uint32_t y) const {
    return layout_ == OutputLayout::Bgra8 ? view_.Row(y)[std::size_t(x) * 4 + 3] : -1;
}

Mosaic RandomMosaic(std::uint32_t w, std::uint32_t h, BayerOrder order, unsigned bits, std::mt19937& rng) {
    // Both bounds are inclusive, so the full sample range can occur.
    std::uniform_int_distribution<std::int64_t> d(0, bits == 8 ? 255 : 65535);
    Mosaic m{w, h, order, {}};
    m.samples.resize(std::size_t(w) * h);
    for (auto& s : m.samples) s = d(rng);
    return m;
}

Mosaic ExtremeMosaic(std::uint32_t w, std::uint32_t h, BayerOrder order, unsigned bits, std::mt19937& rng) {
    std::bernoulli_distribution d(0.5);
    Mosaic m{w, h, order, {}};
    m.samples.resize(std::size_t(w) * h);
    // Each sample is an independent even choice between the two ends of the range.
    for (auto& s : m.samples) s = d(rng) ? (bits == 8 ? 255 : 65535) : 0;
    return m;
}

const char* MethodName(Method m) {
    switch (m) {
    case Method::Bilinear: return "Bilinear";
    case Method::HQLinear: return "HQLinear";
    case Method::PixelGroup: return "PixelGroup";
    case Method::Colorized: return "Colorized";
    case Method::OpenCV: return "OpenCV";
    case Method::QrtBilinear: return "QrtBilinear";
    case Method::QrtHQLinear: return "QrtHQLinear";
    case Method::QrtRawColor: return "QrtRawColor";
    }
    return "?";
}

const char* OrderName(BayerOrder o) {
    switch (o) {
    case BayerOrder::GR: return "GR";
    case BayerOrder::RG: return "RG";
    case BayerOrder::GB: return "GB";
    case BayerOrder::BG: return "BG";
    }
    return "?";
}

}  // namespace lmvx::demosaic::test
