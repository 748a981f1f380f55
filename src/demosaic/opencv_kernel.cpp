// Demosaic through OpenCV's Bayer conversion. OpenCV names a Bayer pattern after its
// second row, so the codes below applied to our orders give red, green, blue order.

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <exception>

#include "demosaic/kernels.h"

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
        constexpr int kType = sizeof(T) == 1 ? CV_8UC1 : CV_16UC1;
        cv::Mat mosaic(static_cast<int>(src.height), static_cast<int>(src.width), kType);
        const std::size_t rowBytes = static_cast<std::size_t>(src.width) * sizeof(T);
        for (std::uint32_t y = 0; y < src.height; ++y) std::memcpy(mosaic.ptr(static_cast<int>(y)), src.Row<T>(y), rowBytes);
        if (mode == kBorderCrop)  // even cut: the Bayer phase is kept
            mosaic = mosaic(cv::Range(2, mosaic.rows - 2), cv::Range(2, mosaic.cols - 2));
        cv::Mat rgb;
        cv::cvtColor(mosaic, rgb, OpenCVCode(order));
        if (rgb.cols != static_cast<int>(dst.width) || rgb.rows != static_cast<int>(dst.height) || rgb.channels() != 3)
            return false;
        const std::size_t outBytes = static_cast<std::size_t>(dst.width) * 3 * sizeof(T);
        for (std::uint32_t y = 0; y < dst.height; ++y) std::memcpy(dst.Row(y), rgb.ptr(static_cast<int>(y)), outBytes);
        return true;
    } catch (...) {  // cv::Exception, allocation failures: reported as failure, never thrown on
        return false;
    }
}

template bool OpenCVKernel<std::uint8_t>(BayerOrder, const ConstImage&, const MutableImage&, std::uint32_t) noexcept;
template bool OpenCVKernel<std::uint16_t>(BayerOrder, const ConstImage&, const MutableImage&, std::uint32_t) noexcept;

}  // namespace lmvx::demosaic
