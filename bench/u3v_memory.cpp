// USB3 Vision memory reads through the device (command lock, link, tries, the control
// record on the stack) against a bare control-transfer request of the same record on the
// same simulated driver, for 4 bytes and for 64 KiB. The camera API object opens its GVCP
// socket, so the program runs only inside the private test network.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "control/lumivex_api.h"
#include "control/u3v_device_link.h"
#include "isolated_main.h"
#include "ratio_reporter.h"
#include "support/camera/camera_description.h"
#include "support/drivers/sim_u3v_driver.h"

namespace {

using namespace lmvx;

// The longest read, 65535 bytes from here, ends at 0x4FFFE, below the 0x100000 bytes that Prepare
// gives the camera as memorySize.
constexpr uint64_t kAddress = 0x40000;

// The driver is declared first, so it is destroyed last and outlives the API object and the device
// pointer got from it.
struct Rig {
  sim::SimU3vDriver driver;
  std::unique_ptr<CLumivexAPI> api;
  CDevice* device = nullptr;
  platform::DriverHandle bare = platform::kInvalidDriverHandle;

  bool Prepare() {
    // The final 0 keeps a value already set in the environment; the source directory is only the
    // default.
    setenv("LUMIVEX_GENICAM_ROOT_V3_0", LMVX_SOURCE_DIR, 0);
    sim::SimU3vCameraConfig config;
    config.serial = "BENCHMEM";
    config.memorySize = 1 << 20;
    sim::SimU3vCamera& camera = driver.AddCamera(config);
    const std::string text = test::CameraDescription();
    camera.AddManifestFile(0x10000, std::vector<uint8_t>(text.begin(), text.end()), false);
    api = std::make_unique<CLumivexAPI>([] { return std::vector<AdapterAddress>{}; });
    api->Start();
    api->FindAllDevices(0.1, 0, 1);
    device = static_cast<CDevice*>(api->GetDeviceBySerialNumber("BENCHMEM"));
    bare = platform::OpenDriver(camera.InterfacePath());
    // The order matters: a camera that was not found leaves device null, and the test stops before
    // Connect is called on it.
    return device != nullptr && device->Connect() && platform::IsDriverHandleValid(bare);
  }
  // Stop runs in the destructor's body, before any member is destroyed, so the simulated driver
  // still exists then. The api pointer is null if Prepare never got as far as making it.
  ~Rig() {
    platform::CloseDriverHandle(bare);
    if (api) api->Stop();
  }
};

// Borrowed from main, which owns the rig; set before Prepare runs.
Rig* g_rig = nullptr;

void DeviceRead(benchmark::State& state) {
  // The length is 16 bits wide: 65535 is the largest that fits, and 65536 would become 0.
  const auto length = static_cast<uint16_t>(state.range(0));
  std::vector<uint8_t> buffer(length);
  for (auto _ : state) {
    if (!g_rig->device->GetMemoryU3V(kAddress, length, buffer.data(), nullptr, 0.0, true)) {
      state.SkipWithError("read failed");
      break;
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}

// The same record, built and sent by hand.
void BareRequest(benchmark::State& state) {
  const auto length = static_cast<uint32_t>(state.range(0));
  std::vector<uint8_t> buffer(length);
  for (auto _ : state) {
    // Built anew in each pass because the request overwrites it: the data read comes back in the
    // same record.
    uint8_t record[kU3vControlRecordSize] = {};
    const uint32_t header[3] = {kU3vRead, 1, kU3vSpaceMemory};
    std::memcpy(record, header, sizeof header);
    // The three header words fill bytes 0 to 11, so the address takes 12 to 19 and the length 20
    // to 23. Offset 12 is no multiple of 8, hence memcpy and not a 64-bit store.
    std::memcpy(record + 12, &kAddress, 8);
    std::memcpy(record + 20, &length, 4);
    if (!platform::IoControlInPlace(g_rig->bare, kU3vControlTransferCode, record, sizeof record)) {
      state.SkipWithError("request failed");
      break;
    }
    // Copied out so that this side, like DeviceRead, ends with the data in the caller's buffer.
    std::memcpy(buffer.data(), record + kU3vControlDataOffset, length);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}

// One function per size gives each benchmark a name of its own, which the pairs in main refer to.
void Read4(benchmark::State& state) { DeviceRead(state); }
void Bare4(benchmark::State& state) { BareRequest(state); }
void Read64K(benchmark::State& state) { DeviceRead(state); }
void Bare64K(benchmark::State& state) { BareRequest(state); }
BENCHMARK(Read4)->Arg(4);
BENCHMARK(Bare4)->Arg(4);
BENCHMARK(Read64K)->Arg(65535);
BENCHMARK(Bare64K)->Arg(65535);

}  // namespace

int main(int argc, char** argv) {
  auto rig = std::make_unique<Rig>();
  lmvx::bench::RatioReporter reporter({{"Read4", "Bare4", "a bare control-transfer request (4 bytes)", 1.2},
                                       {"Read64K", "Bare64K", "a bare control-transfer request (64 KiB)", 1.2}});
  return lmvx::bench::RunIsolatedBenchmarks(
      argc, argv,
      [&] {
        g_rig = rig.get();
        return rig->Prepare();
      },
      reporter, [&] { rig.reset(); });
}
