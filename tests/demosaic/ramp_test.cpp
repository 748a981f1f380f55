// Linear single-channel ramps are reproduced exactly inside the image: a swap of the
// horizontal and vertical neighbours, or of red and blue, shows here but not in flat colour.

#include <gtest/gtest.h>

#include <tuple>

#include "expectations.h"
#include "run_kernel.h"

namespace lmvx::demosaic::test {
namespace {

// The raw-colour methods are left out because they leave two channels at zero, and OpenCV because
// its comparison in opencv_test.cpp allows a difference of 1.
constexpr Method kInterpolating[] = {Method::Bilinear, Method::HQLinear, Method::PixelGroup, Method::QrtBilinear,
                                     Method::QrtHQLinear};

using RampParam = std::tuple<Method, unsigned>;
class RampTest : public ::testing::TestWithParam<RampParam> {};

// Exact equality is fair here: on a ramp the samples at equal distance left and right sum to twice
// the centre, so the averages have no remainder, and the second-order terms of the high-quality
// kernels cancel.
TEST_P(RampTest, InteriorReproducesRedAndBlueRamps) {
    const auto [method, bits] = GetParam();
    if (IsQrtMethod(method) && bits == 16) GTEST_SKIP() << "8-bit only";
    // The largest coordinate is 39, giving 20 + 5 * 39 = 215 and 1000 + 1500 * 39 = 59500, so no
    // ramp value reaches the clamp.
    const std::int64_t base = bits == 8 ? 20 : 1000, step = bits == 8 ? 5 : 1500;
    const std::int64_t g = bits == 8 ? 90 : 23456, other = bits == 8 ? 140 : 40000;
    for (BayerOrder order : kOrders)
        for (bool vertical : {false, true})
            for (bool blueRamp : {false, true})
                for (bool vector : {false, true})
                    for (auto [w, h] : {std::pair{37U, 23U}, std::pair{28U, 40U}}) {
                        // The same function fills the mosaic and supplies the expected pixel, so
                        // both sides share one definition.
                        auto colour = [&](std::uint32_t x, std::uint32_t y) {
                            const std::int64_t ramp = base + step * (vertical ? y : x);
                            return blueRamp ? Rgb{other, g, ramp} : Rgb{ramp, g, other};
                        };
                        const Mosaic m = MosaicOf(w, h, order, colour);
                        KernelRun run = RunKernel(method, m, bits, 0, vector);
                        SCOPED_TRACE(Describe(method, order, bits, 0, w, h) + (vertical ? " vertical" : " horizontal") +
                                     (blueRamp ? " blue" : " red") + (vector ? " vector" : ""));
                        ASSERT_TRUE(run.ok);
                        // Frame pixels lack neighbours on one side, and a one-sided average does
                        // not reproduce a ramp. With border 1 and width 37, x runs from 1 to 35.
                        const std::uint32_t b = ExpectedBorder(method);
                        for (std::uint32_t y = b; y + b < h; ++y)
                            for (std::uint32_t x = b; x + b < w; ++x)
                                ASSERT_EQ(run.target->Pixel(x, y), colour(x, y)) << "at (" << x << "," << y << ")";
                    }
}

INSTANTIATE_TEST_SUITE_P(Methods, RampTest,
                         ::testing::Combine(::testing::ValuesIn(kInterpolating), ::testing::Values(8U, 16U)),
                         [](const auto& info) {
                             return std::string(MethodName(std::get<0>(info.param))) +
                                    std::to_string(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace lmvx::demosaic::test
