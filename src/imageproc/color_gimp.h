// Hue, saturation and lightness adjusted per hue range (red, yellow, green, cyan, blue,
// magenta, plus one adjustment for all), with a soft blend near the range boundaries, on
// RGB8, BGR8, RGBa8 and BGRa8 images; other pixel types are copied.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "imageproc/algorithm.h"
#include "imageproc/channel_layout.h"
#include "imageproc/kernel_support/image_view.h"
#include "imageproc/kernel_views.h"
#include "imageproc/param_classes.h"

namespace lmvx {

// The settings by range: index 0 "All", 1 to 6 red to magenta.
struct ColorGimpSettings {
  std::array<double, 7> hue{}, saturation{}, lightness{};
  double overlap = 0;
};

std::unique_ptr<ColorGimpTables> BuildColorGimpTables(const ColorGimpSettings& settings);

// One pixel's red, green and blue through the tables; the overlap decides the blending.
struct Rgb8 {
  uint8_t r, g, b;
};
Rgb8 AdjustColor(Rgb8 in, const ColorGimpTables& tables, double overlap);

// Every pixel of an 8-bit colour image in place (alpha untouched).
void AdjustColors(const MutableImage& image, const ChannelLayout& layout, const ColorGimpTables& tables, double overlap);

class CQRTColorGimp final : public CAlgorithm {
 public:
  CQRTColorGimp();
  bool CreateParams(IParams** params) override;
  bool DestroyParams(IParams* params) override { return DeleteNodeTree(params); }

 protected:
  bool Process(const IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults* results) override;
  bool WorksInPlace() const override { return true; }
};

}  // namespace lmvx
