/*
 * Counts how often each sample value occurs in an image, into separate red, green and blue bins. A
 * run sizes and zeroes the bins in the results object, checks the source, then picks a counting
 * loop by pixel layout: single channel, Bayer mosaic or interleaved colour. The loops add to the
 * bins without clearing them, so clearing has to come first. Callers later fetch single counts
 * through a register read, with the channel and bin chosen by two stored numbers.
 */
#include "imageproc/histogram.h"

#include <cstring>

#include "acquisition/image_bitmap.h"
#include "acquisition/pixel_type.h"
#include "imageproc/bit_depth.h"
#include "imageproc/bitmap_checks.h"
#include "imageproc/kernel_support/image_view.h"
#include "imageproc/param_classes.h"
#include "imageproc/params_factory.h"

namespace lmvx {

void CSimpleHistogramResults::Clear(uint32_t bins) {
  if (bins != binCount_) {
    for (auto& channel : bins_) channel.reset();
    // The count stays 0 until all the new arrays exist. If an allocation throws, ReadRegister then
    // rejects every index instead of reading through a null array.
    binCount_ = 0;
    for (auto& channel : bins_) channel = std::make_unique<uint32_t[]>(bins);
    binCount_ = bins;
  }
  // Needed for arrays kept from an earlier run with the same bin count, which still hold its
  // counts.
  for (auto& channel : bins_) std::memset(channel.get(), 0, sizeof(uint32_t) * bins);
}

void CSimpleHistogramResults::ReadRegister(uint8_t* buffer, uint32_t reg, uint64_t length) {
  if (reg != 3) return TTableNodeTree::ReadRegister(buffer, reg, length);
  // Numbers 1 and 2 select what register 3 returns, so both must be set before the read.
  const auto channel = static_cast<uint32_t>(Store().Number(1));
  const auto index = static_cast<uint32_t>(Store().Number(2));
  // On a bad channel, index or length the caller's buffer is left as it was.
  if (channel > 3 || index >= binCount_ || length < sizeof(uint32_t)) return;
  // Channel 3 reads the red bins, which for a mono image hold the grey counts.
  const uint32_t count = bins_[channel == 3 ? 0 : channel][index];
  std::memcpy(buffer, &count, sizeof count);
}

namespace {

// Sample i of a row; rows of 16-bit samples may start at odd addresses (odd padding).
template <typename T>
inline T SampleAt(const uint8_t* row, size_t i) {
  T v;
  std::memcpy(&v, row + i * sizeof(T), sizeof(T));
  return v;
}

// Channel of each sample of a pixel, or -1 for a sample that is not counted (alpha).
struct Layout {
  uint32_t samples;  // per pixel
  int channel[4];
};

// The layout maps sample positions to bins: with {2, 1, 0}, a pixel of bytes 10, 20, 30 raises
// blue[10], green[20] and red[30]. Sample values index the bins unchecked, so each array needs an
// entry for every value that occurs.
template <typename T>
void CountPixels(const ConstImage& image, const Layout& layout, uint32_t* const* bins) {
  for (uint32_t y = 0; y < image.height; ++y) {
    const uint8_t* row = image.Row<uint8_t>(y);
    for (uint32_t x = 0; x < image.width; ++x)
      for (uint32_t s = 0; s < layout.samples; ++s)
        if (layout.channel[s] >= 0) ++bins[layout.channel[s]][SampleAt<T>(row, size_t{x} * layout.samples + s)];
  }
}

// One channel of samples: four partial counts so that runs of equal values do not wait on
// one counter; the counts are summed into the red bins.
template <typename T>
void CountMono(const ConstImage& image, uint32_t bins, uint32_t* red) {
  // One zeroed block holds three of the partial counts; the fourth goes straight into the red
  // bins.
  std::unique_ptr<uint32_t[]> partial = std::make_unique<uint32_t[]>(size_t{bins} * 3);
  uint32_t* p1 = partial.get();
  uint32_t* p2 = p1 + bins;
  uint32_t* p3 = p2 + bins;
  for (uint32_t y = 0; y < image.height; ++y) {
    const uint8_t* row = image.Row<uint8_t>(y);
    uint32_t x = 0;
    for (; x + 4 <= image.width; x += 4) {
      ++red[SampleAt<T>(row, x)];
      ++p1[SampleAt<T>(row, x + 1)];
      ++p2[SampleAt<T>(row, x + 2)];
      ++p3[SampleAt<T>(row, x + 3)];
    }
    // Columns left over from the groups of four: at width 10 the loop above ends at x = 8, and
    // columns 8 and 9 are counted here.
    for (; x < image.width; ++x) ++red[SampleAt<T>(row, x)];
  }
  for (uint32_t i = 0; i < bins; ++i) red[i] += p1[i] + p2[i] + p3[i];
}

// A mosaic: two colours alternate along each row, the pair chosen by the row's parity.
template <typename T>
void CountMosaic(const ConstImage& image, const int (&colour)[2][2], uint32_t* const* bins) {
  for (uint32_t y = 0; y < image.height; ++y) {
    const uint8_t* row = image.Row<uint8_t>(y);
    // For GR, row 0 sends even columns to green and odd ones to red, while row 1 sends them to
    // blue and green.
    uint32_t* even = bins[colour[y & 1][0]];
    uint32_t* odd = bins[colour[y & 1][1]];
    uint32_t x = 0;
    for (; x + 1 < image.width; x += 2) {
      ++even[SampleAt<T>(row, x)];
      ++odd[SampleAt<T>(row, x + 1)];
    }
    // An odd width leaves one last column with an even index: at width 5, column 4.
    if (x < image.width) ++even[SampleAt<T>(row, x)];
  }
}

// Colours at (x mod 2, y mod 2) as [y][x] of GR, RG, GB, BG (0 red, 1 green, 2 blue).
constexpr int kMosaics[4][2][2] = {{{1, 0}, {2, 1}}, {{0, 1}, {1, 2}}, {{1, 2}, {0, 1}}, {{2, 1}, {1, 0}}};

}  // namespace

CSimpleHistogram::CSimpleHistogram(IImageProcAPI* api)
    : CAlgorithm("SimpleHistogram", "SimpleHistogram", algorithm_class::kOther, api) {}

bool CSimpleHistogram::CreateResults(IResults** results) {
  *results = CreateResultsOfClass(CSimpleHistogramResults::kClassName).release();
  return *results != nullptr;
}

bool CSimpleHistogram::Process(const IImageBitmap* source, IImageBitmap*, IParams*, IResults* results) {
  auto* own = As<CSimpleHistogramResults>(results);
  if (own == nullptr || source == nullptr) return false;
  uint32_t type = 0;
  source->GetPixelType(&type);
  // Cleared before the geometry check, so a refused source leaves zeros and not the counts of the
  // previous image.
  own->Clear(1U << GetBitDepth(type));
  if (!HoldsItsGeometry(*source)) return false;
  uint32_t* bins[3] = {own->Bins(0), own->Bins(1), own->Bins(2)};
  using namespace pfnc;
  // Unsupported types leave here with zeroed bins and success, before any row is touched. A type
  // added to the counting switch below must be listed here as well, or it never gets there.
  switch (type) {
    case Mono8: case Mono16:
    case BayerGR8: case BayerRG8: case BayerGB8: case BayerBG8:
    case BayerGR16: case BayerRG16: case BayerGB16: case BayerBG16:
    case RGB8: case BGR8: case RGBa8: case BGRa8: case RGB16:
      break;
    default:
      return true;  // counts nothing
  }
  ConstImage image{nullptr, 0, source->GetWidth(), source->GetHeight()};
  // An empty image succeeds with zero counts; RowsOf would refuse a height of 0.
  if (image.width == 0 || image.height == 0) return true;
  if (!RowsOf(source, image.height, uint64_t{image.width} * BytesPerPixel(type), &image.data, &image.stride))
    return false;

  switch (type) {
    case Mono8:
    case Mono16:
      // One count per value, then the same counts for green and blue.
      if (type == Mono8)
        CountMono<uint8_t>(image, own->BinCount(), bins[0]);
      else
        CountMono<uint16_t>(image, own->BinCount(), bins[0]);
      std::memcpy(bins[1], bins[0], sizeof(uint32_t) * own->BinCount());
      std::memcpy(bins[2], bins[0], sizeof(uint32_t) * own->BinCount());
      return true;
    case BayerGR8: case BayerRG8: case BayerGB8: case BayerBG8:
      // The subtraction relies on the four type codes being consecutive in the order GR, RG, GB,
      // BG, the order of kMosaics.
      CountMosaic<uint8_t>(image, kMosaics[type - BayerGR8], bins);
      return true;
    case BayerGR16: case BayerRG16: case BayerGB16: case BayerBG16:
      CountMosaic<uint16_t>(image, kMosaics[type - BayerGR16], bins);
      return true;
    case RGB8: CountPixels<uint8_t>(image, {3, {0, 1, 2}}, bins); return true;
    case BGR8: CountPixels<uint8_t>(image, {3, {2, 1, 0}}, bins); return true;
    // The -1 skips alpha, which still takes up its place among the four samples of a pixel.
    case RGBa8: CountPixels<uint8_t>(image, {4, {0, 1, 2, -1}}, bins); return true;
    case BGRa8: CountPixels<uint8_t>(image, {4, {2, 1, 0, -1}}, bins); return true;
    case RGB16: CountPixels<uint16_t>(image, {3, {0, 1, 2}}, bins); return true;
    default: return true;
  }
}

}  // namespace lmvx
