// Mean red, green and blue sample values of an image, measured on every step-th row and
// column (every 2 step-th 2 x 2 cell of a Bayer image). Writes no pixels.
#pragma once

#include <cstdint>

#include "imageproc/algorithm.h"
#include "imageproc/kernel_support/image_view.h"

namespace lmvx {

struct ChannelAverages {
  double red = 0, green = 0, blue = 0;
};

// Averages of a view of the given pixel type (step 0 counts as 1); all 0 for pixel types the
// measurement does not know.
ChannelAverages MeasureAverages(const ConstImage& image, uint32_t pixelType, uint32_t step);

class CSimpleAverage final : public CAlgorithm {
 public:
  explicit CSimpleAverage(IImageProcAPI* api);
  bool CreateParams(IParams** params) override;
  bool DestroyParams(IParams* params) override { return DeleteNodeTree(params); }
  bool CreateResults(IResults** results) override;
  bool DestroyResults(IResults* results) override { return DeleteNodeTree(results); }

 protected:
  bool Process(const IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults* results) override;
};

}  // namespace lmvx
