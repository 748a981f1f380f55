// Colour correction by a 3 x 3 matrix in 1/1024 fixed point on RGB8, BGR8, RGBa8, BGRa8 and
// RGB16 images; other pixel types are copied.
#pragma once

#include <array>
#include <cstdint>

#include "imageproc/algorithm.h"
#include "imageproc/channel_layout.h"
#include "imageproc/kernel_views.h"
#include "imageproc/rgb_path.h"

namespace lmvx {

// Coefficients in 1/1024 steps, row-major; row i gives output channel i (red, green, blue).
using MatrixFactors = std::array<int32_t, 9>;

// factor = coefficient x 1024 truncated toward zero, saturated to 32 bits, NaN as 0.
MatrixFactors MatrixFactorsOf(const std::array<double, 9>& coefficients);

// out_i = (k_i0 r + k_i1 g + k_i2 b) / 1024 truncated, clamped to the sample range; the
// sums never wrap. Alpha becomes opaque. Views of equal size, or one view twice (each
// pixel is read before it is written).
void MultiplyByMatrix(const ConstImage& source, const MutableImage& destination, const ChannelLayout& layout,
                      const MatrixFactors& factors, RgbPath path = BestRgbPath());

class CSimpleMatrixMultRGB final : public CAlgorithm {
 public:
  CSimpleMatrixMultRGB();
  bool CreateParams(IParams** params) override;
  bool DestroyParams(IParams* params) override { return DeleteNodeTree(params); }

 protected:
  bool Process(const IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults* results) override;
  bool WorksInPlace() const override { return true; }
};

}  // namespace lmvx
