// Hue, saturation and lightness: a reference from the formulas (the tables, both conversions
// in double, the blend with the smaller hue lifted) on whole images through the registry,
// the worked colours, and the table cache of the parameter object.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "acquisition/pixel_type.h"
#include "algorithm_images.h"
#include "imageproc/color_gimp.h"
#include "support/temp_folder.h"

namespace lmvx {
namespace {

// Cuts toward zero, so -36.125 becomes -36. NaN and values outside 32 bits are settled first,
// because converting them straight to an integer is undefined in C++.
int64_t Trunc32(double v) {
  if (std::isnan(v)) return 0;
  return v >= 2147483647.0 ? 2147483647 : v <= -2147483648.0 ? -2147483648LL : static_cast<int64_t>(v);
}

// The first index is one of six hue ranges, the second the 0 to 255 value being mapped.
struct Tables {
  int hue[6][256], light[6][256], sat[6][256];
};

Tables ReferenceTables(const ColorGimpSettings& p) {
  Tables t{};
  for (int r = 0; r < 6; ++r) {
    // Entry 0 of a setting applies to all ranges and is added to the range's own entry, r + 1. A
    // full turn is 255 steps: 29.7 degrees give 21.04, cut to 21.
    const int64_t d = Trunc32((p.hue[r + 1] + p.hue[0]) * 255 / 360);
    const int64_t k = std::clamp<int64_t>(Trunc32((p.lightness[r + 1] + p.lightness[0]) * 127 / 100), -255, 255);
    const int64_t s = std::clamp<int64_t>(Trunc32((p.saturation[r + 1] + p.saturation[0]) * 255 / 100), -255, 255);
    for (int64_t v = 0; v < 256; ++v) {
      int64_t h = v + d;
      // The hue wraps by 255, not 256, and only once: 0 shifted by -36 becomes 219. The cast below
      // keeps the low eight bits of whatever a larger shift leaves.
      h = h < 0 ? h + 255 : h > 255 ? h - 255 : h;
      t.hue[r][v] = static_cast<uint8_t>(h);
      // A positive k moves v toward 255 by a share of the distance left, a negative one scales it
      // toward 0. With k = 127, 128 becomes 128 + 127 * 127 / 255 = 191; with k = -127, 255
      // becomes 128.
      t.light[r][v] = static_cast<uint8_t>(k >= 0 ? v + k * (255 - v) / 255 : (k + 255) * v / 255);
      // The limit is 256 * 255, tested before the division because the cast would wrap: s = 255
      // and v = 128 give 65280 / 255 = 256, which would be stored as 0.
      t.sat[r][v] = (s + 255) * v >= 65280 ? 255 : static_cast<uint8_t>((s + 255) * v / 255);
    }
  }
  return t;
}

std::array<int, 3> ReferenceColour(int r, int g, int b, const Tables& t, double overlap) {
  // The unrounded l picks the saturation formula, while the rounded L indexes the table. Pure red
  // has l = 127.5 and takes the lower branch, though its L is 128.
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b}), l = (mx + mn) / 2;
  // A grey keeps hue 0 and saturation 0 and so falls into the red range, whose lightness row then
  // applies to it.
  int H = 0, S = 0;
  const int L = static_cast<int>(std::round(l));
  if (mx != mn) {
    const double d = mx - mn;
    const double s = l < 128 ? d * 255 / (mx + mn) : d * 255 / (511 - mx - mn);
    double h = r == mx ? (g - b) / d : g == mx ? 2 + (b - r) / d : 4 + (r - g) / d;
    // A sixth of the turn is 42.5 steps, so the hue runs from 0 to 255; reds leaning to blue come
    // out negative and are lifted by 255.
    h *= 42.5;
    if (h < 0) h += 255;
    if (h > 255) h -= 255;
    H = static_cast<int>(std::round(h));
    S = static_cast<int>(std::round(s));
  }
  // These are the upper limits of seven slices. The last slice, above 234, is red again, which is
  // why k of 6 or more maps to row 0.
  const double bounds[7] = {21, 64, 106, 149, 192, 234, 255};
  // w is half the width of the blend zone around a limit. It also shifts the search below: an
  // overlap of -20 gives -4.2, so hue 18 is past 16.8 and takes the second row, without blending.
  const double w = overlap / 100 * 21;
  int k = 0;
  while (k < 7 && !(H < bounds[k] + w)) ++k;
  const int i = k >= 6 ? 0 : k;
  int h2, s2, l2;
  if (w > 1.0 && k < 6 && H > bounds[k] - w) {
    const int j = k + 1 == 6 ? 0 : k + 1;
    // The weight of the next range rises from 0 at the lower edge of the zone to 1 at the upper
    // one. With w = 42, hue 0 near limit 21 gives (0 - 21 + 42) / 84 = 0.25.
    const double w2 = (H - bounds[k] + w) / (2 * w), w1 = 1 - w2;
    int a = t.hue[i][H], bb = t.hue[j][H];
    // Mapped hues more than 127 apart are nearer to each other across the wrap, so a plain average
    // would land on the opposite side of the colour circle. The remainder brings the lifted blend
    // back below 255.
    if (std::abs(a - bb) <= 127) {
      h2 = static_cast<int>(bb * w2 + a * w1);
    } else {
      if (a < bb) a += 255; else bb += 255;
      h2 = static_cast<int>(bb * w2 + a * w1) % 255;
    }
    s2 = static_cast<int>(t.sat[j][S] * w2 + t.sat[i][S] * w1);
    l2 = static_cast<int>(t.light[j][L] * w2 + t.light[i][L] * w1);
  } else {
    h2 = t.hue[i][H];
    s2 = t.sat[i][S];
    l2 = t.light[i][L];
  }
  // Without saturation the three channels equal the lightness, and the mapped hue has no effect.
  if (s2 == 0) return {l2, l2, l2};
  // m2 is the highest channel level and m1 the lowest, as fractions of 255. Pure red has l2 = 128
  // and s2 = 255, so m2 is 1 and m1 is 128 / 127.5 - 1, which comes out as 1 after scaling: hence
  // 255, 1, 1.
  const double m2 = l2 < 128 ? l2 * (255.0 + s2) / 65025 : (l2 + s2 - l2 * double(s2) / 255) / 255;
  const double m1 = l2 / 127.5 - m2;
  auto f = [&](double h) {
    if (h > 255) h -= 255;
    if (h < 0) h += 255;
    const double x = h < 42.5 ? m1 + (m2 - m1) * h / 42.5 : h < 127.5 ? m2 : h < 170 ? m1 + (m2 - m1) * (170 - h) / 42.5 : m1;
    return static_cast<int>(std::round(x * 255));
  };
  // Red, green and blue read the same curve a third of a turn apart, 85 steps, and f wraps the
  // shifted hue back into range.
  return {f(h2 + 85.0), f(h2), f(h2 - 85.0)};
}

void Apply(test::AlgorithmRun& run, const ColorGimpSettings& s) {
  // The registers are numbered from 1 for hue, 17 for saturation and 33 for lightness, with the
  // entry for all ranges first, and 49 for the overlap.
  auto& store = run.ParamsAs<CQRTColorGimpParams>().Store();
  for (uint32_t i = 0; i < 7; ++i) {
    store.SetNumber(1 + i, s.hue[i]);
    store.SetNumber(17 + i, s.saturation[i]);
    store.SetNumber(33 + i, s.lightness[i]);
  }
  store.SetNumber(49, s.overlap);
  // The run object is reused from image to image. Dropping the tables makes the next Execute build
  // them from the numbers just stored, not keep those of the previous settings.
  run.ParamsAs<CQRTColorGimpParams>().SetTables(nullptr);
}

// Green is channel 1 in all four layouts, so only red and blue need a position.
struct Layout {
  uint32_t type, channels, red, blue;
};

const Layout kLayouts[] = {{pfnc::RGB8, 3, 0, 2}, {pfnc::BGR8, 3, 2, 0}, {pfnc::RGBa8, 4, 0, 2}, {pfnc::BGRa8, 4, 2, 0}};

TEST(ColorGimpTest, MatchesReferenceOnEveryTypeSizeAndPadding) {
  std::mt19937 rng(23);
  test::AlgorithmRun run("colorgimp");
  // Both ends can occur, since the remainder runs from 0 to 10000. The factor rng() % 2 below
  // turns about half of the settings to zero, mixing changed and neutral ranges.
  auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * double(rng() % 10001) / 10000; };
  for (const Layout& l : kLayouts)
    for (uint32_t w : test::kSizes)
      for (uint32_t h : test::kSizes)
        for (uint32_t px = 0; px <= 3; ++px) {
          ColorGimpSettings s;
          for (int i = 0; i < 7; ++i) {
            s.hue[i] = uniform(-180, 180) * (rng() % 2);
            s.saturation[i] = uniform(-100, 100) * (rng() % 2);
            s.lightness[i] = uniform(-100, 100) * (rng() % 2);
          }
          s.overlap = uniform(0, 100);
          Apply(run, s);
          const Tables t = ReferenceTables(s);
          CImageBitmap source = test::MakeImage(l.type, w, h, px, 1, rng, rng() % 3 ? test::Fill::kRandom : test::Fill::kExtreme);
          CImageBitmap destination;
          ASSERT_TRUE(run.Execute(&source, &destination));
          for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
              const auto e = ReferenceColour(int(test::SampleAt(source, x, y, l.red)), int(test::SampleAt(source, x, y, 1)),
                                             int(test::SampleAt(source, x, y, l.blue)), t, s.overlap);
              ASSERT_EQ(int(test::SampleAt(destination, x, y, l.red)), e[0]) << x << "," << y;
              ASSERT_EQ(int(test::SampleAt(destination, x, y, 1)), e[1]);
              ASSERT_EQ(int(test::SampleAt(destination, x, y, l.blue)), e[2]);
              // Alpha takes no part in the adjustment and must arrive unchanged.
              if (l.channels == 4) {
                ASSERT_EQ(test::SampleAt(destination, x, y, 3), test::SampleAt(source, x, y, 3));
              }
            }
        }
}

// Every red and green with blues at both ends and mid-range, through the per-pixel function:
// the rounding of lightness, saturation, hue and the output bytes meets its halves here
// (127.5, x.5 hues), where a rounding that differs from the formulas' shows.
TEST(ColorGimpTest, EveryRedAndGreenMatchesTheReference) {
  // The first entry keeps the defaults; the second mixes signs and adds the value for all ranges
  // to single ones, such as 10 - 30 = -20 degrees in the second range.
  ColorGimpSettings settings[2];
  settings[1].hue = {10, 0, -30, 0, 45, 0, 0};
  settings[1].saturation = {20, -40, 0, 15, 0, 0, 60};
  settings[1].lightness = {-10, 0, 25, 0, 0, -50, 0};
  settings[1].overlap = 60;
  for (const ColorGimpSettings& s : settings) {
    const auto tables = BuildColorGimpTables(s);
    const Tables t = ReferenceTables(s);
    for (int r = 0; r < 256; ++r)
      for (int g = 0; g < 256; ++g)
        for (int b : {0, 1, 127, 128, 254, 255}) {
          const Rgb8 out = AdjustColor({uint8_t(r), uint8_t(g), uint8_t(b)}, *tables, s.overlap);
          const auto e = ReferenceColour(r, g, b, t, s.overlap);
          ASSERT_EQ((std::array<int, 3>{out.r, out.g, out.b}), e) << r << " " << g << " " << b;
        }
  }
}

struct Worked {
  const char* what;
  double hueAll, saturationAll, lightnessAll;
  std::array<int, 3> in, out;
};

// Hue +120 is a shift of 85 steps, which hands the high level from red to green. Saturation -100
// makes the factor s + 255 zero, leaving the lightness (200 + 20) / 2 = 110.
const Worked kWorked[] = {
    {"a grey stays grey", 0, 0, 0, {77, 77, 77}, {77, 77, 77}},
    {"pure red: lightness 127.5 rounds to 128", 0, 0, 0, {255, 0, 0}, {255, 1, 1}},
    {"hue +120 degrees", 120, 0, 0, {255, 0, 0}, {1, 255, 1}},
    {"saturation -100 gives grey", 0, -100, 0, {200, 50, 20}, {110, 110, 110}},
    {"lightness +100: 0 becomes 127", 0, 0, 100, {0, 0, 0}, {127, 127, 127}},
    {"lightness +100: 128 becomes 191", 0, 0, 100, {128, 128, 128}, {191, 191, 191}},
    {"lightness -100: 255 becomes 128", 0, 0, -100, {255, 255, 255}, {128, 128, 128}},
};

TEST(ColorGimpTest, WorkedColours) {
  test::AlgorithmRun run("colorgimp");
  INodeTree& params = run.ParamsTree();
  for (const Worked& c : kWorked) {
    // The parameter object lives through the whole loop, so all three values are set per row,
    // zeros included; otherwise one row's change would leak into the next.
    ASSERT_TRUE(params.SetFloatNodeValue("HueAll", c.hueAll));
    ASSERT_TRUE(params.SetFloatNodeValue("SaturationAll", c.saturationAll));
    ASSERT_TRUE(params.SetFloatNodeValue("LightnessAll", c.lightnessAll));
    for (uint32_t type : {pfnc::RGB8, pfnc::BGR8}) {
      CImageBitmap source, destination;
      ASSERT_TRUE(source.Resize(type, 1, 1, 0, 0));
      const uint32_t red = type == pfnc::RGB8 ? 0 : 2;
      test::SetSampleAt(source, 0, 0, red, c.in[0]);
      test::SetSampleAt(source, 0, 0, 1, c.in[1]);
      test::SetSampleAt(source, 0, 0, 2 - red, c.in[2]);
      ASSERT_TRUE(run.Execute(&source, &destination));
      EXPECT_EQ(int(test::SampleAt(destination, 0, 0, red)), c.out[0]) << c.what;
      EXPECT_EQ(int(test::SampleAt(destination, 0, 0, 1)), c.out[1]) << c.what;
      EXPECT_EQ(int(test::SampleAt(destination, 0, 0, 2 - red)), c.out[2]) << c.what;
    }
  }
}

// Hues 21 and 219 on either side of red, blended 3 : 1 toward 21: the smaller one is lifted
// by a full turn, giving hue 6 (lifting the other would give 134, a blue).
TEST(ColorGimpTest, BlendAcrossRedLiftsTheSmallerHue) {
  ColorGimpSettings s;
  s.hue[1] = 29.7;  // red range: +21
  s.hue[2] = -51;   // yellow range: -36, so hue 0 maps to 219
  s.overlap = 200;  // w = 42: hue 0 lies a quarter into the blend around 21
  const auto tables = BuildColorGimpTables(s);
  ASSERT_EQ(tables->hue[0][0], 21);
  ASSERT_EQ(tables->hue[1][0], 219);
  // The low and high levels are 50 and 200. With hue 6, green is 50 + 150 * 6 / 42.5 = 71.2,
  // rounded to 71.
  const Rgb8 out = AdjustColor({200, 50, 50}, *tables, s.overlap);  // hue 0, saturation 153, lightness 125
  EXPECT_EQ(out.r, 200);
  EXPECT_EQ(out.g, 71);
  EXPECT_EQ(out.b, 50);
}

// An overlap of any size, infinity included, blends as the widest one: the weights stay
// numbers (an infinite overlap made them NaN, and the hue a converted NaN).
TEST(ColorGimpTest, AnInfiniteOverlapBlendsAsTheWidest) {
  ColorGimpSettings s;
  s.hue[1] = 29.7;
  s.hue[2] = -51;
  // With so large an overlap both weights are practically one half. Infinity would make the weight
  // infinity divided by infinity, so the expected colour comes from a huge finite value.
  s.overlap = 1e12;
  const auto tables = BuildColorGimpTables(s);
  const Rgb8 widest = AdjustColor({200, 50, 50}, *tables, s.overlap);
  const Rgb8 infinite = AdjustColor({200, 50, 50}, *tables, HUGE_VAL);
  EXPECT_EQ(infinite.r, widest.r);
  EXPECT_EQ(infinite.g, widest.g);
  EXPECT_EQ(infinite.b, widest.b);
}

TEST(ColorGimpTest, TablesStayUntilAValueChangesOrAFileIsLoaded) {
  test::AlgorithmRun run("colorgimp");
  auto& params = run.ParamsAs<CQRTColorGimpParams>();
  CImageBitmap source, destination;
  ASSERT_TRUE(source.Resize(pfnc::RGB8, 2, 2, 0, 0));
  ASSERT_TRUE(run.Execute(&source, &destination));
  // The address serves as the identity of the tables: the same pointer after a call means they
  // were not replaced.
  const ColorGimpTables* built = params.Tables();
  ASSERT_NE(built, nullptr);
  ASSERT_TRUE(params.SetFloatNodeValue("HueRed", 0.0));  // the same value: tables kept
  EXPECT_EQ(params.Tables(), built);
  ASSERT_TRUE(params.SetFloatNodeValue("HueRed", 10.0));
  // A changed value drops the tables at once, and the next Execute builds new ones.
  EXPECT_EQ(params.Tables(), nullptr);
  ASSERT_TRUE(run.Execute(&source, &destination));
  ASSERT_NE(params.Tables(), nullptr);
  const test::CTempFolder folder("gimp");
  ASSERT_TRUE(params.SetStringNodeValue("SaveParameterFile", folder.File("gimp.xml")));
  EXPECT_NE(params.Tables(), nullptr) << "saving changes nothing";
  // The file holds the values just saved, so loading drops the tables even when no number differs.
  ASSERT_TRUE(params.SetStringNodeValue("LoadParameterFile", folder.File("gimp.xml")));
  EXPECT_EQ(params.Tables(), nullptr);
}

// Values past the file-load limits set through the node tree reach the registers as they
// are, and the tables are built from them, not from a clamped value.
TEST(ColorGimpTest, ValuesSetThroughTheNodeTreeAreNotClamped) {
  using Ranges = std::array<double, 7> ColorGimpSettings::*;
  struct Row {
    const char* feature;
    double value;
    // A pointer to member names the array that the feature belongs to, so the same value can be
    // put into a plain settings object for the expected colours.
    Ranges ranges;  // null: the overlap
    uint32_t index;
  };
  const Row rows[] = {
      {"HueRed", 300, &ColorGimpSettings::hue, 1},
      {"HueAll", -250, &ColorGimpSettings::hue, 0},
      {"LightnessAll", 150, &ColorGimpSettings::lightness, 0},
      {"LightnessMagenta", -180, &ColorGimpSettings::lightness, 6},
      {"SaturationBlue", 250, &ColorGimpSettings::saturation, 5},
      {"Overlay", 150, nullptr, 0},
      {"Overlay", -20, nullptr, 0},
  };
  // Their hues are 0, 100, 163, 41 and 194, which fall into five different ranges. The third is
  // affected by SaturationBlue and the fifth by LightnessMagenta.
  const Rgb8 colours[] = {{200, 50, 50}, {40, 180, 90}, {30, 60, 220}, {250, 240, 10}, {120, 20, 200}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.feature) + " " + std::to_string(row.value));
    test::AlgorithmRun run("colorgimp");
    INodeTree& params = run.ParamsTree();
    ASSERT_TRUE(params.SetFloatNodeValue(row.feature, row.value));
    double read = 0;
    ASSERT_TRUE(params.GetFloatNodeValue(row.feature, read));
    EXPECT_EQ(read, row.value);

    // Apart from the one value, the settings keep their defaults, so the comparison also needs a
    // fresh parameter object to start from the same defaults.
    ColorGimpSettings settings{};
    (row.ranges != nullptr ? (settings.*row.ranges)[row.index] : settings.overlap) = row.value;
    const auto tables = BuildColorGimpTables(settings);
    CImageBitmap source, destination;
    ASSERT_TRUE(source.Resize(pfnc::RGB8, static_cast<uint32_t>(std::size(colours)), 1, 0, 0));
    // The colours are copied as raw bytes, which requires Rgb8 to be exactly three bytes in red,
    // green, blue order, as in an RGB8 line.
    std::memcpy(source.GetRawData(0), colours, sizeof colours);
    ASSERT_TRUE(run.Execute(&source, &destination));
    for (size_t x = 0; x < std::size(colours); ++x) {
      const Rgb8 expected = AdjustColor(colours[x], *tables, settings.overlap);
      const uint8_t* got = destination.GetRawData(0) + 3 * x;
      EXPECT_EQ(got[0], expected.r) << "pixel " << x;
      EXPECT_EQ(got[1], expected.g) << "pixel " << x;
      EXPECT_EQ(got[2], expected.b) << "pixel " << x;
    }
  }
}

}  // namespace
}  // namespace lmvx
