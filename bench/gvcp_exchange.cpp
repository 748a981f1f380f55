// GVCP round trips over a veth pair against the test camera in its namespace: a READREG, and
// a 64 KiB description read by READMEM, through the library and through a bare blocking UDP
// socket sending the same commands (the floor), each on a quiet machine and again beside a
// few busy processes. CPU per exchange counts the caller and every library thread (the whole
// process but the test camera's thread). Then a READREG through the camera API against the
// Aravis fake camera, beside Aravis's own client. Run inside the test network:
//   tests/net/isolated build/release/bench/bench_gvcp_exchange
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "control/gvcp_packets.h"
#include "lumivex/lmvx.h"
#include "support/camera/camera_host.h"
#include "support/camera_rig.h"

namespace {

using namespace lmvx;
using namespace lmvx::test;

constexpr size_t kDescriptionBytes = 64 * 1024;
constexpr uint32_t kRegister = gvcp::reg::kHeartbeatTimeout;
constexpr int kBusyProcesses = 4;
constexpr int kAravisReads = 2000;
constexpr int kAravisRounds = 3;
constexpr uint32_t kAravisRegister = 0x01F0;
constexpr const char* kAravisCamera = "/usr/bin/arv-fake-gv-camera-0.8";

// State shared by the four exchange rounds. Prepare fills it and main tears it down by hand after
// the runs; OurCpuSeconds needs the rig, so no round may run after that.
struct Bench {
  std::unique_ptr<CameraRig> rig;
  CDevice* device = nullptr;
  int raw = -1;
  uint16_t rawId = 0;
};

Bench& Shared() {
  static Bench bench;
  return bench;
}

// Must run after the process has entered the test network, since the rig and the bare socket
// belong there. Both the connection and the socket have to succeed, as each library round is
// compared with a bare one.
bool Prepare() {
  Bench& b = Shared();
  b.rig = std::make_unique<CameraRig>(1, false);
  if (!b.rig->Ok()) return false;
  b.rig->StartApi();
  b.device = b.rig->Connect(0);
  b.raw = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  return b.device != nullptr && b.raw >= 0;
}

// Processes that spin until this object dies (or the benchmark does).
class BusyLoad {
 public:
  explicit BusyLoad(int processes) {
    for (int i = 0; i < processes; ++i) {
      // The child gets only the forking thread, and locks held by library threads at that moment
      // would stay locked in it. It therefore does nothing but spin, and never leaves the loop to
      // run the parent's code or destructors.
      const pid_t pid = fork();
      if (pid == 0) {
        // Ends the child should the benchmark die without running the destructor, for example on a
        // crash.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        for (uint64_t n = 0;; ++n) benchmark::DoNotOptimize(n);
      }
      // A failed fork is left out, which means less load but no error. Storing its -1 would be
      // harmful: kill(-1, SIGKILL) signals every process the caller may signal.
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~BusyLoad() {
    // All are killed before the first wait, so no child keeps spinning while another is reaped.
    // The waitpid calls then clear the zombies, which would otherwise pile up over the runs.
    for (pid_t pid : pids_) kill(pid, SIGKILL);
    for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }

 private:
  std::vector<pid_t> pids_;
};

// User plus system time over all threads of this process. RUSAGE_SELF leaves out child processes,
// so the spinning ones of BusyLoad do not count.
double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// CPU of this process without the test camera's thread.
double OurCpuSeconds() { return ProcessCpuSeconds() - Shared().rig->Camera(0).CpuSeconds(); }

// Steps the bare socket's request id and skips 0, which GVCP does not allow: after 65535 comes 1.
uint16_t NextRawId() {
  uint16_t& id = Shared().rawId;
  if (++id == 0) ++id;
  return id;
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
    // The second of waiting starts anew for each datagram received. There is no resend, so a lost
    // packet makes the exchange fail.
    if (poll(&pfd, 1, 1000) <= 0) return false;
    const ssize_t got = recv(b.raw, answer.data(), answer.size(), 0);
    // Eight bytes are the acknowledge header, the least needed to read the id at bytes 6 and 7. An
    // answer with another id, such as a late one to an earlier command, is dropped and the wait
    // goes on.
    if (got >= 8 && gvcp::Get16(&answer[6]) == id) return true;
  }
}

bool LibraryRegister() {
  uint32_t value = 0;
  const bool ok = Shared().device->GetRegister(kRegister, &value, nullptr, 0.0, true);
  benchmark::DoNotOptimize(value);
  return ok;
}

bool BareRegister() {
  // An 8-byte command header and one 4-byte register address.
  uint8_t command[12];
  std::vector<uint8_t> answer;
  const uint16_t id = NextRawId();
  gvcp::BuildReadReg(command, 1, id, std::span<const uint32_t>(&kRegister, 1));
  return RawExchange(command, sizeof command, id, answer);
}

// Size of the piece at offset, which must be below kDescriptionBytes or the unsigned subtraction
// wraps. With a limit of 536 bytes, the last of 123 pieces starts at 65392 and holds 65536 - 65392
// = 144 bytes.
size_t ChunkAt(size_t offset) { return std::min(gvcp::kMaxReadMemBytes, kDescriptionBytes - offset); }

bool LibraryDescription() {
  // Static, so that only the first round pays for the allocation; BareDescription does the same
  // with its buffer.
  static std::vector<uint8_t> description(kDescriptionBytes);
  for (size_t offset = 0; offset < kDescriptionBytes; offset += gvcp::kMaxReadMemBytes) {
    if (!Shared().device->GetMemory(TestCamera::kDescriptionAddress + static_cast<uint32_t>(offset),
                                    static_cast<uint16_t>(ChunkAt(offset)), &description[offset], nullptr, 0.0, true))
      return false;
  }
  return true;
}

bool BareDescription() {
  static std::vector<uint8_t> description(kDescriptionBytes);
  std::vector<uint8_t> answer;
  // An 8-byte header, the 4-byte address, two reserved bytes and the 2-byte count.
  uint8_t command[16];
  for (size_t offset = 0; offset < kDescriptionBytes; offset += gvcp::kMaxReadMemBytes) {
    const size_t chunk = ChunkAt(offset);
    const uint16_t id = NextRawId();
    gvcp::BuildReadMem(command, 1, id, TestCamera::kDescriptionAddress + static_cast<uint32_t>(offset),
                       static_cast<uint16_t>(chunk));
    if (!RawExchange(command, sizeof command, id, answer)) return false;
    // The data follow the 8-byte header and the echoed 4-byte address.
    std::copy(answer.begin() + 12, answer.begin() + 12 + static_cast<ptrdiff_t>(chunk), description.begin() + offset);
  }
  return true;
}

// Times one of the four round functions, with the given number of spinning processes alive for the
// whole call. The benchmark library may call this several times while it settles on an iteration
// count, and each call starts and ends its own processes.
void RunRounds(benchmark::State& state, bool (*round)(), int busy) {
  BusyLoad load(busy);
  // Taken after the forks, so that starting the load is not charged to the exchanges.
  const double cpuStart = OurCpuSeconds();
  for (auto _ : state) {
    if (!round()) {
      state.SkipWithError("exchange failed");
      // SkipWithError does not leave a range-for loop, so the break has to.
      break;
    }
  }
  const double cpu = OurCpuSeconds() - cpuStart;
  // Mean CPU per exchange in microseconds: 0.05 s over 1000 iterations gives 50. The test avoids
  // dividing by zero when nothing ran.
  state.counters["cpu_us"] = state.iterations() > 0 ? cpu * 1e6 / static_cast<double>(state.iterations()) : 0.0;
}

// Prints each library figure against its floor once the runs are over.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      // Keyed by the full run name; a later report under the same name replaces the earlier
      // figures.
      auto& figure = figures_[run.benchmark_name()];
      figure.time = run.GetAdjustedRealTime();
      const auto cpu = run.counters.find("cpu_us");
      figure.cpu = cpu == run.counters.end() ? 0.0 : double{cpu->second};
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* name : {"ReadRegister", "ReadDescription"}) {
      for (int busy : {0, kBusyProcesses}) {
        // Rebuilds the names registered in main, plus the "/real_time" the benchmark library
        // appends for UseRealTime, as in "ReadRegister_Library/busy:4/real_time". If the two
        // spellings drift apart, the lookups fail and the ratio lines vanish without an error.
        const std::string suffix = "/busy:" + std::to_string(busy) + "/real_time";
        const auto library = figures_.find(std::string(name) + "_Library" + suffix);
        const auto floor = figures_.find(std::string(name) + "_BareUdp" + suffix);
        // A pair is left out when either side has no figure, as happens when a filter on the
        // command line selects only some benchmarks.
        if (library == figures_.end() || floor == figures_.end() || floor->second.time <= 0) continue;
        std::printf("%s, %d busy processes: time library / bare UDP = %.2f (goal: at most 1.2); "
                    "CPU per exchange library / bare UDP = %.2f (goal: at most 1.5)\n",
                    name, busy, library->second.time / floor->second.time,
                    floor->second.cpu > 0 ? library->second.cpu / floor->second.cpu : 0.0);
      }
    }
  }

 private:
  struct Figure {
    double time = 0;
    double cpu = 0;
  };
  std::map<std::string, Figure> figures_;
};

// Takes a copy because it sorts. For an even count it returns the upper of the two middle samples
// (index 2 of 4), and for none it returns 0.
double Median(std::vector<double> samples) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// Median microseconds of Aravis's own client reading one register, or a negative value.
double AravisClientMedian(uint32_t address) {
  // The script goes to the shell inside double quotes, so it must contain no double quote, dollar
  // sign, backquote or backslash; its Python strings use single quotes for that reason.
  const std::string script =
      "import sys, time, gi\n"
      "gi.require_version('Aravis', '0.8')\n"
      "from gi.repository import Aravis\n"
      "device = Aravis.Camera.new(sys.argv[1]).get_device()\n"
      "times = []\n"
      "for i in range(int(sys.argv[2])):\n"
      "    start = time.perf_counter_ns()\n"
      "    device.read_register(int(sys.argv[3]))\n"
      "    times.append(time.perf_counter_ns() - start)\n"
      "times.sort()\n"
      "print(times[len(times) // 2] / 1000.0)\n";
  // The script reads these as argv[1] to argv[3]: address, number of reads, register. Error output
  // is discarded, so a failing client shows only as missing output.
  const std::string command = "/usr/bin/python3 -c \"" + script + "\" " + Ipv4Text(address) + " " +
                              std::to_string(kAravisReads) + " " + std::to_string(kAravisRegister) + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  double median = -1;
  // No number on the pipe means the client failed, and the negative result tells the caller to
  // leave this round out.
  if (std::fscanf(pipe, "%lf", &median) != 1) median = -1;
  pclose(pipe);
  return median;
}

// The same READREG through the camera API object the C interface hands out, and through
// Aravis's client, against the Aravis fake camera; the two medians side by side.
void CompareWithAravis() {
  if (access(kAravisCamera, X_OK) != 0) {
    std::printf("Aravis comparison skipped: %s is not installed (aravis-tools)\n", kAravisCamera);
    return;
  }
  if (std::system("/usr/bin/python3 -c \"import gi; gi.require_version('Aravis', '0.8')\" 2>/dev/null") != 0) {
    std::printf("Aravis comparison skipped: python3-gi with gir1.2-aravis-0.8 is not installed\n");
    return;
  }
  CameraHost host(0);
  if (!host.Ok()) {
    std::printf("Aravis comparison skipped: %s\n", host.Error().c_str());
    return;
  }
  auto camera = host.Spawn({kAravisCamera, "-i", host.CameraInterface()});
  lmvx_InitCameraAPI();
  auto* api = static_cast<CLumivexAPI*>(lmvx_GetCameraAPI());
  CDevice* device = nullptr;
  // The fake camera has only just been started and may not answer yet, so the search is repeated
  // up to 40 times. A device is taken only when exactly one matches the address, and the loop
  // stops as soon as it is found.
  for (int i = 0; i < 40 && device == nullptr && api != nullptr; ++i) {
    if (!api->FindGevDevice(host.CameraAddress(), 0.25)) continue;
    const auto devices = api->GetDeviceByIp(host.CameraAddress());
    if (devices.size() == 1) device = static_cast<CDevice*>(devices[0]);
  }
  if (device == nullptr || !api->ExecuteConnect(device)) {
    std::printf("Aravis comparison failed: the fake camera did not answer the library\n");
    lmvx_ExitCameraAPI();
    return;
  }
  const auto timeReads = [&] {
    std::vector<double> samples;
    for (int i = 0; i < kAravisReads; ++i) {
      uint32_t value = 0;
      const auto start = std::chrono::steady_clock::now();
      // A failed read is neither timed nor repeated, so there can be fewer than 2000 samples.
      if (!device->GetRegister(kAravisRegister, &value, nullptr, 0.0, true)) continue;
      samples.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    return samples;
  };
  // Taken in turns, so a change of the machine's load between them weighs on both.
  std::vector<double> ours, theirs;
  for (int round = 0; round < kAravisRounds; ++round) {
    ours.push_back(Median(timeReads()));
    const double median = AravisClientMedian(host.CameraAddress());
    // Rounds in which the client failed add nothing, so theirs may hold fewer medians than ours,
    // and is empty if all failed.
    if (median > 0) theirs.push_back(median);
  }
  api->ExecuteDisconnect(device);
  lmvx_ExitCameraAPI();
  if (theirs.empty()) {
    std::printf("Aravis comparison failed: Aravis's client read nothing\n");
    return;
  }
  // A median of the rounds' medians, so one disturbed round of the three does not set the figure.
  const double library = Median(ours);
  const double aravis = Median(theirs);
  std::printf("READREG against the Aravis fake camera, median of %d rounds of %d: library %.1f us, Aravis client "
              "(python-gi) %.1f us; library / Aravis = %.2f (goal: at most 1.0)\n",
              kAravisRounds, kAravisReads, library, aravis, library / aravis);
}

}  // namespace

int main(int argc, char** argv) {
  // Comes first, because the sockets and threads made later have to belong to the test network.
  // Exit code 2 marks this failure, 1 a failed camera setup.
  if (!EnterIsolatedTestNetwork()) return 2;
  benchmark::Initialize(&argc, argv);
  if (!Prepare()) {
    std::fprintf(stderr, "cannot set up the test camera\n");
    return 1;
  }
  Shared().rig->Camera(0).SetRegister(kRegister, 1000);
  const std::pair<const char*, bool (*)()> rounds[] = {{"ReadRegister_Library", LibraryRegister},
                                                        {"ReadRegister_BareUdp", BareRegister},
                                                        {"ReadDescription_Library", LibraryDescription},
                                                        {"ReadDescription_BareUdp", BareDescription}};
  // Registers eight benchmarks, four rounds on a quiet machine and then four beside the busy
  // processes. RatioReporter looks their names up again, so both must be spelled alike.
  for (int busy : {0, kBusyProcesses}) {
    for (const auto& [name, round] : rounds) {
      const std::string full = std::string(name) + "/busy:" + std::to_string(busy);
      // The lambda runs only in RunSpecifiedBenchmarks, when the loop variables are gone, so it
      // copies both. The form round = round is needed because C++ before C++20 cannot capture a
      // structured binding directly.
      benchmark::RegisterBenchmark(full.c_str(), [round = round, busy](benchmark::State& state) {
        RunRounds(state, round, busy);
      })->Unit(benchmark::kMicrosecond)->UseRealTime();
    }
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  close(Shared().raw);
  Shared().rig.reset();
  // Runs after the rig is gone and outside the benchmark library, so it prints its own line and
  // benchmark filters do not affect it.
  CompareWithAravis();
  benchmark::Shutdown();
  return 0;
}
