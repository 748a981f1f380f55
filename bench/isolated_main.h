// main() of a benchmark that talks to test cameras: it refuses to run outside the private test
// network, moves into a namespace of its own, prepares its cameras, runs, then cleans up.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <string>

#include "support/camera/camera_host.h"
#include "support/net_guard.h"

namespace lmvx::bench {

inline int RunIsolatedBenchmarks(int argc, char** argv, const std::function<bool()>& prepare,
                                 benchmark::BenchmarkReporter& reporter, const std::function<void()>& cleanup) {
  const std::string problem = lmvx::test::IsolatedNetworkProblem();
  if (!problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    return 2;
  }
  const std::string failed = lmvx::test::EnterPrivateNetwork();
  if (!failed.empty()) {
    std::fprintf(stderr, "%s\n", failed.c_str());
    return 2;
  }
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
