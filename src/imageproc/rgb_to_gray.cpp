#include "imageproc/rgb_to_gray.h"

#include "acquisition/image_bitmap.h"
#include "acquisition/pixel_type.h"

namespace lmvx {

namespace {

template <typename T, uint32_t Channels, uint32_t Red>
void GrayRows(const ConstImage& source, const MutableImage& destination) {
  constexpr uint32_t kBlue = 2 - Red;
  for (uint32_t y = 0; y < source.height; ++y) {
    const T* in = source.Row<T>(y);
    T* out = reinterpret_cast<T*>(destination.Row(y));
    for (uint32_t x = 0; x < source.width; ++x, in += Channels)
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
