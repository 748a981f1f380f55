/*
 * Packs a mosaic into a source buffer, asks the plan for the output layout, allocates a target to
 * fit and calls Demosaic. RunKernel hands back both buffers with the success flag, so callers look
 * at the target first, then the flag, then the pixels. MatchesReference stops at the first
 * difference and reports its place and both values, while Describe supplies the text that names
 * the case.
 */
#pragma once
// Runs one kernel on a mosaic through the raw-buffer entry and compares outputs.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "buffers.h"

namespace lmvx::demosaic::test {

struct KernelRun {
    std::unique_ptr<SourceImage> source;
    std::unique_ptr<TargetImage> target;  // null when the plan was refused
    bool ok = false;
};

inline KernelRun RunKernel(Method method, const Mosaic& m, unsigned bits, std::uint32_t mode, bool vector,
                     std::size_t srcPadding = 0, std::size_t dstPadding = 0) {
    KernelRun run;
    run.source = std::make_unique<SourceImage>(m, bits, srcPadding);
    OutputPlan plan;
    // A refused plan returns with a null target and ok false. A target with ok false means instead
    // that the kernel itself reported failure.
    if (!PlanOutput(method, bits, m.width, m.height, mode, &plan)) return run;
    run.target = std::make_unique<TargetImage>(plan, dstPadding);
    run.ok = Demosaic(method, m.order, bits, run.source->view(), run.target->view(), mode, vector);
    return run;
}

inline std::string Describe(Method method, BayerOrder order, unsigned bits, std::uint32_t mode, std::uint32_t w,
                            std::uint32_t h) {
    return std::string(MethodName(method)) + " " + OrderName(order) + std::to_string(bits) + " mode " +
           std::to_string(mode) + " " + std::to_string(w) + "x" + std::to_string(h);
}

// Every pixel equal to the reference, alpha 0xFF where the layout has one.
inline ::testing::AssertionResult MatchesReference(const TargetImage& out, const RefImage& ref) {
    // The sizes must agree first, because the loops below run over the reference's size and index
    // both images with it.
    if (out.view().width != ref.width || out.view().height != ref.height)
        return ::testing::AssertionFailure() << "size " << out.view().width << "x" << out.view().height
                                             << " expected " << ref.width << "x" << ref.height;
    for (std::uint32_t y = 0; y < ref.height; ++y)
        for (std::uint32_t x = 0; x < ref.width; ++x) {
            const Rgb got = out.Pixel(x, y), want = ref.At(x, y);
            if (!(got == want))
                return ::testing::AssertionFailure()
                       << "pixel (" << x << "," << y << ") is " << got.r << "," << got.g << "," << got.b
                       << " expected " << want.r << "," << want.g << "," << want.b;
            // Alpha gives -1 for a layout without an alpha channel, which is accepted like 255.
            if (out.Alpha(x, y) != -1 && out.Alpha(x, y) != 255)
                return ::testing::AssertionFailure() << "alpha at (" << x << "," << y << ") is " << out.Alpha(x, y);
        }
    return ::testing::AssertionSuccess();
}

}  // namespace lmvx::demosaic::test
