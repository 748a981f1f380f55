// The set-up the pointwise colour algorithms share: a source whose buffer holds its
// geometry, a destination of the same type, size and padding, and both as row views.
#pragma once

#include <cstdint>
#include <cstring>

#include "imageproc/channel_layout.h"
#include "imageproc/kernel_support/image_view.h"

namespace lmvx {

class IImageBitmap;

// Saturating double-to-integer conversion: NaN gives 0, values beyond the range its end.
int64_t SaturateToInt64(double value);
int32_t SaturateToInt32(double value);

// Sample i of a row. Rows of 16-bit images with odd padding start at odd addresses, so
// samples are moved bytewise (the compiler makes plain loads and stores of it).
template <typename T>
inline T LoadSample(const T* row, uint64_t i) {
  T v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(row) + i * sizeof(T), sizeof v);
  return v;
}
template <typename T>
inline void StoreSample(T* row, uint64_t i, T v) {
  std::memcpy(reinterpret_cast<uint8_t*>(row) + i * sizeof(T), &v, sizeof v);
}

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
