// Bit-depth change against convertTo (+ cvtColor), 16-bit packing against memcpy, histogram
// against cv::calcHist and file save against cv::imwrite, on the same images.
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "acquisition/image_bitmap.h"
#include "acquisition/pixel_type.h"
#include "imageproc/change_bit_depth.h"
#include "imageproc/file_save.h"
#include "imageproc/histogram.h"
#include "imageproc/param_classes.h"
#include "versus_opencv.h"

namespace {

using lmvx::bench::ImageSize;

// A bitmap holding the matrix's pixels (no padding).
lmvx::CImageBitmap BitmapOf(const cv::Mat& m, uint32_t type) {
  // The single memcpy needs a matrix without gaps between rows, as the newly created ones passed
  // here are, and a type with as many bytes per pixel as the matrix.
  lmvx::CImageBitmap bitmap;
  bitmap.Resize(type, uint32_t(m.cols), uint32_t(m.rows), 0, 0);
  std::memcpy(bitmap.GetRawData(0), m.data, m.total() * m.elemSize());
  return bitmap;
}

// cvIn and in must name the same layout, since BitmapOf copies the matrix's bytes unconverted.
// outBytes only feeds the byte count of the measurement.
struct DepthCase {
  const char* name;
  int cvIn;
  uint32_t in, depth;
  size_t outBytes;  // per pixel
  int peer;         // 0 convertTo to 8 bits, 1 convertTo to 16 bits, 2 convertTo + cvtColor to BGRA, 3 memcpy
};
constexpr DepthCase kDepthCases[] = {
    {"Mono16_to_Mono8", CV_16UC1, lmvx::pfnc::Mono16, 8, 1, 0},
    {"Mono8_to_Mono16", CV_8UC1, lmvx::pfnc::Mono8, 16, 2, 1},
    {"RGB16_to_BGRa8", CV_16UC3, lmvx::pfnc::RGB16, 8, 4, 2},
    {"Mono16_to_Mono12Packed_vs_memcpy(printed_only)", CV_16UC1, lmvx::pfnc::Mono16, 12, 2, 3},
};

// tmp is used by peer 2 alone. The convertTo and cvtColor peers allocate out as they need it,
// while memcpy relies on out already having the size and type of in.
void RunDepthPeer(const DepthCase& c, const cv::Mat& in, cv::Mat& tmp, cv::Mat& out) {
  switch (c.peer) {
    // Scales 16 bits down to 8 with rounding, then clamps: 1000 / 256 = 3.9 gives 4, and 65535 /
    // 256 rounds to 256 and is held at 255.
    case 0: in.convertTo(out, CV_8U, 1.0 / 256); break;
    // Moves the value into the high byte: 255 becomes 65280, not 65535.
    case 1: in.convertTo(out, CV_16U, 256); break;
    case 2:
      // cvtColor keeps the depth of its input, so the depth has to be reduced in a step of its
      // own. The second step then swaps red and blue and adds an alpha of 255.
      in.convertTo(tmp, CV_8U, 1.0 / 256);
      cv::cvtColor(tmp, out, cv::COLOR_RGB2BGRA);
      break;
    default: std::memcpy(out.data, in.data, in.total() * in.elemSize()); break;
  }
}

template <typename Body>
void Register(const std::string& name, Body body) {
  // With manual time the reported figure is what the body sets for each iteration, not the
  // duration of the whole loop pass, so a body that runs both sides can report one of them.
  benchmark::RegisterBenchmark(name.c_str(), body)->UseManualTime()->Unit(benchmark::kMillisecond);
}

const bool kRegistered = [] {
  // The body captures c and size by value, because it runs long after these loops have ended.
  for (const DepthCase& c : kDepthCases)
    for (ImageSize size : lmvx::bench::kImageSizes)
      Register(std::string("bitdepth/") + c.name + "/" + lmvx::bench::SizeName(size), [c, size](benchmark::State& state) {
        cv::Mat in(size.height, size.width, c.cvIn);
        cv::randu(in, 0, 65535);
        lmvx::CImageBitmap source = BitmapOf(in, c.in), destination;
        // Created in the input's type to suit the memcpy peer; for the other cases the first call
        // replaces the buffer, and later calls reuse it.
        cv::Mat tmp, out(size.height, size.width, c.cvIn);
        lmvx::bench::VersusOpenCV(
            state, double(size.width) * size.height, size_t(size.width) * size.height * c.outBytes,
            [&] { lmvx::ChangeBitDepth(source, &destination, c.depth); }, [&] { RunDepthPeer(c, in, tmp, out); });
      });

  for (ImageSize size : lmvx::bench::kImageSizes)
    Register("histogram(printed_only)/Mono8/" + lmvx::bench::SizeName(size), [size](benchmark::State& state) {
      cv::Mat in(size.height, size.width, CV_8UC1);
      cv::randu(in, 0, 255);
      lmvx::CImageBitmap source = BitmapOf(in, lmvx::pfnc::Mono8);
      lmvx::CSimpleHistogram histogram;
      lmvx::IResults* results = nullptr;
      // One results object serves all the iterations, so creating it is not timed. It goes back to
      // the same histogram object after the measurement.
      histogram.CreateResults(&results);
      cv::Mat hist;
      const int channels[] = {0};
      const int bins[] = {256};
      // The upper limit is exclusive, so 256 bins over 0 to 256 give each value its own bin; a
      // limit of 255 would leave the value 255 uncounted.
      const float range[] = {0, 256};
      const float* ranges[] = {range};
      lmvx::bench::VersusOpenCV(
          state, double(size.width) * size.height, 3 * 256 * sizeof(uint32_t),
          [&] { histogram.Execute(&source, nullptr, nullptr, results); },
          [&] { cv::calcHist(&in, 1, channels, cv::Mat(), hist, 1, bins, ranges); });
      histogram.DestroyResults(results);
    });

  for (ImageSize size : lmvx::bench::kImageSizes)
    Register("filesave(printed_only)/RGB8_png/" + lmvx::bench::SizeName(size), [size](benchmark::State& state) {
      cv::Mat in(size.height, size.width, CV_8UC3);
      cv::randu(in, 0, 255);
      lmvx::CImageBitmap source = BitmapOf(in, lmvx::pfnc::RGB8);
      // The process id keeps two runs at the same time from writing the same file. The sizes share
      // one name, which works because each benchmark removes its files at the end.
      const std::string ours = "/tmp/lmvx_bench_ours_" + std::to_string(::getpid()) + ".png";
      const std::string theirs = "/tmp/lmvx_bench_opencv_" + std::to_string(::getpid()) + ".png";
      lmvx::CFileSave save;
      lmvx::IParams* params = nullptr;
      save.CreateParams(&params);
      // Leaving here needs no clean-up: there are no parameters to destroy and neither file has
      // been written yet.
      if (params == nullptr) {
        state.SkipWithError("no parameters (set LUMIVEX_GENICAM_ROOT_V3_0)");
        return;
      }
      params->SetStringNodeValue("FileName", ours);
      lmvx::bench::VersusOpenCV(
          state, double(size.width) * size.height, in.total() * in.elemSize(),
          [&] { save.Execute(&source, nullptr, params, nullptr); },
          [&] {
            // imwrite expects blue first while the matrix holds red first, so without the
            // conversion the file would have red and blue swapped. The conversion and its buffer
            // are part of the peer's time.
            cv::Mat bgr;
            cv::cvtColor(in, bgr, cv::COLOR_RGB2BGR);
            cv::imwrite(theirs, bgr);
          });
      save.DestroyParams(params);
      std::remove(ours.c_str());
      std::remove(theirs.c_str());
    });
  return true;
}();

}  // namespace
