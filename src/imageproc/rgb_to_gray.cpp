#include "imageproc/rgb_to_gray.h"

#include <cstring>

#include "acquisition/image_bitmap.h"
#include "acquisition/pixel_type.h"
#include "imageproc/rgb_vector.h"
#include "imageproc/rgb_shuffles.h"
#include "imageproc/unaligned.h"

namespace lmvx {

namespace {

// The leading pixels of an 8-bit row, sixteen at a time; returns the first pixel left to the
// scalar loop. Exact: the weighted sums fit 16 bits unsigned and 32 bits signed.
template <uint32_t Channels, uint32_t Red>
uint32_t GrayRowVector(const uint8_t* in, uint8_t* out, uint32_t width) {
  using namespace rgbvector;
  constexpr short kFirst = Red == 0 ? 54 : 19, kThird = Red == 0 ? 19 : 54;
  const __m128i weights = _mm_setr_epi16(kFirst, 183, kThird, 0, kFirst, 183, kThird, 0);
  auto grey4 = [&](const uint8_t* p) { return _mm_srli_epi32(WeightedSums(Widen(LoadPixels4<Channels>(p)), weights), 8); };
  uint32_t x = 0;
  for (; (size_t{x} + 16) * Channels + (kLoadBytes<Channels> - 4 * Channels) <= size_t{width} * Channels; x += 16) {
    const uint8_t* p = in + size_t{x} * Channels;
    const __m128i low = _mm_packs_epi32(grey4(p), grey4(p + 4 * Channels));
    const __m128i high = _mm_packs_epi32(grey4(p + 8 * Channels), grey4(p + 12 * Channels));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(low, high));
  }
  return x;
}

// Sixteen pixels: red and blue byte pairs weighted by one unsigned-by-signed byte
// multiply-add (54 r + 19 b fits 15 bits), green widened and multiplied by 183; the sum fits
// 16 bits unsigned, so the result is the scalar one.
template <uint32_t Channels, uint32_t Red>
LMVX_SSSE3_INLINE void GrayStepSsse3(const uint8_t* in, uint8_t* out) {
  using namespace rgbvector;
  // Groups 2h and 2h + 1 fill the low and high halves of half-step h.
  struct Masks {
    Mask redBlue[4], green[4];
    constexpr Masks() : redBlue{}, green{} {
      for (uint32_t g = 0; g < 4; ++g) {
        const uint32_t first = 8 * (g % 2);
        redBlue[g] = Gather<Channels>(g, 2 - Red, first + 1, 2, Gather<Channels>(g, Red, first, 2));
        green[g] = Gather<Channels>(g, 1, first, 2);
      }
    }
  };
  static constexpr Masks kMasks;
  const __m128i redBlueWeights = _mm_set1_epi16(19 << 8 | 54), greenWeight = _mm_set1_epi16(183);
  __m128i half[2];
#pragma GCC unroll 2
  for (uint32_t h = 0; h < 2; ++h) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + LoadOffset<Channels>(2 * h)));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + LoadOffset<Channels>(2 * h + 1)));
    const __m128i redBlue = _mm_or_si128(Shuffle(a, kMasks.redBlue[2 * h]), Shuffle(b, kMasks.redBlue[2 * h + 1]));
    const __m128i green = _mm_or_si128(Shuffle(a, kMasks.green[2 * h]), Shuffle(b, kMasks.green[2 * h + 1]));
    half[h] =
        _mm_srli_epi16(_mm_add_epi16(_mm_maddubs_epi16(redBlue, redBlueWeights), _mm_mullo_epi16(green, greenWeight)), 8);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(half[0], half[1]));
}

// A whole 8-bit row in sixteen-pixel steps; the last, partial one runs on a copy of the
// pixels left, so nothing is read or written past the row.
template <uint32_t Channels, uint32_t Red>
LMVX_SSSE3 uint32_t GrayRowSsse3(const uint8_t* in, uint8_t* out, uint32_t width) {
  constexpr uint32_t kPixels = rgbvector::kStepPixels;
  uint32_t x = 0;
  for (; x + kPixels <= width; x += kPixels) GrayStepSsse3<Channels, Red>(in + size_t{x} * Channels, out + x);
  if (x < width) {
    uint8_t rest[kPixels * Channels] = {}, grey[kPixels];
    std::memcpy(rest, in + size_t{x} * Channels, size_t{width - x} * Channels);
    GrayStepSsse3<Channels, Red>(rest, grey);
    std::memcpy(out + x, grey, width - x);
  }
  return width;
}

template <typename T, uint32_t Channels, uint32_t Red>
void GrayRows(const ConstImage& source, const MutableImage& destination, RgbPath path) {
  constexpr uint32_t kBlue = 2 - Red;
  for (uint32_t y = 0; y < source.height; ++y) {
    const auto* in = reinterpret_cast<const Unaligned<T>*>(source.Row<uint8_t>(y));
    auto* out = reinterpret_cast<Unaligned<T>*>(destination.Row(y));
    uint32_t x = 0;
    if constexpr (sizeof(T) == 1) {
      if (path >= RgbPath::kSsse3)
        x = GrayRowSsse3<Channels, Red>(source.Row<uint8_t>(y), destination.Row(y), source.width);
      else if (path == RgbPath::kSse2)
        x = GrayRowVector<Channels, Red>(source.Row<uint8_t>(y), destination.Row(y), source.width);
      in += size_t{x} * Channels;
    }
    for (; x < source.width; ++x, in += Channels)
      out[x] = static_cast<T>((54u * in[Red] + 183u * in[1] + 19u * in[kBlue]) >> 8);
  }
}

}  // namespace

void ConvertToGray(const ConstImage& source, const MutableImage& destination, const ChannelLayout& layout, RgbPath path) {
  if (layout.Wide()) return GrayRows<uint16_t, 3, 0>(source, destination, path);
  WithPixelOrder(layout, [&]<uint32_t Channels, uint32_t Red>() { GrayRows<uint8_t, Channels, Red>(source, destination, path); });
}

CSimpleRGBToGray::CSimpleRGBToGray() : CAlgorithm("SimpleRGBToGray", "SimpleRGBToGray", algorithm_class::kOther) {}

bool CSimpleRGBToGray::Process(const IImageBitmap* source, IImageBitmap* destination, IParams*, IResults*) {
  if (source == nullptr || destination == nullptr || source->GetRawDataSize() == 0) return false;
  uint32_t type = 0, width = 0, height = 0;
  if (!source->GetPixelType(&type) || !source->GetSize(&width, &height)) return false;
  if (width < 3 || height < 3) return false;
  const std::optional<ChannelLayout> layout = ColourLayoutOf(type);
  if (!layout) return CopyWhole(source, destination);
  ConstImage in;
  if (!ViewSource(source, &in)) return false;
  if (!PrepareDestination(destination, layout->Wide() ? pfnc::Mono16 : pfnc::Mono8, width, height)) return false;
  MutableImage out;
  if (!ViewDestination(destination, &out)) return false;
  ConvertToGray(in, out, *layout, RgbPathFor(IsUsingSSE()));
  return true;
}

}  // namespace lmvx
