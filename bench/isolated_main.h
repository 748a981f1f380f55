// main() of a benchmark that talks to test cameras: it refuses to run outside the private test
// network, moves into a namespace of its own, prepares its cameras, runs, then cleans up.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <string>

#include "support/camera/camera_host.h"

namespace lmvx::bench {

inline int RunIsolatedBenchmarks(int argc, char** argv, const std::function<bool()>& prepare,
                                 benchmark::BenchmarkReporter& reporter, const std::function<void()>& cleanup) {
  if (!lmvx::test::EnterIsolatedTestNetwork()) return 2;
  benchmark::Initialize(&argc, argv);
  if (!prepare()) {
    std::fprintf(stderr, "cannot set up the test camera\n");
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks(&reporter);
  cleanup();
  benchmark::Shutdown();
  return 0;
}

}  // namespace lmvx::bench
