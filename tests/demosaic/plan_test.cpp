// Output geometry, minimum sizes and refusals of the raw-buffer entry.

#include <gtest/gtest.h>

#include <vector>

#include "expectations.h"
#include "run_kernel.h"

namespace lmvx::demosaic::test {
namespace {

// One request to PlanOutput with its expected answer. The output size and layout are compared just
// for accepted requests, so refused rows carry placeholders there.
struct PlanCase {
    Method method;
    unsigned bits;
    std::uint32_t w, h, mode;
    bool accepted;
    std::uint32_t outW, outH;
    OutputLayout layout;
};

TEST(DemosaicPlan, SizesLayoutsAndRefusals) {
    using enum Method;
    using L = OutputLayout;
    // Cropping removes the border on both sides: high-quality linear with border 2 turns 7 x 7
    // into 3 x 3. Mode 258 is 0x102, whose low byte 2 makes QrtHQLinear crop 10 x 6 to 6 x 2,
    // while Bilinear sees an unknown mode and keeps 10 x 6. Mode 256 has low byte 0, so nothing is
    // cropped.
    const std::vector<PlanCase> cases = {
        {Bilinear, 8, 3, 3, 0, true, 3, 3, L::Bgra8},
        {Bilinear, 8, 3, 3, 2, true, 1, 1, L::Bgra8},
        {Bilinear, 16, 3, 3, 0, true, 3, 3, L::Rgb16},
        {Bilinear, 8, 2, 5, 0, false, 0, 0, L::Bgra8},
        {Bilinear, 8, 10, 6, 258, true, 10, 6, L::Bgra8},  // the Simple family compares all 32 bits
        {Bilinear, 12, 10, 6, 0, false, 0, 0, L::Bgra8},
        {HQLinear, 8, 4, 9, 0, true, 4, 9, L::Bgra8},
        {HQLinear, 8, 4, 9, 2, false, 0, 0, L::Bgra8},
        {HQLinear, 8, 5, 5, 2, true, 1, 1, L::Bgra8},
        {HQLinear, 8, 7, 7, 2, true, 3, 3, L::Bgra8},
        {HQLinear, 16, 8, 7, 2, true, 4, 3, L::Rgb16},
        {PixelGroup, 8, 6, 20, 0, false, 0, 0, L::Bgra8},
        {PixelGroup, 8, 7, 7, 2, true, 1, 1, L::Bgra8},
        {Colorized, 8, 10, 8, 2, true, 10, 8, L::Bgra8},
        {Colorized, 16, 2, 8, 0, false, 0, 0, L::Bgra8},
        {OpenCV, 8, 10, 8, 2, true, 6, 4, L::Rgb8},
        {OpenCV, 16, 10, 8, 0, true, 10, 8, L::Rgb16},
        {OpenCV, 8, 4, 8, 2, false, 0, 0, L::Rgb8},
        {OpenCV, 8, 5, 5, 2, false, 0, 0, L::Rgb8},  // would leave 1 x 1, which OpenCV turns black
        {OpenCV, 8, 6, 9, 2, false, 0, 0, L::Rgb8},
        {OpenCV, 8, 7, 7, 2, true, 3, 3, L::Rgb8},
        {QrtBilinear, 8, 10, 6, 2, true, 8, 4, L::Bgra8},
        {QrtHQLinear, 8, 10, 6, 2, true, 6, 2, L::Bgra8},
        {QrtHQLinear, 8, 10, 6, 258, true, 6, 2, L::Bgra8},
        {QrtHQLinear, 8, 10, 6, 256, true, 10, 6, L::Bgra8},
        {QrtHQLinear, 8, 1, 9, 0, true, 1, 9, L::Bgra8},
        {QrtBilinear, 8, 2, 9, 2, false, 0, 0, L::Bgra8},  // would underflow the width
        {QrtHQLinear, 8, 9, 4, 2, false, 0, 0, L::Bgra8},
        {QrtBilinear, 16, 10, 6, 0, false, 0, 0, L::Bgra8},
        {QrtRawColor, 8, 1, 1, 2, true, 1, 1, L::Bgra8},
        {QrtRawColor, 16, 4, 4, 0, false, 0, 0, L::Bgra8},
    };
    for (const PlanCase& c : cases) {
        // The order appears in the trace text alone, since PlanOutput takes none.
        SCOPED_TRACE(Describe(c.method, BayerOrder::GR, c.bits, c.mode, c.w, c.h));
        OutputPlan plan;
        ASSERT_EQ(c.accepted, PlanOutput(c.method, c.bits, c.w, c.h, c.mode, &plan));
        if (!c.accepted) continue;
        EXPECT_EQ(c.outW, plan.width);
        EXPECT_EQ(c.outH, plan.height);
        EXPECT_EQ(c.layout, plan.layout);
    }
}

// Sweeps all sizes from 0 x 0 to 9 x 9, so a minimum that is off by one, or a crop that wraps an
// unsigned size, shows as a disagreement with ExpectAccepted. Mode 258 separates methods that read
// the low byte from those that compare the whole value.
TEST(DemosaicPlan, MinimumSizesAgreeWithEveryMethod) {
    for (Method method : kAllMethods)
        for (unsigned bits : {8U, 16U})
            for (std::uint32_t mode : {0U, 1U, 2U, 3U, 258U})
                for (std::uint32_t w = 0; w <= 9; ++w)
                    for (std::uint32_t h = 0; h <= 9; ++h) {
                        OutputPlan plan;
                        EXPECT_EQ(ExpectAccepted(method, bits, w, h, mode), PlanOutput(method, bits, w, h, mode, &plan))
                            << Describe(method, BayerOrder::GR, bits, mode, w, h);
                    }
}

// A destination that does not have the planned geometry is refused and left untouched.
TEST(DemosaicPlan, WrongDestinationIsRefusedWithoutWriting) {
    // A fixed seed gives the same mosaic on every run.
    std::mt19937 rng(3);
    const Mosaic m = RandomMosaic(9, 9, BayerOrder::GR, 8, rng);
    const SourceImage source(m, 8, 0);
    // A destination that must be refused: the plan it is allocated from, and the bytes then taken
    // off the stride of its view.
    struct Bad {
        const char* what;
        OutputPlan plan;
        std::size_t strideCut;
    };
    // Nine Bgra8 pixels need 9 * 4 = 36 bytes, so cutting 27 leaves a stride of 9. The next two
    // miss one column or one row, and the last is wrong because mode 2 would shrink the output.
    const Bad bads[] = {
        {"mono-sized rows", {9, 9, OutputLayout::Bgra8}, 27},  // stride of a w-byte image
        {"too narrow", {8, 9, OutputLayout::Bgra8}, 0},
        {"too low", {9, 8, OutputLayout::Bgra8}, 0},
        {"full size for a cropped mode", {9, 9, OutputLayout::Bgra8}, 0},
    };
    for (const Bad& b : bads)
        for (Method method : kAllMethods) {
            SCOPED_TRACE(std::string(b.what) + " " + MethodName(method));
            TargetImage target(b.plan);
            MutableImage view = target.view();
            view.stride -= b.strideCut;
            // The label selects the mode: one that no longer began with "full" would run in mode
            // 0, where 9 x 9 is the right size for several methods.
            const std::uint32_t mode = std::string(b.what).starts_with("full") ? 2 : 0;
            if (mode == 2 && !ExpectCrop(method, mode)) continue;  // these keep the full size
            EXPECT_FALSE(Demosaic(method, BayerOrder::GR, 8, source.view(), view, mode, true));
            // The buffer holds 0x5A in every byte before the call, so one differing byte proves a
            // write.
            for (std::size_t i = 0; i < target.ByteCount(); ++i) ASSERT_EQ(0x5A, target.Bytes()[i]) << "byte " << i;
        }
    // An empty source with an empty destination must be refused as well.
    const MutableImage none{};
    EXPECT_FALSE(Demosaic(Method::Bilinear, BayerOrder::GR, 8, ConstImage{}, none, 0, false));
}

}  // namespace
}  // namespace lmvx::demosaic::test
