// Flat colour through every method, order, depth, border mode and small size.

#include <gtest/gtest.h>

#include <tuple>

#include "expectations.h"
#include "run_kernel.h"

namespace lmvx::demosaic::test {
namespace {

// The three outcomes a pixel can have: the full flat colour, all channels zero, or the site's own
// sample with the other two channels zero.
enum class Expect { Colour, Black, Raw };

// What the pixel at source position (x, y) of a w x h mosaic must hold.
Expect Expected(Method m, std::uint32_t mode, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
    // These two methods do not interpolate, so mode and border play no part.
    if (m == Method::Colorized || m == Method::QrtRawColor) return Expect::Raw;
    if (m == Method::OpenCV) return Expect::Colour;  // OpenCV computes its own edges
    const std::uint32_t b = ExpectedBorder(m);
    // The additions stand on the left because w - b would wrap in unsigned arithmetic if the image
    // were narrower than the border.
    const bool frame = x < b || y < b || x + b >= w || y + b >= h;
    if (!frame) return Expect::Colour;
    // QRT methods look at the low byte of the mode, the others at the whole value.
    const std::uint32_t effective = IsQrtMethod(m) ? (mode & 0xFF) : mode;
    if (effective == 1) return Expect::Black;
    if (effective == 3 || IsQrtMethod(m)) return Expect::Raw;
    return Expect::Colour;  // the Simple family computes its frame
}

using FlatParam = std::tuple<Method, unsigned, std::uint32_t>;

class FlatColourTest : public ::testing::TestWithParam<FlatParam> {};

TEST_P(FlatColourTest, EveryDefinedPixelHoldsTheColour) {
    const auto [method, bits, mode] = GetParam();
    // Three different components make a channel swap visible. In the 16-bit colour each one
    // exceeds 255, so a result cut to 8 bits would differ.
    const Rgb colour = bits == 8 ? Rgb{200, 100, 50} : Rgb{51234, 30000, 777};
    // Every width is paired with every height, 49 sizes in all, including ones some methods must
    // refuse.
    const std::uint32_t sizes[] = {3, 4, 5, 7, 8, 9, 13};
    for (BayerOrder order : kOrders)
        for (std::uint32_t w : sizes)
            for (std::uint32_t h : sizes)
                for (bool vector : {false, true}) {
                    SCOPED_TRACE(Describe(method, order, bits, mode, w, h) + (vector ? " vector" : ""));
                    // The lambda ignores the position, so neighbours of one colour are equal and
                    // averaging them returns that colour.
                    const Mosaic m = MosaicOf(w, h, order, [&](std::uint32_t, std::uint32_t) { return colour; });
                    KernelRun run = RunKernel(method, m, bits, mode, vector, 1);
                    const bool accepted = ExpectAccepted(method, bits, w, h, mode);
                    // A null target stands for a refused plan. This check must come before the
                    // target is dereferenced below.
                    ASSERT_EQ(accepted, run.target != nullptr);
                    if (!accepted) {
                        // A refused combination must also be refused by the direct call, here with
                        // an empty destination.
                        EXPECT_FALSE(Demosaic(method, order, bits, run.source->view(), MutableImage{}, mode, vector));
                        continue;
                    }
                    ASSERT_TRUE(run.ok);
                    // Cropping by a border of 2 turns width 5 into 1, and source x = 2 becomes
                    // output x = 0.
                    const std::uint32_t off = ExpectCrop(method, mode) ? ExpectedBorder(method) : 0;
                    const TargetImage& out = *run.target;
                    ASSERT_EQ(out.view().width, w - 2 * off);
                    ASSERT_EQ(out.view().height, h - 2 * off);
                    // The loop runs in source coordinates because the Bayer phase and the frame
                    // are defined there.
                    for (std::uint32_t y = off; y < h - off; ++y)
                        for (std::uint32_t x = off; x < w - off; ++x) {
                            const Rgb got = out.Pixel(x - off, y - off);
                            Rgb want = colour;
                            switch (Expected(method, mode, x, y, w, h)) {
                            case Expect::Colour: break;
                            case Expect::Black: want = {}; break;
                            case Expect::Raw: {
                                // For order GR at (0, 0) the site is green, so the 8-bit colour
                                // leaves {0, 100, 0}.
                                const char c = ColourOf(order, x, y);
                                want = {c == 'R' ? colour.r : 0, c == 'G' ? colour.g : 0, c == 'B' ? colour.b : 0};
                                break;
                            }
                            }
                            ASSERT_EQ(got, want) << "at (" << x << "," << y << ")";
                            if (out.layout() == OutputLayout::Bgra8) {
                                ASSERT_EQ(out.Alpha(x - off, y - off), 255);
                            }
                        }
                }
}

// Mode 7 has no case of its own in Expected and takes the default path.
INSTANTIATE_TEST_SUITE_P(AllMethods, FlatColourTest,
                         ::testing::Combine(::testing::ValuesIn(kAllMethods), ::testing::Values(8U, 16U),
                                            ::testing::Values(0U, 1U, 2U, 3U, 7U)),
                         [](const auto& info) {
                             // GoogleTest needs unique names of letters, digits and underscores,
                             // hence all three parameters are joined.
                             return std::string(MethodName(std::get<0>(info.param))) +
                                    std::to_string(std::get<1>(info.param)) + "_mode" +
                                    std::to_string(std::get<2>(info.param));
                         });

}  // namespace
}  // namespace lmvx::demosaic::test
