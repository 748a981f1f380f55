/*
 * Recolours 8-bit colour images by taking each pixel from RGB to hue, saturation and lightness,
 * through lookup tables chosen by hue range, and back. Process copies the source into the
 * destination and then adjusts that copy in place. The tables live in the parameter object:
 * Process builds them when they are absent, and WriteRegister drops them when a value changes.
 * Hue, saturation and lightness are integers from 0 to 255, so they index the tables directly.
 */
#include "imageproc/color_gimp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "acquisition/image_bitmap.h"
#include "imageproc/bitmap_checks.h"
#include "imageproc/params_factory.h"
#include "imageproc/pointwise.h"

namespace lmvx {

namespace {

constexpr uint32_t kRanges = 6;
// Upper ends of the ranges on a hue circle of 255 steps. The seventh entry closes the circle: hue
// 240 with no overlap stops at index 6, which AdjustColor maps back to range 0.
constexpr double kBoundaries[7] = {21, 64, 106, 149, 192, 234, 255};
constexpr double kWidestBlend = 1e9;  // half-width of a blend, in hue steps

uint8_t LowByte(int64_t value) { return static_cast<uint8_t>(static_cast<uint64_t>(value)); }

// The limit keeps k + 255 and s + 255 in BuildColorGimpTables from going negative.
int32_t Limited(int32_t value) { return std::clamp(value, -255, 255); }

int32_t Truncated(double value) { return static_cast<int32_t>(value); }  // finite, within 0..510

// std::round for finite 0 <= value < 2^31, without the library call it costs per pixel: the
// fraction above the truncated value is exact, and halves go up as std::round sends them.
int32_t Rounded(double value) {
  const auto whole = static_cast<int32_t>(value);
  return value - whole >= 0.5 ? whole + 1 : whole;
}

uint8_t ToByte(double value) { return static_cast<uint8_t>(value <= 0 ? 0 : value >= 255 ? 255 : Rounded(value)); }

struct Hsl {
  int32_t h, s, l;
};

Hsl ToHsl(Rgb8 in) {
  const double r = in.r, g = in.g, b = in.b;
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  const double l = (mx + mn) / 2;
  if (mx == mn) return {0, 0, Rounded(l)};
  const double d = mx - mn;
  const double s = l < 128 ? d * 255 / (mx + mn) : d * 255 / (511 - mx - mn);
  double h = r == mx ? (g - b) / d : g == mx ? 2 + (b - r) / d : 4 + (r - g) / d;
  // A sixth of the circle is 42.5 steps, so pure blue gives 4 * 42.5 = 170.
  h *= 42.5;
  if (h < 0) h += 255;
  if (h > 255) h -= 255;
  return {Rounded(h), Rounded(s), Rounded(l)};
}

Rgb8 ToRgb(int32_t hue, int32_t saturation, int32_t lightness) {
  if (saturation == 0) {
    const auto grey = static_cast<uint8_t>(std::clamp(lightness, 0, 255));
    return {grey, grey, grey};
  }
  const double l = lightness, s = saturation;
  const double m2 = l < 128 ? l * (255 + s) / 65025 : (l + s - l * s / 255) / 255;
  const double m1 = l / 127.5 - m2;
  // Red and blue are read a third of a turn, 85 steps, to either side of the hue. A hue from 0 to
  // 255 gives arguments from -85 to 340, so one correction by 255 is enough.
  auto channel = [&](double h) {
    if (h > 255) h -= 255;
    if (h < 0) h += 255;
    double x = m1;
    if (h < 42.5)
      x = m1 + (m2 - m1) * h / 42.5;
    else if (h < 127.5)
      x = m2;
    else if (h < 170)
      x = m1 + (m2 - m1) * (170 - h) / 42.5;
    return ToByte(x * 255);
  };
  return {channel(hue + 85.0), channel(hue), channel(hue - 85.0)};
}

template <uint32_t Channels, uint32_t Red>
void AdjustRows(const MutableImage& image, const ColorGimpTables& tables, double overlap) {
  constexpr uint32_t kBlue = 2 - Red;
  for (uint32_t y = 0; y < image.height; ++y) {
    uint8_t* p = image.Row(y);
    for (uint32_t x = 0; x < image.width; ++x, p += Channels) {
      const Rgb8 out = AdjustColor({p[Red], p[1], p[kBlue]}, tables, overlap);
      p[Red] = out.r;
      p[1] = out.g;
      p[kBlue] = out.b;
    }
  }
}

ColorGimpSettings SettingsOf(const CQRTColorGimpParams& params) {
  ColorGimpSettings settings;
  for (uint32_t i = 0; i < 7; ++i) {
    settings.hue[i] = params.Hue(i);
    settings.saturation[i] = params.Saturation(i);
    settings.lightness[i] = params.Lightness(i);
  }
  settings.overlap = params.Overlap();
  return settings;
}

}  // namespace

std::unique_ptr<ColorGimpTables> BuildColorGimpTables(const ColorGimpSettings& settings) {
  auto tables = std::make_unique<ColorGimpTables>();
  for (uint32_t t = 0; t < kRanges; ++t) {
    const uint32_t a = t + 1;
    // Degrees become steps of 255 to the turn, so a combined 120 degrees shifts by 85.
    const int64_t d = SaturateToInt32((settings.hue[a] + settings.hue[0]) * 255 / 360);
    const int64_t k = Limited(SaturateToInt32((settings.lightness[a] + settings.lightness[0]) * 127 / 100));
    const int64_t s = Limited(SaturateToInt32((settings.saturation[a] + settings.saturation[0]) * 255 / 100));
    for (int64_t v = 0; v < 256; ++v) {
      int64_t hue = v + d;
      if (hue < 0)
        hue += 255;
      else if (hue > 255)
        hue -= 255;
      tables->hue[t][v] = LowByte(hue);
      // Positive k moves v toward 255 and negative k scales it toward 0: k = 127 takes 0 to 127, k
      // = -127 takes 255 to 128.
      tables->lightness[t][v] = LowByte(k >= 0 ? v + k * (255 - v) / 255 : (k + 255) * v / 255);
      const int64_t scaled = (s + 255) * v;
      // 65280 is 256 * 255, the first product whose quotient no longer fits a byte. With s = 255,
      // v = 128 reaches it and gives 255.
      tables->saturation[t][v] = scaled >= 65280 ? 255 : LowByte(scaled / 255);
    }
  }
  return tables;
}

Rgb8 AdjustColor(Rgb8 in, const ColorGimpTables& tables, double overlap) {
  const Hsl hsl = ToHsl(in);
  const double h = hsl.h;
  // An overlap past any hue distance blends as the widest one does; an infinite one would
  // otherwise make the blend weights NaN.
  const double w = std::min(overlap / 100 * 21, kWidestBlend);
  uint32_t k = 0;
  while (k < 7 && !(h < kBoundaries[k] + w)) ++k;
  const uint32_t i = k >= 6 ? 0 : k;
  // k >= 6 must be tested before kBoundaries[k] is read: hue 255 with no overlap leaves k at 7,
  // past the array's end.
  if (!(w > 1.0) || k >= 6 || !(h > kBoundaries[k] - w))
    return ToRgb(tables.hue[i][hsl.h], tables.saturation[i][hsl.s], tables.lightness[i][hsl.l]);

  const uint32_t j = k + 1 == 6 ? 0 : k + 1;
  // The weight of the next range climbs from 0 to 1 across the blend. With overlap 100, w is 21,
  // and hue 30 near boundary 21 gives w2 = 30 / 42, about 0.71.
  const double w2 = (h - kBoundaries[k] + w) / (2 * w);
  const double w1 = 1 - w2;
  int32_t a = tables.hue[i][hsl.h];
  int32_t b = tables.hue[j][hsl.h];
  int32_t hue = 0;
  if (a - b >= -127 && a - b <= 127) {
    hue = Truncated(b * w2 + a * w1);
  } else {
    // The two hues lie on either side of red: lift the smaller one by a full turn.
    (a < b ? a : b) += 255;
    // With a = 250, b = 10 and equal weights, b becomes 265, the mean truncates to 257 and the
    // remainder is hue 2.
    hue = Truncated(b * w2 + a * w1) % 255;
  }
  const int32_t saturation = Truncated(tables.saturation[j][hsl.s] * w2 + tables.saturation[i][hsl.s] * w1);
  const int32_t lightness = Truncated(tables.lightness[j][hsl.l] * w2 + tables.lightness[i][hsl.l] * w1);
  return ToRgb(hue, saturation, lightness);
}

void AdjustColors(const MutableImage& image, const ChannelLayout& layout, const ColorGimpTables& tables,
                  double overlap) {
  WithPixelOrder(layout, [&]<uint32_t Channels, uint32_t Red>() { AdjustRows<Channels, Red>(image, tables, overlap); });
}

void CQRTColorGimpParams::WriteRegister(const uint8_t* buffer, uint32_t reg, uint64_t length) {
  // The old value must be read before the base class handles the write. The comparison below is by
  // bytes, so rewriting the same NaN keeps the tables.
  const double before = Store().Number(reg);
  TNamedNodeTree::WriteRegister(buffer, reg, length);
  const double after = Store().Number(reg);
  // Only a changed value (or a loaded file) invalidates the tables, so that pushing the same
  // settings before every frame keeps them.
  if (reg == kLoad || std::memcmp(&before, &after, sizeof before) != 0) tables_.reset();
}

CQRTColorGimp::CQRTColorGimp() : CAlgorithm("QRTColorGimp", "QRTColorGimp", algorithm_class::kOther) {}

bool CQRTColorGimp::CreateParams(IParams** params) {
  *params = CreateParamsOfClass(class_names::kQRTColorGimpParams).release();
  return *params != nullptr;
}

bool CQRTColorGimp::Process(const IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults*) {
  CQRTColorGimpParams* own = As<CQRTColorGimpParams>(params);
  if (own == nullptr || source == nullptr || destination == nullptr) return false;
  uint32_t type = 0;
  if (!source->GetPixelType(&type)) return false;
  const std::optional<ChannelLayout> layout = ColourLayoutOf(type);
  if (layout && !layout->Wide() && !HoldsItsGeometry(*source)) return false;  // no short image is adjusted
  const bool copied = CopyWhole(source, destination);
  if (!layout || layout->Wide()) return copied;
  if (!copied) return false;
  MutableImage image;
  if (!ViewDestination(destination, &image)) return false;
  // The overlap is not part of the tables; it goes to AdjustColors on each call.
  if (own->Tables() == nullptr) own->SetTables(BuildColorGimpTables(SettingsOf(*own)));
  AdjustColors(image, *layout, *own->Tables(), own->Overlap());
  return true;
}

}  // namespace lmvx
