// Geometry of the owning bitmap: size, line size and row addresses of packed lines.
#include <gtest/gtest.h>

#include <utility>

#include <cstring>

#include "acquisition/bitmap_geometry.h"
#include "acquisition/image_bitmap.h"
#include "acquisition/pixel_type.h"
#include "support/param_name.h"

namespace lmvx {
namespace {

struct GeometryRow {
  const char* what;
  uint32_t pixelType, width, height, paddingX, paddingY;
  uint32_t size, lineSize;
  uint32_t line;       // a row to address
  uint32_t rowOffset;  // its offset from line 0
};

class BitmapGeometryTest : public ::testing::TestWithParam<GeometryRow> {};

TEST_P(BitmapGeometryTest, SizeLineSizeAndRowAddress) {
  const GeometryRow& row = GetParam();
  CImageBitmap bitmap;
  ASSERT_TRUE(bitmap.Resize(row.pixelType, row.width, row.height, row.paddingX, row.paddingY));
  EXPECT_EQ(bitmap.GetRawDataSize(), row.size);
  EXPECT_EQ(bitmap.GetLineSize(), row.lineSize);
  ASSERT_NE(bitmap.GetRawData(0), nullptr);
  EXPECT_EQ(bitmap.GetRawData(row.line) - bitmap.GetRawData(0), static_cast<ptrdiff_t>(row.rowOffset));
  uint32_t w = 0, h = 0, px = 0, py = 0, type = 0;
  EXPECT_TRUE(bitmap.GetSize(&w, &h));
  EXPECT_TRUE(bitmap.GetPadding(&px, &py));
  EXPECT_TRUE(bitmap.GetPixelType(&type));
  EXPECT_EQ(std::tie(w, h, px, py, type),
            std::tie(row.width, row.height, row.paddingX, row.paddingY, row.pixelType));
  // A new buffer is zero-filled.
  for (uint32_t i = 0; i < bitmap.GetRawDataSize(); ++i) ASSERT_EQ(bitmap.GetRawData(0)[i], 0) << i;
}

constexpr uint32_t kBpp12 = 0x010C0006;  // Mono12Packed
constexpr uint32_t kBpp10 = 0x010A0000;  // a 10-bit-per-pixel code
constexpr uint32_t kBpp1 = 0x01010000;   // a 1-bit-per-pixel code

INSTANTIATE_TEST_SUITE_P(
    Rows, BitmapGeometryTest,
    ::testing::Values(GeometryRow{"Mono8 16x8", pfnc::Mono8, 16, 8, 0, 0, 128, 16, 1, 16},
                      GeometryRow{"12 bpp 3x2 packs lines bit after bit", kBpp12, 3, 2, 0, 0, 9, 5, 1, 4},
                      GeometryRow{"padding 2/16 Mono8 4x4", pfnc::Mono8, 4, 4, 2, 16, 40, 6, 3, 18},
                      GeometryRow{"RGB8 5x3", pfnc::RGB8, 5, 3, 0, 0, 45, 15, 2, 30},
                      GeometryRow{"10 bpp 3x3", kBpp10, 3, 3, 0, 0, 12, 4, 2, 7},
                      GeometryRow{"1 bpp 5x3 odd widths", kBpp1, 5, 3, 0, 0, 2, 1, 2, 1},
                      GeometryRow{"1 bpp 5x3 with padding", kBpp1, 5, 3, 1, 2, 7, 2, 2, 3},
                      GeometryRow{"BGRa8 1x1", pfnc::BGRa8, 1, 1, 0, 0, 4, 4, 0, 0},
                      GeometryRow{"RGB16 3x2", pfnc::RGB16, 3, 2, 0, 0, 36, 18, 1, 18}),
    test::NameFromWhat());

// The last line has an address; the line at the height and beyond have none, also where
// padding y would leave bytes after the last line.
TEST(BitmapTest, LinesAtOrPastTheHeightHaveNoAddress) {
  struct Row {
    uint32_t type, width, height, paddingX, paddingY;
  };
  for (const Row& row : {Row{pfnc::Mono8, 4, 3, 0, 0}, Row{pfnc::Mono8, 4, 3, 2, 9}, Row{kBpp12, 3, 3, 0, 0},
                         Row{pfnc::RGB8, 1, 1, 0, 5}, Row{pfnc::Mono8, 0, 2, 3, 1}}) {
    CImageBitmap bitmap;
    ASSERT_TRUE(bitmap.Resize(row.type, row.width, row.height, row.paddingX, row.paddingY));
    EXPECT_NE(bitmap.GetRawData(row.height - 1), nullptr) << row.height;
    EXPECT_EQ(bitmap.GetRawData(row.height), nullptr) << row.height;
    EXPECT_EQ(bitmap.GetRawData(row.height + 1), nullptr) << row.height;
    EXPECT_EQ(std::as_const(bitmap).GetRawData(row.height), nullptr) << row.height;
  }
}

TEST(BitmapTest, NewBitmapIsEmpty) {
  CImageBitmap bitmap;
  EXPECT_EQ(bitmap.GetRawDataSize(), 0u);
  EXPECT_EQ(bitmap.GetRawData(0), nullptr);
  uint32_t type = 7;
  bitmap.GetPixelType(&type);
  EXPECT_EQ(type, 0u);
}

TEST(BitmapTest, ResizeToSameSizeKeepsBufferAndContents) {
  CImageBitmap bitmap;
  ASSERT_TRUE(bitmap.Resize(pfnc::Mono8, 4, 4, 0, 0));
  uint8_t* before = bitmap.GetRawData(0);
  before[5] = 0xAB;
  ASSERT_TRUE(bitmap.Resize(pfnc::Mono8s, 4, 4, 0, 0));
  EXPECT_EQ(bitmap.GetRawData(0), before);
  EXPECT_EQ(bitmap.GetRawData(0)[5], 0xAB);
  uint32_t type = 0;
  bitmap.GetPixelType(&type);
  EXPECT_EQ(type, pfnc::Mono8s);
}

TEST(BitmapTest, ResetEmptiesEverything) {
  CImageBitmap bitmap;
  ASSERT_TRUE(bitmap.Resize(pfnc::RGB8, 4, 4, 1, 1));
  bitmap.Reset();
  EXPECT_EQ(bitmap.GetRawDataSize(), 0u);
  EXPECT_EQ(bitmap.GetRawData(0), nullptr);
  EXPECT_EQ(bitmap.GetLineSize(), 0u);
  uint32_t w = 1, h = 1, type = 1;
  bitmap.GetSize(&w, &h);
  bitmap.GetPixelType(&type);
  EXPECT_EQ(w + h + type, 0u);
}

TEST(BitmapTest, WidthZeroHasSizePaddingY) {
  CImageBitmap bitmap;
  ASSERT_TRUE(bitmap.Resize(pfnc::Mono8, 0, 5, 0, 7));
  EXPECT_EQ(bitmap.GetRawDataSize(), 7u);
}

struct RefusedRow {
  const char* what;
  uint32_t pixelType, width, height, paddingX, paddingY;
};

class BitmapRefusedTest : public ::testing::TestWithParam<RefusedRow> {};

// Sizes that do not fit the 32-bit size are refused and leave the bitmap as it was (with
// 32-bit arithmetic they would wrap to a small buffer that the rows then overrun).
TEST_P(BitmapRefusedTest, OverflowingGeometryIsRefusedAndChangesNothing) {
  const RefusedRow& row = GetParam();
  CImageBitmap bitmap;
  ASSERT_TRUE(bitmap.Resize(pfnc::Mono8, 3, 2, 0, 0));
  uint8_t* before = bitmap.GetRawData(0);
  before[1] = 9;
  EXPECT_FALSE(bitmap.Resize(row.pixelType, row.width, row.height, row.paddingX, row.paddingY));
  EXPECT_EQ(bitmap.GetRawDataSize(), 6u);
  EXPECT_EQ(bitmap.GetRawData(0), before);
  EXPECT_EQ(bitmap.GetRawData(0)[1], 9);
  EXPECT_EQ(bitmap.GetWidth(), 3u);
  EXPECT_EQ(bitmap.GetHeight(), 2u);
  EXPECT_FALSE(ComputeBitmapGeometry(row.pixelType, row.width, row.height, row.paddingX, row.paddingY));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BitmapRefusedTest,
    ::testing::Values(RefusedRow{"wraps 32 bit pixel bytes", pfnc::RGB16, 65536, 65536, 0, 0},
                      RefusedRow{"exactly 4 GiB", pfnc::Mono8, 65536, 65536, 0, 0},
                      RefusedRow{"huge padding", pfnc::Mono8, 1, 0x10000, 0x10000, 0},
                      RefusedRow{"max everything", 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
                      RefusedRow{"padding y pushes past limit", pfnc::Mono8, 0x10000, 0xFFFF, 0, 0x10000}),
    test::NameFromWhat());

// Lines that start beyond the buffer have no address, also when the bit offset of the line
// does not fit 64 bits (it must not wrap around to an address inside the buffer), and an
// image of no lines has none even where padding y gives it bytes.
struct BeyondRow {
  const char* what;
  uint32_t pixelType, width, height, paddingX, paddingY;
  uint32_t line;
};

class BitmapBeyondTest : public ::testing::TestWithParam<BeyondRow> {};

TEST_P(BitmapBeyondTest, LineBeyondTheBufferHasNoAddress) {
  const BeyondRow& row = GetParam();
  CImageBitmap bitmap;
  ASSERT_TRUE(bitmap.Resize(row.pixelType, row.width, row.height, row.paddingX, row.paddingY));
  ASSERT_EQ(bitmap.GetRawData(0) != nullptr, row.height > 0);
  EXPECT_EQ(bitmap.GetRawData(row.line), nullptr);
  const CImageBitmap& constant = bitmap;
  EXPECT_EQ(constant.GetRawData(row.line), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, BitmapBeyondTest,
    ::testing::Values(BeyondRow{"Mono8 4x4 line 5", pfnc::Mono8, 4, 4, 0, 0, 5},
                      BeyondRow{"last possible line", pfnc::Mono8, 4, 4, 0, 0, 0xFFFFFFFF},
                      BeyondRow{"bit offset wraps to 0", pfnc::Mono8, 0, 0, 0x80000000, 1, 0x40000000},
                      BeyondRow{"bit offset wraps into the buffer", kBpp1, 1, 0, 0x20001FFF, 0x100000, 0xFFFF0008}),
    test::NameFromWhat());

TEST(BitmapTest, LargestGeometryBelowLimitIsComputedWithoutWrapping) {
  auto g = ComputeBitmapGeometry(pfnc::Mono8, 65536, 65535, 0, 65535);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->size, 65536ull * 65535 + 65535);
  EXPECT_EQ(BitmapRowOffset(pfnc::RGB16, 100000, 0, 50000), 100000ull * 6 * 50000);
}

}  // namespace
}  // namespace lmvx
