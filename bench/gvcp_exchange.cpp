// GVCP round trips over a veth pair against the test camera in its namespace: a READREG, and
// a 64 KiB description read by READMEM, through the library and through a bare UDP socket
// sending the same commands (the floor). Run inside the test network:
//   tests/net/isolated build/release/bench/bench_gvcp_exchange
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>

#include "control/gvcp_packets.h"
#include "isolated_main.h"
#include "ratio_reporter.h"
#include "support/camera/camera_host.h"
#include "support/camera_rig.h"
#include "support/net_guard.h"

namespace {

using namespace lmvx;
using namespace lmvx::test;

constexpr size_t kDescriptionBytes = 64 * 1024;
constexpr uint32_t kRegister = gvcp::reg::kHeartbeatTimeout;

struct Bench {
  std::unique_ptr<CameraRig> rig;
  CDevice* device = nullptr;
  int raw = -1;
};

Bench& Shared() {
  static Bench bench;
  return bench;
}

bool Prepare() {
  Bench& b = Shared();
  b.rig = std::make_unique<CameraRig>(1, false);
  if (!b.rig->Ok()) return false;
  b.rig->StartApi();
  b.device = b.rig->Connect(0);
  b.raw = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  return b.device != nullptr && b.raw >= 0;
}

// One bare request/answer: send the command, wait for the datagram with its id.
bool RawExchange(const uint8_t* command, size_t size, uint16_t id, std::vector<uint8_t>& answer) {
  Bench& b = Shared();
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(b.rig->Host(0).CameraAddress());
  to.sin_port = htons(gvcp::kPort);
  if (sendto(b.raw, command, size, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) return false;
  answer.resize(gvcp::kBufferSize);
  for (;;) {
    pollfd pfd{b.raw, POLLIN, 0};
    if (poll(&pfd, 1, 1000) <= 0) return false;
    const ssize_t got = recv(b.raw, answer.data(), answer.size(), 0);
    if (got >= 8 && gvcp::Get16(&answer[6]) == id) return true;
  }
}

void BM_ReadRegister_Library(benchmark::State& state) {
  uint32_t value = 0;
  for (auto _ : state) {
    if (!Shared().device->GetRegister(kRegister, &value, nullptr, 0.0, true)) state.SkipWithError("READREG failed");
    benchmark::DoNotOptimize(value);
  }
}

void BM_ReadRegister_BareUdp(benchmark::State& state) {
  uint8_t command[12];
  std::vector<uint8_t> answer;
  uint16_t id = 0;
  for (auto _ : state) {
    if (++id == 0) ++id;
    gvcp::BuildReadReg(command, 1, id, std::span<const uint32_t>(&kRegister, 1));
    if (!RawExchange(command, sizeof command, id, answer)) state.SkipWithError("bare READREG failed");
  }
}

void BM_ReadDescription_Library(benchmark::State& state) {
  std::vector<uint8_t> description(kDescriptionBytes);
  for (auto _ : state) {
    for (size_t offset = 0; offset < kDescriptionBytes; offset += gvcp::kMaxReadMemBytes) {
      const auto chunk = static_cast<uint16_t>(std::min(gvcp::kMaxReadMemBytes, kDescriptionBytes - offset));
      if (!Shared().device->GetMemory(TestCamera::kDescriptionAddress + static_cast<uint32_t>(offset), chunk,
                                      &description[offset], nullptr, 0.0, true))
        state.SkipWithError("READMEM failed");
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDescriptionBytes));
}

void BM_ReadDescription_BareUdp(benchmark::State& state) {
  std::vector<uint8_t> description(kDescriptionBytes);
  std::vector<uint8_t> answer;
  uint8_t command[16];
  uint16_t id = 0;
  for (auto _ : state) {
    for (size_t offset = 0; offset < kDescriptionBytes; offset += gvcp::kMaxReadMemBytes) {
      const auto chunk = static_cast<uint16_t>(std::min(gvcp::kMaxReadMemBytes, kDescriptionBytes - offset));
      if (++id == 0) ++id;
      gvcp::BuildReadMem(command, 1, id, TestCamera::kDescriptionAddress + static_cast<uint32_t>(offset), chunk);
      if (!RawExchange(command, sizeof command, id, answer)) state.SkipWithError("bare READMEM failed");
      std::copy(answer.begin() + 12, answer.begin() + 12 + chunk, description.begin() + offset);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDescriptionBytes));
}

BENCHMARK(BM_ReadRegister_Library)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ReadRegister_BareUdp)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ReadDescription_Library)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadDescription_BareUdp)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  lmvx::bench::RatioReporter reporter({
      {"BM_ReadRegister_Library", "BM_ReadRegister_BareUdp", "bare UDP", 1.5},
      {"BM_ReadDescription_Library", "BM_ReadDescription_BareUdp", "bare UDP", 1.5},
  });
  const auto prepare = [] {
    if (!Prepare()) return false;
    Shared().rig->Camera(0).SetRegister(kRegister, 1000);
    return true;
  };
  return lmvx::bench::RunIsolatedBenchmarks(argc, argv, prepare, reporter, [] {
    close(Shared().raw);
    Shared().rig.reset();
  });
}
