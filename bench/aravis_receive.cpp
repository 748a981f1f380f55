// Three GVSP receivers on the same load: the test camera streams 1024 x 1024 Mono8 frames at
// a fixed rate, packets of 1500 bytes, no packet delay, for a few seconds to each in turn:
// a bare recvmmsg loop (the floor), the library (connected by name, frames popped from its
// engine) and Aravis's own receiver (arv-camera-test-0.8, without packet socket or resends,
// its thread arv_gv_stream read from /proc, its counts from its exit statistics). Figures:
// frames sent, frames lost or incomplete, receive-thread CPU per packet sent, and the
// ratios. Run inside the test network:
//   tests/net/isolated build/release/bench/bench_aravis_receive
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/socket_image_engine.h"
#include "device.h"
#include "bare_receiver.h"
#include "isolated_main.h"
#include "support/camera/camera_description.h"
#include "support/camera_rig.h"

namespace {

using namespace lmvx;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kSide = 1024;
constexpr double kFrameRate = 100.0;
constexpr int kSeconds = 3;
constexpr uint32_t kPacketSize = 1500;
constexpr uint64_t kPacketsPerFrame = 2 + (uint64_t{kSide} * kSide + (kPacketSize - 36) - 1) / (kPacketSize - 36);
constexpr const char* kAravisClient = "/usr/bin/arv-camera-test-0.8";

struct Result {
  bool ran = false;
  uint64_t framesSent = 0;
  uint64_t framesWhole = 0;
  double cpuSeconds = 0;
  double CpuPerPacketNs() const {
    return framesSent ? cpuSeconds * 1e9 / static_cast<double>(framesSent * kPacketsPerFrame) : 0;
  }
  uint64_t Lost() const { return framesSent - std::min(framesSent, framesWhole); }
};
std::map<std::string, Result> results;

std::unique_ptr<test::CameraRig> rig;
test::TestCamera& Camera() { return rig->Camera(0); }

void BareRecvmmsg(benchmark::State& state) {
  for (auto _ : state) {
    bench::BareRecvmmsgLoop loop(rig->Host(0).HostAddress());
    Camera().SetRegister(gvcp::reg::kStreamChannelDestination, rig->Host(0).HostAddress());
    Camera().SetRegister(gvcp::reg::kStreamChannelPort, loop.Port());
    Camera().GiveControlTo(rig->Host(0).HostAddress(), 1);
    const uint64_t before = Camera().FramesStreamed();
    Camera().StartAcquisition();
    std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
    Camera().GiveControlTo(0, 0);  // control released: the stream ends
    Camera().WaitStreamIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the last packets drain
    loop.Stop();
    Result& r = results["bare"];
    r.ran = true;
    r.framesSent = Camera().FramesStreamed() - before;
    r.framesWhole = loop.Received() / kPacketsPerFrame;  // packets, counted as frames' worth
    r.cpuSeconds = loop.CpuSeconds();
    state.counters["frames_sent"] = static_cast<double>(r.framesSent);
    state.counters["packets_lost"] = static_cast<double>(r.framesSent * kPacketsPerFrame - loop.Received());
    state.counters["cpu_ns_per_packet"] = r.CpuPerPacketNs();
  }
}

void Ours(benchmark::State& state) {
  for (auto _ : state) {
    CDevice* device = rig->ConnectFull(0);
    auto* engine = dynamic_cast<CSocketImageEngine*>(rig->Api().GigeEngine().get());
    if (device == nullptr || engine == nullptr) {
      state.SkipWithError("connect failed");
      return;
    }
    device->SetIntegerNodeValue("GevSCPD", 0);  // full rate: connect leaves a packet delay
    device->SetIntegerNodeValue("GevSCPSPacketSize", kPacketSize);
    const uint32_t channel = rig->Host(0).CameraAddress();
    const double cpuBefore = engine->ReceiveCpuSeconds();
    const uint64_t before = Camera().FramesStreamed();
    uint64_t whole = 0, incomplete = 0;
    const auto take = [&] {
      FrameRecord* record = nullptr;
      if (!engine->GetImageInfo(channel, &record)) return false;
      (record->missingPackets ? incomplete : whole)++;
      engine->PopImage(channel, record);
      return true;
    };
    device->CommandNodeExecute("AcquisitionStart");
    const auto end = Clock::now() + std::chrono::seconds(kSeconds);
    while (Clock::now() < end)
      if (!take()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    device->CommandNodeExecute("AcquisitionStop");
    Camera().WaitStreamIdle();
    const auto drain = Clock::now() + std::chrono::milliseconds(200);
    while (Clock::now() < drain)
      if (!take()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Result& r = results["ours"];
    r.ran = true;
    r.framesSent = Camera().FramesStreamed() - before;
    r.framesWhole = whole;
    r.cpuSeconds = engine->ReceiveCpuSeconds() - cpuBefore;
    device->Disconnect();
    state.counters["frames_sent"] = static_cast<double>(r.framesSent);
    state.counters["frames_incomplete"] = static_cast<double>(incomplete);
    state.counters["frames_lost_or_incomplete"] = static_cast<double>(r.Lost());
    state.counters["cpu_ns_per_packet"] = r.CpuPerPacketNs();
  }
}

// utime + stime of the process's thread `name`, in seconds; negative when it is not there.
double ThreadCpuOf(pid_t pid, const std::string& name) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) return -1;
  double seconds = -1;
  while (dirent* entry = readdir(dir)) {
    const std::string base = tasks + "/" + entry->d_name;
    std::string comm;
    std::getline(std::ifstream(base + "/comm"), comm);
    if (comm != name) continue;
    std::string stat;
    std::getline(std::ifstream(base + "/stat"), stat);
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14) utime = std::stoull(field);
      if (i == 15) stime = std::stoull(field);
    }
    seconds = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  closedir(dir);
  return seconds;
}

bool Exited(pid_t pid) {
  std::string stat;
  std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/stat"), stat);
  const size_t close = stat.rfind(')');
  return close == std::string::npos || stat.compare(close + 2, 1, "Z") == 0;
}

uint64_t Statistic(const std::string& text, const std::string& name) {
  const size_t at = text.find(name + " ");
  if (at == std::string::npos) return 0;
  const size_t equals = text.find('=', at);
  return equals == std::string::npos ? 0 : std::stoull(text.substr(equals + 1));
}

void Aravis(benchmark::State& state) {
  for (auto _ : state) {
    if (access(kAravisClient, X_OK) != 0) {
      state.SkipWithError("arv-camera-test-0.8 is not installed: comparison skipped");
      return;
    }
    const std::string output = "/tmp/lmvx_bench_aravis_" + std::to_string(getpid()) + ".txt";
    Camera().SetRegister(gvcp::reg::kStreamChannelPacketSize, kPacketSize);  // it keeps the camera's
    const uint64_t before = Camera().FramesStreamed();
    const std::string command = std::string("exec ") + kAravisClient + " -n " + test::Ipv4Text(rig->Host(0).CameraAddress()) +
                                " --no-packet-socket --no-packet-resend -a -j never --duration " +
                                std::to_string(kSeconds) + " > " + output + " 2>&1";
    double cpu = 0;
    {
      test::ChildProcess client({"/bin/sh", "-c", command});
      const auto end = Clock::now() + std::chrono::seconds(kSeconds + 20);
      while (!Exited(client.Pid()) && Clock::now() < end) {
        const double seen = ThreadCpuOf(client.Pid(), "arv_gv_stream");
        if (seen >= 0) cpu = seen;  // the last sample before the thread ends
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    Camera().WaitStreamIdle();
    std::stringstream text;
    text << std::ifstream(output).rdbuf();
    std::remove(output.c_str());
    Result& r = results["aravis"];
    r.ran = true;
    r.framesSent = Camera().FramesStreamed() - before;
    r.framesWhole = Statistic(text.str(), "n_completed_buffers");
    r.cpuSeconds = cpu;
    state.counters["frames_sent"] = static_cast<double>(r.framesSent);
    state.counters["frames_completed"] = static_cast<double>(r.framesWhole);
    state.counters["failures"] = static_cast<double>(Statistic(text.str(), "n_failures"));
    state.counters["missing_packets"] = static_cast<double>(Statistic(text.str(), "n_missing_packets"));
    state.counters["cpu_ns_per_packet"] = r.CpuPerPacketNs();
    if (r.framesWhole == 0) state.SkipWithError(("Aravis received nothing: " + text.str()).c_str());
  }
}

BENCHMARK(BareRecvmmsg)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Ours)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Aravis)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

bool Prepare() {
  rig = std::make_unique<test::CameraRig>(1, true, test::CameraDescription());
  if (!rig->Ok()) return false;
  Camera().SetRegister(test::camera_reg::kWidth, kSide);
  Camera().SetRegister(test::camera_reg::kHeight, kSide);
  Camera().SetRegister(gvcp::reg::kStreamChannelPacketSize, kPacketSize);
  Camera().SetRegister(gvcp::reg::kStreamChannelPacketDelay, 0);
  Camera().SetRegister(gvcp::reg::kHeartbeatTimeout, 60000);
  Camera().SetFrameRate(kFrameRate);
  return true;
}

void Report() {
  const Result &bare = results["bare"], &ours = results["ours"], &aravis = results["aravis"];
  std::printf("load: %u x %u Mono8 at %.0f fps, %llu packets of %u bytes a frame, %d s each (machine LOADED)\n", kSide,
              kSide, kFrameRate, static_cast<unsigned long long>(kPacketsPerFrame), kPacketSize, kSeconds);
  for (const auto& [name, r] : results)
    std::printf("%-7s frames sent %llu, lost or incomplete %llu, CPU per packet %.0f ns\n", name.c_str(),
                static_cast<unsigned long long>(r.framesSent), static_cast<unsigned long long>(r.Lost()),
                r.CpuPerPacketNs());
  if (ours.ran && bare.ran && bare.CpuPerPacketNs() > 0)
    std::printf("CPU per packet ours/bare %.2f\n", ours.CpuPerPacketNs() / bare.CpuPerPacketNs());
  if (ours.ran && aravis.ran && aravis.CpuPerPacketNs() > 0)
    std::printf("CPU per packet ours/Aravis %.2f; frames lost or incomplete ours %llu vs Aravis %llu\n",
                ours.CpuPerPacketNs() / aravis.CpuPerPacketNs(), static_cast<unsigned long long>(ours.Lost()),
                static_cast<unsigned long long>(aravis.Lost()));
  else
    std::printf("Aravis comparison skipped\n");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::ConsoleReporter reporter;
  return lmvx::bench::RunIsolatedBenchmarks(argc, argv, Prepare, reporter, [] {
    Report();
    rig.reset();
  });
}
