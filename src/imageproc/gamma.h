// Gamma: per-channel tone curves (exponent, gain, offset, optionally inverted) built into
// 16-bit tables for the source's bit depth, cached in the parameters and applied as the
// lookup table applies its tables.
#pragma once

#include <cstdint>

#include "imageproc/algorithm.h"

namespace lmvx {

// Fills n entries (n >= 2) of one channel's curve. Entries are rounded from the curve and
// saturated to 0..n-1; a curve value that is NaN or infinite gives 0.
void FillGammaCurve(uint16_t* table, uint32_t n, double gamma, double gain, double offset, bool inverse);

class CSimpleGamma final : public CAlgorithm {
 public:
  explicit CSimpleGamma(IImageProcAPI* api);
  bool CreateParams(IParams** params) override;
  bool DestroyParams(IParams* params) override { return DeleteNodeTree(params); }

 protected:
  bool Process(const IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults* results) override;
  bool WorksInPlace() const override { return true; }
};

}  // namespace lmvx
