// Border painting: demosaicing cannot compute the outermost pixels like the inner ones, so
// the demosaic kernels paint a frame of a fixed colour over them. Not registered with the
// image-processing API; Execute copies an image and paints a one-pixel opaque black frame.
#pragma once

#include <cstdint>

#include "imageproc/algorithm.h"

namespace lmvx {

class CPaintBorder final : public CAlgorithm {
 public:
  CPaintBorder();

  // Frame of width n into an 8-bit-per-channel colour image (RGB8, BGR8, RGBa8, BGRa8);
  // colour is 0xAARRGGBB. Other pixel types are left alone. A frame wider than the image
  // covers the whole image and nothing beyond it.
  static void PaintBorder8(IImageBitmap* destination, uint32_t n, uint32_t colour);
  // Frame of width n into an image of 16-bit samples: one sample per pixel (16 bits per
  // pixel) gets `first`, three samples (48 bits) get first, second, third.
  static void PaintBorder16(IImageBitmap* destination, uint32_t n, uint16_t first, uint16_t second,
                            uint16_t third);

 protected:
  bool Process(const IImageBitmap* source, IImageBitmap* destination, IParams* params,
               IResults* results) override;
};

}  // namespace lmvx
