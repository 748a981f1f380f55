/*
 * Tells which vector paths the processor can run and picks the fastest, falling back to SSE2; the
 * processor is queried once, on first need.
 */
#include "imageproc/rgb_path.h"

#include <initializer_list>

namespace lmvx {

namespace {
struct Features {
  bool ssse3, avx2;  // the AVX2 check includes the system saving the 256-bit registers
};
const Features& Processor() {
  static const Features features = [] {
    __builtin_cpu_init();
    return Features{__builtin_cpu_supports("ssse3") != 0, __builtin_cpu_supports("avx2") != 0};
  }();
  return features;
}
}  // namespace

bool Runs(RgbPath path) {
  switch (path) {
    case RgbPath::kScalar:
    case RgbPath::kSse2: return true;
    case RgbPath::kSsse3: return Processor().ssse3;
    // Grey uses its SSSE3 steps for kAvx2 as well, so AVX2 alone is not enough.
    case RgbPath::kAvx2: return Processor().avx2 && Processor().ssse3;
  }
  return false;
}

RgbPath BestRgbPath() {
  for (RgbPath path : {RgbPath::kAvx2, RgbPath::kSsse3})
    if (Runs(path)) return path;
  return RgbPath::kSse2;
}

}  // namespace lmvx
