// Three GVSP receivers on the same load: the test camera streams 1024 x 1024 Mono8 frames at
// a fixed rate without packet delay, for a few seconds to each in turn: a bare recvmmsg loop
// (the floor), the library (connected by name, frames popped from its engine) and Aravis's
// own receiver (arv-camera-test-0.8, without packet socket or resends; its counts from its
// exit statistics). At packet sizes 1500 and 9000 (the veth pair carries jumbo frames).
//
// One repetition is a round of the three receivers back to back (the order turns from round
// to round), so each ratio compares runs under the same load; the summary gives medians of
// those paired ratios over the rounds. Receive-thread CPU is the scheduler's own account in
// nanoseconds for all three: the thread CPU clock for the bare loop and ours, the first field
// of /proc/<pid>/task/<tid>/schedstat for Aravis's thread arv_gv_stream (the same counter).
// CPU per packet is divided by the packets the camera sent during the run. Run inside the
// test network:
//   tests/net/isolated build/release/bench/bench_aravis_receive
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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
#include "bare_receiver.h"
#include "device/device.h"
#include "isolated_main.h"
#include "machine_load.h"
#include "round_summary.h"
#include "support/camera/camera_description.h"
#include "support/camera_rig.h"

namespace {

using namespace lmvx;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kSide = 1024;
constexpr double kFrameRate = 100.0;
constexpr int kSeconds = 3;
constexpr int kRounds = 5;
constexpr uint32_t kPacketOverhead = 36;  // IP, UDP and GVSP headers
constexpr const char* kAravisClient = "/usr/bin/arv-camera-test-0.8";

uint64_t PacketsPerFrame(uint32_t packetSize) {
  const uint64_t payload = packetSize - kPacketOverhead;
  return 2 + (uint64_t{kSide} * kSide + payload - 1) / payload;
}

enum Receiver { kBare, kOurs, kAravis, kReceivers };
constexpr std::array<const char*, kReceivers> kNames = {"bare", "ours", "Aravis"};

struct Run {
  bool ran = false;
  uint64_t framesSent = 0;
  uint64_t packetsSent = 0;
  uint64_t packetsLost = 0;  // the bare loop counts packets only
  uint64_t framesBad = 0;    // lost or incomplete (ours and Aravis)
  double cpuNs = 0;
  double CpuPerPacketNs() const { return packetsSent ? cpuNs / static_cast<double>(packetsSent) : 0; }
};
using Round = std::array<Run, kReceivers>;
std::map<uint32_t, std::vector<Round>> rounds;  // by packet size
bench::MachineLoad load;

std::unique_ptr<test::CameraRig> rig;
test::TestCamera& Camera() { return rig->Camera(0); }

// The camera's stream settings before every run, whatever the previous receiver left.
void PrimeCamera(uint32_t packetSize) {
  Camera().SetRegister(test::camera_reg::kWidth, kSide);
  Camera().SetRegister(test::camera_reg::kHeight, kSide);
  Camera().SetRegister(gvcp::reg::kStreamChannelPacketSize, packetSize);
  Camera().SetRegister(gvcp::reg::kStreamChannelPacketDelay, 0);
  Camera().SetRegister(gvcp::reg::kHeartbeatTimeout, 60000);  // the bare run sends no heartbeat
  Camera().SetFrameRate(kFrameRate);
}

void CountSent(Run& run, uint64_t framesBefore, uint32_t packetSize) {
  run.framesSent = Camera().FramesStreamed() - framesBefore;
  run.packetsSent = run.framesSent * PacketsPerFrame(packetSize);
}

Run Bare(uint32_t packetSize) {
  Run run;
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
  run.ran = true;
  CountSent(run, before, packetSize);
  run.packetsLost = run.packetsSent - std::min(run.packetsSent, loop.Received());
  run.cpuNs = loop.CpuSeconds() * 1e9;
  return run;
}

Run Ours(uint32_t packetSize, std::string& error) {
  Run run;
  CDevice* device = rig->ConnectFull(0);
  auto* engine = dynamic_cast<CSocketImageEngine*>(rig->Api().GigeEngine().get());
  if (device == nullptr || engine == nullptr) {
    error = "connect failed";
    return run;
  }
  device->SetIntegerNodeValue("GevSCPD", 0);  // full rate: connect leaves a packet delay
  device->SetIntegerNodeValue("GevSCPSPacketSize", packetSize);
  const uint32_t channel = rig->Host(0).CameraAddress();
  const double cpuBefore = engine->ReceiveCpuSeconds();
  const uint64_t before = Camera().FramesStreamed();
  uint64_t whole = 0;
  const auto take = [&] {
    FrameRecord* record = nullptr;
    if (!engine->GetImageInfo(channel, &record)) return false;
    if (record->missingPackets == 0) ++whole;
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
  run.ran = true;
  CountSent(run, before, packetSize);
  run.framesBad = run.framesSent - std::min(run.framesSent, whole);
  run.cpuNs = (engine->ReceiveCpuSeconds() - cpuBefore) * 1e9;
  device->Disconnect();
  return run;
}

// Thread id of the process's thread called `name`; 0 while it has none.
pid_t ThreadNamed(pid_t pid, const std::string& name) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) return 0;
  pid_t found = 0;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::string comm;
    std::getline(std::ifstream(tasks + "/" + entry->d_name + "/comm"), comm);
    if (comm == name) found = static_cast<pid_t>(std::stol(entry->d_name));
  }
  closedir(dir);
  return found;
}

// Nanoseconds the thread has run (the scheduler's account); negative once it is gone.
double ThreadCpuNs(pid_t pid, pid_t tid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/schedstat");
  unsigned long long ns = 0;
  return stat >> ns ? static_cast<double>(ns) : -1;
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

Run Aravis(uint32_t packetSize, std::string& error) {
  Run run;
  if (access(kAravisClient, X_OK) != 0) {
    error = "arv-camera-test-0.8 is not installed: comparison skipped";
    return run;
  }
  const std::string output = "/tmp/lmvx_bench_aravis_" + std::to_string(getpid()) + ".txt";
  const uint64_t before = Camera().FramesStreamed();
  const std::string command = std::string("exec ") + kAravisClient + " -n " + test::Ipv4Text(rig->Host(0).CameraAddress()) +
                              " --no-packet-socket --no-packet-resend -a -j never -i " + std::to_string(packetSize) +
                              " --duration " + std::to_string(kSeconds) + " > " + output + " 2>&1";
  {
    test::ChildProcess client({"/bin/sh", "-c", command});
    pid_t tid = 0;
    const auto end = Clock::now() + std::chrono::seconds(kSeconds + 20);
    while (!Exited(client.Pid()) && Clock::now() < end) {
      if (tid == 0) tid = ThreadNamed(client.Pid(), "arv_gv_stream");
      const double seen = tid ? ThreadCpuNs(client.Pid(), tid) : -1;
      if (seen >= 0) run.cpuNs = seen;  // the last reading before the thread ends
      std::this_thread::sleep_for(std::chrono::milliseconds(tid ? 5 : 1));
    }
  }
  Camera().WaitStreamIdle();
  std::stringstream text;
  text << std::ifstream(output).rdbuf();
  std::remove(output.c_str());
  CountSent(run, before, packetSize);
  const uint64_t completed = Statistic(text.str(), "n_completed_buffers");
  run.framesBad = run.framesSent - std::min(run.framesSent, completed);
  run.ran = completed > 0;
  if (!run.ran) error = "Aravis received nothing: " + text.str();
  return run;
}

void ReceiversInTurn(benchmark::State& state) {
  const uint32_t packetSize = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    std::vector<Round>& done = rounds[packetSize];
    Round round;
    std::string error;
    for (int k = 0; k < kReceivers; ++k) {
      const auto receiver = static_cast<Receiver>((static_cast<size_t>(k) + done.size()) % kReceivers);
      PrimeCamera(packetSize);
      load.Sample();
      if (receiver == kBare) round[kBare] = Bare(packetSize);
      if (receiver == kOurs) round[kOurs] = Ours(packetSize, error);
      if (receiver == kAravis) round[kAravis] = Aravis(packetSize, error);
      load.Sample();
    }
    done.push_back(round);
    for (int r = 0; r < kReceivers; ++r)
      if (round[r].ran) state.counters[std::string("cpu_ns_per_packet_") + kNames[r]] = round[r].CpuPerPacketNs();
    state.counters["packets_lost_bare"] = static_cast<double>(round[kBare].packetsLost);
    state.counters["frames_bad_ours"] = static_cast<double>(round[kOurs].framesBad);
    state.counters["frames_bad_Aravis"] = static_cast<double>(round[kAravis].framesBad);
    if (!error.empty()) state.SetLabel(error);
  }
}

BENCHMARK(ReceiversInTurn)
    ->Arg(1500)
    ->Arg(9000)
    ->Iterations(1)
    ->Repetitions(kRounds)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

bool Prepare() {
  rig = std::make_unique<test::CameraRig>(1, true, test::CameraDescription());
  return rig->Ok();
}

// A figure over the rounds where both receivers ran.
template <typename Figure>
std::string Spread(const std::vector<Round>& all, Receiver a, Receiver b, Figure figure) {
  std::vector<double> values;
  for (const Round& round : all)
    if (round[a].ran && round[b].ran) values.push_back(figure(round));
  return bench::Spread(values);
}

void Report() {
  std::printf("load: %u x %u Mono8 at %.0f fps, %d s to each receiver a round; machine %s\n", kSide, kSide, kFrameRate,
              kSeconds, load.Describe().c_str());
  for (const auto& [packetSize, all] : rounds) {
    std::printf("packet size %u (%llu packets a frame):\n", packetSize,
                static_cast<unsigned long long>(PacketsPerFrame(packetSize)));
    for (int r = 0; r < kReceivers; ++r) {
      uint64_t frames = 0, bad = 0, lostPackets = 0;
      std::vector<double> cpu;
      for (const Round& round : all) {
        if (!round[r].ran) continue;
        frames += round[r].framesSent;
        bad += round[r].framesBad;
        lostPackets += round[r].packetsLost;
        cpu.push_back(round[r].CpuPerPacketNs());
      }
      if (cpu.empty()) {
        std::printf("  %-6s did not run\n", kNames[r]);
        continue;
      }
      std::printf("  %-6s CPU per packet %s ns; frames sent %llu, ", kNames[r], bench::Spread(cpu, 0).c_str(),
                  static_cast<unsigned long long>(frames));
      if (r == kBare)
        std::printf("packets lost %llu\n", static_cast<unsigned long long>(lostPackets));
      else
        std::printf("lost or incomplete %llu\n", static_cast<unsigned long long>(bad));
    }
    const auto ratio = [](Receiver a, Receiver b) {
      return [a, b](const Round& round) { return round[a].CpuPerPacketNs() / round[b].CpuPerPacketNs(); };
    };
    // Small packets cost the wake-up and system calls both loops make; large ones add the
    // copy into frame memory, which the bare loop's few hot slots never pay.
    std::printf("  CPU per packet ours/bare %s (goal: at most %s)\n",
                Spread(all, kOurs, kBare, ratio(kOurs, kBare)).c_str(), packetSize <= 1500 ? "1.0" : "1.2");
    std::printf("  CPU per packet ours/Aravis %s (goal: below 1)\n",
                Spread(all, kOurs, kAravis, ratio(kOurs, kAravis)).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::ConsoleReporter reporter;
  return lmvx::bench::RunIsolatedBenchmarks(argc, argv, Prepare, reporter, [] {
    Report();
    rig.reset();
  });
}
