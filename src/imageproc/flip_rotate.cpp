/*
 * Turns a flip text and a rotation into one Move of three flags, re-types Bayer images to suit it
 * and hands the pixels to the kernels. Process drives the steps: with no move, or a pixel size the
 * kernels lack, it falls back to CopyWhole. Otherwise it checks the source, prepares the
 * destination, and only then takes the row addresses of both images. The same Move decides type,
 * size and pixel order, so the three agree.
 */
#include "imageproc/flip_rotate.h"

#include "acquisition/image_bitmap.h"
#include "acquisition/pixel_type.h"
#include "imageproc/bitmap_checks.h"
#include "imageproc/kernel_support/image_view.h"
#include "imageproc/param_classes.h"
#include "imageproc/params_factory.h"

namespace lmvx {

namespace {

// The unpacked Bayer families: four consecutive codes each, in the order GR, RG, GB, BG.
constexpr uint32_t kBayerFamilies[] = {pfnc::BayerGR8, pfnc::BayerGR10, pfnc::BayerGR12, pfnc::BayerGR16};

// Colour at an (x, y) parity of a pattern of the family: 0 red, 1 green, 2 blue.
int ColourAt(uint32_t order, uint64_t x, uint64_t y) {
  // Red site parity of GR, RG, GB, BG.
  static constexpr uint8_t kRedX[] = {1, 0, 0, 1};
  static constexpr uint8_t kRedY[] = {0, 0, 1, 1};
  // A site is red where both parities match and blue where neither does: for order 0 red sits at
  // (1, 0), so (0, 1) is blue and (0, 0) green.
  const bool redColumn = (x & 1U) == kRedX[order];
  const bool redRow = (y & 1U) == kRedY[order];
  if (redColumn && redRow) return 0;
  if (!redColumn && !redRow) return 2;
  return 1;
}

}  // namespace

std::optional<fliprotate::Move> FlipRotateMove(std::string_view flip, uint32_t rotation) {
  fliprotate::Move move;
  switch (rotation) {
    // The flags count source indexes from the far end, so here dst(0, 0) takes src(H - 1, 0): the
    // bottom-left pixel lands top-left, a clockwise turn.
    case 90: move = {true, true, false}; break;
    case 180: move = {false, true, true}; break;
    case 270: move = {true, false, true}; break;
    default: break;
  }
  // A flip mirrors the source before it is turned.
  const bool horizontal = flip == "Horizontal";
  const bool vertical = flip == "Vertical";
  // Toggling also holds for turned images, because the flags refer to source axes: 90 with
  // "Horizontal" gives {true, true, true}, and dst(0, 0) takes src(H - 1, W - 1).
  if (horizontal) move.reverseCols = !move.reverseCols;
  if (vertical) move.reverseRows = !move.reverseRows;
  if (!move.exchange && !move.reverseRows && !move.reverseCols && !horizontal && !vertical) return std::nullopt;
  return move;
}

uint32_t MovedPixelType(uint32_t pixelType, uint32_t width, uint32_t height, const fliprotate::Move& move) {
  for (uint32_t first : kBayerFamilies) {
    if (pixelType < first || pixelType > first + 3) continue;
    const uint32_t order = pixelType - first;
    // The source position that lands at destination (x, y); only parities matter, so
    // positions beyond a 1-pixel edge are as good as real ones.
    auto colourLanding = [&](uint64_t x, uint64_t y) {
      const uint64_t r = move.exchange ? x : y;
      const uint64_t c = move.exchange ? y : x;
      // Adding keeps the unsigned value from wrapping: with H = 1 and r = 1 it gives 3, odd like
      // -1.
      const uint64_t sy = move.reverseRows ? uint64_t{height} + 1 + r : r;  // H - 1 - r, same parity
      const uint64_t sx = move.reverseCols ? uint64_t{width} + 1 + c : c;
      return ColourAt(order, sx, sy);
    };
    // One site is not enough, since two orders have green at (0, 0). RG mirrored horizontally at
    // width 4 lands green, red, blue and becomes GR; at width 5 it stays RG.
    for (uint32_t candidate = 0; candidate < 4; ++candidate)
      if (ColourAt(candidate, 0, 0) == colourLanding(0, 0) && ColourAt(candidate, 1, 0) == colourLanding(1, 0) &&
          ColourAt(candidate, 0, 1) == colourLanding(0, 1))
        return first + candidate;
    return pixelType;
  }
  return pixelType;
}

CImageFlipRotate::CImageFlipRotate(IImageProcAPI* api)
    : CAlgorithm("ImageFlipRotate", "ImageFlipRotate", algorithm_class::kOther, api) {}

bool CImageFlipRotate::CreateParams(IParams** params) {
  *params = CreateParamsOfClass(CImageFlipRotateParams::kClassName).release();
  return *params != nullptr;
}

bool CImageFlipRotate::Process(const IImageBitmap* source, IImageBitmap* destination, IParams* params,
                               IResults*) {
  const auto* own = As<CImageFlipRotateParams>(params);
  if (own == nullptr || source == nullptr || destination == nullptr) return false;
  const auto move = FlipRotateMove(own->Flip(), own->Rotation());
  if (!move) return CopyWhole(source, destination);
  uint32_t type = 0;
  source->GetPixelType(&type);
  const uint32_t bits = BitsPerPixel(type);
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32 && bits != 48) return CopyWhole(source, destination);
  if (!HoldsItsGeometry(*source)) return false;

  const uint32_t width = source->GetWidth();
  const uint32_t height = source->GetHeight();
  const uint32_t paddingX = source->GetPaddingX();
  const uint32_t paddingY = source->GetPaddingY();
  const uint32_t movedType = MovedPixelType(type, width, height, *move);
  // An exchange swaps the paddings along with the sizes: 640 x 480 becomes 480 x 640.
  const bool ok = move->exchange ? PrepareDestination(destination, movedType, height, width, paddingY, paddingX)
                                 : PrepareDestination(destination, movedType, width, height, paddingX, paddingY);
  if (!ok) return false;
  // An empty image succeeds with its destination already prepared.
  if (width == 0 || height == 0) return true;

  const uint32_t bytes = bits / 8;
  ConstImage from{nullptr, 0, width, height};
  MutableImage to{nullptr, 0, move->exchange ? height : width, move->exchange ? width : height};
  // The row length is multiplied in 64 bits, so a large width cannot overflow.
  if (!RowsOf(source, from.height, uint64_t{from.width} * bytes, &from.data, &from.stride) ||
      !RowsOf(destination, to.height, uint64_t{to.width} * bytes, &to.data, &to.stride))
    return false;
  fliprotate::MovePixels(from, to, bytes, *move, RgbPathFor(IsUsingSSE()));
  return true;
}

}  // namespace lmvx
