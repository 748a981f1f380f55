// One program for the image-processing kernels; each algorithm family adds its own source
// file beside this one. OpenCV is the reference and runs single-threaded, as our kernels do.
#include <benchmark/benchmark.h>
#include <dirent.h>

#include <cstdio>
#include <opencv2/core.hpp>

namespace {

// Threads of this process now; OpenCV's pool, had it been started, would still be there.
int ThreadsOfThisProcess() {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = readdir(tasks))
    if (entry->d_name[0] != '.') ++count;
  closedir(tasks);
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  cv::setNumThreads(1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Evidence that both sides ran on the calling thread alone.
  std::fprintf(stderr, "threads in this process after the run: %d; OpenCV threads: %d\n", ThreadsOfThisProcess(),
               cv::getNumThreads());
  return 0;
}
