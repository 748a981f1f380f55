// GVSP receive over a veth pair: the test camera's sender (a thread of this process, its
// socket in the camera namespace) sends 1 MiB Bayer frames flat out by sendmmsg at packet
// sizes 1500 and 9000; receivers in turn: a bare recvmmsg loop on a socket with the same
// options (the floor), then the library's socket engine with a consumer popping frames.
// Figures: packets lost, frames incomplete or lost, receive-thread CPU per packet, and the
// ratio of ours to the bare loop. Run inside the test network:
//   tests/net/isolated build/release/bench/bench_stream_receive
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "acquisition/gvsp_socket.h"
#include "acquisition/socket_image_engine.h"
#include "support/camera/gvsp_sender.h"
#include "support/camera/test_camera.h"
#include "support/camera_rig.h"
#include "support/net_guard.h"
#include "bare_receiver.h"

namespace {

using namespace lmvx;

constexpr int kFrames = 300;
constexpr uint32_t kWidth = 1024, kHeight = 1024, kBayerRG8 = 0x01080009;

struct Result {
  double cpuPerPacketNs = 0;
  double lostPackets = 0;
  double lostFrames = 0;
};
std::map<std::string, Result> results;

std::unique_ptr<test::CameraRig>& Rig() {
  static std::unique_ptr<test::CameraRig> rig;
  return rig;
}

// Sends the frames; returns the datagrams sent.
size_t SendFrames(uint32_t packetSize, uint16_t port) {
  test::CameraRig& rig = *Rig();
  rig.Camera(0).SetRegister(0x0D18, rig.Host(0).HostAddress());
  rig.Camera(0).SetRegister(0x0D00, port);
  rig.Camera(0).SetRegister(0x0D04, packetSize);
  test::GvspSender sender(rig.Camera(0), rig.Host(0).NamespaceFd(), rig.Host(0).CameraInterface());
  std::vector<test::GvspImage> images;
  for (uint16_t block = 1; block <= 4; ++block) images.push_back(test::PatternImage(block, kBayerRG8, kWidth, kHeight));
  size_t datagrams = 0;
  uint16_t block = 1;
  for (int i = 0; i < kFrames; ++i, block = test::NextBlockId(block)) {
    test::GvspImage& image = images[static_cast<size_t>(i) % images.size()];
    image.blockId = block;
    sender.Send(image);
    datagrams += test::GvspFrame(image, sender.PayloadBytes()).size();
  }
  return datagrams;
}

void BareRecvmmsg(benchmark::State& state) {
  const uint32_t packetSize = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    bench::BareRecvmmsgLoop loop(Rig()->Host(0).HostAddress());
    const size_t sent = SendFrames(packetSize, loop.Port());
    for (int i = 0; i < 200 && loop.Received() < sent; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    loop.Stop();
    const size_t received = loop.Received();
    const double cpu = loop.CpuSeconds();
    Result& r = results["bare/" + std::to_string(packetSize)];
    r.cpuPerPacketNs = received ? cpu * 1e9 / static_cast<double>(received) : 0;
    r.lostPackets = static_cast<double>(sent - received);
    state.counters["lost_packets"] = r.lostPackets;
    state.counters["cpu_ns_per_packet"] = r.cpuPerPacketNs;
  }
}

void Engine(benchmark::State& state) {
  const uint32_t packetSize = static_cast<uint32_t>(state.range(0));
  test::CameraRig& rig = *Rig();
  for (auto _ : state) {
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
    engine.OpenChannel(channel, rig.Host(0).HostAddress(), 16);
    engine.SetHostAddress(rig.Host(0).HostAddress());
    std::atomic<bool> stop{false};
    int whole = 0, incomplete = 0;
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
    const size_t sent = SendFrames(packetSize, engine.GetStreamPort());
    for (int i = 0; i < 200 && whole + incomplete < kFrames; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop = true;
    consumer.join();
    const double cpu = engine.ReceiveCpuSeconds();
    engine.Close();
    Result& r = results["ours/" + std::to_string(packetSize)];
    r.cpuPerPacketNs = cpu * 1e9 / static_cast<double>(sent);
    r.lostFrames = kFrames - whole;
    state.counters["frames_whole"] = whole;
    state.counters["frames_incomplete"] = incomplete;
    state.counters["frames_lost"] = kFrames - whole - incomplete;
    state.counters["cpu_ns_per_packet"] = r.cpuPerPacketNs;
    state.counters["placed_share"] =
        static_cast<double>(engine.PlacedPackets()) / static_cast<double>(engine.PlacedPackets() + engine.GatheredPackets());
  }
}

BENCHMARK(BareRecvmmsg)->Arg(1500)->Arg(9000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Engine)->Arg(1500)->Arg(9000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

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
  for (const char* size : {"1500", "9000"}) {
    const Result& bare = results[std::string("bare/") + size];
    const Result& ours = results[std::string("ours/") + size];
    std::printf("packet size %s: CPU per packet ours/bare %.2f (%.0f ns vs %.0f ns); bare lost %.0f packets, "
                "ours lost or incomplete %.0f of %d frames\n",
                size, bare.cpuPerPacketNs > 0 ? ours.cpuPerPacketNs / bare.cpuPerPacketNs : 0, ours.cpuPerPacketNs,
                bare.cpuPerPacketNs, bare.lostPackets, ours.lostFrames, kFrames);
  }
  Rig().reset();
  return 0;
}
