// Soak of the image queue (not part of CI): the test camera streams patterned frames without
// pause while the application waits, gets, holds and pops; the second half of the run drops
// about 1% of the packets. Every few seconds it prints the resident memory and the counts;
// at the end it checks that every frame is accounted for: sent = handed out + dropped (gaps
// in the block ids), frames with lost packets flagged, no held image left behind.
//   tests/net/isolated build/release/bench/bench_image_queue_soak --soak_seconds=600
// (default 6 s).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "rig_main.h"
#include "support/camera/gvsp_sender.h"
#include "support/camera/test_camera.h"
#include "support/camera_rig.h"
#include "support/camera/camera_description.h"
#include "support/net_guard.h"

namespace {

using namespace lmvx;

constexpr uint32_t kWidth = 256, kHeight = 192, kMono8 = 0x01080001;
double soakSeconds = 6.0;
std::unique_ptr<test::CameraRig> rig;

double ResidentMiB() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void Soak(benchmark::State& state) {
  for (auto _ : state) {
    CDevice* device = rig->ConnectFull(0);
    if (device == nullptr) {
      state.SkipWithError("cannot connect the test camera");
      return;
    }
    device->SetIntegerNodeValue("GevSCPD", 0);
    std::atomic<bool> stop{false}, lossy{false};
    std::atomic<uint64_t> sent{0};
    std::thread camera([&] {
      test::GvspSender sender(rig->Camera(0), rig->Host(0).NamespaceFd(), rig->Host(0).CameraInterface());
      std::mt19937 random(7);
      const uint32_t packets = static_cast<uint32_t>((kWidth * kHeight + sender.PayloadBytes() - 1) / sender.PayloadBytes());
      uint16_t block = 1;
      while (!stop) {
        std::vector<test::StreamFault> faults;
        // About one packet in a hundred: a frame of n packets loses one with probability n/100.
        if (lossy && random() % 100 < packets)
          faults.push_back({test::StreamFaultKind::kDropPayload, 1 + static_cast<uint32_t>(random() % packets), 0});
        if (sender.Send(test::PatternImage(block, kMono8, kWidth, kHeight), faults)) ++sent;
        block = test::NextBlockId(block);
        if (sent % 16 == 0) std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
    });
    uint64_t got = 0, incomplete = 0, gaps = 0, held = 0, waitsTimedOut = 0;
    uint32_t lastId = 0xFFFF;  // block ids run 1..0xFFFF, so the first one is 1
    // Frames between the last id and this one never reached the application: dropped.
    const auto account = [&](IImageInfo* frame) {
      const auto id = static_cast<uint32_t>(frame->GetImageID());
      gaps += (id + 0xFFFFu - lastId) % 0xFFFFu - 1;
      lastId = id;
      ++got;
      if (frame->GetMissingPackets() > 0) ++incomplete;
    };
    const auto start = std::chrono::steady_clock::now();
    auto nextReport = start;
    const double warmRss = ResidentMiB();
    double peakRss = warmRss;
    while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(soakSeconds)) {
      const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      lossy = elapsed > soakSeconds / 2;
      if (!device->WaitForImage(0.5)) {
        ++waitsTimedOut;
        continue;
      }
      IImageInfo* image = nullptr;
      if (!device->GetImageInfo(&image)) continue;
      account(image);
      if (got % 4 == 0 && device->HoldImage(image)) {
        ++held;
        IImageInfo* next = nullptr;
        if (device->GetImageInfo(&next)) {
          account(next);
          device->PopImage(next);
        }
      }
      device->PopImage(image);
      if (std::chrono::steady_clock::now() >= nextReport) {
        peakRss = std::max(peakRss, ResidentMiB());
        std::printf("%6.1f s: RSS %.1f MiB, sent %llu, handed out %llu, dropped %llu, incomplete %llu%s\n", elapsed,
                    ResidentMiB(), static_cast<unsigned long long>(sent.load()), static_cast<unsigned long long>(got),
                    static_cast<unsigned long long>(gaps), static_cast<unsigned long long>(incomplete),
                    lossy ? " (1% loss)" : "");
        std::fflush(stdout);
        nextReport += std::chrono::seconds(std::max(1, static_cast<int>(soakSeconds / 20)));
      }
    }
    stop = true;
    camera.join();
    // What is still queued counts as handed out once drained.
    IImageInfo* image = nullptr;
    while (device->WaitForImage(0.2) && device->GetImageInfo(&image)) {
      account(image);
      device->PopImage(image);
    }
    // Frames after the last one handed out were dropped too (a full queue at the end).
    const auto lastSent = static_cast<uint32_t>((sent.load() - 1) % 0xFFFFu + 1);
    if (sent.load() > 0) gaps += (lastSent + 0xFFFFu - lastId) % 0xFFFFu;
    const uint64_t objects = device->ImageObjectCount();
    device->Disconnect();
    state.counters["sent"] = static_cast<double>(sent.load());
    state.counters["handed_out"] = static_cast<double>(got);
    state.counters["dropped"] = static_cast<double>(gaps);
    state.counters["incomplete"] = static_cast<double>(incomplete);
    state.counters["rss_growth_MiB"] = peakRss - warmRss;
    std::printf("soak %.0f s: sent %llu = handed out %llu + dropped %llu: %s; incomplete %llu; held %llu; "
                "image objects left %llu; RSS %.1f MiB after warm-up, peak %.1f MiB\n",
                soakSeconds, static_cast<unsigned long long>(sent.load()), static_cast<unsigned long long>(got),
                static_cast<unsigned long long>(gaps), sent.load() == got + gaps ? "every frame accounted for" : "MISMATCH",
                static_cast<unsigned long long>(incomplete), static_cast<unsigned long long>(held),
                static_cast<unsigned long long>(objects), warmRss, peakRss);
  }
}

BENCHMARK(Soak)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--soak_seconds=", 15) == 0) soakSeconds = std::atof(argv[i] + 15);
  return lmvx::bench::RunWithCameraRig(argc, argv, "bench_image_queue_soak", rig, test::CameraDescription(), [] {});
}
