#include "imageproc/color_matrix.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "acquisition/image_bitmap.h"
#include "imageproc/param_classes.h"
#include "imageproc/params_factory.h"
#include "imageproc/pointwise.h"

namespace lmvx {

namespace {

constexpr int32_t kOne = 1024;

// Acc is the narrowest type that holds every sum of the given factors: 32 bits for the
// matrices used in practice, which lets the compiler vectorise the loop.
template <typename T, typename Acc, uint32_t Channels, uint32_t Red>
void MultiplyRows(const ConstImage& source, const MutableImage& destination, const MatrixFactors& k) {
  constexpr uint32_t kBlue = 2 - Red;
  constexpr Acc kMax = static_cast<Acc>(std::numeric_limits<T>::max());
  const Acc k00 = k[0], k01 = k[1], k02 = k[2], k10 = k[3], k11 = k[4], k12 = k[5], k20 = k[6], k21 = k[7], k22 = k[8];
  auto clamp = [](Acc v) { return static_cast<T>(v < 0 ? 0 : v > kMax ? kMax : v); };
  for (uint32_t y = 0; y < source.height; ++y) {
    const T* in = source.Row<T>(y);
    T* out = reinterpret_cast<T*>(destination.Row(y));
    for (uint32_t x = 0; x < source.width; ++x, in += Channels, out += Channels) {
      const Acc r = in[Red], g = in[1], b = in[kBlue];
      const Acc outR = (k00 * r + k01 * g + k02 * b) / kOne;
      const Acc outG = (k10 * r + k11 * g + k12 * b) / kOne;
      const Acc outB = (k20 * r + k21 * g + k22 * b) / kOne;
      out[Red] = clamp(outR);
      out[1] = clamp(outG);
      out[kBlue] = clamp(outB);
      if constexpr (Channels == 4) out[3] = static_cast<T>(kMax);
    }
  }
}

template <typename T, uint32_t Channels, uint32_t Red>
void MultiplyWithFittingSums(const ConstImage& source, const MutableImage& destination, const MatrixFactors& k) {
  int64_t largest = 0;
  for (int row = 0; row < 3; ++row) {
    int64_t sum = 0;
    for (int column = 0; column < 3; ++column) sum += std::llabs(int64_t{k[row * 3 + column]});
    largest = std::max(largest, sum * std::numeric_limits<T>::max());
  }
  if (largest <= std::numeric_limits<int32_t>::max())
    MultiplyRows<T, int32_t, Channels, Red>(source, destination, k);
  else
    MultiplyRows<T, int64_t, Channels, Red>(source, destination, k);
}

}  // namespace

MatrixFactors MatrixFactorsOf(const std::array<double, 9>& coefficients) {
  MatrixFactors factors{};
  for (size_t i = 0; i < factors.size(); ++i) factors[i] = SaturateToInt32(coefficients[i] * kOne);
  return factors;
}

void MultiplyByMatrix(const ConstImage& source, const MutableImage& destination, const RgbLayout& layout,
                      const MatrixFactors& factors) {
  if (layout.wide) return MultiplyWithFittingSums<uint16_t, 3, 0>(source, destination, factors);
  if (layout.channels == 3)
    return layout.red == 0 ? MultiplyWithFittingSums<uint8_t, 3, 0>(source, destination, factors)
                           : MultiplyWithFittingSums<uint8_t, 3, 2>(source, destination, factors);
  return layout.red == 0 ? MultiplyWithFittingSums<uint8_t, 4, 0>(source, destination, factors)
                         : MultiplyWithFittingSums<uint8_t, 4, 2>(source, destination, factors);
}

CSimpleMatrixMultRGB::CSimpleMatrixMultRGB()
    : CAlgorithm("SimpleMatrixMultRGB", "SimpleMatrixMultRGB", algorithm_class::kOther) {}

bool CSimpleMatrixMultRGB::CreateParams(IParams** params) {
  *params = CreateParamsOfClass(class_names::kSimpleMatrixMultRGBParams).release();
  return *params != nullptr;
}

bool CSimpleMatrixMultRGB::Process(const IImageBitmap* source, IImageBitmap* destination, IParams* params,
                                   IResults*) {
  const CSimpleMatrixMultRGBParams* matrix = As<CSimpleMatrixMultRGBParams>(params);
  if (matrix == nullptr || source == nullptr || destination == nullptr) return false;
  uint32_t type = 0;
  if (!source->GetPixelType(&type)) return false;
  const std::optional<RgbLayout> layout = RgbLayoutOf(type);
  if (!layout) return CopyWhole(source, destination);
  ConstImage in;
  if (!ViewSource(source, &in)) return false;
  if (!PrepareDestination(destination, type, in.width, in.height, source->GetPaddingX(), source->GetPaddingY()))
    return false;
  MutableImage out;
  if (!ViewDestination(destination, &out)) return false;
  MultiplyByMatrix(in, out, *layout, MatrixFactorsOf(matrix->Coefficients()));
  return true;
}

}  // namespace lmvx

namespace lmvx {

std::array<double, 9> CSimpleMatrixMultRGBParams::Coefficients() const {
  std::array<double, 9> m{};
  for (uint32_t i = 0; i < m.size(); ++i) m[i] = Store().Number(1 + i);
  return m;
}

}  // namespace lmvx
