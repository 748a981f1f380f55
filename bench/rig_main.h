// main() of a benchmark that needs a started camera API with connectable test cameras: it
// refuses to run outside the private test network, makes the rig, runs, prints the summary
// and takes the rig down again.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "support/camera_rig.h"
#include "support/net_guard.h"

namespace lmvx::bench {

inline int RunWithCameraRig(int argc, char** argv, const char* program, std::unique_ptr<test::CameraRig>& rig,
                            const std::string& description, const std::function<void()>& summary) {
  const std::string problem = test::IsolatedNetworkProblem();
  if (!problem.empty()) {
    std::fprintf(stderr, "%s: %s\n", program, problem.c_str());
    return 2;
  }
  rig = std::make_unique<test::CameraRig>(1, true, description);
  if (!rig->Ok()) {
    std::fprintf(stderr, "%s: %s\n", program, rig->Error().c_str());
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  summary();
  rig.reset();
  return 0;
}

}  // namespace lmvx::bench
