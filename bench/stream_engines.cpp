// Get and pop through each driver stream engine against the bare get and pop requests on the
// same simulated driver: the filter-driver engine (its lock and record bookkeeping) and the
// USB3 Vision engine plus the device's record copy (90-byte driver record to the library's
// 272-byte record and back). Frames are small, so what is measured is the path, not pixels.
// `--soak=N` runs N get/hold/pop cycles on two USB3 Vision cameras and a filter channel
// instead and prints records, open driver handles and resident memory after warm-up and at
// the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "acquisition/filter_driver_requests.h"
#include "acquisition/kernel_image_engine.h"
#include "acquisition/u3v_image_engine.h"
#include "ratio_reporter.h"
#include "support/camera/camera_host.h"
#include "support/drivers/sim_filter_driver.h"
#include "support/drivers/sim_u3v_driver.h"

namespace {

using namespace lmvx;

constexpr uint32_t kEngineCamera = 0xA9FE0102;
constexpr uint32_t kBareCamera = 0xA9FE0103;
constexpr uint32_t kHost = 0xA9FE0101;

struct Rig {
  sim::SimFilterDriverInstall filter;
  CKernelImageEngine filterEngine;
  platform::DriverHandle filterBare = platform::kInvalidDriverHandle;
  sim::SimU3vDriver u3v;
  sim::SimU3vCamera* cameraA = nullptr;
  sim::SimU3vCamera* cameraB = nullptr;
  platform::DriverHandle handleA = platform::kInvalidDriverHandle;
  platform::DriverHandle handleB = platform::kInvalidDriverHandle;
  CU3VKernelImageEngine u3vEngine;

  bool Prepare() {
    if (!filterEngine.Open() || !filterEngine.OpenChannel(kEngineCamera, kHost, 8)) return false;
    filterBare = platform::OpenFilterDriver();
    const uint32_t open[3] = {kBareCamera, kHost, 8};
    if (!platform::IoControlIn(filterBare, filter::kOpenChannel, open, sizeof open)) return false;
    sim::SimU3vCameraConfig config;
    config.serial = "BENCHA";
    cameraA = &u3v.AddCamera(config);
    config.serial = "BENCHB";
    cameraB = &u3v.AddCamera(config);
    handleA = platform::OpenDriver(cameraA->InterfacePath());
    handleB = platform::OpenDriver(cameraB->InterfacePath());
    return u3vEngine.InitImageQueue(handleA, 8) && u3vEngine.InitImageQueue(handleB, 8);
  }
  ~Rig() {
    u3vEngine.Close();
    platform::CloseDriverHandle(handleA);
    platform::CloseDriverHandle(handleB);
    platform::CloseDriverHandle(filterBare);
    filterEngine.Close();
  }
};

Rig* g_rig = nullptr;

bool FilterCycle(bool hold);

void FilterEngineGetPop(benchmark::State& state) {
  for (auto _ : state) {
    if (!FilterCycle(false)) state.SkipWithError("engine get or pop failed");
  }
}

// The same requests the engine sends, with nothing around them.
void FilterBareGetPop(benchmark::State& state) {
  const sim::SimFilterFrame frame;
  for (auto _ : state) {
    g_rig->filter->Deliver(kBareCamera, frame);
    FrameRecord record;
    const uint32_t camera = kBareCamera;
    const bool got = platform::IoControlInOut(g_rig->filterBare, filter::kGetImage, &camera, 4, &record, sizeof record);
    const uint32_t pop[2] = {kBareCamera, record.index};
    if (!got || !platform::IoControlIn(g_rig->filterBare, filter::kPopImage, pop, sizeof pop))
      state.SkipWithError("bare get or pop failed");
    benchmark::DoNotOptimize(record);
  }
}

// As the device does it: the engine's record copied into the library's record for the image
// object, and built back from it for the pop.
bool U3vCycle(platform::DriverHandle handle, bool hold) {
  U3VFrameRecord fetched;
  FrameRecord record{};
  if (!g_rig->u3vEngine.GetImageInfo(handle, &fetched)) return false;
  CopyToFrameRecord(fetched, record);
  U3VFrameRecord back = ToU3VFrameRecord(record);
  if (hold) {
    if (!g_rig->u3vEngine.HoldImage(handle, &back)) return false;
    CopyToFrameRecord(back, record);
    back = ToU3VFrameRecord(record);
  }
  return g_rig->u3vEngine.PopImage(handle, &back);
}

void U3vEngineGetPop(benchmark::State& state) {
  const sim::SimU3vFrame frame;
  for (auto _ : state) {
    g_rig->cameraA->Stream().Deliver(frame);
    if (!U3vCycle(g_rig->handleA, false)) state.SkipWithError("engine get or pop failed");
  }
}

void U3vBareGetPop(benchmark::State& state) {
  const sim::SimU3vFrame frame;
  for (auto _ : state) {
    g_rig->cameraB->Stream().Deliver(frame);
    U3VFrameRecord record;
    if (!platform::IoControlOut(g_rig->handleB, u3v::kGetImage, &record, sizeof record) ||
        !platform::IoControlIn(g_rig->handleB, u3v::kPopImage, &record, sizeof record))
      state.SkipWithError("bare get or pop failed");
  }
}

BENCHMARK(FilterEngineGetPop);
BENCHMARK(FilterBareGetPop);
BENCHMARK(U3vEngineGetPop);
BENCHMARK(U3vBareGetPop);

long ResidentKiB() {
  long pages = 0;
  long resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void PrintSoakLine(const char* when, long cycles) {
  std::printf("%s after %ld cycles: filter records %zu, channels %zu; USB3 Vision records %zu + %zu, handles with "
              "state %zu; open driver handles %zu; RSS %ld KiB\n",
              when, cycles, g_rig->filterEngine.RecordCount(kEngineCamera), g_rig->filterEngine.ChannelCount(),
              g_rig->u3vEngine.RecordCount(g_rig->handleA), g_rig->u3vEngine.RecordCount(g_rig->handleB),
              g_rig->u3vEngine.HandleCount(), platform::DriverRegistry::Instance().OpenHandleCount(), ResidentKiB());
}

// One frame fetched and popped; with `hold`, held first while a second is fetched and popped.
bool FilterCycle(bool hold) {
  const sim::SimFilterFrame frame;
  CKernelImageEngine& engine = g_rig->filterEngine;
  g_rig->filter->Deliver(kEngineCamera, frame);
  FrameRecord* first = nullptr;
  if (!engine.GetImageInfo(kEngineCamera, &first)) return false;
  if (hold) {
    g_rig->filter->Deliver(kEngineCamera, frame);
    FrameRecord* second = nullptr;
    if (!engine.HoldImage(kEngineCamera, first) || !engine.GetImageInfo(kEngineCamera, &second) ||
        !engine.PopImage(kEngineCamera, second))
      return false;
  }
  return engine.PopImage(kEngineCamera, first);
}

int Soak(long cycles) {
  const sim::SimU3vFrame u3vFrame;
  const long warmUp = std::max(1L, cycles / 10);
  for (long n = 1; n <= cycles; ++n) {
    const bool hold = n % 3 == 0;
    bool ok = FilterCycle(hold);
    for (auto [camera, handle] : {std::pair{g_rig->cameraA, g_rig->handleA}, std::pair{g_rig->cameraB, g_rig->handleB}}) {
      camera->Stream().Deliver(u3vFrame);
      ok = ok && U3vCycle(handle, hold);
    }
    if (!ok) {
      std::printf("cycle %ld failed\n", n);
      return 1;
    }
    if (n % 1000 == 0) {
      // The simulated drivers log every request; their logs are not what is measured.
      g_rig->filter->ClearLog();
      g_rig->u3v.ClearLog();
    }
    if (n == warmUp) PrintSoakLine("warm-up", n);
  }
  PrintSoakLine("end", cycles);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!lmvx::test::EnterIsolatedTestNetwork()) return 2;  // the filter engine opens a stream socket
  long soak = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--soak=", 7) == 0) soak = std::strtol(argv[i] + 7, nullptr, 10);
  }
  auto rig = std::make_unique<Rig>();
  g_rig = rig.get();
  if (!rig->Prepare()) {
    std::fprintf(stderr, "cannot set up the simulated drivers\n");
    return 1;
  }
  if (soak > 0) return Soak(soak);
  benchmark::Initialize(&argc, argv);
  lmvx::bench::RatioReporter reporter({{"FilterEngineGetPop", "FilterBareGetPop", "bare filter-driver requests", 1.3},
                                       {"U3vEngineGetPop", "U3vBareGetPop", "bare USB3 Vision requests", 1.3}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
