/*
 * Measures mean channel values by sampling a grid of the image. Process checks the pixel type,
 * takes a view of the source and calls MeasureAverages, which picks the mono, colour or Bayer
 * routine and its sample width. Each routine gathers integer sums and counts and divides once at
 * the end. The means go to the result object, which is zeroed beforehand.
 */
#include "imageproc/average.h"

#include "acquisition/image_bitmap.h"
#include "acquisition/pixel_type.h"
#include "imageproc/kernel_views.h"
#include "imageproc/param_classes.h"
#include "imageproc/params_factory.h"
#include "imageproc/unaligned.h"

namespace lmvx {

namespace {

constexpr uint32_t kDefaultStep = 8;

double Mean(uint64_t sum, uint64_t count) {
  // A colour with no samples gives 0 rather than a division by zero.
  return count == 0 ? 0.0 : static_cast<double>(sum) / static_cast<double>(count);
}

template <typename T>
T Sample(const ConstImage& image, uint64_t x, uint64_t y) {
  return reinterpret_cast<const Unaligned<T>*>(image.Row<uint8_t>(static_cast<uint32_t>(y)))[x];
}

template <typename T>
ChannelAverages MonoAverages(const ConstImage& image, uint64_t step) {
  uint64_t sum = 0, count = 0;
  // The counters are 64-bit because step may be near the 32-bit limit, where a 32-bit y += step
  // could wrap and never end. Width 10 with step 4 visits columns 0, 4 and 8.
  for (uint64_t y = 0; y < image.height; y += step)
    for (uint64_t x = 0; x < image.width; x += step, ++count) sum += Sample<T>(image, x, y);
  const double mean = Mean(sum, count);
  return {mean, mean, mean};
}

template <typename T>
ChannelAverages ColourAverages(const ConstImage& image, uint64_t step, uint32_t channels, bool bgr) {
  uint64_t sum[3] = {0, 0, 0}, count = 0;
  for (uint64_t y = 0; y < image.height; y += step) {
    const auto* row = reinterpret_cast<const Unaligned<T>*>(image.Row<uint8_t>(static_cast<uint32_t>(y)));
    // Only the first three channels are summed, so alpha is skipped: with 4 channels, x = 8 reads
    // samples 32, 33 and 34.
    for (uint64_t x = 0; x < image.width; x += step, ++count)
      for (uint32_t c = 0; c < 3; ++c) sum[c] += row[x * channels + c];
  }
  const double first = Mean(sum[0], count), second = Mean(sum[1], count), third = Mean(sum[2], count);
  return bgr ? ChannelAverages{third, second, first} : ChannelAverages{first, second, third};
}

// Cell positions: 0 (even column, even row), 1 (odd, even), 2 (even, odd), 3 (odd, odd).
// `red` is the position of red; blue sits diagonally across, green on the other two.
template <typename T>
ChannelAverages BayerAverages(const ConstImage& image, uint64_t step, uint32_t red) {
  uint64_t sum[4] = {0, 0, 0, 0}, count[4] = {0, 0, 0, 0};
  auto add = [&](uint64_t x, uint64_t y) {
    const uint32_t position = static_cast<uint32_t>((x & 1) + 2 * (y & 1));
    sum[position] += Sample<T>(image, x, y);
    ++count[position];
  };
  const uint64_t w = image.width, h = image.height;
  if (step == 1) {
    for (uint64_t y = 0; y < h; ++y)
      for (uint64_t x = 0; x < w; ++x) add(x, y);
  } else {
    // Whole cells are sampled, because an even step over single pixels would meet just one cell
    // position. With step 8 the cells start at 0, 16, 32; at width 17 the cell at 16 has no
    // right-hand column, hence the bounds checks.
    for (uint64_t y = 0; y < h; y += 2 * step)
      for (uint64_t x = 0; x < w; x += 2 * step) {
        add(x, y);
        if (x + 1 < w) add(x + 1, y);
        if (y + 1 < h) {
          add(x, y + 1);
          if (x + 1 < w) add(x + 1, y + 1);
        }
      }
  }
  // Opposite corners add up to 3. Red at 1 puts blue at 2 and green at 0 and 3; red at 0 puts blue
  // at 3 and green at 1 and 2.
  const uint32_t blue = 3 - red;
  const uint32_t g1 = red == 0 || red == 3 ? 1 : 0;
  const uint32_t g2 = 3 - g1;
  // Both greens are pooled before dividing, so each sample weighs the same even where an edge cuts
  // a cell.
  return {Mean(sum[red], count[red]), Mean(sum[g1] + sum[g2], count[g1] + count[g2]), Mean(sum[blue], count[blue])};
}

// Position of red in a Bayer type's cell, or -1.
int RedPosition(uint32_t type) {
  using namespace pfnc;
  switch (type) {
    // The letters give the first row of the cell: GR starts with green, so red is in the odd
    // column of the even row, position 1.
    case BayerGR8: case BayerGR16: return 1;
    case BayerRG8: case BayerRG16: return 0;
    case BayerGB8: case BayerGB16: return 2;
    case BayerBG8: case BayerBG16: return 3;
    default: return -1;
  }
}

// Keep this list in step with the switch in MeasureAverages: a type missing here is reported as
// zeros before that switch is reached.
bool MeasuresType(uint32_t type) {
  using namespace pfnc;
  return type == Mono8 || type == Mono16 || type == RGB8 || type == BGR8 || type == RGBa8 || type == BGRa8 ||
         type == RGB16 || RedPosition(type) >= 0;
}

}  // namespace

ChannelAverages MeasureAverages(const ConstImage& image, uint32_t pixelType, uint32_t step) {
  // A step of 0 would never advance the loops.
  const uint64_t s = step == 0 ? 1 : step;
  if (image.width == 0 || image.height == 0) return {};
  using namespace pfnc;
  switch (pixelType) {
    case Mono8: return MonoAverages<uint8_t>(image, s);
    case Mono16: return MonoAverages<uint16_t>(image, s);
    case RGB8: return ColourAverages<uint8_t>(image, s, 3, false);
    case BGR8: return ColourAverages<uint8_t>(image, s, 3, true);
    case RGBa8: return ColourAverages<uint8_t>(image, s, 4, false);
    case BGRa8: return ColourAverages<uint8_t>(image, s, 4, true);
    case RGB16: return ColourAverages<uint16_t>(image, s, 3, false);
    default: break;
  }
  const int red = RedPosition(pixelType);
  if (red < 0) return {};
  const auto position = static_cast<uint32_t>(red);
  // RedPosition accepts just 8- and 16-bit Bayer types, so this two-way choice covers them.
  return BitsPerPixel(pixelType) == 8 ? BayerAverages<uint8_t>(image, s, position)
                                      : BayerAverages<uint16_t>(image, s, position);
}

void CSimpleAverageResults::Set(double red, double green, double blue) {
  Store().SetNumber(1, red);
  Store().SetNumber(2, green);
  Store().SetNumber(3, blue);
}

CSimpleAverage::CSimpleAverage(IImageProcAPI* api)
    : CAlgorithm("SimpleAverage", "SimpleAverage", algorithm_class::kOther, api) {}

bool CSimpleAverage::CreateParams(IParams** params) {
  *params = CreateParamsOfClass(class_names::kSimpleAverageParams).release();
  return *params != nullptr;
}

bool CSimpleAverage::CreateResults(IResults** results) {
  *results = CreateResultsOfClass(class_names::kSimpleAverageResults).release();
  return *results != nullptr;
}

bool CSimpleAverage::Process(const IImageBitmap* source, IImageBitmap*, IParams* params, IResults* results) {
  CSimpleAverageResults* out = As<CSimpleAverageResults>(results);
  if (out == nullptr || source == nullptr) return false;
  const CSimpleAverageParams* own = As<CSimpleAverageParams>(params);
  const uint32_t step = own ? own->Step() : kDefaultStep;
  // Cleared first, so that a failure further down cannot leave the averages of an earlier image in
  // a reused result object.
  out->Set(0, 0, 0);
  uint32_t type = 0;
  if (!source->GetPixelType(&type)) return false;
  if (!MeasuresType(type)) return true;  // nothing to measure: averages 0
  ConstImage image;
  if (!ViewSource(source, &image)) return false;
  const ChannelAverages averages = MeasureAverages(image, type, step);
  out->Set(averages.red, averages.green, averages.blue);
  return true;
}

}  // namespace lmvx
