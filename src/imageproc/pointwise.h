// The set-up the pointwise colour algorithms share: a source whose buffer holds its
// geometry, a destination of the same type, size and padding, and both as row views.
#pragma once

#include <cstdint>

#include "imageproc/channel_layout.h"
#include "imageproc/image_view.h"

namespace lmvx {

class IImageBitmap;

// Saturating double-to-integer conversion: NaN gives 0, values beyond the range its end.
int64_t SaturateToInt64(double value);
int32_t SaturateToInt32(double value);

struct PointwiseImages {
  ConstImage src;
  MutableImage dst;
  uint64_t rowSamples = 0;  // samples in one row: width times samples per pixel
};

// Checks the source, reshapes the destination like it and returns both views. False when the
// source cannot be read in full or the destination refuses; an empty image gives true with
// zero rows, and nothing to do.
bool PreparePointwise(const IImageBitmap& source, IImageBitmap* destination, const ChannelLayout& layout,
                      PointwiseImages* images);

}  // namespace lmvx
