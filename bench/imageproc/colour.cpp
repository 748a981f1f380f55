// Colour matrix, grey, sharpen, averages and hue/saturation/lightness against their OpenCV
// peers on the same images: cv::transform, cvtColor to grey, cv::filter2D, cv::mean and
// cvtColor to HLS and back (the last two printed only: other sampling, other formulas).
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>

#include "acquisition/pixel_type.h"
#include "imageproc/average.h"
#include "imageproc/color_gimp.h"
#include "imageproc/color_matrix.h"
#include "imageproc/kernel_views.h"
#include "imageproc/rgb_to_gray.h"
#include "imageproc/sharpen.h"
#include "versus_opencv.h"

namespace {

using lmvx::bench::ImageSize;
using lmvx::bench::RegisterPerSize;

// pixelType and cvType must describe the same memory layout, because both libraries read the same
// matrix, one by each field.
struct Format {
  const char* name;
  uint32_t pixelType;
  int cvType;
};

// A view without a copy, so the matrix must outlive it. The row distance is passed in bytes, which
// also covers matrices with gaps between rows.
lmvx::ConstImage In(const cv::Mat& m) { return {m.data, m.step[0], uint32_t(m.cols), uint32_t(m.rows)}; }
// The view cannot grow the matrix, so the output must already have its final size and type.
lmvx::MutableImage Out(cv::Mat& m) { return {m.data, m.step[0], uint32_t(m.cols), uint32_t(m.rows)}; }

// The upper bound of randu is exclusive, so every channel holds 0 to 254, in 16-bit images as
// well.
cv::Mat RandomImage(ImageSize size, int type) {
  cv::Mat m(size.height, size.width, type);
  cv::randu(m, 0, 255);
  return m;
}

// Saturation +20 %, hue +10 degrees in every range: tables that change every pixel.
lmvx::ColorGimpSettings GimpSettings() {
  lmvx::ColorGimpSettings s;
  s.hue[0] = 10;
  s.saturation[0] = 20;
  // AdjustColors takes the overlap as a separate argument besides the tables, so both must come
  // from the same settings.
  s.overlap = 50;
  return s;
}

// Initialising this constant runs the lambda, which registers the benchmarks before main starts.
const bool kRegistered = [] {
  const Format rgb8{"RGB8", lmvx::pfnc::RGB8, CV_8UC3};
  const Format bgra8{"BGRa8", lmvx::pfnc::BGRa8, CV_8UC4};
  const Format mono8{"Mono8", lmvx::pfnc::Mono8, CV_8UC1};
  const Format mono16{"Mono16", lmvx::pfnc::Mono16, CV_16UC1};

  for (const Format& f : {rgb8, bgra8})
    RegisterPerSize("matrix", f, [](benchmark::State& state, const Format& f, ImageSize size) {
      const cv::Mat source = RandomImage(size, f.cvType);
      cv::Mat ours(source.size(), f.cvType), peer;
      // Each row sums to 1, so grey stays grey: (100, 100, 100) maps to itself. Strong colours
      // leave the 8-bit range and must be clamped, for example 254 * 1.2 = 304.8 for a pure red.
      const std::array<double, 9> m = {1.2, -0.1, -0.1, -0.15, 1.3, -0.15, -0.05, -0.2, 1.25};
      const lmvx::MatrixFactors k = lmvx::MatrixFactorsOf(m);
      // The layout is dereferenced unchecked, so only formats that have a colour layout may be
      // listed in this loop.
      const lmvx::ChannelLayout layout = *lmvx::ColourLayoutOf(f.pixelType);
      // OpenCV's matrix in its channel order (BGRa8: blue first; alpha set to 255).
      cv::Mat cvMatrix;
      if (f.cvType == CV_8UC3) {
        cvMatrix = (cv::Mat_<float>(3, 3) << m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]);
      } else {
        // Rows and columns are both reversed, so the first row computes blue from blue, green and
        // red with m[8], m[7], m[6]. The fifth column is a constant added to the result; the last
        // row ignores the input alpha and yields 255.
        cvMatrix = (cv::Mat_<float>(4, 5) << m[8], m[7], m[6], 0, 0, m[5], m[4], m[3], 0, 0, m[2], m[1], m[0], 0, 0,
                    0, 0, 0, 0, 255);
      }
      lmvx::bench::VersusOpenCV(
          state, double(size.width) * size.height, ours.total() * ours.elemSize(),
          [&] { lmvx::MultiplyByMatrix(In(source), Out(ours), layout, k); },
          [&] { cv::transform(source, peer, cvMatrix); });
    });

  for (const Format& f : {rgb8, bgra8})
    RegisterPerSize("grey", f, [](benchmark::State& state, const Format& f, ImageSize size) {
      const cv::Mat source = RandomImage(size, f.cvType);
      cv::Mat ours(source.size(), CV_8UC1), peer;
      const lmvx::ChannelLayout layout = *lmvx::ColourLayoutOf(f.pixelType);
      // The code has to follow the channel order of the format, or red and blue would get each
      // other's weights.
      const int code = f.cvType == CV_8UC3 ? cv::COLOR_RGB2GRAY : cv::COLOR_BGRA2GRAY;
      lmvx::bench::VersusOpenCV(
          state, double(size.width) * size.height, ours.total(),
          [&] { lmvx::ConvertToGray(In(source), Out(ours), layout); }, [&] { cv::cvtColor(source, peer, code); });
    });

  for (const Format& f : {mono8, bgra8, rgb8, mono16})
    RegisterPerSize("sharpen", f, [](benchmark::State& state, const Format& f, ImageSize size) {
      const cv::Mat source = RandomImage(size, f.cvType);
      cv::Mat ours(source.size(), f.cvType), peer;
      const bool wide = f.cvType == CV_16UC1;
      const uint32_t channels = static_cast<uint32_t>(source.channels());
      // Three-channel images go to SharpenScalar; one and four channels go to SharpenVector.
      const bool vector = channels != 3;
      // The flag given to SharpenFactorOf is true only for 8-bit images on the vector path, here
      // Mono8 and BGRa8. RGB8 and Mono16 pass false, so the factor must be built anew for each
      // format.
      lmvx::SharpenJob job{In(source), Out(ours), static_cast<uint32_t>(ours.step[0]), {channels, wide},
                           lmvx::SharpenFrame::kCopy, lmvx::SharpenFactorOf(0.2, vector && !wide)};
      const float k = 0.2f;
      // The weights sum to 1 (1.8 - 4 * 0.2), so flat areas keep their value. A pixel of 100 among
      // four neighbours of 90 becomes 180 - 72 = 108.
      const cv::Mat kernel = (cv::Mat_<float>(3, 3) << 0, -k, 0, -k, 1 + 4 * k, -k, 0, -k, 0);
      lmvx::bench::VersusOpenCV(
          state, double(size.width) * size.height, ours.total() * ours.elemSize(),
          [&] { vector ? lmvx::SharpenVector(job) : lmvx::SharpenScalar(job); },
          [&] { cv::filter2D(source, peer, -1, kernel); });
    });

  RegisterPerSize("average step 1 (printed only)", rgb8, [](benchmark::State& state, const Format& f, ImageSize size) {
    const cv::Mat source = RandomImage(size, f.cvType);
    lmvx::ChannelAverages result;
    cv::Scalar peer;
    lmvx::bench::VersusOpenCV(
        state, double(size.width) * size.height, 24,
        [&] { result = lmvx::MeasureAverages(In(source), f.pixelType, 1); }, [&] { peer = cv::mean(source); });
    // Nothing else reads the two results, so without these lines the compiler could treat the
    // measured work as unneeded.
    benchmark::DoNotOptimize(result);
    benchmark::DoNotOptimize(peer);
  });

  RegisterPerSize("hue saturation lightness (printed only)", rgb8, [](benchmark::State& state, const Format& f, ImageSize size) {
    const cv::Mat source = RandomImage(size, f.cvType);
    cv::Mat ours(source.size(), f.cvType), hls, peer;
    // Built once before the measurement, so the cost of making the tables is not part of our time.
    const auto tables = lmvx::BuildColorGimpTables(GimpSettings());
    const lmvx::ChannelLayout layout = *lmvx::ColourLayoutOf(f.pixelType);
    lmvx::bench::VersusOpenCV(
        state, double(size.width) * size.height, ours.total() * ours.elemSize(),
        [&] {
          // AdjustColors works in place, so every pass must start from a fresh copy; otherwise it
          // would adjust pixels already adjusted. The copy counts towards our time. One memcpy is
          // enough because newly created matrices have no gaps between rows.
          std::memcpy(ours.data, source.data, ours.total() * ours.elemSize());
          lmvx::AdjustColors(Out(ours), layout, *tables, GimpSettings().overlap);
        },
        [&] {
          // The peer only converts there and back and changes no hue or saturation between the two
          // steps.
          cv::cvtColor(source, hls, cv::COLOR_RGB2HLS);
          cv::cvtColor(hls, peer, cv::COLOR_HLS2RGB);
        });
  });
  return true;
}();

}  // namespace
