/*
 * Checks a demosaic request against the limits of the chosen method, works out the output size and
 * pixel layout, and hands the buffers to the matching kernel. Planning comes first: the caller
 * sizes its destination from the plan, and the entry point computes the same plan again and
 * refuses buffers that differ from it. Size limits, border cut and crop test share the same
 * helpers, so they agree on when a mode crops. The sample depth then selects the 8-bit or 16-bit
 * instantiation, with misaligned 16-bit input repacked first.
 */
#include "imageproc/demosaic/demosaic.h"

#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "imageproc/demosaic/kernels.h"

namespace lmvx::demosaic {
namespace {

bool IsQrt(Method m) { return m == Method::QrtBilinear || m == Method::QrtHQLinear || m == Method::QrtRawColor; }

// The mode as the method reads it: the QRT family looks at the low byte only.
std::uint32_t EffectiveMode(Method m, std::uint32_t mode) { return IsQrt(m) ? (mode & 0xFFU) : mode; }

// The raw-colour methods ignore the mode, so their output keeps the full size. For the QRT family
// a mode with high bits set still crops when its low byte equals kBorderCrop; for other methods it
// does not.
bool Crops(Method m, std::uint32_t mode) {
    return m != Method::Colorized && m != Method::QrtRawColor && EffectiveMode(m, mode) == kBorderCrop;
}

}  // namespace

// Every cropping minimum exceeds twice the border width, which keeps the subtraction in PlanOutput
// above zero: HQLinear at 5 loses 4 and keeps 1, PixelGroup at 7 loses 6 and keeps 1.
std::uint32_t MinimumSize(Method m, std::uint32_t mode) {
    const bool crop = Crops(m, mode);
    switch (m) {
    case Method::Bilinear: return 3;
    case Method::HQLinear: return crop ? 5 : 3;
    case Method::PixelGroup: return 7;
    case Method::Colorized: return 3;
    // OpenCV answers a mosaic smaller than 3 x 3 with a black image; the cut takes 4.
    case Method::OpenCV: return crop ? 7 : 3;
    // Cropping a QRT image of 2B or less would leave no interior at all.
    case Method::QrtBilinear: return crop ? 3 : 1;
    case Method::QrtHQLinear: return crop ? 5 : 1;
    case Method::QrtRawColor: return 1;
    }
    // Reached only by a value outside the enumeration; the huge minimum makes PlanOutput turn down
    // smaller sizes.
    return UINT32_MAX;
}

namespace {

// Kernels without a result count as successful; PixelGroup and OpenCV pass on their own success or
// failure.
template <typename T>
bool Run(Method method, BayerOrder order, const ConstImage& src, const MutableImage& dst, std::uint32_t mode,
         bool useVector) {
    const bool vec = useVector && kHaveSse;
    switch (method) {
    case Method::Bilinear: BilinearKernel<T>(order, src, dst, mode, vec); return true;
    case Method::HQLinear: HQLinearKernel<T>(order, src, dst, mode, vec); return true;
    case Method::PixelGroup: return PixelGroupKernel<T>(order, src, dst, mode, vec);
    case Method::Colorized: ColorizedKernel<T>(order, src, dst, vec); return true;
    case Method::OpenCV: return OpenCVKernel<T>(order, src, dst, mode);
    case Method::QrtRawColor: ColorizedKernel<T>(order, src, dst, vec); return true;
    case Method::QrtBilinear:
    case Method::QrtHQLinear:
        // The QRT kernels take no sample type, so the 16-bit instantiation must not call them.
        // PlanOutput has already refused that depth when the call comes from Demosaic.
        if constexpr (sizeof(T) == 1) {
            // Keeps the low byte, as EffectiveMode does, so the kernel and the planned size read
            // the same mode.
            const auto qrtMode = static_cast<std::uint8_t>(mode);
            if (method == Method::QrtBilinear)
                QrtBilinearKernel(order, src, dst, qrtMode, vec);
            else
                QrtHQLinearKernel(order, src, dst, qrtMode, vec);
            return true;
        }
        return false;
    }
    return false;
}

}  // namespace

// Width per side, so a crop removes twice this from both dimensions.
std::uint32_t BorderWidth(Method method) {
    switch (method) {
    case Method::Bilinear:
    case Method::QrtBilinear: return 1;
    case Method::HQLinear:
    case Method::OpenCV:
    case Method::QrtHQLinear: return 2;
    case Method::PixelGroup: return 3;
    case Method::Colorized:
    case Method::QrtRawColor: return 0;
    }
    return 0;
}

// The plan is written only once all checks have passed; on false it keeps its earlier contents.
bool PlanOutput(Method method, unsigned bitsPerSample, std::uint32_t width, std::uint32_t height, std::uint32_t mode,
                OutputPlan* plan) {
    if (bitsPerSample != 8 && bitsPerSample != 16) return false;
    if (IsQrt(method) && bitsPerSample != 8) return false;
    const std::uint32_t minimum = MinimumSize(method, mode);
    // Must come before the subtraction below, where a size smaller than the cut would wrap around
    // as unsigned.
    if (width < minimum || height < minimum) return false;
    // cv::Mat sizes are int.
    if (method == Method::OpenCV && (width > INT_MAX || height > INT_MAX)) return false;
    // HQLinear cropping 640 x 480 has a cut of 4 and gives 636 x 476.
    const std::uint32_t cut = Crops(method, mode) ? 2 * BorderWidth(method) : 0;
    plan->width = width - cut;
    plan->height = height - cut;
    if (bitsPerSample == 16)
        plan->layout = OutputLayout::Rgb16;
    else
        plan->layout = method == Method::OpenCV ? OutputLayout::Rgb8 : OutputLayout::Bgra8;
    return true;
}

// OpenCV falls to the default, since its kernel takes no vector flag.
bool HasVectorKernel(Method method, unsigned bitsPerSample) {
    if (!kHaveSse) return false;
    switch (method) {
    case Method::Bilinear:
    case Method::HQLinear:
    case Method::PixelGroup:
    case Method::Colorized: return true;
    case Method::QrtRawColor:
    case Method::QrtBilinear:
    case Method::QrtHQLinear: return bitsPerSample == 8;
    default: return false;
    }
}

bool Demosaic(Method method, BayerOrder order, unsigned bitsPerSample, const ConstImage& src, const MutableImage& dst,
              std::uint32_t mode, bool useVector) {
    OutputPlan plan;
    if (!PlanOutput(method, bitsPerSample, src.width, src.height, mode, &plan)) return false;
    // Row sizes are computed in 64 bits because a large width times the pixel size can exceed 32
    // bits.
    const std::uint64_t inRow = std::uint64_t(src.width) * (bitsPerSample / 8);
    const std::uint64_t outRow = std::uint64_t(plan.width) * plan.BytesPerPixel();
    if (src.data == nullptr || dst.data == nullptr || src.stride < inRow || dst.stride < outRow) return false;
    if (dst.width != plan.width || dst.height != plan.height) return false;
    if (bitsPerSample == 8) return Run<std::uint8_t>(method, order, src, dst, mode, useVector);
    // The low bit of the combined value is clear only if both address and stride are even, which
    // makes every row start even. An even address with a stride of 1281 would put row 1 at an odd
    // one.
    if (((reinterpret_cast<std::uintptr_t>(src.data) | src.stride) & 1U) == 0)
        return Run<std::uint16_t>(method, order, src, dst, mode, useVector);
    // Rows with an odd byte padding put 16-bit samples at odd addresses, which the kernels
    // do not read; such a mosaic is first copied into aligned rows.
    const std::size_t count = static_cast<std::size_t>(src.width) * src.height;
    // A failed allocation gives null instead of throwing, and the function returns before dst is
    // touched.
    std::unique_ptr<std::uint16_t[]> aligned(new (std::nothrow) std::uint16_t[count]);
    if (!aligned) return false;
    const std::size_t rowBytes = static_cast<std::size_t>(src.width) * 2;
    // Copying bytes works from odd addresses, and packing the rows drops the source padding.
    for (std::uint32_t y = 0; y < src.height; ++y)
        std::memcpy(aligned.get() + static_cast<std::size_t>(y) * src.width, src.data + static_cast<std::size_t>(y) * src.stride, rowBytes);
    // This view does not own its samples; aligned has to stay alive until Run returns.
    const ConstImage copy{reinterpret_cast<const std::uint8_t*>(aligned.get()), rowBytes, src.width, src.height};
    return Run<std::uint16_t>(method, order, copy, dst, mode, useVector);
}

}  // namespace lmvx::demosaic
