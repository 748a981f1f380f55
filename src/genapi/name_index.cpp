#include "genapi/name_index.h"

#include <sys/random.h>

#include <chrono>

namespace GenApi::detail {
namespace {

uint64_t DrawSeed() {
  uint64_t seed = 0;
  if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof seed)) return seed;
  // Entropy pool not ready this early in boot: the clock still differs from run to run.
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return static_cast<uint64_t>(now) * 0x9E3779B97F4A7C15ull ^ reinterpret_cast<uintptr_t>(&seed);
}

}  // namespace

uint64_t NameHashSeed() {
  static const uint64_t seed = DrawSeed();
  return seed;
}

}  // namespace GenApi::detail
