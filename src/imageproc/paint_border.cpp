/*
 * Overwrites the outermost n pixels on every side of an image with one colour. PaintBorder8 and
 * PaintBorder16 look at the pixel type, arrange the samples in memory order and pass one finished
 * pixel to PaintFrame, which copies it along the edges. Process first copies the source and then
 * paints a frame of width 1 on the copy.
 */
#include "imageproc/paint_border.h"

#include <algorithm>
#include <cstring>

#include "acquisition/image_bitmap.h"
#include "acquisition/pixel_type.h"
#include "imageproc/bit_depth.h"
#include "imageproc/bitmap_checks.h"

namespace lmvx {

namespace {

// Paints every pixel of the frame with one pixel value of N samples of type T.
template <typename T, size_t N>
void PaintFrame(IImageBitmap* destination, uint32_t n, const T (&pixel)[N]) {
  if (destination == nullptr || n == 0 || !HoldsItsGeometry(*destination)) return;
  const uint32_t width = destination->GetWidth();
  const uint32_t height = destination->GetHeight();
  // Clamping keeps width - nx and height - ny from wrapping below zero. With n = 10 and height 4,
  // ny is 4 and every row is painted in full.
  const uint32_t nx = std::min(n, width);
  const uint32_t ny = std::min(n, height);
  auto paint = [&](uint8_t* line, uint32_t from, uint32_t to) {
    // Copying bytes puts no alignment demand on the line for 16-bit samples.
    for (uint32_t x = from; x < to; ++x) std::memcpy(line + size_t{x} * sizeof(pixel), pixel, sizeof(pixel));
  };
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* line = destination->GetRawData(y);
    // With n = 1 and height 4, rows 0 and 3 are filled and rows 1 and 2 get just their two ends.
    // Those ends may overlap in a narrow image, which merely writes the same pixel twice.
    if (y < ny || y >= height - ny) {
      paint(line, 0, width);
    } else {
      paint(line, 0, nx);
      paint(line, width - nx, width);
    }
  }
}

}  // namespace

CPaintBorder::CPaintBorder() : CAlgorithm("paintborder", "PaintBorder", algorithm_class::kOther) {}

void CPaintBorder::PaintBorder8(IImageBitmap* destination, uint32_t n, uint32_t colour) {
  if (destination == nullptr) return;
  // For 0xFF102030 this gives a = 0xFF, r = 0x10, g = 0x20 and b = 0x30.
  const auto a = static_cast<uint8_t>(colour >> 24);
  const auto r = static_cast<uint8_t>(colour >> 16);
  const auto g = static_cast<uint8_t>(colour >> 8);
  const auto b = static_cast<uint8_t>(colour);
  uint32_t type = 0;
  destination->GetPixelType(&type);
  switch (type) {
    case pfnc::RGB8: PaintFrame(destination, n, {r, g, b}); break;
    case pfnc::BGR8: PaintFrame(destination, n, {b, g, r}); break;
    case pfnc::RGBa8: PaintFrame(destination, n, {r, g, b, uint8_t{0xFF}}); break;
    case pfnc::BGRa8: PaintFrame(destination, n, {b, g, r, a}); break;
    default: break;
  }
}

void CPaintBorder::PaintBorder16(IImageBitmap* destination, uint32_t n, uint16_t first, uint16_t second,
                                 uint16_t third) {
  if (destination == nullptr) return;
  uint32_t type = 0;
  destination->GetPixelType(&type);
  // The length of the braced list sets N, so a pixel is 2 bytes in the first case and 6 in the
  // second.
  switch (BitsPerPixel(type)) {
    case 16: PaintFrame(destination, n, {first}); break;
    case 48: PaintFrame(destination, n, {first, second, third}); break;
    default: break;
  }
}

bool CPaintBorder::Process(const IImageBitmap* source, IImageBitmap* destination, IParams*, IResults*) {
  // The copy has to come first, as it would otherwise overwrite the frame; if it fails, nothing is
  // painted.
  if (!CopyWhole(source, destination)) return false;
  uint32_t type = 0;
  source->GetPixelType(&type);
  switch (GetBitDepth(type)) {
    case 8: PaintBorder8(destination, 1, 0xFF000000u); break;
    case 16: PaintBorder16(destination, 1, 0, 0, 0); break;
    default: break;
  }
  return true;
}

}  // namespace lmvx
