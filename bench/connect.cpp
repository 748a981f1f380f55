// Connecting a camera: lmvx Connect (with its Disconnect) to the Aravis fake camera, against
// Aravis's own client opening the same camera (Aravis.Camera.new through python3-gi: control,
// description). Run inside the test network:
//   tests/net/isolated build/release/bench/bench_connect
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "support/camera/camera_host.h"
#include "support/camera_rig.h"
#include "support/net_guard.h"

namespace {

using namespace lmvx;
using namespace lmvx::test;

constexpr const char* kAravisCamera = "/usr/bin/arv-fake-gv-camera-0.8";
constexpr int kAravisOpens = 20;

CameraRig* g_rig = nullptr;
CDevice* g_device = nullptr;
std::vector<double> g_libraryMicros;

void BM_Connect_Library(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!g_device->Connect()) {
      state.SkipWithError("connect failed");
      return;
    }
    g_device->Disconnect();
    g_libraryMicros.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
}

// Median microseconds of Aravis's client opening (and closing) the camera, or negative.
double AravisOpenMedian(uint32_t address) {
  const std::string script =
      "import sys, time, gi\n"
      "gi.require_version('Aravis', '0.8')\n"
      "from gi.repository import Aravis\n"
      "times = []\n"
      "for i in range(int(sys.argv[2])):\n"
      "    start = time.perf_counter_ns()\n"
      "    camera = Aravis.Camera.new(sys.argv[1])\n"
      "    del camera\n"
      "    times.append(time.perf_counter_ns() - start)\n"
      "times.sort()\n"
      "print(times[len(times) // 2] / 1000.0)\n";
  const std::string command = "/usr/bin/python3 -c \"" + script + "\" " + Ipv4Text(address) + " " +
                              std::to_string(kAravisOpens) + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  double median = -1;
  if (std::fscanf(pipe, "%lf", &median) != 1) median = -1;
  pclose(pipe);
  return median;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? -1 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::string problem = IsolatedNetworkProblem();
  if (!problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    return 2;
  }
  const std::string failed = EnterPrivateNetwork();
  if (!failed.empty()) {
    std::fprintf(stderr, "%s\n", failed.c_str());
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  if (access(kAravisCamera, X_OK) != 0) {
    std::printf("skipped: %s is not installed (aravis-tools)\n", kAravisCamera);
    return 0;
  }
  CameraHost host(0);
  CameraRig rig(0, false);
  if (!host.Ok() || !rig.Ok()) {
    std::fprintf(stderr, "cannot set up the camera host\n");
    return 1;
  }
  auto camera = host.Spawn({kAravisCamera, "-i", host.CameraInterface()});
  rig.StartApi();
  for (int i = 0; i < 40 && g_device == nullptr; ++i) {
    if (!rig.Api().FindGevDevice(host.CameraAddress(), 0.25)) continue;
    auto devices = rig.Api().GetDeviceByIp(host.CameraAddress());
    if (devices.size() == 1) g_device = static_cast<CDevice*>(devices[0]);
  }
  if (g_device == nullptr) {
    std::fprintf(stderr, "the Aravis fake camera never answered\n");
    return 1;
  }
  g_rig = &rig;
  benchmark::RegisterBenchmark("Connect_Library", BM_Connect_Library)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RunSpecifiedBenchmarks();
  const double library = Median(g_libraryMicros);
  if (std::system("/usr/bin/python3 -c \"import gi; gi.require_version('Aravis', '0.8')\" 2>/dev/null") != 0) {
    std::printf("Aravis comparison skipped: python3-gi with gir1.2-aravis-0.8 is not installed\n");
  } else {
    const double aravis = AravisOpenMedian(host.CameraAddress());
    if (aravis <= 0) {
      std::printf("Aravis comparison failed: Aravis's client did not open the camera\n");
    } else {
      std::printf("Connect to the Aravis fake camera, median: library %.0f us (connect + disconnect), Aravis client "
                  "(python-gi, open + close) %.0f us; library / Aravis = %.2f (goal: at most 1.2)\n",
                  library, aravis, library / aravis);
    }
  }
  benchmark::Shutdown();
  return 0;
}
