// RGB gain: every sample multiplied by the gain of its colour channel, in fixed point
// (factor = gain x 64, truncated). The SSE2 path limits gains to 0..3.9 (factors 0..249, so
// 255 x 249 fits unsigned 16-bit lanes) and keeps the source alpha; the scalar path writes
// alpha 255. Otherwise both give the same samples.
#pragma once

#include <array>
#include <cstdint>

#include "imageproc/algorithm.h"
#include "imageproc/channel_layout.h"
#include "imageproc/pointwise.h"

namespace lmvx {

using GainFactors = std::array<int64_t, 3>;  // red, green, blue

GainFactors ScalarGainFactors(const std::array<double, 3>& gains);
GainFactors VectorGainFactors(const std::array<double, 3>& gains);

// Scales every sample: out = clamp(s x k / 64, 0, max). With sse the factors must come from
// VectorGainFactors.
void ApplyGains(const PointwiseImages& images, const ChannelLayout& layout, const GainFactors& k, bool sse);

class CSimpleAdjustRGBGain final : public CAlgorithm {
 public:
  CSimpleAdjustRGBGain();
  bool CreateParams(IParams** params) override;
  bool DestroyParams(IParams* params) override { return DeleteNodeTree(params); }

 protected:
  bool Process(const IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults* results) override;
  bool WorksInPlace() const override { return true; }
};

}  // namespace lmvx
