// Get and pop through each driver stream engine against the bare get and pop requests on the
// same simulated driver: the filter-driver engine (its lock and record bookkeeping) and the
// USB3 Vision engine plus the device's record copy (90-byte driver record to the library's
// 272-byte record and back); then the same through a device of a started camera API object
// (dispatch by device type, the shared engine, the link's records, the image object), also
// with the wait before each get against a bare queue-state request. Frames are small, so
// what is measured is the path, not pixels.
// `--soak=N` runs N get/hold/pop cycles through the devices of two USB3 Vision cameras and of
// a filter channel instead, then 100 discovery rounds, and prints records, image objects,
// open driver handles and resident memory after warm-up, after the cycles and at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/filter_driver_requests.h"
#include "acquisition/kernel_image_engine.h"
#include "acquisition/u3v_image_engine.h"
#include "control/lumivex_api.h"
#include "control/u3v_device_link.h"
#include "ratio_reporter.h"
#include "support/camera/camera_description.h"
#include "support/camera/camera_host.h"
#include "support/drivers/sim_filter_driver.h"
#include "support/drivers/sim_u3v_driver.h"

namespace {

using namespace lmvx;

constexpr uint32_t kEngineCamera = 0xA9FE0102;
constexpr uint32_t kBareCamera = 0xA9FE0103;
constexpr uint32_t kHost = 0xA9FE0101;
constexpr uint32_t kDeviceCamera = 0xA9FE0104;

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

// The simulated drivers log every request; a log growing through a run would tax the later
// benchmarks more than the earlier ones. Each benchmark starts with empty logs and empties
// them, untimed, every few thousand frames.
class LogTrim {
 public:
  explicit LogTrim(benchmark::State& state) : state_(state) { Clear(); }
  void Tick() {
    if ((++frames_ & 0xFFF) != 0) return;
    state_.PauseTiming();
    Clear();
    state_.ResumeTiming();
  }

 private:
  static void Clear() {
    g_rig->filter->ClearLog();
    g_rig->u3v.ClearLog();
  }
  benchmark::State& state_;
  uint64_t frames_ = 0;
};

// A started camera API object over the same drivers (it takes the filter-driver engine):
// a GigE Vision device whose channel the filter driver serves and two connected USB3 Vision
// devices. No adapter: nothing is broadcast.
struct DeviceRig {
  std::unique_ptr<CLumivexAPI> api;
  std::unique_ptr<CDevice> gev;
  CDevice* u3vA = nullptr;
  CDevice* u3vB = nullptr;
  sim::SimU3vCamera* cameraA = nullptr;
  sim::SimU3vCamera* cameraB = nullptr;

  bool Prepare(sim::SimU3vDriver& driver) {
    setenv("LUMIVEX_GENICAM_ROOT_V3_0", LMVX_SOURCE_DIR, 0);
    const std::string text = test::CameraDescription();
    sim::SimU3vCameraConfig config;
    config.serial = "BENCHDEVA";
    cameraA = &driver.AddCamera(config);
    config.serial = "BENCHDEVB";
    cameraB = &driver.AddCamera(config);
    for (sim::SimU3vCamera* camera : {cameraA, cameraB})
      camera->AddManifestFile(0x10000, std::vector<uint8_t>(text.begin(), text.end()), false);
    api = std::make_unique<CLumivexAPI>([] { return std::vector<AdapterAddress>{}; });
    api->Start();
    if (!api->IsUsingKernelDriver()) return false;
    api->FindAllDevices(0.1, 0, 1);
    u3vA = static_cast<CDevice*>(api->GetDeviceBySerialNumber("BENCHDEVA"));
    u3vB = static_cast<CDevice*>(api->GetDeviceBySerialNumber("BENCHDEVB"));
    if (u3vA == nullptr || u3vB == nullptr || !u3vA->Connect() || !u3vB->Connect()) return false;
    gvcp::DiscoveryInfo info;
    info.ip = kDeviceCamera;
    gev = std::make_unique<CDevice>(api.get(), info);
    gev->SetConnected(true);  // as after a connect: the channel is open in the driver
    auto engine = api->GigeEngine();
    return engine != nullptr && engine->OpenChannel(kDeviceCamera, kHost, 8);
  }
  ~DeviceRig() {
    if (gev) gev->SetConnected(false);
    gev.reset();
    if (api) api->Stop();
  }
};

DeviceRig* g_devices = nullptr;

// One frame through a device: optionally waited for, then fetched as an image object and
// popped; with `hold`, held first while a second is fetched and popped. The frame is
// delivered by a direct call, as on the bare side: delivery is not what is measured.
template <typename Deliver>
bool DeviceCycle(CDevice& device, const Deliver& deliver, bool wait, bool hold) {
  deliver();
  if (wait && !device.WaitForImage(1.0)) return false;
  IImageInfo* first = nullptr;
  if (!device.GetImageInfo(&first)) return false;
  if (hold) {
    deliver();
    IImageInfo* second = nullptr;
    if (!device.HoldImage(first) || !device.GetImageInfo(&second) || !device.PopImage(second)) return false;
  }
  return device.PopImage(first);
}

void DeliverFilter() { g_rig->filter->Deliver(kDeviceCamera, sim::SimFilterFrame{}); }
auto DeliverU3v(sim::SimU3vCamera* camera) {
  return [camera] { camera->Stream().Deliver(sim::SimU3vFrame{}); };
}

void DeviceFilterGetPop(benchmark::State& state) {
  LogTrim trim(state);
  for (auto _ : state) {
    trim.Tick();
    if (!DeviceCycle(*g_devices->gev, DeliverFilter, false, false)) state.SkipWithError("device get or pop failed");
  }
}

void DeviceFilterWaitGetPop(benchmark::State& state) {
  LogTrim trim(state);
  for (auto _ : state) {
    trim.Tick();
    if (!DeviceCycle(*g_devices->gev, DeliverFilter, true, false)) state.SkipWithError("device wait failed");
  }
}

void DeviceU3vGetPop(benchmark::State& state) {
  const auto deliver = DeliverU3v(g_devices->cameraA);
  LogTrim trim(state);
  for (auto _ : state) {
    trim.Tick();
    if (!DeviceCycle(*g_devices->u3vA, deliver, false, false)) state.SkipWithError("device get or pop failed");
  }
}

void DeviceU3vWaitGetPop(benchmark::State& state) {
  const auto deliver = DeliverU3v(g_devices->cameraA);
  LogTrim trim(state);
  for (auto _ : state) {
    trim.Tick();
    if (!DeviceCycle(*g_devices->u3vA, deliver, true, false)) state.SkipWithError("device wait failed");
  }
}

bool FilterCycle();

void FilterEngineGetPop(benchmark::State& state) {
  LogTrim trim(state);
  for (auto _ : state) {
    trim.Tick();
    if (!FilterCycle()) state.SkipWithError("engine get or pop failed");
  }
}

// The same requests the engine sends, with nothing around them.
void FilterBareGetPop(benchmark::State& state) {
  const sim::SimFilterFrame frame;
  LogTrim trim(state);
  for (auto _ : state) {
    trim.Tick();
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

// The bare requests of a wait that finds a frame ready, a get and a pop.
void FilterBareEmptyGetPop(benchmark::State& state) {
  const sim::SimFilterFrame frame;
  LogTrim trim(state);
  for (auto _ : state) {
    trim.Tick();
    g_rig->filter->Deliver(kBareCamera, frame);
    const uint32_t camera = kBareCamera;
    uint32_t empty = 1;
    FrameRecord record;
    const bool got = platform::IoControlInOut(g_rig->filterBare, filter::kBufferEmpty, &camera, 4, &empty, 4) &&
                     empty == 0 &&
                     platform::IoControlInOut(g_rig->filterBare, filter::kGetImage, &camera, 4, &record, sizeof record);
    const uint32_t pop[2] = {kBareCamera, record.index};
    if (!got || !platform::IoControlIn(g_rig->filterBare, filter::kPopImage, pop, sizeof pop))
      state.SkipWithError("bare requests failed");
    benchmark::DoNotOptimize(record);
  }
}

// As the device does it: the engine's record copied into the library's record for the image
// object, and built back from it for the pop.
bool U3vCycle(platform::DriverHandle handle) {
  U3VFrameRecord fetched;
  FrameRecord record{};
  if (!g_rig->u3vEngine.GetImageInfo(handle, &fetched)) return false;
  CopyToFrameRecord(fetched, record);
  U3VFrameRecord back = ToU3VFrameRecord(record);
  return g_rig->u3vEngine.PopImage(handle, &back);
}

void U3vEngineGetPop(benchmark::State& state) {
  const sim::SimU3vFrame frame;
  LogTrim trim(state);
  for (auto _ : state) {
    trim.Tick();
    g_rig->cameraA->Stream().Deliver(frame);
    if (!U3vCycle(g_rig->handleA)) state.SkipWithError("engine get or pop failed");
  }
}

void U3vBareGetPop(benchmark::State& state) {
  const sim::SimU3vFrame frame;
  LogTrim trim(state);
  for (auto _ : state) {
    trim.Tick();
    g_rig->cameraB->Stream().Deliver(frame);
    U3VFrameRecord record;
    if (!platform::IoControlOut(g_rig->handleB, u3v::kGetImage, &record, sizeof record) ||
        !platform::IoControlIn(g_rig->handleB, u3v::kPopImage, &record, sizeof record))
      state.SkipWithError("bare get or pop failed");
  }
}

void U3vBareStateGetPop(benchmark::State& state) {
  const sim::SimU3vFrame frame;
  LogTrim trim(state);
  for (auto _ : state) {
    trim.Tick();
    g_rig->cameraB->Stream().Deliver(frame);
    u3v::QueueState queue{1, 0, 0};
    U3VFrameRecord record;
    if (!platform::IoControlOut(g_rig->handleB, u3v::kQueueState, &queue, sizeof queue) || queue.empty != 0 ||
        !platform::IoControlOut(g_rig->handleB, u3v::kGetImage, &record, sizeof record) ||
        !platform::IoControlIn(g_rig->handleB, u3v::kPopImage, &record, sizeof record))
      state.SkipWithError("bare requests failed");
  }
}

BENCHMARK(FilterEngineGetPop);
BENCHMARK(FilterBareGetPop);
BENCHMARK(U3vEngineGetPop);
BENCHMARK(U3vBareGetPop);
BENCHMARK(DeviceFilterGetPop);
BENCHMARK(DeviceFilterWaitGetPop);
BENCHMARK(FilterBareEmptyGetPop);
BENCHMARK(DeviceU3vGetPop);
BENCHMARK(DeviceU3vWaitGetPop);
BENCHMARK(U3vBareStateGetPop);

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
  CLumivexAPI& api = *g_devices->api;
  auto filterEngine = std::dynamic_pointer_cast<CKernelImageEngine>(api.GigeEngine());
  auto u3vEngine = std::dynamic_pointer_cast<CU3VKernelImageEngine>(api.U3vEngine());
  if (!filterEngine || !u3vEngine) return;
  const auto records = [&](CDevice* device) { return u3vEngine->RecordCount(device->Link()->ControlHandle()); };
  std::printf("%s (%ld cycles): filter records %zu, channels %zu; USB3 Vision records %zu + %zu, handles with state "
              "%zu; image objects %zu + %zu + %zu; devices %zu; open driver handles %zu; RSS %ld KiB\n",
              when, cycles, filterEngine->RecordCount(kDeviceCamera), filterEngine->ChannelCount(),
              records(g_devices->u3vA), records(g_devices->u3vB), u3vEngine->HandleCount(),
              g_devices->gev->ImageObjectCount(), g_devices->u3vA->ImageObjectCount(),
              g_devices->u3vB->ImageObjectCount(), api.GetAllDevices().size(),
              platform::DriverRegistry::Instance().OpenHandleCount(), ResidentKiB());
}

// One frame fetched and popped by the engine itself.
bool FilterCycle() {
  CKernelImageEngine& engine = g_rig->filterEngine;
  g_rig->filter->Deliver(kEngineCamera, sim::SimFilterFrame{});
  FrameRecord* record = nullptr;
  return engine.GetImageInfo(kEngineCamera, &record) && engine.PopImage(kEngineCamera, record);
}

int Soak(long cycles) {
  constexpr int kDiscoveryRounds = 100;
  const long warmUp = std::max(1L, cycles / 10);
  const auto deliverA = DeliverU3v(g_devices->cameraA);
  const auto deliverB = DeliverU3v(g_devices->cameraB);
  for (long n = 1; n <= cycles; ++n) {
    const bool hold = n % 3 == 0;
    const bool ok = DeviceCycle(*g_devices->gev, DeliverFilter, false, hold) &&
                    DeviceCycle(*g_devices->u3vA, deliverA, false, hold) &&
                    DeviceCycle(*g_devices->u3vB, deliverB, false, hold);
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
  PrintSoakLine("after the cycles", cycles);
  for (int round = 0; round < kDiscoveryRounds; ++round) {
    g_devices->api->FindAllDevices(0.1, 0, 0);
    g_rig->u3v.ClearLog();
  }
  std::printf("%d discovery rounds done\n", kDiscoveryRounds);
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
  auto devices = std::make_unique<DeviceRig>();
  g_devices = devices.get();
  if (!devices->Prepare(rig->u3v)) {
    std::fprintf(stderr, "cannot set up the devices\n");
    return 1;
  }
  if (soak > 0) return Soak(soak);
  benchmark::Initialize(&argc, argv);
  lmvx::bench::RatioReporter reporter({{"FilterEngineGetPop", "FilterBareGetPop", "bare filter-driver requests", 1.3},
                                       {"U3vEngineGetPop", "U3vBareGetPop", "bare USB3 Vision requests", 1.3},
                                       {"DeviceFilterGetPop", "FilterBareGetPop", "bare filter-driver get and pop", 1.3},
                                       {"DeviceFilterWaitGetPop", "FilterBareEmptyGetPop",
                                        "bare filter-driver empty, get and pop", 1.3},
                                       {"DeviceU3vGetPop", "U3vBareGetPop", "bare USB3 Vision get and pop", 1.3},
                                       {"DeviceU3vWaitGetPop", "U3vBareStateGetPop",
                                        "bare USB3 Vision queue state, get and pop", 1.3}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
