// Image copy, whole and by region, against memcpy and cv::Mat::copyTo on the same buffers
// (4096 x 3000, Mono8 and RGB8, single thread). Prints the speed of our copy relative to
// OpenCV's (time of copyTo / our time: 1.0 is equal, higher is faster).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <opencv2/core.hpp>
#include <string>

#include "acquisition/image_bitmap.h"
#include "acquisition/pixel_type.h"
#include "imageproc/image_copy.h"

namespace {

// Both sizes divide by 4 without remainder, so kRegion starts at (1024, 750) and spans exactly
// 2048 x 1500 pixels.
constexpr uint32_t kWidth = 4096;
constexpr uint32_t kHeight = 3000;
// The region: the middle half in each direction.
constexpr lmvx::CopyRegion kRegion{kWidth / 4, kHeight / 4, kWidth / 2, kHeight / 2, 0, 0, lmvx::kCopyModeClip};

// Each benchmark builds its own pair outside the timed loop. The source is sized and filled here,
// while the destination is left unsized: the memcpy benchmarks size it themselves and the Ours
// ones pass it on as it is.
struct Images {
  lmvx::CImageBitmap source;
  lmvx::CImageBitmap destination;
  explicit Images(uint32_t type) {
    source.Resize(type, kWidth, kHeight, 0, 0);
    // The product is cut to its low byte, so the pattern repeats every 256 bytes (byte 37 holds
    // 259 - 256 = 3). Writing the whole buffer also means that no timed loop is the first to touch
    // the source's memory.
    for (uint32_t i = 0; i < source.GetRawDataSize(); ++i) source.GetRawData(0)[i] = static_cast<uint8_t>(i * 7);
  }
  // Tells one byte per pixel from everything else, which is enough for Mono8 and RGB8. A 2-byte or
  // 4-byte type would be wrapped as three channels, so it needs its own case here.
  int CvType() const { return lmvx::BytesPerPixel(PixelType()) == 1 ? CV_8UC1 : CV_8UC3; }
  uint32_t PixelType() const {
    uint32_t type = 0;
    source.GetPixelType(&type);
    return type;
  }
  // The matrix borrows the source's memory and must not outlive this object. No step is passed, so
  // OpenCV takes the rows as packed: 4096 * 3 = 12288 bytes apart for RGB8.
  cv::Mat SourceMat() { return cv::Mat(kHeight, kWidth, CvType(), source.GetRawData(0)); }
};

// An argument of 1 selects Mono8 and every other value RGB8.
uint32_t TypeOf(const benchmark::State& state) { return state.range(0) == 1 ? lmvx::pfnc::Mono8 : lmvx::pfnc::RGB8; }

void Ours_Whole(benchmark::State& state) {
  Images images(TypeOf(state));
  // The destination has no size before the first pass, so whatever the copy does to prepare it is
  // timed too. Later passes get the same destination again.
  for (auto _ : state) benchmark::DoNotOptimize(lmvx::CopyImageWhole(&images.source, &images.destination));
  state.SetBytesProcessed(state.iterations() * images.source.GetRawDataSize());
}

void Memcpy_Whole(benchmark::State& state) {
  Images images(TypeOf(state));
  // Sized ahead of the loop, because memcpy needs the room and only the copy itself is to be
  // timed.
  images.destination.Resize(images.PixelType(), kWidth, kHeight, 0, 0);
  for (auto _ : state) {
    std::memcpy(images.destination.GetRawData(0), images.source.GetRawData(0), images.source.GetRawDataSize());
    // Makes the compiler assume the written memory is read, so it cannot drop the copy as having
    // no effect.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * images.source.GetRawDataSize());
}

void OpenCV_Whole(benchmark::State& state) {
  cv::setNumThreads(1);
  Images images(TypeOf(state));
  cv::Mat source = images.SourceMat();
  cv::Mat destination;
  for (auto _ : state) {
    // The first pass allocates the destination; later ones find the same size and type and reuse
    // its buffer.
    source.copyTo(destination);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * images.source.GetRawDataSize());
}

void Ours_Region(benchmark::State& state) {
  Images images(TypeOf(state));
  for (auto _ : state) benchmark::DoNotOptimize(lmvx::CopyImageRegion(&images.source, &images.destination, kRegion));
  // The destination's size is read after the loop because nothing sizes it before CopyImageRegion
  // runs.
  state.SetBytesProcessed(state.iterations() * images.destination.GetRawDataSize());
}

void Memcpy_Region(benchmark::State& state) {
  Images images(TypeOf(state));
  const uint32_t b = lmvx::BytesPerPixel(images.PixelType());
  images.destination.Resize(images.PixelType(), kRegion.width, kRegion.height, 0, 0);
  for (auto _ : state) {
    // The region is narrower than the image, so its rows are not adjacent in the source and each
    // needs its own memcpy. For RGB8, row r starts 1024 * 3 = 3072 bytes into source row 750 + r
    // and takes 6144 bytes.
    for (uint32_t r = 0; r < kRegion.height; ++r)
      std::memcpy(images.destination.GetRawData(r), images.source.GetRawData(kRegion.offsetY + r) + kRegion.offsetX * b,
                  size_t{kRegion.width} * b);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * images.destination.GetRawDataSize());
}

void OpenCV_Region(benchmark::State& state) {
  cv::setNumThreads(1);
  Images images(TypeOf(state));
  // The region is a view into the source bitmap. The temporary whole-image matrix may go at once
  // since it owns no pixels, but images must live as long as roi.
  cv::Mat roi = images.SourceMat()(cv::Rect(kRegion.offsetX, kRegion.offsetY, kRegion.width, kRegion.height));
  cv::Mat destination;
  for (auto _ : state) {
    roi.copyTo(destination);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * destination.total() * destination.elemSize());
}

// Args: 1 Mono8, 3 RGB8.
BENCHMARK(Ours_Whole)->Arg(1)->Arg(3);
// The argument becomes part of the run's name, as in "Memcpy_Whole/1". main looks the times up by
// these names, so a renamed function or a changed argument must be changed there too.
BENCHMARK(Memcpy_Whole)->Arg(1)->Arg(3);
BENCHMARK(OpenCV_Whole)->Arg(1)->Arg(3);
BENCHMARK(Ours_Region)->Arg(1)->Arg(3);
BENCHMARK(Memcpy_Region)->Arg(1)->Arg(3);
BENCHMARK(OpenCV_Region)->Arg(1)->Arg(3);

// Collects the time per iteration of every run for the ratio lines.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // A name reported twice keeps its last time. The times are in each run's own unit, and their
    // ratios hold because all the benchmarks here use the default unit.
    for (const Run& run : runs) times[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* kind : {"Whole", "Region"}) {
    for (const char* arg : {"1", "3"}) {
      const std::string suffix = std::string(kind) + "/" + arg;
      // Looking up a run that was filtered out inserts 0. Without our time the line is left out,
      // which also avoids dividing by zero; without a peer's time its ratio prints as 0.00. With
      // ours at 2 ms and copyTo at 3 ms it prints 1.50.
      const double ours = reporter.times["Ours_" + suffix];
      const double cv = reporter.times["OpenCV_" + suffix];
      const double mem = reporter.times["Memcpy_" + suffix];
      if (ours > 0)
        std::printf("%-6s %s: copyTo/ours = %.2f, memcpy/ours = %.2f\n", kind,
                    arg[0] == '1' ? "Mono8" : "RGB8 ", cv / ours, mem / ours);
    }
  }
  benchmark::Shutdown();
  return 0;
}
