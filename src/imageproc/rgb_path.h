// The vector paths of the 8-bit colour kernels (colour matrix, grey). Every path gives the
// same samples; the choice only changes speed. A kernel takes the best steps it has up to
// the given path: grey has SSSE3 ones, the matrix AVX2 ones, both SSE2 ones.
#pragma once

namespace lmvx {

enum class RgbPath { kScalar, kSse2, kSsse3, kAvx2 };

// Whether this processor (and its system) runs the path; the library itself is built for
// plain x86-64, where SSE2 is always there.
bool Runs(RgbPath path);

// The fastest path this processor runs.
RgbPath BestRgbPath();

// The path an algorithm takes under its SSE switch.
inline RgbPath RgbPathFor(bool usingSse) { return usingSse ? BestRgbPath() : RgbPath::kScalar; }

}  // namespace lmvx
