/*
 * Builds 16-bit tone-curve tables and applies them to an image. A run takes the curve from the
 * parameters, copies the source if that curve is neutral, and otherwise refills the tables when
 * their size does not fit the source's bit depth. The tables belong to the parameters, so a later
 * run with the same curve and depth skips the filling.
 */
#include "imageproc/gamma.h"

#include <cmath>

#include "acquisition/image_bitmap.h"
#include "imageproc/bit_depth.h"
#include "imageproc/channel_layout.h"
#include "imageproc/lookup_table.h"
#include "imageproc/param_classes.h"
#include "imageproc/params_factory.h"

namespace lmvx {

void FillGammaCurve(uint16_t* table, uint32_t n, double gamma, double gain, double offset, bool inverse) {
  const double top = n - 1.0;
  const double step = 1.0 / top;
  for (uint32_t i = 0; i < n; ++i) {
    const double t = i * step;
    // The 0.5 turns the truncating cast below into rounding. With n = 256, gamma 0.5, gain 1 and
    // offset 0, entry 64 gives 0.50098 * 255 + 0.5 = 128.25, stored as 128.
    const double x = inverse ? std::pow((t - offset) / gain, 1.0 / gamma) * top + 0.5
                             : (std::pow(t, gamma) * gain + offset) * top + 0.5;
    // Finite values beyond the range saturate (a large gain gives the maximum, not 0).
    table[i] = std::isfinite(x) ? static_cast<uint16_t>(x <= 0.0 ? 0.0 : x >= top ? top : x) : 0;
  }
}

CSimpleGamma::CSimpleGamma(IImageProcAPI* api) : CAlgorithm("SimpleGamma", "SimpleGamma", algorithm_class::kOther, api) {}

bool CSimpleGamma::CreateParams(IParams** params) {
  *params = CreateParamsOfClass(class_names::kSimpleGammaParams).release();
  return *params != nullptr;
}

bool CSimpleGamma::Process(const IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults*) {
  auto* gamma = As<CSimpleGammaParams>(params);
  if (gamma == nullptr || source == nullptr || destination == nullptr) return false;
  uint32_t type = 0;
  if (!source->GetPixelType(&type)) return false;
  const GammaCurve curve = gamma->Curve();
  if (curve.Neutral()) return CopyWhole(source, destination);
  gamma->SetGray(IsMonochrome(type));
  CLookupTables& tables = gamma->Tables();
  const uint32_t n = 1U << GetBitDepth(type);
  // A change of depth is caught here too: from 8 to 16 bits, n goes from 256 to 65536.
  if (tables.Count() != n) {  // the cache is freed whenever the curve changes
    tables.Resize(n);
    for (uint32_t c = 0; c < 3; ++c)
      FillGammaCurve(tables.Table(c), n, curve.gamma[c], curve.gain[c], curve.offset[c], curve.inverse);
  }
  return ApplyLookupTables(*source, destination, tables);
}

}  // namespace lmvx
