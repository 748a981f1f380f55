#include "imageproc/color_matrix.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "acquisition/image_bitmap.h"
#include "imageproc/param_classes.h"
#include "imageproc/params_factory.h"
#include "imageproc/pointwise.h"
#include "imageproc/rgb_vector.h"
#include "imageproc/unaligned.h"

namespace lmvx {

namespace {

constexpr int32_t kOne = 1024;

// Acc is the narrowest type that holds every sum of the given factors: 32 bits for the
// matrices used in practice, which lets the compiler vectorise the loop.
// The leading pixels of an 8-bit row, four at a time, with 16-bit factors; returns the first
// pixel left to the scalar loop. Exact: each product and sum fits 32 bits.
template <uint32_t Channels, uint32_t Red>
uint32_t MultiplyRowVector(const uint8_t* in, uint8_t* out, uint32_t width, const MatrixFactors& k) {
  using namespace rgbvector;
  // Memory channel c holds input channel (Red == 0 ? c : 2 - c) and takes output row the same.
  auto index = [](uint32_t c) { return Red == 0 ? c : 2 - c; };
  __m128i weights[3];
  for (uint32_t c = 0; c < 3; ++c) {
    const int32_t* row = &k[index(c) * 3];
    const auto w0 = static_cast<short>(row[index(0)]), w1 = static_cast<short>(row[index(1)]),
               w2 = static_cast<short>(row[index(2)]);
    weights[c] = _mm_setr_epi16(w0, w1, w2, 0, w0, w1, w2, 0);
  }
  const __m128i alpha = _mm_set1_epi32(255), bias = _mm_set1_epi32(kOne - 1);
  auto scaled = [&](__m128i sum) {  // sum / 1024 truncated toward zero
    return _mm_srai_epi32(_mm_add_epi32(sum, _mm_and_si128(_mm_srai_epi32(sum, 31), bias)), 10);
  };
  uint32_t x = 0;
  for (; (size_t{x} + 4) * Channels + (kLoadBytes<Channels> - 4 * Channels) <= size_t{width} * Channels; x += 4) {
    const Wide pixels = Widen(LoadPixels4<Channels>(in + size_t{x} * Channels));
    const __m128i slots = Slots(scaled(WeightedSums(pixels, weights[0])), scaled(WeightedSums(pixels, weights[1])),
                                scaled(WeightedSums(pixels, weights[2])), alpha);
    StorePixels4<Channels>(out + size_t{x} * Channels, slots);
  }
  return x;
}

template <typename T, typename Acc, uint32_t Channels, uint32_t Red, bool Vector = false>
void MultiplyRows(const ConstImage& source, const MutableImage& destination, const MatrixFactors& k) {
  constexpr uint32_t kBlue = 2 - Red;
  constexpr Acc kMax = static_cast<Acc>(std::numeric_limits<T>::max());
  const Acc k00 = k[0], k01 = k[1], k02 = k[2], k10 = k[3], k11 = k[4], k12 = k[5], k20 = k[6], k21 = k[7], k22 = k[8];
  auto clamp = [](Acc v) { return static_cast<T>(std::min(std::max(v, Acc{0}), Acc{kMax})); };
  for (uint32_t y = 0; y < source.height; ++y) {
    const auto* in = reinterpret_cast<const Unaligned<T>*>(source.Row<uint8_t>(y));
    auto* out = reinterpret_cast<Unaligned<T>*>(destination.Row(y));
    uint32_t first = 0;
    if constexpr (Vector) first = MultiplyRowVector<Channels, Red>(source.Row<uint8_t>(y), destination.Row(y), source.width, k);
    in += size_t{first} * Channels;
    out += size_t{first} * Channels;
    for (uint32_t x = first; x < source.width; ++x, in += Channels, out += Channels) {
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
  const bool shortFactors = std::all_of(k.begin(), k.end(), [](int32_t f) { return f >= -32767 && f <= 32767; });
  if (sizeof(T) == 1 && shortFactors)
    MultiplyRows<T, int32_t, Channels, Red, sizeof(T) == 1>(source, destination, k);
  else if (largest <= std::numeric_limits<int32_t>::max())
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
