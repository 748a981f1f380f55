/*
 * Computes the next exposure and gain from the averages of the last image. Process reads the
 * inputs from the parameter object's registers, passes them to NextExposure, which keeps no state,
 * and stores the pair in the result object. The caller must feed the returned values back as the
 * old exposure and gain for the loop to converge.
 */
#include "imageproc/auto_exposure.h"

#include <cmath>
#include <cstdlib>
#include <optional>

#include "imageproc/params_factory.h"

namespace lmvx {

namespace {

// |change / base x 100| truncated toward zero, or nothing when it does not fit 32 bits (then
// it exceeds every threshold). NaN gives 0.
std::optional<double> PercentChange(double value, double base) {
  // The base must not be zero: the exposure base is at least 1, and the gain call is guarded by
  // its caller.
  const double percent = (value - base) / base * 100;
  if (std::isnan(percent)) return 0.0;
  if (!(percent > -2147483649.0 && percent < 2147483648.0)) return std::nullopt;
  return std::fabs(std::trunc(percent));
}

}  // namespace

ExposureAndGain NextExposure(const AutoExposureInputs& in) {
  double luminance = 0.587 * in.green + 0.299 * in.red + 0.114 * in.blue;
  // The floor keeps a black image from dividing by zero below.
  if (luminance < 5.0) luminance = 5.0;
  const double target = in.target < 10.0 ? 10.0 : in.target;
  const double base = in.oldExposure < 1.0 ? 1.0 : in.oldExposure;
  // The power 0.85 stops short of the full correction: with target 100, luminance 50 and base 1000
  // the result is about 1803, not 2000.
  double exposure = base * std::exp(0.85 * std::log(target / luminance));
  const double baseGain = in.defaultGain > in.oldGain ? in.defaultGain : in.oldGain;
  double gain = baseGain;
  bool exposureChanged = false, gainChanged = false;
  if (exposure > in.maxExposure) {
    // Exposure beyond the maximum becomes gain in decibels: twice the maximum adds about 6.02, up
    // to the ceiling.
    const double raised = baseGain + 20 * std::log10(exposure / in.maxExposure);
    const double ceiling = in.defaultGain + in.maxGainOffset;
    gain = raised < ceiling ? raised : ceiling;
    exposure = in.maxExposure;
    exposureChanged = true;
  }
  if (in.minExposure > exposure) {
    exposure = in.minExposure;
    exposureChanged = true;
  }
  if (in.maxExposure > exposure && !(gain == in.defaultGain)) {
    // Gain is given back first; the exposure is not raised in the same step.
    gain = baseGain - 20 * std::log10(in.maxExposure / exposure);
    if (gain < in.defaultGain) gain = in.defaultGain;
    gainChanged = true;
  }
  const std::optional<double> exposurePercent = PercentChange(exposure, base);
  // A small change is dropped to keep the settings steady. With threshold 5, a change of 4.9
  // percent truncates to 4 and is undone, while 5 percent stays. A clamped exposure is kept
  // however small the change.
  if (exposurePercent && in.threshold > *exposurePercent && !exposureChanged) exposure = base;
  if (baseGain != 0.0) {
    const std::optional<double> gainPercent = PercentChange(gain, baseGain);
    if (gainPercent && in.threshold > *gainPercent && !gainChanged) gain = baseGain;
  }
  return {exposure, gain};
}

AutoExposureInputs CSimpleAutoExposureParams::Inputs() const {
  const CRegisterStore& s = Store();
  // Filled by position, so this order must match the fields of AutoExposureInputs; register 8 is
  // not read.
  return {s.Number(1), s.Number(2), s.Number(3), s.Number(4),  s.Number(5),  s.Number(6),
          s.Number(7), s.Number(9), s.Number(10), s.Number(11), s.Number(12)};
}

CSimpleAutoExposure::CSimpleAutoExposure()
    : CAlgorithm("SimpleAutoExposure", "SimpleAutoExposure", algorithm_class::kAutoExposure) {}

bool CSimpleAutoExposure::CreateParams(IParams** params) {
  *params = CreateParamsOfClass(class_names::kSimpleAutoExposureParams).release();
  return *params != nullptr;
}

bool CSimpleAutoExposure::CreateResults(IResults** results) {
  *results = CreateResultsOfClass(class_names::kSimpleAutoExposureResults).release();
  return *results != nullptr;
}

bool CSimpleAutoExposure::Process(const IImageBitmap*, IImageBitmap*, IParams* params, IResults* results) {
  const CSimpleAutoExposureParams* own = As<CSimpleAutoExposureParams>(params);
  CSimpleAutoExposureResults* out = As<CSimpleAutoExposureResults>(results);
  // Both objects are required, but the images are ignored and may be null.
  if (own == nullptr || out == nullptr) return false;
  const ExposureAndGain next = NextExposure(own->Inputs());
  out->Set(next.exposure, next.gain);
  return true;
}

}  // namespace lmvx
