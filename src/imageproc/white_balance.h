// White balance: gains from three measured channel averages that make the channels equally
// bright (the largest average over each), limited to 0.25..4. Touches no pixels.
#pragma once

#include <array>

#include "imageproc/algorithm.h"

namespace lmvx {

// A ratio that is infinite or not a number (a zero or NaN average) gives that channel 4, so
// all averages 0 give 4, 4, 4; only negative averages reach the lower limit.
std::array<double, 3> WhiteBalanceGains(const std::array<double, 3>& averages);

class CSimpleWhiteBalance final : public CAlgorithm {
 public:
  CSimpleWhiteBalance();
  bool CreateParams(IParams** params) override;
  bool DestroyParams(IParams* params) override { return DeleteNodeTree(params); }
  bool CreateResults(IResults** results) override;
  bool DestroyResults(IResults* results) override { return DeleteNodeTree(results); }

 protected:
  bool Process(const IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults* results) override;
};

}  // namespace lmvx
