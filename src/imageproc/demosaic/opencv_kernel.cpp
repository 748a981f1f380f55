// Demosaic through OpenCV's Bayer conversion. OpenCV names a Bayer pattern after its
// second row, so the codes below applied to our orders give red, green, blue order.

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <cstring>
#include <exception>

#include "imageproc/demosaic/kernels.h"

namespace lmvx::demosaic {
namespace {

int OpenCVCode(BayerOrder order) {
    switch (order) {
    case BayerOrder::GR: return cv::COLOR_BayerGR2BGR;
    case BayerOrder::RG: return cv::COLOR_BayerRG2BGR;
    case BayerOrder::GB: return cv::COLOR_BayerGB2BGR;
    case BayerOrder::BG: return cv::COLOR_BayerBG2BGR;
    }
    return cv::COLOR_BayerGR2BGR;
}

}  // namespace

template <typename T>
bool OpenCVKernel(BayerOrder order, const ConstImage& src, const MutableImage& dst, std::uint32_t mode) noexcept {
    try {
        constexpr int kDepth = sizeof(T) == 1 ? CV_8U : CV_16U;
        // The mosaic is read in place through its row stride (padding is skipped, not copied).
        cv::Mat mosaic(static_cast<int>(src.height), static_cast<int>(src.width), CV_MAKETYPE(kDepth, 1),
                       const_cast<std::uint8_t*>(src.data), src.stride);
        if (mode == kBorderCrop)  // even cut: the Bayer phase is kept
            mosaic = mosaic(cv::Range(2, mosaic.rows - 2), cv::Range(2, mosaic.cols - 2));
        const int rows = static_cast<int>(dst.height), cols = static_cast<int>(dst.width);
        if (mosaic.rows != rows || mosaic.cols != cols) return false;
        // OpenCV writes straight into the destination when its rows suit the sample type;
        // should it allocate instead, or the rows not suit, the result is copied over.
        const bool direct = ((reinterpret_cast<std::uintptr_t>(dst.data) | dst.stride) % sizeof(T)) == 0;
        cv::Mat rgb;
        if (direct) rgb = cv::Mat(rows, cols, CV_MAKETYPE(kDepth, 3), dst.data, dst.stride);
        // Algorithms run on the calling thread. OpenCV runs a parallel loop nested in another
        // one serially, and a loop of one element on the caller; so the conversion, called
        // from inside such a loop, starts no pool threads and leaves the application's
        // thread setting as it is.
        cv::parallel_for_(cv::Range(0, 1), [&](const cv::Range&) { cv::cvtColor(mosaic, rgb, OpenCVCode(order)); });
        if (rgb.rows != rows || rgb.cols != cols || rgb.type() != CV_MAKETYPE(kDepth, 3)) return false;
        if (rgb.data != dst.data) {
            const std::size_t outBytes = static_cast<std::size_t>(cols) * 3 * sizeof(T);
            for (int y = 0; y < rows; ++y) std::memcpy(dst.Row(static_cast<std::uint32_t>(y)), rgb.ptr(y), outBytes);
        }
        return true;
    } catch (...) {  // cv::Exception, allocation failures: reported as failure, never thrown on
        return false;
    }
}

template bool OpenCVKernel<std::uint8_t>(BayerOrder, const ConstImage&, const MutableImage&, std::uint32_t) noexcept;
template bool OpenCVKernel<std::uint16_t>(BayerOrder, const ConstImage&, const MutableImage&, std::uint32_t) noexcept;

}  // namespace lmvx::demosaic
