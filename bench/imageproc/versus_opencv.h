// One benchmark row per kernel and size: our kernel, its OpenCV peer and a memcpy of the
// output run in turn within each iteration, so that all three see the same machine load.
// The row reports Mpix/s of each and the ratio OpenCV time / our time (medians). Its Time
// column is our time alone (manual time); its CPU column is the processor time of the whole
// iteration, all three runs, so about three times as long although every run is
// single-threaded.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace lmvx::bench {

struct ImageSize {
  int width, height;
};
inline constexpr ImageSize kImageSizes[] = {{640, 480}, {1920, 1200}, {4096, 3000}, {2591, 1943}};

inline std::string SizeName(ImageSize s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

// One benchmark per image size, named family/format/size; `setup(state, format, size)` runs
// the timed loop with manual time.
template <typename Format, typename Setup>
void RegisterPerSize(const char* family, const Format& format, Setup setup) {
  for (ImageSize size : kImageSizes) {
    const std::string name = std::string(family) + "/" + format.name + "/" + SizeName(size);
    benchmark::RegisterBenchmark(name.c_str(), [format, size, setup](benchmark::State& state) {
      setup(state, format, size);
    })->UseManualTime()->Unit(benchmark::kMillisecond);
  }
}

template <typename F>
double SecondsOf(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  benchmark::ClobberMemory();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double Median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

// `peer` may be empty (no OpenCV counterpart): then only our rate and the ceiling.
template <typename Ours, typename Peer>
void VersusOpenCV(benchmark::State& state, double pixels, size_t outputBytes, Ours&& ours, Peer&& peer) {
  std::vector<uint8_t> from(outputBytes, 1), to(outputBytes);
  std::vector<double> tOurs, tPeer, tCopy;
  for (auto _ : state) {
    const double t = SecondsOf(ours);
    state.SetIterationTime(t);
    tOurs.push_back(t);
    tPeer.push_back(SecondsOf(peer));
    tCopy.push_back(SecondsOf([&] { std::memcpy(to.data(), from.data(), outputBytes); }));
  }
  if (tOurs.empty()) return;
  const double mine = Median(tOurs), theirs = Median(tPeer), copy = Median(tCopy);
  state.counters["Mpix/s"] = pixels / mine / 1e6;
  state.counters["OpenCV_Mpix/s"] = pixels / theirs / 1e6;
  state.counters["ratio"] = theirs / mine;
  state.counters["memcpy_Mpix/s"] = pixels / copy / 1e6;
}

}  // namespace lmvx::bench
