// GVSP receive over a veth pair: a sender thread of this process, its socket in the camera
// namespace, sends 1 MiB Bayer frames by sendmmsg at packet sizes 1500 and 9000 (the pair
// carries jumbo frames). Receivers: a bare recvmmsg loop on a socket with the same options
// (the floor) and the library's socket engine with a consumer popping frames.
// - Flat out: one repetition is a round of both, back to back (the order turns from round to
//   round), so their ratio compares runs under the same load. Figures: the sender's rate,
//   packets lost by the bare loop, frames incomplete or lost for ours, receive-thread CPU per
//   packet received (thread CPU clocks, ns) and ours/bare, medians over the rounds.
// - Rate search: the highest frame rate the bare loop takes without loss (or the sender's
//   limit, then ours at that rate), and ours at 90 % of it.
// Ours is measured after a first pass of frames has made its pool's buffers (the bare loop's
// scratch buffers are warm from its first batch).
// Run inside the test network:
//   tests/net/isolated build/release/bench/bench_stream_receive
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "acquisition/socket_image_engine.h"
#include "bare_receiver.h"
#include "machine_load.h"
#include "round_summary.h"
#include "support/camera/gvsp_sender.h"
#include "support/camera/test_camera.h"
#include "support/camera_rig.h"
#include "support/net_guard.h"

namespace {

using namespace lmvx;
using Clock = std::chrono::steady_clock;

constexpr int kFrames = 300;
constexpr int kRounds = 5;
// Frames the engine holds for the consumer: enough that a consumer thread kept off the CPU
// by a busy machine for some milliseconds does not fill the pool (a full pool drops the new
// frame, which would be counted here as lost on the wire).
constexpr uint32_t kPoolFrames = 64;
constexpr uint32_t kWidth = 1024, kHeight = 1024, kBayerRG8 = 0x01080009;

struct Sent {
  size_t datagrams = 0;
  size_t bytes = 0;
  double seconds = 0;
  double FrameRate() const { return kFrames / seconds; }
};

struct BareRun {
  Sent sent;
  size_t received = 0;
  double cpuNs = 0;
  size_t Lost() const { return sent.datagrams - std::min(sent.datagrams, received); }
  // Per packet received: a packet the kernel dropped cost the receiver nothing.
  double PerPacketNs() const { return cpuNs / static_cast<double>(received); }
};

struct OursRun {
  Sent sent;
  int whole = 0;
  int incomplete = 0;  // delivered with missing packets; the rest of the frames never came
  double cpuNs = 0;
  double placedShare = 0;
  double received = 0;  // datagrams the engine took (placed or gathered)
  int Lost() const { return kFrames - whole - incomplete; }
  double PerPacketNs() const { return cpuNs / received; }
};

struct Round {
  BareRun bare;
  OursRun ours;
};
std::map<uint32_t, std::vector<Round>> rounds;  // by packet size
bench::MachineLoad load;

// The rate search: the highest rate the bare loop took without loss (or the sender's own
// limit) and how ours did at 90 % of it.
struct Ceiling {
  double bareLosslessFps = 0;
  bool senderLimited = false;  // the sender could not go faster before the bare loop lost packets
  double oursFps = 0;
  std::vector<OursRun> ours;
};
std::map<uint32_t, Ceiling> ceilings;

std::unique_ptr<test::CameraRig>& Rig() {
  static std::unique_ptr<test::CameraRig> rig;
  return rig;
}

// The datagrams of a few patterned frames, made once per packet size; frames are sent from
// them with the block id written into each header, so making frames costs the sender nothing.
const std::vector<std::vector<test::Datagram>>& Frames(uint32_t packetSize) {
  static std::map<uint32_t, std::vector<std::vector<test::Datagram>>> made;
  auto& frames = made[packetSize];
  if (frames.empty())
    for (uint16_t block = 1; block <= 4; ++block)
      frames.push_back(test::GvspFrame(test::PatternImage(block, kBayerRG8, kWidth, kHeight), packetSize - 36));
  return frames;
}

// Sends the frames to `port`, `framesPerSecond` (0: flat out).
Sent SendFrames(uint32_t packetSize, uint16_t port, double framesPerSecond) {
  test::CameraRig& rig = *Rig();
  rig.Camera(0).SetRegister(0x0D18, rig.Host(0).HostAddress());
  rig.Camera(0).SetRegister(0x0D00, port);
  rig.Camera(0).SetRegister(0x0D04, packetSize);
  test::GvspSender sender(rig.Camera(0), rig.Host(0).NamespaceFd(), rig.Host(0).CameraInterface());
  auto frames = Frames(packetSize);
  Sent sent;
  uint16_t block = 1;
  const auto start = Clock::now();
  for (int i = 0; i < kFrames; ++i, block = test::NextBlockId(block)) {
    if (framesPerSecond > 0)
      std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                                std::chrono::duration<double>(i / framesPerSecond)));
    std::vector<test::Datagram>& frame = frames[static_cast<size_t>(i) % frames.size()];
    for (test::Datagram& datagram : frame) {
      datagram[2] = static_cast<uint8_t>(block >> 8);
      datagram[3] = static_cast<uint8_t>(block);
    }
    sender.SendPackets(frame.data(), frame.size());
    sent.datagrams += frame.size();
    for (const test::Datagram& datagram : frame) sent.bytes += datagram.size();
  }
  sent.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return sent;
}

BareRun Bare(uint32_t packetSize, double framesPerSecond = 0) {
  BareRun run;
  bench::BareRecvmmsgLoop loop(Rig()->Host(0).HostAddress());
  run.sent = SendFrames(packetSize, loop.Port(), framesPerSecond);
  for (int i = 0; i < 200 && loop.Received() < run.sent.datagrams; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  loop.Stop();
  run.received = loop.Received();
  run.cpuNs = loop.CpuSeconds() * 1e9;
  return run;
}

OursRun Ours(uint32_t packetSize, double framesPerSecond = 0) {
  OursRun run;
  test::CameraRig& rig = *Rig();
  CSocketImageEngine engine([&] {
    AdapterAddress a;
    a.address = rig.Host(0).HostAddress();
    return std::vector<AdapterAddress>{a};
  });
  std::mutex mutex;
  std::condition_variable arrived;
  engine.SetFrameListener([&] {
    std::lock_guard<std::mutex> lock(mutex);
    arrived.notify_all();
  });
  engine.Open();
  const uint32_t channel = rig.Host(0).CameraAddress();
  engine.OpenChannel(channel, rig.Host(0).HostAddress(), kPoolFrames);
  engine.SetHostAddress(rig.Host(0).HostAddress());
  std::atomic<bool> stop{false};
  std::atomic<int> whole{0}, incomplete{0};
  std::thread consumer([&] {
    while (!stop || !engine.IsBufferEmpty(channel)) {
      FrameRecord* record = nullptr;
      if (!engine.GetImageInfo(channel, &record)) {
        std::unique_lock<std::mutex> lock(mutex);
        arrived.wait_for(lock, std::chrono::milliseconds(5));
        continue;
      }
      (record->missingPackets ? incomplete : whole)++;
      engine.PopImage(channel, record);
    }
  });
  const auto sendAndWait = [&] {
    const int target = whole + incomplete + kFrames;
    const Sent sent = SendFrames(packetSize, engine.GetStreamPort(), framesPerSecond);
    for (int i = 0; i < 200 && whole + incomplete < target; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return sent;
  };
  // The pool makes a frame's buffer when a frame first needs it, and the kernel maps its pages
  // at the first write: one pass of frames goes first, so the figures are a running stream's.
  sendAndWait();
  const int wholeBefore = whole, incompleteBefore = incomplete;
  const double cpuBefore = engine.ReceiveCpuSeconds();
  const double placedBefore = static_cast<double>(engine.PlacedPackets());
  const double gatheredBefore = static_cast<double>(engine.GatheredPackets());
  run.sent = sendAndWait();
  stop = true;
  consumer.join();
  run.cpuNs = (engine.ReceiveCpuSeconds() - cpuBefore) * 1e9;
  engine.Close();
  run.whole = whole - wholeBefore;
  run.incomplete = incomplete - incompleteBefore;
  const double placed = static_cast<double>(engine.PlacedPackets()) - placedBefore;
  run.received = placed + static_cast<double>(engine.GatheredPackets()) - gatheredBefore;
  run.placedShare = placed / run.received;
  return run;
}

void ReceiversInTurn(benchmark::State& state) {
  const uint32_t packetSize = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    const bool oursFirst = rounds[packetSize].size() % 2 == 1;
    Round round;
    load.Sample();
    if (oursFirst) {
      round.ours = Ours(packetSize);
      round.bare = Bare(packetSize);
    } else {
      round.bare = Bare(packetSize);
      round.ours = Ours(packetSize);
    }
    load.Sample();
    rounds[packetSize].push_back(round);
    state.counters["sender_packets_per_s"] = static_cast<double>(round.bare.sent.datagrams) / round.bare.sent.seconds;
    state.counters["packets_lost_bare"] = static_cast<double>(round.bare.Lost());
    state.counters["frames_incomplete_ours"] = round.ours.incomplete;
    state.counters["frames_lost_ours"] = round.ours.Lost();
    state.counters["cpu_ns_per_packet_bare"] = round.bare.PerPacketNs();
    state.counters["cpu_ns_per_packet_ours"] = round.ours.PerPacketNs();
    state.counters["placed_share_ours"] = round.ours.placedShare;
  }
}

// Raises the frame rate by steps of a fifth from 200 frames/s until the bare loop loses
// packets twice running at one rate, or the sender cannot keep the rate; then runs ours three
// times at 90 % of the highest lossless rate (at the rate the sender reached when the sender
// was the limit, so that ours is not sent faster than the bare loop was).
void RateCeiling(benchmark::State& state) {
  const uint32_t packetSize = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    Ceiling& c = ceilings[packetSize];
    load.Sample();
    for (double fps = 200; fps < 1e5; fps *= 1.2) {
      const BareRun run = Bare(packetSize, fps);
      if (run.sent.FrameRate() < 0.95 * fps) {
        c.senderLimited = run.Lost() == 0;
        if (c.senderLimited) c.bareLosslessFps = run.sent.FrameRate();
        break;
      }
      if (run.Lost() > 0 && Bare(packetSize, fps).Lost() > 0) break;
      c.bareLosslessFps = fps;
    }
    c.oursFps = c.senderLimited ? c.bareLosslessFps : 0.9 * c.bareLosslessFps;
    if (c.senderLimited || c.bareLosslessFps > 0)
      for (int i = 0; i < 3; ++i) c.ours.push_back(Ours(packetSize, c.oursFps));
    load.Sample();
    state.counters["bare_lossless_fps"] = c.bareLosslessFps;
    state.counters["sender_limited"] = c.senderLimited;
  }
}

BENCHMARK(ReceiversInTurn)
    ->Arg(1500)
    ->Arg(9000)
    ->Iterations(1)
    ->Repetitions(kRounds)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(RateCeiling)->Arg(1500)->Arg(9000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void Report() {
  std::printf("%d frames of %u x %u BayerRG8 to each receiver a run; machine %s\n", kFrames, kWidth, kHeight,
              load.Describe().c_str());
  for (const auto& [packetSize, all] : rounds) {
    std::vector<double> packetRate, gbits, frameRate, bare, ours, ratio, placed;
    size_t bareLost = 0, oursIncomplete = 0, oursLost = 0;
    for (const Round& r : all) {
      for (const Sent& sent : {r.bare.sent, r.ours.sent}) {
        packetRate.push_back(static_cast<double>(sent.datagrams) / sent.seconds);
        gbits.push_back(static_cast<double>(sent.bytes) * 8e-9 / sent.seconds);
        frameRate.push_back(sent.FrameRate());
      }
      bareLost += r.bare.Lost();
      oursIncomplete += static_cast<size_t>(r.ours.incomplete);
      oursLost += static_cast<size_t>(r.ours.Lost());
      bare.push_back(r.bare.PerPacketNs());
      ours.push_back(r.ours.PerPacketNs());
      ratio.push_back(r.ours.PerPacketNs() / r.bare.PerPacketNs());
      placed.push_back(r.ours.placedShare * 100);
    }
    std::printf("packet size %u, flat out:\n", packetSize);
    std::printf("  sender (one thread): %s packets/s, %s Gbit/s, %s frames/s\n", bench::Spread(packetRate, 0).c_str(),
                bench::Spread(gbits).c_str(), bench::Spread(frameRate, 0).c_str());
    std::printf("  bare loop: packets lost %zu in %zu runs\n", bareLost, all.size());
    std::printf("  ours (pool of %u frames): frames incomplete %zu, lost %zu in %zu runs; packets booked in place %s %%\n",
                kPoolFrames, oursIncomplete, oursLost, all.size(), bench::Spread(placed, 1).c_str());
    std::printf("  CPU per packet: bare %s ns, ours %s ns\n", bench::Spread(bare, 0).c_str(),
                bench::Spread(ours, 0).c_str());
    std::printf("  CPU per packet ours/bare %s (goal: at most 1.2)\n", bench::Spread(ratio).c_str());
  }
  for (const auto& [packetSize, c] : ceilings) {
    std::printf("packet size %u, rate search: ", packetSize);
    if (c.senderLimited)
      std::printf("the bare loop lost nothing up to the sender's limit, %.0f frames/s; ours at that rate:",
                  c.bareLosslessFps);
    else if (c.bareLosslessFps > 0)
      std::printf("the bare loop lost nothing up to %.0f frames/s; ours at %.0f frames/s:", c.bareLosslessFps,
                  c.oursFps);
    else
      std::printf("the bare loop lost packets even at the lowest rate tried");
    for (const OursRun& run : c.ours)
      std::printf(" [%.0f frames/s: %d incomplete, %d lost]", run.sent.FrameRate(), run.incomplete, run.Lost());
    std::printf(" (goal: none incomplete or lost)\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string problem = test::IsolatedNetworkProblem();
  if (!problem.empty()) {
    std::fprintf(stderr, "bench_stream_receive: %s\n", problem.c_str());
    return 2;
  }
  Rig() = std::make_unique<test::CameraRig>(1, false);
  if (!Rig()->Ok()) {
    std::fprintf(stderr, "bench_stream_receive: %s\n", Rig()->Error().c_str());
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  Report();
  Rig().reset();
  return 0;
}
