// The registered flip-and-rotate algorithm: mirrors and rotations by quarter turns of
// images with whole-byte pixels of 1, 2, 3, 4 or 6 bytes; Bayer images get the type of the
// colour arrangement they have after the move.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "imageproc/algorithm.h"
#include "imageproc/flip_rotate_kernels.h"

namespace lmvx {

class CImageFlipRotate final : public CAlgorithm {
 public:
  explicit CImageFlipRotate(IImageProcAPI* api = nullptr);
  bool CreateParams(IParams** params) override;
  bool DestroyParams(IParams* params) override { return DeleteNodeTree(params); }

 protected:
  bool Process(const IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults* results) override;
};

// The move a flip text and a rotation ask for; nothing for the empty move. Only the exact
// texts "Horizontal" and "Vertical" and the rotations 90, 180 and 270 count.
std::optional<fliprotate::Move> FlipRotateMove(std::string_view flip, uint32_t rotation);

// The pixel type of a moved image of the given source type and size: a Bayer type is
// re-typed to the colours that land at (0, 0), (1, 0) and (0, 1); other types stay.
uint32_t MovedPixelType(uint32_t pixelType, uint32_t width, uint32_t height, const fliprotate::Move& move);

}  // namespace lmvx
