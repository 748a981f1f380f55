// Lookup table, RGB gain and the colour pipeline against their OpenCV peers on the same
// images: cv::LUT, cv::multiply by a Scalar, and for the pipeline on BayerRG8 the OpenCV
// chain doing the same work (phase means, cvtColor Bayer to BGRA, cv::LUT, cv::transform,
// cv::filter2D). The 16-bit table and the 16-bit pipeline are printed against memcpy only.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <array>
#include <cmath>

#include "acquisition/image_bitmap.h"
#include "acquisition/pixel_type.h"
#include "imageproc/image_proc_api.h"
#include "imageproc/lookup_table.h"
#include "imageproc/rgb_gain.h"
#include "versus_opencv.h"

namespace {

using lmvx::bench::ImageSize;
using lmvx::bench::RegisterPerSize;

// pixelType selects our kernels' layout and cvType the OpenCV allocation, so the two must describe
// the same channel count and sample depth.
struct Format {
  const char* name;
  uint32_t pixelType;
  int cvType;
};

// Wraps the two images without copying, so both must outlive the views and must not be reallocated
// meanwhile. The last value is samples per row, not pixels: 640 RGB pixels give 1920.
lmvx::PointwiseImages Views(const cv::Mat& in, cv::Mat& out, uint32_t samplesPerPixel) {
  return {{in.data, in.step[0], uint32_t(in.cols), uint32_t(in.rows)},
          {out.data, out.step[0], uint32_t(out.cols), uint32_t(out.rows)},
          uint64_t(in.cols) * samplesPerPixel};
}

cv::Mat RandomImage(ImageSize size, int type) {
  cv::Mat m(size.height, size.width, type);
  // The upper bound of cv::randu is exclusive for integers, so samples reach 254 or 65534.
  cv::randu(m, 0, CV_MAT_DEPTH(type) == CV_16U ? 65535 : 255);
  return m;
}

// A gamma-like curve in every channel.
void FillCurve(lmvx::CLookupTables& tables) {
  // The exponents are 0.45, 0.55 and 0.65, so a mix-up of channels would change the output. Adding
  // 0.5 before the cast rounds to nearest: with 256 entries, entry 64 of channel 0 is about 136.9
  // and is stored as 137. The first entry maps to 0 and the last to Count() - 1.
  for (uint32_t c = 0; c < 3; ++c)
    for (uint32_t i = 0; i < tables.Count(); ++i)
      tables.Table(c)[i] = static_cast<uint16_t>(std::pow(i / double(tables.Count() - 1), 0.45 + 0.1 * c) *
                                                     (tables.Count() - 1) + 0.5);
}

// The pipeline of the goals: white balance, gamma 0.45, bilinear, matrix, sharpen.
struct Pipeline {
  // Declared before algorithm, whose initializer calls it, and therefore also destroyed after the
  // destructor body has used algorithm.
  lmvx::CImageProcAPI api;
  lmvx::IAlgorithm* algorithm = api.GetAlgorithmByName("colorpipeline");
  lmvx::IParams* params = nullptr;
  lmvx::IResults* results = nullptr;
  // On failure the constructor returns early without throwing; callers must ask Ready() before
  // they use params or results.
  Pipeline() {
    // The parameter descriptions are found through LUMIVEX_GENICAM_ROOT_V3_0.
    if (algorithm == nullptr || !algorithm->CreateParams(&params) || !algorithm->CreateResults(&results) ||
        params == nullptr || results == nullptr)
      return;
    for (const char* gamma : {"RedGamma", "GreenGamma", "BlueGamma"}) params->SetFloatNodeValue(gamma, 0.45);
    // Each pair of coefficients sums to 1 (1.2 - 0.2 and 1.1 - 0.1), so equal channels stay equal.
    // The OpenCV matrix in the pipeline benchmark holds the same numbers and has to change with
    // these.
    params->SetFloatNodeValue("Matrix00", 1.2);
    params->SetFloatNodeValue("Matrix01", -0.2);
    params->SetFloatNodeValue("Matrix11", 1.1);
    params->SetFloatNodeValue("Matrix10", -0.1);
    params->SetBooleanNodeValue("ColorCorrectionEnabled", true);
    params->SetBooleanNodeValue("SharpenEnabled", true);
  }
  // Handles a half-finished construction too: whichever object exists is released. Either one can
  // only have come from algorithm, so algorithm is not null here.
  ~Pipeline() {
    if (params != nullptr) algorithm->DestroyParams(params);
    if (results != nullptr) algorithm->DestroyResults(results);
  }
  bool Ready() const { return params != nullptr && results != nullptr; }
};

// Registers three families during static initialization. The format and size reach each body as
// copies held by RegisterPerSize.
const bool kRegistered = [] {
  const Format mono8{"Mono8", lmvx::pfnc::Mono8, CV_8UC1};
  const Format rgb8{"RGB8", lmvx::pfnc::RGB8, CV_8UC3};
  const Format bgra8{"BGRa8", lmvx::pfnc::BGRa8, CV_8UC4};
  const Format mono16{"Mono16", lmvx::pfnc::Mono16, CV_16UC1};
  const Format bayer8{"BayerRG8", lmvx::pfnc::BayerRG8, CV_8UC1};
  const Format bayer16{"BayerRG16", lmvx::pfnc::BayerRG16, CV_16UC1};

  for (const Format& f : {mono8, rgb8, mono16})
    RegisterPerSize("lut", f, [](benchmark::State& state, const Format& f, ImageSize size) {
      const cv::Mat source = RandomImage(size, f.cvType);
      cv::Mat ours(source.size(), f.cvType), peer;
      lmvx::CLookupTables tables;
      FillCurve(tables);
      // The layout is dereferenced at once, so a format added to the list must have one.
      const lmvx::ChannelLayout layout = *lmvx::ChannelLayoutOf(f.pixelType);
      const lmvx::PointwiseImages views = Views(source, ours, layout.samplesPerPixel);
      // cv::LUT takes 8-bit sources only: the 16-bit table runs against memcpy alone.
      cv::Mat lut(1, 256, CV_8UC(CV_MAT_CN(f.cvType)));
      // cv::LUT wants the channels interleaved per entry: for RGB8, entry 10 of channel 1 lands at
      // byte 10 * 3 + 1 = 31. Mono8 takes table 0 alone.
      for (int i = 0; i < 256; ++i)
        for (int c = 0; c < lut.channels(); ++c) lut.ptr<uint8_t>()[i * lut.channels() + c] = uint8_t(tables.Table(c)[i]);
      lmvx::bench::VersusOpenCV(
          state, double(size.width) * size.height, ours.total() * ours.elemSize(),
          [&] { lmvx::LookUp(views, layout, tables); },
          [&] {
            // For Mono16 the peer does nothing, so the OpenCV rate and the ratio in that row time
            // an empty call and carry no meaning.
            if (CV_MAT_DEPTH(f.cvType) == CV_8U) cv::LUT(source, lut, peer);
          });
    });

  for (const Format& f : {mono8, rgb8, bgra8, mono16})
    RegisterPerSize("rgbgain", f, [](benchmark::State& state, const Format& f, ImageSize size) {
      const cv::Mat source = RandomImage(size, f.cvType);
      cv::Mat ours(source.size(), f.cvType), peer;
      const std::array<double, 3> gains = {1.4, 1.0, 1.9};
      const lmvx::GainFactors k = lmvx::VectorGainFactors(gains);
      const lmvx::ChannelLayout layout = *lmvx::ChannelLayoutOf(f.pixelType);
      const lmvx::PointwiseImages views = Views(source, ours, layout.samplesPerPixel);
      // A mono image is scaled by the first gain alone.
      cv::Scalar scale(gains[0], gains[0], gains[0], 1.0);
      // The Scalar follows channel order in memory: RGB8 gets 1.4, 1.0, 1.9 and BGRa8 gets 1.9,
      // 1.0, 1.4, with alpha kept by a factor of 1.
      if (CV_MAT_CN(f.cvType) >= 3) scale = f.pixelType == lmvx::pfnc::BGRa8 ? cv::Scalar(gains[2], gains[1], gains[0], 1)
                                                                             : cv::Scalar(gains[0], gains[1], gains[2], 1);
      lmvx::bench::VersusOpenCV(
          state, double(size.width) * size.height, ours.total() * ours.elemSize(),
          [&] { lmvx::ApplyGains(views, layout, k, true); }, [&] { cv::multiply(source, scale, peer); });
    });

  for (const Format& f : {bayer8, bayer16})
    RegisterPerSize("pipeline", f, [](benchmark::State& state, const Format& f, ImageSize size) {
      const cv::Mat source = RandomImage(size, f.cvType);
      lmvx::CImageBitmap in, out;
      in.Resize(f.pixelType, uint32_t(size.width), uint32_t(size.height), 0, 0);
      // One copy covers all rows because a newly allocated cv::Mat is continuous; the bitmap's
      // rows must be packed just as tightly.
      std::memcpy(in.GetRawData(0), source.data, source.total() * source.elemSize());
      Pipeline pipeline;
      // SkipWithError does not leave the function; without the return, Execute would be handed
      // null parameters.
      if (!pipeline.Ready()) {
        state.SkipWithError("no pipeline parameters: set LUMIVEX_GENICAM_ROOT_V3_0 to the source tree");
        return;
      }
      const bool eight = CV_MAT_DEPTH(f.cvType) == CV_8U;
      cv::Mat bgra, corrected, peer, lut(1, 256, CV_8UC4);
      const cv::Mat matrix = (cv::Mat_<float>(4, 4) << 1, 0, 0, 0, 0, 1.1, -0.1, 0, 0, -0.2, 1.2, 0, 0, 0, 0, 1);
      const cv::Mat sharpen = (cv::Mat_<float>(3, 3) << 0, -0.2, 0, -0.2, 1.8, -0.2, 0, -0.2, 0);
      // The byte count only sizes the memcpy run: 4 bytes per output pixel for 8 bits and 6 for 16
      // bits.
      lmvx::bench::VersusOpenCV(
          state, double(size.width) * size.height, size_t(size.width) * size.height * (eight ? 4 : 6),
          [&] { pipeline.algorithm->Execute(&in, &out, pipeline.params, pipeline.results); },
          [&] {
            if (!eight) return;  // the chain is for 8 bits; the 16-bit pipeline is printed only
            // Phase means: even and odd rows as two-channel images of the column pairs.
            const cv::Mat even(size.height / 2, size.width / 2, CV_8UC2, source.data, source.step[0] * 2);
            // Starts one row down and steps two rows at a time. The halved sizes drop an odd last
            // row and column: 2591x1943 gives 1295x971 pairs.
            const cv::Mat odd(size.height / 2, size.width / 2, CV_8UC2, source.data + source.step[0], source.step[0] * 2);
            const cv::Scalar e = cv::mean(even), o = cv::mean(odd);
            // Even rows hold red then green, odd rows green then blue, so green is the mean of two
            // phases.
            const double r = e[0], g = (e[1] + o[0]) / 2, b = o[1], m = std::max({r, g, b});
            // In B, G, R order to match the BGRA image. The strongest channel keeps gain 1: means
            // of r 100, g 120, b 80 give 1.5, 1 and 1.2. The floor of 1.0 avoids dividing by zero
            // on a black image.
            const double gain[3] = {m / std::max(b, 1.0), m / std::max(g, 1.0), m / std::max(r, 1.0)};
            // Gain and gamma share one table, so a single LUT pass does both. Input 100 with gain
            // 1.5 becomes 150 / 255, raised to 0.45, which is stored as 201. The min clips at
            // white before the power, and alpha is always 255.
            for (int i = 0; i < 256; ++i)
              for (int c = 0; c < 4; ++c)
                lut.ptr<uint8_t>()[i * 4 + c] =
                    c == 3 ? 255 : cv::saturate_cast<uint8_t>(std::pow(std::min(i * gain[c] / 255.0, 1.0), 0.45) * 255);
            // OpenCV names a Bayer pattern by the pixels of the second row, from the second column
            // on, so its BG code is the one for BayerRG data.
            cv::cvtColor(source, bgra, cv::COLOR_BayerBG2BGRA);
            cv::LUT(bgra, lut, bgra);
            cv::transform(bgra, corrected, matrix);
            // The kernel sums to 1, so flat areas and the constant alpha pass through unchanged;
            // -1 keeps the 8-bit depth.
            cv::filter2D(corrected, peer, -1, sharpen);
          });
    });
  return true;
}();

}  // namespace
