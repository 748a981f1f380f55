// Flip and rotate against cv::flip, cv::rotate and cv::transpose on the same images.
#include <opencv2/core.hpp>

#include <random>

#include "imageproc/flip_rotate_kernels.h"
#include "versus_opencv.h"

namespace {

using lmvx::bench::ImageSize;
using lmvx::fliprotate::Move;

// Names one image layout for the benchmark's row name and gives the OpenCV type from which both
// source and output are allocated; the kernel itself is told only the bytes per pixel.
struct PixelFormat {
  const char* name;
  int cvType;
};
constexpr PixelFormat kFormats[] = {{"Mono8", CV_8UC1}, {"RGB8", CV_8UC3}, {"BGRa8", CV_8UC4}, {"Mono16", CV_16UC1}};

struct Operation {
  const char* name;
  Move move;
  int peer;  // cv::flip code, or -10 - rotate code, or 100 for transpose
};
// Each move and its peer code must describe the same geometry, or the comparison after the run
// fails.
constexpr Operation kOperations[] = {
    {"flip_horizontal", {false, false, true}, 1},
    {"flip_vertical", {false, true, false}, 0},
    {"rotate_180", {false, true, true}, -10 - cv::ROTATE_180},
    {"rotate_90", {true, true, false}, -10 - cv::ROTATE_90_CLOCKWISE},
    {"rotate_270", {true, false, true}, -10 - cv::ROTATE_90_COUNTERCLOCKWISE},
    {"transpose", {true, false, false}, 100},
};

// Undoes the coding of Operation::peer. Flip codes 0 and 1 stay above -10, so the ranges cannot
// collide: ROTATE_180 is 1, is stored as -11, and -10 - (-11) gives 1 again.
void RunPeer(const cv::Mat& in, cv::Mat& out, int peer) {
  if (peer == 100)
    cv::transpose(in, out);
  else if (peer <= -10)
    cv::rotate(in, out, -10 - peer);
  else
    cv::flip(in, out, peer);
}

// Runs during static initialization, so the rows are registered before main() starts the
// benchmarks.
const bool kRegistered = [] {
  for (const PixelFormat& format : kFormats)
    for (const Operation& op : kOperations)
      for (ImageSize size : lmvx::bench::kImageSizes) {
        const std::string name =
            std::string("fliprotate/") + op.name + "/" + format.name + "/" + lmvx::bench::SizeName(size);
        // The captures are copies because the body runs long after these loops have ended.
        benchmark::RegisterBenchmark(name.c_str(), [format, op, size](benchmark::State& state) {
          cv::Mat source(size.height, size.width, format.cvType);
          cv::randu(source, 0, 255);
          // cv::Mat takes rows first. An exchanging move turns 640x480 into 480 wide and 640 high.
          cv::Mat ours = op.move.exchange ? cv::Mat(size.width, size.height, format.cvType)
                                          : cv::Mat(size.height, size.width, format.cvType);
          cv::Mat peer;
          // An untimed first run allocates peer, so the timed runs reuse its buffer.
          RunPeer(source, peer, op.peer);
          const lmvx::ConstImage from{source.data, source.step[0], uint32_t(size.width), uint32_t(size.height)};
          const lmvx::MutableImage to{ours.data, ours.step[0], uint32_t(ours.cols), uint32_t(ours.rows)};
          const auto bytes = static_cast<uint32_t>(source.elemSize());
          lmvx::bench::VersusOpenCV(
              state, double(size.width) * size.height, ours.total() * ours.elemSize(),
              [&] { lmvx::fliprotate::MovePixels(from, to, bytes, op.move); },
              [&] { RunPeer(source, peer, op.peer); });
          // The largest difference must be zero, so a single deviating sample fails the row.
          // Checked after the loop, outside the timings.
          if (cv::norm(ours, peer, cv::NORM_INF) != 0) state.SkipWithError("result differs from OpenCV");
        })->UseManualTime()->Unit(benchmark::kMillisecond);
      }
  return true;
}();

}  // namespace
