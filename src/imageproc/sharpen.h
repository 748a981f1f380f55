// Sharpening by a scaled Laplacian (4 x centre minus the four direct neighbours) in 1/256
// fixed point, on Mono8, Mono16, RGB8, BGR8, RGBa8, BGRa8 and RGB16, with a frame mode for
// the one-pixel border.
#pragma once

#include <cstdint>

#include "imageproc/algorithm.h"
#include "imageproc/kernel_support/image_view.h"

namespace lmvx {

enum class SharpenFrame { kZero, kCrop, kCopy };
SharpenFrame SharpenFrameOf(uint32_t borderType);

struct SharpenFormat {
  uint32_t channels;  // samples per pixel: 1, 3 or 4 (alpha last)
  bool wide;          // 16-bit samples
};

// One sharpening run. The destination is the source's size, or two less each way in crop
// mode; lineBytes is one destination line, padding included (frame rows copy or clear it).
struct SharpenJob {
  ConstImage source;
  MutableImage destination;
  uint32_t lineBytes;
  SharpenFormat format;
  SharpenFrame frame;
  int32_t factor;  // k: the sharpen factor x 256, truncated
};

// k = factor x 256 truncated toward zero, saturated to 32 bits, NaN as 0; the vector
// kernels of 8-bit samples first limit the factor to 0..1.
int32_t SharpenFactorOf(double factor, bool limited);

// Every pixel: c = k L / 256 truncated toward zero, added to the sample with clamping to its
// range; the products never wrap. Alpha becomes opaque.
void SharpenScalar(const SharpenJob& job);

// The vector kernel of Mono8, RGBa8 and BGRa8 (k from 0 to 256) and of Mono16 (any k).
// 8-bit rows: the pixels 1 to n q - 1 (q = (width - 1) div n; n = 8 for Mono8, 2 for the
// four-byte types) take c = k L / 256 rounded toward minus infinity, alpha included; the
// rest of the row takes the scalar rounding, alpha included too, so that a row never mixes
// two alpha rules. Mono16 gives the scalar results.
void SharpenVector(const SharpenJob& job);

class CSimpleSharpen final : public CAlgorithm {
 public:
  explicit CSimpleSharpen(IImageProcAPI* api);
  bool CreateParams(IParams** params) override;
  bool DestroyParams(IParams* params) override { return DeleteNodeTree(params); }

 protected:
  bool Process(const IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults* results) override;
};

}  // namespace lmvx
