// Whole images against the slow reference, and the vector kernels against the scalar ones.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <utility>

#include "imageproc/demosaic/hq_linear_row.h"
#include "run_kernel.h"

namespace lmvx::demosaic::test {
namespace {

struct MethodDepth {
    Method method;
    unsigned bits;
};

// Each pair becomes one instance of the reference suite. Only the vendor-neutral method and depth
// vary here; order, size, mode and kernel kind are looped over inside the test.
constexpr MethodDepth kReferenceCases[] = {
    {Method::Bilinear, 8},    {Method::Bilinear, 16},    {Method::HQLinear, 8},    {Method::HQLinear, 16},
    {Method::PixelGroup, 8},  {Method::PixelGroup, 16},  {Method::Colorized, 8},   {Method::Colorized, 16},
    {Method::QrtBilinear, 8}, {Method::QrtHQLinear, 8},  {Method::QrtRawColor, 8},
};

// A pair belongs here only if HasVectorKernel accepts it, because EqualsScalarForAllSmallSizes
// asserts that before anything else.
constexpr MethodDepth kVectorCases[] = {
    {Method::Bilinear, 8},    {Method::Bilinear, 16},   {Method::HQLinear, 8},    {Method::HQLinear, 16},
    {Method::PixelGroup, 8},  {Method::PixelGroup, 16}, {Method::QrtBilinear, 8}, {Method::QrtHQLinear, 8},
    {Method::Colorized, 8},   {Method::Colorized, 16},  {Method::QrtRawColor, 8},
};

class ReferenceTest : public ::testing::TestWithParam<MethodDepth> {};

TEST_P(ReferenceTest, WholeImagesEqualReferenceInEveryMode) {
    const auto [method, bits] = GetParam();
    // Odd and even sizes are mixed so that the Bayer pattern ends on different colours at the
    // right and bottom edges. A size may be listed even if some method's plan refuses it, as the
    // loop then skips it.
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{3, 3},  {4, 5},   {5, 5},   {6, 9},   {7, 7},
                                                             {8, 9},  {13, 11}, {21, 18}, {40, 33}, {1, 9}, {9, 2}};
    const std::uint32_t modes[] = {0, 1, 2, 3, 7, 256, 258};
    // The fixed seed makes a failure repeatable. One generator feeds all the loops, so adding an
    // order, size or mode changes the samples of the cases after it.
    std::mt19937 rng(1234);
    for (BayerOrder order : kOrders)
        for (auto [w, h] : sizes)
            for (std::uint32_t mode : modes)
                for (bool vector : {false, true})
                    for (bool extreme : {false, true}) {
                        const Mosaic m = extreme ? ExtremeMosaic(w, h, order, bits, rng) : RandomMosaic(w, h, order, bits, rng);
                        // The source padding follows from the size and covers 0 to 3: 13x11 gives
                        // 0, 4x5 gives 1, 3x3 gives 2 and 6x9 gives 3.
                        KernelRun run = RunKernel(method, m, bits, mode, vector, (w + h) % 4);
                        if (!run.target) continue;  // refused sizes are covered by the plan tests
                        SCOPED_TRACE(Describe(method, order, bits, mode, w, h) + (vector ? " vector" : " scalar"));
                        // The target is allocated before the kernel runs, so a non-null target
                        // does not yet mean success. Pixels are compared only after this check.
                        ASSERT_TRUE(run.ok);
                        ASSERT_TRUE(MatchesReference(*run.target, Reference(method, m, bits, mode)));
                    }
}

INSTANTIATE_TEST_SUITE_P(Methods, ReferenceTest, ::testing::ValuesIn(kReferenceCases),
                         [](const auto& info) {
                             // GoogleTest needs unique parameter names, and the depth keeps the
                             // 8-bit and 16-bit instances of one method apart.
                             return std::string(MethodName(info.param.method)) + std::to_string(info.param.bits);
                         });

class VectorTest : public ::testing::TestWithParam<MethodDepth> {
protected:
    // ExpectSame leaves the wide rows switched off after its second pass, and a failed assertion
    // can leave it early. Switching them on again here keeps that setting out of the next test.
    void TearDown() override { SetAvx2RowsAllowed(true); }

    // Byte-identical outputs of the scalar and the vector kernel, padding included, with the
    // AVX2 rows (where the processor has them) and with the 128-bit ones alone.
    static void ExpectSame(const Mosaic& m, unsigned bits, std::uint32_t mode, std::size_t srcPad, std::size_t dstPad) {
        const Method method = GetParam().method;
        // The scalar kernel runs once, and its output is the yardstick for both passes of the loop
        // below.
        KernelRun scalar = RunKernel(method, m, bits, mode, false, srcPad, dstPad);
        for (bool wide : {true, false}) {
            SetAvx2RowsAllowed(wide);
            KernelRun vector = RunKernel(method, m, bits, mode, true, srcPad, dstPad);
            // Both kernels must agree on whether the plan is refused. A size refused for both
            // counts as equal, and there is nothing to compare.
            ASSERT_EQ(scalar.target == nullptr, vector.target == nullptr);
            if (!scalar.target) return;
            SCOPED_TRACE(Describe(method, m.order, bits, mode, m.width, m.height) + " padding " + std::to_string(srcPad) +
                         (wide ? " wide rows" : " 128-bit rows"));
            ASSERT_TRUE(scalar.ok && vector.ok);
            // Both targets come from the same plan and the same padding, so one byte count serves
            // for both.
            ASSERT_EQ(0, std::memcmp(scalar.target->Bytes(), vector.target->Bytes(), scalar.target->ByteCount()));
        }
    }
};

TEST_P(VectorTest, EqualsScalarForAllSmallSizes) {
    const unsigned bits = GetParam().bits;
    ASSERT_TRUE(HasVectorKernel(GetParam().method, bits));
    std::mt19937 rng(99);
    for (BayerOrder order : kOrders)
        for (std::uint32_t w = 3; w <= 40; ++w)
            for (std::uint32_t h = 3; h <= 40; ++h) {
                const Mosaic m = RandomMosaic(w, h, order, bits, rng);
                // The paddings change with the size so that many row layouts are met: 3x3 gives 0
                // and 0, 3x4 gives 1 and 1. An ASSERT inside ExpectSame leaves only that function,
                // so the macro around the call is what ends the test at the first mismatch.
                for (std::uint32_t mode : {0U, 1U, 2U, 3U})
                    ASSERT_NO_FATAL_FAILURE(ExpectSame(m, bits, mode, (w * 3 + h) % 4, h % 3));
            }
}

TEST_P(VectorTest, EqualsScalarForLargeOddSizes) {
    const unsigned bits = GetParam().bits;
    std::mt19937 rng(7);
    // Odd widths never fill whole blocks of 16 samples: 129 is 8 blocks and 1 sample, 2591 is 161
    // blocks and 15 samples.
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{2591, 9}, {1001, 13}, {77, 301}, {129, 7}};
    for (BayerOrder order : kOrders)
        for (auto [w, h] : sizes) {
            const Mosaic m = ExtremeMosaic(w, h, order, bits, rng);
            for (std::uint32_t mode : {0U, 2U})
                for (std::size_t pad : {0U, 3U}) ASSERT_NO_FATAL_FAILURE(ExpectSame(m, bits, mode, pad, 0));
        }
}

INSTANTIATE_TEST_SUITE_P(Methods, VectorTest, ::testing::ValuesIn(kVectorCases), [](const auto& info) {
    return std::string(MethodName(info.param.method)) + std::to_string(info.param.bits);
});

// Wider than a 16-bit counter can count: the QRT kernels must finish and stay correct.
TEST(QrtWideImage, HandlesWidthsBeyond65535) {
    std::mt19937 rng(5);
    // A 16-bit column counter would wrap at 65536 and see this width as 4465. Five rows keep the
    // image small despite its width.
    const Mosaic m = RandomMosaic(70001, 5, BayerOrder::RG, 8, rng);
    for (Method method : {Method::QrtBilinear, Method::QrtHQLinear, Method::QrtRawColor}) {
        SCOPED_TRACE(MethodName(method));
        KernelRun run = RunKernel(method, m, 8, 0, true);
        // A refused plan also leaves ok false, so this one check guards the dereference of the
        // target below.
        ASSERT_TRUE(run.ok);
        EXPECT_TRUE(MatchesReference(*run.target, Reference(method, m, 8, 0)));
    }
}

}  // namespace
}  // namespace lmvx::demosaic::test
