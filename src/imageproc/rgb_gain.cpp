/*
 * Multiplies each colour sample by its channel's fixed-point gain, in 8-bit or 16-bit samples.
 * Process settles the cases that need no scaling, turns the gains into integer factors for the
 * chosen path and passes them to ApplyGains. For each row the factors are laid out by position
 * within a repeating period; the vector kernel takes the 48-byte steps that fit, and the scalar
 * one finishes the row from there.
 */
#include "imageproc/rgb_gain.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>

#include "acquisition/image_bitmap.h"
#include "imageproc/param_classes.h"
#include "imageproc/params_factory.h"
#include "imageproc/kernel_support/sse_util.h"

namespace lmvx {

namespace {

constexpr int64_t kOne = 64;           // the factor of gain 1.0
constexpr double kVectorGainMax = 3.9;  // 255 x 249 still fits an unsigned 16-bit lane
constexpr int64_t kVectorFactorMax = 249;
// Marks the alpha slot among the factors (real factors are 32-bit).
constexpr int64_t kAlphaSlot = INT64_MIN;

template <typename T>
constexpr int64_t kMax = T(~T(0));

// Samples from `from` (a multiple of the channel period) to the end of the row.
template <typename T>
void ScaleRowScalar(const T* in, T* out, uint64_t from, uint64_t n, const int64_t* factorOfSlot, uint32_t period,
                    bool keepAlpha) {
  for (uint64_t i = from; i < n;) {
    // The inner loop tests i too, because a row may end inside a period, such as five samples with
    // period 2.
    for (uint32_t slot = 0; slot < period && i < n; ++slot, ++i) {
      const int64_t k = factorOfSlot[slot];
      const T s = LoadSample(in, i);
      if (k == kAlphaSlot) {
        StoreSample(out, i, keepAlpha ? s : T(kMax<T>));
        continue;
      }
      // In 64 bits a 16-bit sample times a 32-bit factor cannot overflow. The division truncates:
      // 101 x 96 = 9696 gives 151.
      const int64_t product = int64_t(s) * k;
      StoreSample(out, i, product <= 0 ? T(0) : T(std::min(product / kOne, kMax<T>)));
    }
  }
}

// 48 bytes a step: a whole number of periods for 2, 3 and 4 samples in both sample sizes.
constexpr uint32_t kStepBytes = 48;

// Returns the number of samples written, a whole number of periods, so the scalar loop can go on
// at slot 0. Each 16 bytes are loaded before the same offset is stored, so in and out may be the
// same row.
template <typename T>
uint64_t ScaleRowVector(const T* in, T* out, uint64_t n, const int64_t* factorOfSlot, uint32_t period) {
  constexpr uint32_t kSamples = kStepBytes / sizeof(T);
  constexpr uint32_t kVectors = kSamples / 8;  // 16-bit factor lanes
  alignas(16) uint16_t lanes[kSamples];
  for (uint32_t i = 0; i < kSamples; ++i) {
    const int64_t k = factorOfSlot[i % period];
    lanes[i] = static_cast<uint16_t>(k == kAlphaSlot ? kOne : k);  // alpha times 64, shifted back: unchanged
  }
  __m128i f[kVectors];
  for (uint32_t v = 0; v < kVectors; ++v) f[v] = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes + 8 * v));
  const __m128i zero = _mm_setzero_si128();
  uint64_t i = 0;
  for (; i + kSamples <= n; i += kSamples) {
    const auto* src = reinterpret_cast<const uint8_t*>(in + i);
    auto* dst = reinterpret_cast<uint8_t*>(out + i);
    for (uint32_t j = 0; j < 3; ++j) {
      const __m128i v = sse::Load(src + 16 * j);
      __m128i r;
      if constexpr (sizeof(T) == 1) {
        // Products up to 63495: exact in the low half of an unsigned 16-bit lane.
        const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), f[2 * j]), 6);
        const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), f[2 * j + 1]), 6);
        r = _mm_packus_epi16(lo, hi);
      } else {
        // (hi x 65536 + lo) / 64 = hi x 1024 + lo / 64, saturated when hi reaches 64.
        const __m128i lo = _mm_mullo_epi16(v, f[j]);
        const __m128i hi = _mm_mulhi_epu16(v, f[j]);
        // Factors up to 249 keep hi below 249, so the signed compare is valid. Sample 20000 with
        // factor 128 has hi 39 and lo 4096: 39936 + 64 = 40000. Sample 40000 has hi 78, and the
        // all-ones mask makes the lane 65535.
        const __m128i over = _mm_cmpgt_epi16(hi, _mm_set1_epi16(63));
        r = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(hi, 10), _mm_srli_epi16(lo, 6)), over);
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * j), r);
    }
  }
  return i;
}

template <typename T>
void ApplyGainsTyped(const PointwiseImages& images, const ChannelLayout& layout, const GainFactors& k, bool sse) {
  // One-sample pixels use a period of two columns. ChannelOf also takes the row number, so the
  // factors are looked up again for each row.
  const uint32_t period = layout.samplesPerPixel == 1 ? 2 : layout.samplesPerPixel;
  for (uint32_t y = 0; y < images.src.height; ++y) {
    int64_t factorOfSlot[4];
    for (uint32_t slot = 0; slot < period; ++slot) {
      const uint8_t c = layout.ChannelOf(slot, y);
      factorOfSlot[slot] = c == kAlpha ? kAlphaSlot : k[c];
    }
    const T* in = images.src.Row<T>(y);
    T* out = reinterpret_cast<T*>(images.dst.Row(y));
    const uint64_t done = sse ? ScaleRowVector(in, out, images.rowSamples, factorOfSlot, period) : 0;
    // The last argument is keepAlpha: the tail of a vector row must treat alpha like the samples
    // before it.
    ScaleRowScalar(in, out, done, images.rowSamples, factorOfSlot, period, sse);
  }
}

}  // namespace

GainFactors ScalarGainFactors(const std::array<double, 3>& gains) {
  GainFactors k{};
  for (size_t c = 0; c < 3; ++c) k[c] = SaturateToInt32(gains[c] * double(kOne));
  return k;
}

// Gain 5.0 is cut to 3.9, and 3.9 x 64 = 249.6 truncates to 249. NaN passes through std::min as
// its first argument, then becomes 0.
GainFactors VectorGainFactors(const std::array<double, 3>& gains) {
  GainFactors k{};
  // A negative factor would wrap in the unsigned lanes: it gives 0, as in the scalar path.
  for (size_t c = 0; c < 3; ++c)
    k[c] = std::clamp<int64_t>(SaturateToInt32(std::min(gains[c], kVectorGainMax) * double(kOne)), 0,
                               kVectorFactorMax);
  return k;
}

void ApplyGains(const PointwiseImages& images, const ChannelLayout& layout, const GainFactors& k, bool sse) {
  if (layout.sampleBytes == 1)
    ApplyGainsTyped<uint8_t>(images, layout, k, sse);
  else
    ApplyGainsTyped<uint16_t>(images, layout, k, sse);
}

CSimpleAdjustRGBGain::CSimpleAdjustRGBGain()
    : CAlgorithm("SimpleAdjustRGBGain", "SimpleAdjustRGBGain", algorithm_class::kOther) {}

bool CSimpleAdjustRGBGain::CreateParams(IParams** params) {
  *params = CreateParamsOfClass(class_names::kSimpleAdjustRGBGainParams).release();
  return *params != nullptr;
}

bool CSimpleAdjustRGBGain::Process(const IImageBitmap* source, IImageBitmap* destination, IParams* params,
                                   IResults*) {
  const auto* gainParams = As<CSimpleAdjustRGBGainParams>(params);
  if (gainParams == nullptr || source == nullptr || destination == nullptr) return false;
  const std::array<double, 3> gains = gainParams->Gains();
  // Unit gains bypass the scaling, so the scalar path's alpha of 255 is not written in this case.
  if (gains[0] == 1.0 && gains[1] == 1.0 && gains[2] == 1.0) return CopyWhole(source, destination);
  uint32_t type = 0;
  if (!source->GetPixelType(&type)) return false;
  const auto layout = ChannelLayoutOf(type);
  if (!layout) return CopyWhole(source, destination);
  PointwiseImages images;
  if (!PreparePointwise(*source, destination, *layout, &images)) return false;
  // Read once, so that the factors and the kernel cannot come from different paths.
  const bool sse = IsUsingSSE();
  ApplyGains(images, *layout, sse ? VectorGainFactors(gains) : ScalarGainFactors(gains), sse);
  return true;
}

}  // namespace lmvx
