// Moves that exchange width and height (transpose, rotations by 90 and 270 degrees), written
// once for every square block kernel. `Block` gives kSide (pixels of a block side), kStripe
// (the width of the stripes of source columns moved one after the other, a multiple of
// kSide) and
//   Move(from, fromStep, to, toStep):
// pixel k of source row j (row j at from + j * fromStep) to pixel j of destination row k
// (at to + k * toStep), for j, k < kSide. Each block kernel is defined in the one source file
// compiled for its instruction set, so every instantiation stays inside that file.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "imageproc/flip_rotate_kernels.h"

namespace lmvx::fliprotate {

// The whole image in blocks; width and height are at least Block::kSide. Blocks of the last
// row and column of blocks are moved back to end at the image's edge, overlapping their
// neighbours, which get the same values again: no narrower code for edges, which needs the
// destination apart from the source (moves in place go through a copy).
template <std::size_t B, typename Block>
void ExchangeInBlocks(const ConstImage& src, const MutableImage& dst, const Move& move) {
  constexpr std::size_t T = Block::kSide;
  const std::size_t width = src.width, height = src.height;
  const std::ptrdiff_t fromStep = move.reverseRows ? -std::ptrdiff_t(src.stride) : std::ptrdiff_t(src.stride);
  const std::ptrdiff_t toStep = move.reverseCols ? -std::ptrdiff_t(dst.stride) : std::ptrdiff_t(dst.stride);
  // Each stripe is walked down the whole height, so that destination rows fill up front to
  // back; the stripe's source lines and the destination lines being filled stay in the first
  // cache level.
  for (std::size_t xs = 0; xs < width; xs += Block::kStripe) {
    const std::size_t xEnd = std::min(width, xs + Block::kStripe);
    for (std::size_t y0 = 0; y0 < height; y0 += T) {
      const std::size_t y = std::min(y0, height - T);
      const std::uint8_t* from = src.data + (move.reverseRows ? y + T - 1 : y) * src.stride;
      // Destination column of the block's first source row.
      const std::size_t c = move.reverseRows ? height - T - y : y;
      for (std::size_t x0 = xs; x0 < xEnd; x0 += T) {
        const std::size_t x = std::min(x0, width - T);
        std::uint8_t* to = dst.data + (move.reverseCols ? width - 1 - x : x) * dst.stride + c * B;
        Block::Move(from + x * B, fromStep, to, toStep);
      }
    }
  }
}

}  // namespace lmvx::fliprotate
