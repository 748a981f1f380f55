// The per-sample rules of the sharpen kernels, shared by the scalar and the vector kernel
// so that the pixels the vector kernel leaves to single steps follow exactly the same code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "imageproc/sharpen.h"
#include "imageproc/unaligned.h"

namespace lmvx::sharpen {

enum class Rounding { kTowardZero, kDown };
enum class Alpha { kOpaque, kSharpened };

template <typename T, Rounding R>
inline T Sharpened(int64_t centre, int64_t laplacian, int64_t k) {
  const int64_t product = k * laplacian;
  const int64_t correction = R == Rounding::kTowardZero ? product / 256 : product >> 8;
  const int64_t value = centre + correction;
  constexpr int64_t kMax = std::numeric_limits<T>::max();
  return static_cast<T>(value < 0 ? 0 : value > kMax ? kMax : value);
}

// Interior pixels [x0, x1) of one row; rows are the source rows y - 1, y, y + 1 and `out` the
// destination pixel of source column x0.
template <typename T, uint32_t C, Rounding R, Alpha A>
void SharpenPixels(const Unaligned<T>* up, const Unaligned<T>* mid, const Unaligned<T>* down, Unaligned<T>* out,
                   uint32_t x0, uint32_t x1, int32_t k) {
  for (uint32_t x = x0; x < x1; ++x) {
    for (uint32_t ch = 0; ch < C; ++ch) {
      const size_t i = size_t{x} * C + ch;
      Unaligned<T>& target = out[size_t{x - x0} * C + ch];
      if (C == 4 && ch == 3 && A == Alpha::kOpaque) {
        target = std::numeric_limits<T>::max();
        continue;
      }
      const int64_t s = mid[i];
      const int64_t laplacian = 4 * s - mid[i - C] - mid[i + C] - up[i] - down[i];
      target = Sharpened<T, R>(s, laplacian, k);
    }
  }
}

// Runs row(up, mid, down, at) for every interior row, where at(x) is the destination pixel
// of source column x (one row and column back in crop mode).
template <typename T, uint32_t C, typename Row>
void ForInteriorRows(const SharpenJob& job, Row&& row) {
  const uint32_t shift = job.frame == SharpenFrame::kCrop ? 1 : 0;
  for (uint32_t y = 1; y + 1 < job.source.height; ++y) {
    auto* out = reinterpret_cast<Unaligned<T>*>(job.destination.Row(y - shift));
    auto at = [out, shift](uint32_t x) { return out + size_t{x - shift} * C; };
    auto source = [&](uint32_t row) { return reinterpret_cast<const Unaligned<T>*>(job.source.Row<uint8_t>(row)); };
    row(source(y - 1), source(y), source(y + 1), at);
  }
}

// The interior of 8-bit images without alpha (Mono8, RGB8, BGR8) with the scalar rule, in
// SSE2 steps that give exactly its results; false (nothing done) for other formats or a
// factor beyond 16 bits.
bool SharpenRowsWithoutAlpha(const SharpenJob& job);

// The frame by the job's mode (nothing in crop mode).
void WriteFrame(const SharpenJob& job);

}  // namespace lmvx::sharpen
