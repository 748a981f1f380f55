/*
 * Prepares a source and a destination bitmap for per-sample work and converts doubles to integers
 * with saturation. The destination is reshaped before its row pointer is taken, so the view
 * describes the buffer as it is after reshaping.
 */
#include "imageproc/pointwise.h"

#include <cmath>
#include <limits>

#include "acquisition/image_bitmap.h"
#include "imageproc/bitmap_checks.h"

namespace lmvx {

namespace {
template <typename I>
I Saturate(double value) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(value)) return 0;
  // The bounds as doubles: the upper one of 64 bits rounds up to 2^63, hence >=.
  if (value >= static_cast<double>(std::numeric_limits<I>::max())) return std::numeric_limits<I>::max();
  if (value <= static_cast<double>(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
  // Truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
  return static_cast<I>(value);
}
}  // namespace

int64_t SaturateToInt64(double value) { return Saturate<int64_t>(value); }
int32_t SaturateToInt32(double value) { return Saturate<int32_t>(value); }

bool PreparePointwise(const IImageBitmap& source, IImageBitmap* destination, const ChannelLayout& layout,
                      PointwiseImages* images) {
  uint32_t type = 0, width = 0, height = 0, paddingX = 0, paddingY = 0;
  if (!source.GetPixelType(&type) || !source.GetSize(&width, &height) || !source.GetPadding(&paddingX, &paddingY))
    return false;
  if (!HoldsItsGeometry(source)) return false;
  if (!ReshapeDestination(destination, type, width, height, paddingX, paddingY)) return false;
  *images = PointwiseImages{};
  images->src.width = images->dst.width = width;
  // Widened before multiplying, so the product is formed in 64 bits. A width of 100 with three
  // 2-byte samples per pixel gives 300 samples and 600 row bytes.
  images->rowSamples = uint64_t(width) * layout.samplesPerPixel;
  if (width == 0 || height == 0) return true;
  const uint64_t rowBytes = images->rowSamples * layout.sampleBytes;
  if (!RowsOf(&source, height, rowBytes, &images->src.data, &images->src.stride) ||
      !RowsOf(destination, height, rowBytes, &images->dst.data, &images->dst.stride))
    return false;
  images->src.height = images->dst.height = height;
  return true;
}

}  // namespace lmvx
