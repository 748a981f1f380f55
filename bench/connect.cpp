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

#include "isolated_main.h"
#include "support/camera/camera_host.h"
#include "support/camera_rig.h"

namespace {

using namespace lmvx;
using namespace lmvx::test;

constexpr const char* kAravisCamera = "/usr/bin/arv-fake-gv-camera-0.8";
// Passed to the script as its loop count; the opens share one Python process, so interpreter
// start-up and imports stay outside the timings.
constexpr int kAravisOpens = 20;

// Null until Prepare finds the camera; the benchmark is registered only after that, so its body
// uses the pointer unchecked.
CDevice* g_device = nullptr;
std::vector<double> g_libraryMicros;

// Times each connect and disconnect pair itself, besides the framework's own timing, because
// CompareWithAravis needs the single samples for a median. Samples from every run of this function
// collect in one vector, trial runs included.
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
  // The shell receives this text inside double quotes, so it must hold no double quote, dollar
  // sign or backtick. With -c, argv[1] is the address and argv[2] the count. Deleting the camera
  // before the second clock reading puts the close inside the measured time.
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
  // Standard error is discarded, so a script that fails shows up only as missing output, which
  // becomes -1 here.
  if (std::fscanf(pipe, "%lf", &median) != 1) median = -1;
  pclose(pipe);
  return median;
}

// Takes a copy, so sorting leaves the caller's samples in order. An even count gives the upper
// middle value, as in the Python script: 20 samples yield index 10, the eleventh.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? -1 : values[values.size() / 2];
}

// The Aravis fake camera in its namespace and the library's device for it.
struct Setup {
  std::unique_ptr<CameraHost> host;
  std::unique_ptr<CameraRig> rig;
  std::unique_ptr<ChildProcess> camera;
};
Setup g_setup;

bool Prepare() {
  if (access(kAravisCamera, X_OK) != 0) {
    std::printf("skipped: %s is not installed (aravis-tools)\n", kAravisCamera);
    return false;
  }
  g_setup.host = std::make_unique<CameraHost>(0);
  g_setup.rig = std::make_unique<CameraRig>(0, false);
  if (!g_setup.host->Ok() || !g_setup.rig->Ok()) return false;
  g_setup.camera = g_setup.host->Spawn({kAravisCamera, "-i", g_setup.host->CameraInterface()});
  CameraRig& rig = *g_setup.rig;
  rig.StartApi();
  const uint32_t address = g_setup.host->CameraAddress();
  // The camera process has only just been started and may not answer the first search, so up to 40
  // are made, ending once the address matches exactly one device.
  for (int i = 0; i < 40 && g_device == nullptr; ++i) {
    if (!rig.Api().FindGevDevice(address, 0.25)) continue;
    auto devices = rig.Api().GetDeviceByIp(address);
    if (devices.size() == 1) g_device = static_cast<CDevice*>(devices[0]);
  }
  if (g_device == nullptr) return false;
  benchmark::RegisterBenchmark("Connect_Library", BM_Connect_Library)->Unit(benchmark::kMillisecond)->UseRealTime();
  return true;
}

void CompareWithAravis() {
  const double library = Median(g_libraryMicros);
  // Probing the import first tells missing bindings apart from a client that could not open the
  // camera.
  if (std::system("/usr/bin/python3 -c \"import gi; gi.require_version('Aravis', '0.8')\" 2>/dev/null") != 0) {
    std::printf("Aravis comparison skipped: python3-gi with gir1.2-aravis-0.8 is not installed\n");
  } else if (const double aravis = AravisOpenMedian(g_setup.host->CameraAddress()); aravis <= 0) {
    std::printf("Aravis comparison failed: Aravis's client did not open the camera\n");
  } else {
    std::printf("Connect to the Aravis fake camera, median: library %.0f us (connect + disconnect), Aravis client "
                "(python-gi, open + close) %.0f us; library / Aravis = %.2f (goal: at most 1.2)\n",
                library, aravis, library / aravis);
  }
  // The camera process goes first and its host last, the reverse of their creation in Prepare.
  g_setup.camera.reset();
  g_setup.rig.reset();
  g_setup.host.reset();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::ConsoleReporter reporter;
  return lmvx::bench::RunIsolatedBenchmarks(argc, argv, Prepare, reporter, CompareWithAravis);
}
