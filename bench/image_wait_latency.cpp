// Latency from the camera sending a frame to the application's WaitForImage returning,
// against a bare receiver: a thread blocked in recv on a socket of the same kind that wakes a
// waiting thread (condition variable) when the trailer arrives. Both over the veth pair of
// the test network, with small frames (leader, one payload packet, trailer) sent one at a
// time. Prints median and p99 of each and the ratio of the medians. Run inside the test
// network:
//   tests/net/isolated build/release/bench/bench_image_wait_latency
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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

#include "acquisition/gvsp_socket.h"
#include "bare_receiver.h"
#include "rig_main.h"
#include "support/camera/gvsp_sender.h"
#include "support/camera/test_camera.h"
#include "support/camera_rig.h"
#include "support/camera/camera_description.h"
#include "support/net_guard.h"

namespace {

using namespace lmvx;
using Clock = std::chrono::steady_clock;

constexpr int kFrames = 400;
constexpr uint32_t kWidth = 64, kHeight = 16, kMono8 = 0x01080001;

struct Figures {
  double medianUs = 0, p99Us = 0;
};
std::map<std::string, Figures> results;

std::unique_ptr<test::CameraRig>& Rig() {
  static std::unique_ptr<test::CameraRig> rig;
  return rig;
}

Figures Summarise(std::vector<double> us, benchmark::State& state) {
  Figures f;
  if (us.empty()) return f;
  std::sort(us.begin(), us.end());
  f.medianUs = us[us.size() / 2];
  f.p99Us = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  state.counters["median_us"] = f.medianUs;
  state.counters["p99_us"] = f.p99Us;
  state.counters["frames"] = static_cast<double>(us.size());
  return f;
}

// Sends frame after frame; `woke` (blocking, bounded) gives the wake-up time of each.
template <typename Woke>
std::vector<double> Measure(test::GvspSender& sender, Woke&& woke) {
  std::vector<double> us;
  uint16_t block = 1;
  for (int i = 0; i < kFrames; ++i, block = test::NextBlockId(block)) {
    const test::GvspImage image = test::PatternImage(block, kMono8, kWidth, kHeight);
    const Clock::time_point sent = Clock::now();
    if (!sender.Send(image)) break;
    Clock::time_point at;
    if (!woke(at)) continue;  // lost: not a latency
    us.push_back(std::chrono::duration<double, std::micro>(at - sent).count());
  }
  return us;
}

void BareWake(benchmark::State& state) {
  test::CameraRig& rig = *Rig();
  for (auto _ : state) {
    uint16_t port = 0;
    const int fd = bench::OpenBareStreamSocket(rig.Host(0).HostAddress(), port);
    rig.Camera(0).SetRegister(0x0D18, rig.Host(0).HostAddress());
    rig.Camera(0).SetRegister(0x0D00, port);
    rig.Camera(0).SetRegister(0x0D04, 1500);
    std::mutex mutex;
    std::condition_variable cv;
    uint64_t trailers = 0;
    std::atomic<bool> stop{false};
    std::thread receiver([&] {
      uint8_t buffer[16384];
      pollfd p{fd, POLLIN, 0};
      while (!stop) {
        if (poll(&p, 1, 20) <= 0) continue;
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n >= 8 && (buffer[4] & 0x0F) == 2) {  // a trailer
          {
            std::lock_guard<std::mutex> lock(mutex);
            ++trailers;
          }
          cv.notify_all();
        }
      }
    });
    test::GvspSender sender(rig.Camera(0), rig.Host(0).NamespaceFd(), rig.Host(0).CameraInterface());
    uint64_t seen = 0;
    const auto us = Measure(sender, [&](Clock::time_point& at) {
      std::unique_lock<std::mutex> lock(mutex);
      const bool ok = cv.wait_for(lock, std::chrono::seconds(1), [&] { return trailers > seen; });
      at = Clock::now();
      seen = trailers;
      return ok;
    });
    stop = true;
    receiver.join();
    close(fd);
    results["bare"] = Summarise(us, state);
  }
}

void LumivexWait(benchmark::State& state) {
  test::CameraRig& rig = *Rig();
  for (auto _ : state) {
    CDevice* device = rig.ConnectFull(0);
    if (device == nullptr) {
      state.SkipWithError("cannot connect the test camera");
      return;
    }
    device->SetIntegerNodeValue("GevSCPD", 0);  // full rate, as an application wanting it does
    test::GvspSender sender(rig.Camera(0), rig.Host(0).NamespaceFd(), rig.Host(0).CameraInterface());
    const auto us = Measure(sender, [&](Clock::time_point& at) {
      const bool ok = device->WaitForImage(1.0);
      at = Clock::now();
      IImageInfo* image = nullptr;
      if (ok && device->GetImageInfo(&image)) device->PopImage(image);
      return ok;
    });
    device->Disconnect();
    results["ours"] = Summarise(us, state);
  }
}

BENCHMARK(BareWake)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LumivexWait)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return lmvx::bench::RunWithCameraRig(argc, argv, "bench_image_wait_latency", Rig(), test::CameraDescription(), [] {
    const Figures& bare = results["bare"];
    const Figures& ours = results["ours"];
    if (bare.medianUs > 0)
      std::printf("sent to wake-up: ours median %.1f us (p99 %.1f us), bare thread median %.1f us (p99 %.1f us); "
                  "median ratio ours/bare %.2f (goal: at most 2.0)\n",
                  ours.medianUs, ours.p99Us, bare.medianUs, bare.p99Us, ours.medianUs / bare.medianUs);
  });
}
