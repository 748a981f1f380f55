#include "imageproc/rgb_to_gray.h"

#include "acquisition/image_bitmap.h"
#include "acquisition/pixel_type.h"
#include "imageproc/rgb_vector.h"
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

template <typename T, uint32_t Channels, uint32_t Red>
void GrayRows(const ConstImage& source, const MutableImage& destination) {
  constexpr uint32_t kBlue = 2 - Red;
  for (uint32_t y = 0; y < source.height; ++y) {
    const auto* in = reinterpret_cast<const Unaligned<T>*>(source.Row<uint8_t>(y));
    auto* out = reinterpret_cast<Unaligned<T>*>(destination.Row(y));
    uint32_t x = 0;
    if constexpr (sizeof(T) == 1) {
      x = GrayRowVector<Channels, Red>(source.Row<uint8_t>(y), destination.Row(y), source.width);
      in += size_t{x} * Channels;
    }
    for (; x < source.width; ++x, in += Channels)
      out[x] = static_cast<T>((54u * in[Red] + 183u * in[1] + 19u * in[kBlue]) >> 8);
  }
}

}  // namespace

void ConvertToGray(const ConstImage& source, const MutableImage& destination, const RgbLayout& layout) {
  if (layout.wide) return GrayRows<uint16_t, 3, 0>(source, destination);
  if (layout.channels == 3)
    return layout.red == 0 ? GrayRows<uint8_t, 3, 0>(source, destination) : GrayRows<uint8_t, 3, 2>(source, destination);
  return layout.red == 0 ? GrayRows<uint8_t, 4, 0>(source, destination) : GrayRows<uint8_t, 4, 2>(source, destination);
}

CSimpleRGBToGray::CSimpleRGBToGray() : CAlgorithm("SimpleRGBToGray", "SimpleRGBToGray", algorithm_class::kOther) {}

bool CSimpleRGBToGray::Process(const IImageBitmap* source, IImageBitmap* destination, IParams*, IResults*) {
  if (source == nullptr || destination == nullptr || source->GetRawDataSize() == 0) return false;
  uint32_t type = 0, width = 0, height = 0;
  if (!source->GetPixelType(&type) || !source->GetSize(&width, &height)) return false;
  if (width < 3 || height < 3) return false;
  const std::optional<RgbLayout> layout = RgbLayoutOf(type);
  if (!layout) return CopyWhole(source, destination);
  ConstImage in;
  if (!ViewSource(source, &in)) return false;
  if (!PrepareDestination(destination, layout->wide ? pfnc::Mono16 : pfnc::Mono8, width, height)) return false;
  MutableImage out;
  if (!ViewDestination(destination, &out)) return false;
  ConvertToGray(in, out, *layout);
  return true;
}

}  // namespace lmvx
