// The methods' own worked numbers, as one table of small images plus the helper rules.

#include <gtest/gtest.h>

#include <vector>

#include "imageproc/demosaic/pixel_group.h"
#include "run_kernel.h"

namespace lmvx::demosaic::test {
namespace {

struct SampleAt {
    std::uint32_t x, y;
    std::int64_t v;
};

struct GoldenCase {
    const char* what;
    Method method;
    BayerOrder order;
    unsigned bits;
    std::uint32_t size;  // square mosaic, zero except the samples listed
    std::uint32_t mode;
    std::vector<SampleAt> samples;
    std::uint32_t px, py;  // output pixel to check
    Rgb expected;
};

const std::vector<GoldenCase>& GoldenCases() {
    using enum BayerOrder;
    static const std::vector<GoldenCase> cases = {
        // Bilinear: the cross average pairs W with E and N with S before averaging.
        {"cross pairing", Method::Bilinear, RG, 8, 5, 0, {{2, 3, 1}}, 2, 2, {0, 1, 0}},
        {"top edge red site: (W+E+S)/3 down, avg2(SW,SE)", Method::Bilinear, GR, 8, 5, 0,
         {{1, 0, 100}, {0, 0, 10}, {2, 0, 20}, {1, 1, 31}, {0, 1, 7}, {2, 1, 10}}, 1, 0, {100, 20, 9}},
        {"top row green: blue from below, red avg2(W,E)", Method::Bilinear, GR, 8, 5, 0,
         {{2, 0, 50}, {1, 0, 10}, {3, 0, 21}, {2, 1, 77}}, 2, 0, {16, 50, 77}},
        {"3x3 centre, green in a blue row", Method::Bilinear, GR, 8, 3, 0,
         {{1, 1, 5}, {0, 1, 10}, {2, 1, 20}, {1, 0, 30}, {1, 2, 41}}, 1, 1, {36, 5, 15}},
        {"3x3 cropped to its centre", Method::Bilinear, GR, 8, 3, 2,
         {{1, 1, 5}, {0, 1, 10}, {2, 1, 20}, {1, 0, 30}, {1, 2, 41}}, 0, 0, {36, 5, 15}},
        {"corner red site: avg2 of two, lone diagonal", Method::Bilinear, RG, 16, 3, 0,
         {{0, 0, 9}, {1, 0, 1000}, {0, 1, 2001}, {1, 1, 60000}}, 0, 0, {9, 1501, 60000}},
        // High-quality linear: s = 2, D = 0, N2+S2+W2+E2 = 3 gives blue 7/8 or 8/8 by order.
        {"HQ halves rounded (GR8)", Method::HQLinear, GR, 8, 7, 0, {{3, 2, 2}, {3, 0, 3}}, 3, 2, {2, 0, 0}},
        {"HQ halves rounded (RG8)", Method::HQLinear, RG, 8, 7, 0, {{2, 2, 2}, {2, 0, 3}}, 2, 2, {2, 0, 0}},
        {"HQ halves down (GB8)", Method::HQLinear, GB, 8, 7, 0, {{2, 3, 2}, {2, 1, 3}}, 2, 3, {2, 0, 1}},
        {"HQ halves down (BG8)", Method::HQLinear, BG, 8, 7, 0, {{3, 3, 2}, {3, 1, 3}}, 3, 3, {2, 0, 1}},
        {"HQ halves down (RG16)", Method::HQLinear, RG, 16, 7, 0, {{2, 2, 2}, {2, 0, 3}}, 2, 2, {2, 0, 1}},
        {"HQ clamps below 0", Method::HQLinear, RG, 8, 7, 0, {{2, 0, 255}, {0, 2, 255}, {4, 2, 255}, {2, 4, 255}},
         2, 2, {0, 0, 0}},
        {"HQ clamps above 255", Method::HQLinear, RG, 8, 7, 0,
         {{2, 2, 255}, {1, 2, 255}, {3, 2, 255}, {2, 1, 255}, {2, 3, 255}}, 2, 2, {255, 255, 191}},
        {"HQ clamps above 65535", Method::HQLinear, RG, 16, 7, 0,
         {{2, 2, 65535}, {1, 2, 65535}, {3, 2, 65535}, {2, 1, 65535}, {2, 3, 65535}}, 2, 2, {65535, 65535, 49151}},
        {"HQ cropped 7x7 keeps the centre", Method::HQLinear, RG, 8, 7, 2,
         {{2, 2, 255}, {1, 2, 255}, {3, 2, 255}, {2, 1, 255}, {2, 3, 255}}, 0, 0, {255, 255, 191}},
        // QRT bilinear truncates where the Simple one pairs and rounds.
        {"QRT green (1+2)>>2", Method::QrtBilinear, RG, 8, 5, 0, {{2, 1, 1}, {2, 3, 2}}, 2, 2, {0, 0, 0}},
        {"Simple green for the same site", Method::Bilinear, RG, 8, 5, 0, {{2, 1, 1}, {2, 3, 2}}, 2, 2, {0, 1, 0}},
        {"QRT high-quality rounds down", Method::QrtHQLinear, RG, 8, 5, 0, {{2, 2, 2}, {2, 0, 3}}, 2, 2, {2, 0, 0}},
    };
    return cases;
}

TEST(GoldenNumbers, SmallImagesGiveTheWorkedValues) {
    for (const GoldenCase& c : GoldenCases())
        for (bool vector : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (vector ? " vector" : " scalar"));
            Mosaic m{c.size, c.size, c.order, std::vector<std::int64_t>(std::size_t(c.size) * c.size, 0)};
            for (const SampleAt& s : c.samples) m.samples[std::size_t(s.y) * c.size + s.x] = s.v;
            KernelRun run = RunKernel(c.method, m, c.bits, c.mode, vector);
            ASSERT_TRUE(run.ok);
            EXPECT_EQ(run.target->Pixel(c.px, c.py), c.expected);
        }
}

TEST(GoldenNumbers, HueTransit) {
    EXPECT_EQ(150U, HueTransit<std::uint8_t>(10, 20, 30, 100, 200));
    EXPECT_EQ(145U, HueTransit<std::uint8_t>(30, 20, 30, 100, 201));  // not monotonic
    EXPECT_EQ(150U, HueTransit<std::uint8_t>(30, 20, 10, 200, 100));
    // Truncation makes the orientation matter: 10/3 against 10 - 20/3.
    EXPECT_EQ(3U, HueTransit<std::uint8_t>(0, 1, 3, 0, 10));
    EXPECT_EQ(4U, HueTransit<std::uint8_t>(3, 1, 0, 10, 0));
    // 16-bit needs more than 32 bits for the product.
    EXPECT_EQ(40000U, HueTransit<std::uint16_t>(0, 40000, 60000, 0, 60000));
    EXPECT_EQ(0U, HueTransit<std::uint8_t>(0, 0, 255, 0, 0));
    EXPECT_EQ(0U, HueTransit<std::uint8_t>(255, 0, 255, 0, 0));   // (0) + (-510)/4 clamps
    EXPECT_EQ(255U, HueTransit<std::uint8_t>(0, 255, 0, 255, 255));  // 255 + 510/4 clamps
    EXPECT_EQ(65535U, HueTransit<std::uint16_t>(0, 65535, 0, 65535, 65535));
}

TEST(GoldenNumbers, GreenByLeastGradient) {
    // Arguments: N1, E1, S1, W1, s, N2, E2, S2, W2.
    EXPECT_EQ(10U, PixelGroupGreen<std::uint8_t>(10, 20, 10, 20, 40, 40, 40, 40, 40));  // all tie: north
    EXPECT_EQ(19U, PixelGroupGreen<std::uint8_t>(0, 20, 100, 24, 40, 40, 45, 40, 35));  // east = west < n, s: east
    EXPECT_EQ(24U, PixelGroupGreen<std::uint8_t>(0, 20, 100, 24, 40, 40, 46, 40, 35));  // west smaller
    EXPECT_EQ(0U, PixelGroupGreen<std::uint8_t>(0, 255, 0, 0, 0, 200, 200, 200, 200));   // negative: 0
    EXPECT_EQ(65535U, PixelGroupGreen<std::uint16_t>(65535, 0, 65535, 0, 65535, 0, 0, 0, 0));  // 5 x 65535 / 4
}

TEST(GoldenNumbers, DiagonalTieTakesUpperRightToLowerLeft) {
    DiagonalHood n{};
    n.g = n.gUR = n.gUL = n.gLL = n.gLR = 50;
    n.s = n.farUR = n.farUL = n.farLL = n.farLR = 30;
    n.vUR = n.vLL = 100;
    n.vUL = n.vLR = 60;
    EXPECT_EQ(100U, PixelGroupDiagonal<std::uint8_t>(n));
    n.vLL = 90;  // the first diagonal is now rougher
    EXPECT_EQ(60U, PixelGroupDiagonal<std::uint8_t>(n));
}

}  // namespace
}  // namespace lmvx::demosaic::test
