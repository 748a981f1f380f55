#include "imageproc/color_matrix.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "acquisition/image_bitmap.h"
#include "imageproc/param_classes.h"
#include "imageproc/params_factory.h"
#include "imageproc/pointwise.h"
#include "imageproc/rgb_vector.h"
#include "imageproc/rgb_shuffles.h"
#include "imageproc/unaligned.h"

namespace lmvx {

namespace {

constexpr int32_t kOne = 1024;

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

// The factors of the 32-pixel steps: per output channel, (red, green) and (blue, 0) pairs.
struct MatrixWeights {
  __m256i redGreen[3], blue[3];
};

// Thirty-two 8-bit pixels (two sixteen-pixel halves side by side) with 16-bit factors.
// Exact: (r, g) and (b, 0) lane pairs give 32-bit sums, and the arithmetic shift differs from
// truncation only below 0, where both clamp to 0. Every load comes before the stores, so
// `out` may be `in`.
template <uint32_t Channels, uint32_t Red>
LMVX_AVX2_INLINE void MultiplyStepAvx2(const uint8_t* in, uint8_t* out, const MatrixWeights& w) {
  using namespace rgbvector;
  struct Masks {
    Mask2 redGreen[4], blue[4];
    constexpr Masks() : redGreen{}, blue{} {
      for (uint32_t g = 0; g < 4; ++g) {
        redGreen[g] = Mask2(Gather<Channels>(g, 1, 2, 4, Gather<Channels>(g, Red, 0, 4)));
        blue[g] = Mask2(Gather<Channels>(g, 2 - Red, 0, 4));
      }
    }
  };
  static constexpr Masks kMasks;
  __m256i blocks[4 * Channels];
#pragma GCC unroll 4
  for (uint32_t g = 0; g < 4; ++g) {
    const uint32_t at = LoadOffset<Channels>(g);
    const __m256i v = LoadHalves(in + at, in + kStepPixels * Channels + at);
    const __m256i rg = Shuffle(v, kMasks.redGreen[g]), b = Shuffle(v, kMasks.blue[g]);
#pragma GCC unroll 3
    for (uint32_t c = 0; c < 3; ++c)
      blocks[Channels * g + c] =
          _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(rg, w.redGreen[c]), _mm256_madd_epi16(b, w.blue[c])), 10);
    if constexpr (Channels == 4) blocks[Channels * g + 3] = _mm256_set1_epi32(255);
  }
  __m256i packed[Channels];
#pragma GCC unroll 4
  for (uint32_t v = 0; v < Channels; ++v)
    packed[v] = _mm256_packus_epi16(_mm256_packs_epi32(blocks[4 * v], blocks[4 * v + 1]),
                                    _mm256_packs_epi32(blocks[4 * v + 2], blocks[4 * v + 3]));
  StoreBlocks<Channels, Red>(out, packed);
}

// A whole 8-bit row in 32-pixel steps; the last, partial one runs on a copy of the pixels
// left, so nothing is read or written past the row.
template <uint32_t Channels, uint32_t Red>
LMVX_AVX2 uint32_t MultiplyRowAvx2(const uint8_t* in, uint8_t* out, uint32_t width, const MatrixFactors& k) {
  MatrixWeights w;
  for (uint32_t c = 0; c < 3; ++c) {
    const auto low = static_cast<uint16_t>(k[3 * c]), high = static_cast<uint16_t>(k[3 * c + 1]);
    w.redGreen[c] = _mm256_set1_epi32(static_cast<int32_t>(uint32_t{high} << 16 | low));
    w.blue[c] = _mm256_set1_epi32(static_cast<uint16_t>(k[3 * c + 2]));
  }
  constexpr uint32_t kPixels = 2 * rgbvector::kStepPixels;
  uint32_t x = 0;
  for (; x + kPixels <= width; x += kPixels)
    MultiplyStepAvx2<Channels, Red>(in + size_t{x} * Channels, out + size_t{x} * Channels, w);
  if (x < width) {
    uint8_t rest[kPixels * Channels] = {};
    const size_t bytes = size_t{width - x} * Channels;
    std::memcpy(rest, in + size_t{x} * Channels, bytes);
    MultiplyStepAvx2<Channels, Red>(rest, rest, w);
    std::memcpy(out + size_t{x} * Channels, rest, bytes);
  }
  return width;
}

// Acc is the narrowest type that holds every sum of the given factors: 32 bits for the
// matrices used in practice, which lets the compiler vectorise the loop.
template <typename T, typename Acc, uint32_t Channels, uint32_t Red>
void MultiplyRows(const ConstImage& source, const MutableImage& destination, const MatrixFactors& k,
                  RgbPath path) {
  constexpr uint32_t kBlue = 2 - Red;
  constexpr Acc kMax = static_cast<Acc>(std::numeric_limits<T>::max());
  const Acc k00 = k[0], k01 = k[1], k02 = k[2], k10 = k[3], k11 = k[4], k12 = k[5], k20 = k[6], k21 = k[7], k22 = k[8];
  auto clamp = [](Acc v) { return static_cast<T>(std::min(std::max(v, Acc{0}), Acc{kMax})); };
  for (uint32_t y = 0; y < source.height; ++y) {
    const auto* in = reinterpret_cast<const Unaligned<T>*>(source.Row<uint8_t>(y));
    auto* out = reinterpret_cast<Unaligned<T>*>(destination.Row(y));
    uint32_t first = 0;
    if (path == RgbPath::kAvx2)
      first = MultiplyRowAvx2<Channels, Red>(source.Row<uint8_t>(y), destination.Row(y), source.width, k);
    else if (path != RgbPath::kScalar)
      first = MultiplyRowVector<Channels, Red>(source.Row<uint8_t>(y), destination.Row(y), source.width, k);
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
void MultiplyWithFittingSums(const ConstImage& source, const MutableImage& destination, const MatrixFactors& k,
                             RgbPath path) {
  int64_t largest = 0;
  for (int row = 0; row < 3; ++row) {
    int64_t sum = 0;
    for (int column = 0; column < 3; ++column) sum += std::llabs(int64_t{k[row * 3 + column]});
    largest = std::max(largest, sum * std::numeric_limits<T>::max());
  }
  const bool shortFactors = std::all_of(k.begin(), k.end(), [](int32_t f) { return f >= -32767 && f <= 32767; });
  if (sizeof(T) != 1 || !shortFactors) path = RgbPath::kScalar;  // the vector steps hold 16-bit factors
  if (largest <= std::numeric_limits<int32_t>::max())
    MultiplyRows<T, int32_t, Channels, Red>(source, destination, k, path);
  else
    MultiplyRows<T, int64_t, Channels, Red>(source, destination, k, path);
}

}  // namespace

MatrixFactors MatrixFactorsOf(const std::array<double, 9>& coefficients) {
  MatrixFactors factors{};
  for (size_t i = 0; i < factors.size(); ++i) factors[i] = SaturateToInt32(coefficients[i] * kOne);
  return factors;
}

void MultiplyByMatrix(const ConstImage& source, const MutableImage& destination, const ChannelLayout& layout,
                      const MatrixFactors& factors, RgbPath path) {
  if (layout.Wide()) return MultiplyWithFittingSums<uint16_t, 3, 0>(source, destination, factors, path);
  WithPixelOrder(layout, [&]<uint32_t Channels, uint32_t Red>() {
    MultiplyWithFittingSums<uint8_t, Channels, Red>(source, destination, factors, path);
  });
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
  const std::optional<ChannelLayout> layout = ColourLayoutOf(type);
  if (!layout) return CopyWhole(source, destination);
  ConstImage in;
  if (!ViewSource(source, &in)) return false;
  if (!PrepareDestination(destination, type, in.width, in.height, source->GetPaddingX(), source->GetPaddingY()))
    return false;
  MutableImage out;
  if (!ViewDestination(destination, &out)) return false;
  MultiplyByMatrix(in, out, *layout, MatrixFactorsOf(matrix->Coefficients()),
                   RgbPathFor(IsUsingSSE()));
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
