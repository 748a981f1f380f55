// Pixel moves of the flip-and-rotate algorithm on plain buffers, so that tests and the
// benchmark reach them without bitmaps. A move is described from the destination side:
// dst(r, c) takes src(r', c'), where r' and c' are r and c (or c and r when the move
// exchanges width and height), each possibly counted from the far end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imageproc/flip_stores.h"
#include "imageproc/kernel_support/image_view.h"
#include "imageproc/rgb_path.h"

namespace lmvx::fliprotate {

struct Move {
  bool exchange = false;     // destination is H wide and W high
  bool reverseRows = false;  // the source row index runs from the bottom
  bool reverseCols = false;  // the source column index runs from the right
};

// Moves the source's pixels of `bytes` bytes (1, 2, 3, 4 or 6) into a destination of the
// moved size, apart from the source; rows at their own addresses on both sides. Every path
// and kind of store moves the same bytes: the vector paths (up to `path`) only move them
// faster, and the stores are chosen from the destination's size unless given.
void MovePixels(const ConstImage& src, const MutableImage& dst, uint32_t bytes, const Move& move,
                RgbPath path = BestRgbPath());
void MovePixels(const ConstImage& src, const MutableImage& dst, uint32_t bytes, const Move& move, RgbPath path,
                Stores stores);

}  // namespace lmvx::fliprotate
