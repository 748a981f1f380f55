#include "imageproc/white_balance.h"

#include <algorithm>
#include <cmath>

#include "imageproc/param_classes.h"
#include "imageproc/params_factory.h"

namespace lmvx {

namespace {
constexpr double kGainMax = 4.0;
constexpr double kGainMin = 0.25;
}  // namespace

std::array<double, 3> WhiteBalanceGains(const std::array<double, 3>& averages) {
  const auto [r, g, b] = averages;
  double m = r > g ? r : g;  // a comparison with NaN is false and takes the second operand
  m = m > b ? m : b;
  // A zero average gives an infinite or undefined ratio, which counts as the largest gain:
  // all averages 0 give 4.0 each, as stored settings and callers expect.
  std::array<double, 3> gains{};
  for (size_t c = 0; c < 3; ++c) {
    const double ratio = m / averages[c];
    gains[c] = std::isfinite(ratio) ? std::clamp(ratio, kGainMin, kGainMax) : kGainMax;
  }
  return gains;
}

CSimpleWhiteBalance::CSimpleWhiteBalance()
    : CAlgorithm("SimpleWhiteBalance", "SimpleWhiteBalance", algorithm_class::kWhiteBalance) {}

bool CSimpleWhiteBalance::CreateParams(IParams** params) {
  *params = CreateParamsOfClass(class_names::kSimpleWhiteBalanceParams).release();
  return *params != nullptr;
}

bool CSimpleWhiteBalance::CreateResults(IResults** results) {
  *results = CreateResultsOfClass(class_names::kSimpleWhiteBalanceResults).release();
  return *results != nullptr;
}

bool CSimpleWhiteBalance::Process(const IImageBitmap*, IImageBitmap*, IParams* params, IResults* results) {
  const auto* measured = As<CSimpleWhiteBalanceParams>(params);
  auto* gains = As<CSimpleWhiteBalanceResults>(results);
  if (measured == nullptr || gains == nullptr) return false;
  gains->SetValues(WhiteBalanceGains(measured->Values()));
  return true;
}

}  // namespace lmvx
