// The OpenCV demosaic: rows read through the stride, the cut made before the conversion.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <opencv2/core.hpp>
#include <random>

#include "run_kernel.h"
#include "support/thread_census.h"

namespace lmvx::demosaic::test {
namespace {

bool SameBytes(const TargetImage& a, const TargetImage& b) {
    return a.ByteCount() == b.ByteCount() && std::memcmp(a.Bytes(), b.Bytes(), a.ByteCount()) == 0;
}

TEST(OpenCVDemosaic, PaddedSourceGivesTheSameImage) {
    std::mt19937 rng(11);
    for (unsigned bits : {8U, 16U})
        for (BayerOrder order : kOrders) {
            SCOPED_TRACE(Describe(Method::OpenCV, order, bits, 0, 21, 14));
            const Mosaic m = RandomMosaic(21, 14, order, bits, rng);
            KernelRun plain = RunKernel(Method::OpenCV, m, bits, 0, false, 0);
            KernelRun padded = RunKernel(Method::OpenCV, m, bits, 0, false, 5);
            ASSERT_TRUE(plain.ok && padded.ok);
            EXPECT_TRUE(SameBytes(*plain.target, *padded.target));
        }
}

// Mode 2 converts the mosaic cut by 2 on every side: its edges come from OpenCV's edge
// rule on the smaller mosaic, so it equals the conversion of that mosaic on its own.
TEST(OpenCVDemosaic, CropConvertsTheCutMosaic) {
    std::mt19937 rng(12);
    for (unsigned bits : {8U, 16U})
        for (BayerOrder order : kOrders) {
            SCOPED_TRACE(Describe(Method::OpenCV, order, bits, 2, 12, 9));
            const Mosaic m = RandomMosaic(12, 9, order, bits, rng);
            Mosaic cut{8, 5, order, {}};  // offsets 2, 2 keep the Bayer phase
            for (std::uint32_t y = 2; y < 7; ++y)
                for (std::uint32_t x = 2; x < 10; ++x) cut.samples.push_back(m.At(x, y));
            KernelRun cropped = RunKernel(Method::OpenCV, m, bits, 2, false, 3);
            KernelRun whole = RunKernel(Method::OpenCV, cut, bits, 0, false, 0);
            ASSERT_TRUE(cropped.ok && whole.ok);
            EXPECT_TRUE(SameBytes(*cropped.target, *whole.target));
        }
}

// OpenCV's bilinear conversion and ours agree inside the image up to rounding.
TEST(OpenCVDemosaic, RedComesFirstAndAgreesWithBilinearInside) {
    for (BayerOrder order : kOrders) {
        SCOPED_TRACE(OrderName(order));
        const Mosaic m = MosaicOf(16, 12, order, [](std::uint32_t x, std::uint32_t y) {
            return Rgb{10 + 7 * x, 200 - 5 * y, 40 + 3 * x + 2 * y};
        });
        KernelRun cv = RunKernel(Method::OpenCV, m, 8, 0, false);
        KernelRun ours = RunKernel(Method::Bilinear, m, 8, 0, false);
        ASSERT_TRUE(cv.ok && ours.ok);
        for (std::uint32_t y = 2; y < 10; ++y)
            for (std::uint32_t x = 2; x < 14; ++x) {
                const Rgb a = cv.target->Pixel(x, y), b = ours.target->Pixel(x, y);
                EXPECT_NEAR(a.r, b.r, 1) << x << "," << y;
                EXPECT_NEAR(a.g, b.g, 1) << x << "," << y;
                EXPECT_NEAR(a.b, b.b, 1) << x << "," << y;
            }
    }
}

}  // namespace
}  // namespace lmvx::demosaic::test

namespace lmvx::demosaic::test {
namespace {

// Algorithms run on the calling thread: a conversion large enough for OpenCV to split into
// stripes starts no pool threads, and the application's OpenCV thread setting stays.
TEST(OpenCVDemosaic, RunsOnTheCallingThreadOnly) {
    const int setting = cv::getNumThreads();
    const std::size_t before = lmvx::test::LiveThreadCount();
    std::mt19937 rng(13);
    for (unsigned bits : {8U, 16U}) {
        const Mosaic m = RandomMosaic(640, 480, BayerOrder::RG, bits, rng);
        ASSERT_TRUE(RunKernel(Method::OpenCV, m, bits, 0, false, 0).ok);
    }
    EXPECT_EQ(lmvx::test::LiveThreadCount(), before);
    EXPECT_EQ(cv::getNumThreads(), setting);
}

}  // namespace
}  // namespace lmvx::demosaic::test
