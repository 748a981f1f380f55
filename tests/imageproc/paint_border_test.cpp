// Border painting: which pixels the frame covers, the bytes of each pixel type, and frames
// wider than the image.
#include <gtest/gtest.h>

#include <cstring>

#include "acquisition/image_bitmap.h"
#include "acquisition/pixel_type.h"
#include "imageproc/paint_border.h"
#include "support/param_name.h"

namespace lmvx {
namespace {

// Fills bitmaps with one known byte, lets the border painter draw on them and compares the result
// byte by byte. The first suite calls the static painters directly and decides each pixel with an
// independent frame test, so padding and interior are checked as well as the frame. The Execute
// tests then cover the copy from source to destination, the choice of pixel types that get a
// frame, and painting in place. The fill value differs from all bytes the tests paint, so a
// changed byte always shows.
constexpr uint8_t kFill = 0x5A;

// The memset starts at row 0 and runs over the whole raw size, so line padding holds the fill
// value too. EXPECT is used because an ASSERT macro cannot return from a function that yields a
// value.
CImageBitmap Filled(uint32_t type, uint32_t w, uint32_t h, uint32_t paddingX = 0) {
  CImageBitmap bitmap;
  EXPECT_TRUE(bitmap.Resize(type, w, h, paddingX, 0));
  std::memset(bitmap.GetRawData(0), kFill, bitmap.GetRawDataSize());
  return bitmap;
}

// Adding n to the coordinate avoids the unsigned wrap that w - n would give when the frame is
// wider than the image. With w 3 and n 9, x + n is at least 9, so each pixel counts as frame; with
// n 0 no pixel does.
bool InFrame(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t n) {
  return x < n || x + n >= w || y < n || y + n >= h;
}

struct FrameRow {
  const char* what;
  uint32_t type, width, height, n;
};

class PaintFrameTest : public ::testing::TestWithParam<FrameRow> {};

// Frame pixels get the painted value, every other byte (padding included) stays.
TEST_P(PaintFrameTest, PaintsExactlyTheFrame) {
  const FrameRow& row = GetParam();
  // Three padding bytes per line expose a painter that runs past the last pixel or steps by width
  // instead of by stride.
  CImageBitmap bitmap = Filled(row.type, row.width, row.height, 3);
  const uint32_t bpp = BytesPerPixel(row.type);
  std::vector<uint8_t> pixel;
  if (bpp == 2 || bpp == 6) {
    CPaintBorder::PaintBorder16(&bitmap, row.n, 0x0102, 0x0304, 0x0506);
    // Each 16-bit value is expected low byte first. Mono16 takes the first two bytes, so 0x0102
    // becomes 02 01 and the other two colours go unused.
    const uint8_t all[6] = {0x02, 0x01, 0x04, 0x03, 0x06, 0x05};
    pixel.assign(all, all + bpp);
  } else {
    CPaintBorder::PaintBorder8(&bitmap, row.n, 0x00112233);
    if (row.type == pfnc::RGB8) pixel = {0x11, 0x22, 0x33};
    if (row.type == pfnc::BGR8) pixel = {0x33, 0x22, 0x11};
    // The two alpha layouts differ: RGBa8 expects an opaque 0xFF, BGRa8 expects 0x00.
    if (row.type == pfnc::RGBa8) pixel = {0x11, 0x22, 0x33, 0xFF};
    if (row.type == pfnc::BGRa8) pixel = {0x33, 0x22, 0x11, 0x00};
  }
  for (uint32_t y = 0; y < row.height; ++y) {
    const uint8_t* line = bitmap.GetRawData(y);
    for (uint32_t x = 0; x < row.width; ++x)
      for (uint32_t k = 0; k < bpp; ++k)
        ASSERT_EQ(line[x * bpp + k], InFrame(x, y, row.width, row.height, row.n) ? pixel[k] : kFill)
            << "x " << x << " y " << y << " byte " << k;
    for (uint32_t k = 0; k < 3; ++k) ASSERT_EQ(line[row.width * bpp + k], kFill) << "padding of line " << y;
  }
}

// The 7x6 row with n 2 leaves an interior of 3x2 pixels, while the 3x1 row has none because its
// single line is both top and bottom edge.
INSTANTIATE_TEST_SUITE_P(Rows, PaintFrameTest,
                         ::testing::Values(FrameRow{"rgb8 4x3 n1", pfnc::RGB8, 4, 3, 1},
                                           FrameRow{"rgb8 7x6 n2", pfnc::RGB8, 7, 6, 2},
                                           FrameRow{"bgr8 5x5 n1", pfnc::BGR8, 5, 5, 1},
                                           FrameRow{"rgba8 3x3 n1", pfnc::RGBa8, 3, 3, 1},
                                           FrameRow{"bgra8 6x4 n1", pfnc::BGRa8, 6, 4, 1},
                                           FrameRow{"mono16 5x4 n1", pfnc::Mono16, 5, 4, 1},
                                           FrameRow{"rgb16 4x4 n1", pfnc::RGB16, 4, 4, 1},
                                           FrameRow{"wider than image", pfnc::RGB8, 3, 5, 9},
                                           FrameRow{"much wider 1x1", pfnc::BGRa8, 1, 1, 1000},
                                           FrameRow{"3x1 n1", pfnc::Mono16, 3, 1, 1},
                                           FrameRow{"width zero", pfnc::RGB8, 4, 4, 0}),
                         test::NameFromWhat());

TEST(PaintBorderTest, OtherPixelTypesAreLeftAlone) {
  for (uint32_t type : {pfnc::Mono8, pfnc::BayerRG8, pfnc::Mono12}) {
    CImageBitmap bitmap = Filled(type, 4, 4);
    CPaintBorder::PaintBorder8(&bitmap, 1, 0);
    CPaintBorder::PaintBorder16(&bitmap, 1, 0, 0, 0);
    if (type == pfnc::Mono12) continue;  // 16 bits per pixel: painted by PaintBorder16
    for (uint32_t i = 0; i < bitmap.GetRawDataSize(); ++i) ASSERT_EQ(bitmap.GetRawData(0)[i], kFill);
  }
  // There is nothing to compare here; the call passes by returning normally on a null image.
  CPaintBorder::PaintBorder8(nullptr, 1, 0);
}

struct ExecuteRow {
  uint32_t type;
  bool framed;
  uint8_t frameByte;  // the first byte of a framed pixel
};

class PaintBorderExecuteTest : public ::testing::TestWithParam<ExecuteRow> {};

TEST_P(PaintBorderExecuteTest, CopiesThenPaintsBlackFrameByChannelDepth) {
  CImageBitmap source = Filled(GetParam().type, 4, 4);
  CImageBitmap destination;
  CPaintBorder painter;
  ASSERT_TRUE(painter.Execute(&source, &destination, nullptr, nullptr));
  ASSERT_EQ(destination.GetRawDataSize(), source.GetRawDataSize());
  EXPECT_EQ(destination.GetRawData(0)[0], GetParam().framed ? GetParam().frameByte : kFill);
  // The lines are 4 pixels long without padding, so pixel (1, 1) has index 4 + 1 = 5, which is
  // byte 15 for RGB8. Its fill value shows that the frame is one pixel wide when no parameters are
  // given.
  const uint32_t inner = BytesPerPixel(GetParam().type) * 5;  // pixel (1, 1)
  EXPECT_EQ(destination.GetRawData(0)[inner], kFill);
  EXPECT_EQ(source.GetRawData(0)[0], kFill);
}

INSTANTIATE_TEST_SUITE_P(Rows, PaintBorderExecuteTest,
                         ::testing::Values(ExecuteRow{pfnc::RGB8, true, 0}, ExecuteRow{pfnc::BGRa8, true, 0},
                                           ExecuteRow{pfnc::Mono8, false, 0}, ExecuteRow{pfnc::Mono12, false, 0},
                                           ExecuteRow{pfnc::Mono16, true, 0}, ExecuteRow{pfnc::RGB16, true, 0}),
                         [](const auto& info) { return test::PixelTypeText(info.param.type); });

TEST(PaintBorderExecuteTest, SourceThatIsTheDestinationIsFramedInPlace) {
  CImageBitmap image = Filled(pfnc::RGB8, 3, 3);
  CPaintBorder painter;
  ASSERT_TRUE(painter.Execute(&image, &image, nullptr, nullptr));
  EXPECT_EQ(image.GetRawData(0)[0], 0);
  // In a 3x3 image the one-pixel frame leaves just the centre, whose first byte is byte 3 of row
  // 1.
  EXPECT_EQ(image.GetRawData(1)[3], kFill);
  EXPECT_FALSE(painter.Execute(nullptr, &image, nullptr, nullptr));
}

}  // namespace
}  // namespace lmvx
