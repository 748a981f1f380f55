// Whole and region copies: geometry, zero fill, Bayer re-typing, and refusal of what would
// read or write out of bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "acquisition/image_bitmap.h"
#include "acquisition/pixel_type.h"
#include "imageproc/image_copy.h"
#include "support/param_name.h"

namespace lmvx {
namespace {

// A bitmap whose byte i of line y holds (y * 31 + i + 1) & 0xFF, so every byte tells where
// it came from.
void FillPattern(IImageBitmap& bitmap) {
  for (uint32_t y = 0; y < bitmap.GetHeight(); ++y) {
    uint8_t* line = bitmap.GetRawData(y);
    const uint32_t bytes = bitmap.GetLineSize() - bitmap.GetPaddingX();
    for (uint32_t i = 0; i < bytes; ++i) line[i] = static_cast<uint8_t>(y * 31 + i + 1);
  }
}

// Must stay the same formula as in FillPattern, or the region test compares against the wrong
// bytes.
uint8_t PatternAt(uint32_t y, uint32_t i) { return static_cast<uint8_t>(y * 31 + i + 1); }

// Uses EXPECT because an ASSERT can't be used in a function that returns a value.
CImageBitmap Source(uint32_t type, uint32_t w, uint32_t h, uint32_t px = 0, uint32_t py = 0) {
  CImageBitmap source;
  EXPECT_TRUE(source.Resize(type, w, h, px, py));
  FillPattern(source);
  return source;
}

struct RegionRow {
  const char* what;
  uint32_t type, sourceWidth, sourceHeight, sourcePaddingX;
  // Initialised in the order offsetX, offsetY, width, height, paddingX, paddingY, mode.
  CopyRegion region;
  bool result;
  // Expected geometry and type of the destination, looked at when result is true; refused rows
  // hold zeros here.
  uint32_t width, height, destinationType;
};

class RegionCopyTest : public ::testing::TestWithParam<RegionRow> {};

// Every destination byte is either the source byte at the region's position or zero when
// that position lies outside the source.
TEST_P(RegionCopyTest, CopiesRegionAndZeroFillsOutside) {
  const RegionRow& row = GetParam();
  CImageBitmap source = Source(row.type, row.sourceWidth, row.sourceHeight, row.sourcePaddingX);
  CImageBitmap destination;
  ASSERT_TRUE(destination.Resize(pfnc::Mono8, 3, 3, 0, 0));
  // The destination starts with another shape and non-zero bytes, so a place that the copy forgets
  // to clear can show 0xEE instead of the expected zero.
  std::memset(destination.GetRawData(0), 0xEE, destination.GetRawDataSize());
  EXPECT_EQ(CopyImageRegion(&source, &destination, row.region), row.result);
  if (!row.result) return;
  EXPECT_EQ(destination.GetWidth(), row.width);
  EXPECT_EQ(destination.GetHeight(), row.height);
  uint32_t type = 0;
  destination.GetPixelType(&type);
  EXPECT_EQ(type, row.destinationType);
  EXPECT_EQ(destination.GetPaddingX(), row.region.paddingX);
  EXPECT_EQ(destination.GetPaddingY(), row.region.paddingY);
  const uint32_t b = BytesPerPixel(row.type);
  for (uint32_t y = 0; y < row.height; ++y) {
    for (uint32_t i = 0; i < row.width * b; ++i) {
      // The sums need 64 bits. With offsetX 0xFFFFFFFF, byte 1 of a Mono8 line lies at 2^32; in 32
      // bits it would wrap to 0 and look like a position inside the source.
      const uint64_t sy = uint64_t{row.region.offsetY} + y;
      const uint64_t sx = uint64_t{row.region.offsetX} * b + i;
      // The limit is the width in pixel bytes and not the line size, so source padding counts as
      // outside and must not turn up in the destination.
      const bool inside = sy < row.sourceHeight && sx < uint64_t{row.sourceWidth} * b;
      const uint8_t expected = inside ? PatternAt(static_cast<uint32_t>(sy), static_cast<uint32_t>(sx)) : 0;
      ASSERT_EQ(destination.GetRawData(y)[i], expected) << "line " << y << " byte " << i;
    }
  }
}

// Mode 0 keeps the requested size and fills with zeros, mode 2 cuts the region at the source's
// edge. A 4x4 region at (8, 8) of a 10x10 source stays 4x4 with 2x2 real pixels in the first, and
// becomes 2x2 in the second.
constexpr uint32_t kKeep = 0;
// The Bayer rows expect the type to follow the first copied pixel: starting RG one column to the
// right gives GR, and one line further down as well gives BG. The last row asks for 0x10000 x
// 0x10000 = 2^32 bytes, one more than a 32-bit size can hold.
INSTANTIATE_TEST_SUITE_P(
    Rows, RegionCopyTest,
    ::testing::Values(
        RegionRow{"clip bottom right", pfnc::Mono8, 10, 10, 0, {8, 8, 4, 4, 0, 0, 2}, true, 2, 2, pfnc::Mono8},
        RegionRow{"keep size zero fills", pfnc::Mono8, 10, 10, 0, {8, 8, 4, 4, 0, 0, kKeep}, true, 4, 4, pfnc::Mono8},
        RegionRow{"rgb keep width", pfnc::RGB8, 10, 3, 0, {8, 0, 4, 3, 0, 0, kKeep}, true, 4, 3, pfnc::RGB8},
        RegionRow{"inner region", pfnc::Mono16, 7, 5, 0, {2, 1, 3, 2, 0, 0, 2}, true, 3, 2, pfnc::Mono16},
        RegionRow{"padded source and destination", pfnc::BGRa8, 5, 4, 3, {1, 1, 3, 2, 2, 5, 2}, true, 3, 2,
                  pfnc::BGRa8},
        RegionRow{"odd x Bayer", pfnc::BayerRG8, 6, 6, 0, {1, 0, 4, 4, 0, 0, 2}, true, 4, 4, pfnc::BayerGR8},
        RegionRow{"odd x and y Bayer", pfnc::BayerRG8, 6, 6, 0, {1, 1, 4, 4, 0, 0, 2}, true, 4, 4, pfnc::BayerBG8},
        RegionRow{"odd y Bayer16", pfnc::BayerGB16, 6, 6, 0, {0, 3, 4, 2, 0, 0, 2}, true, 4, 2, pfnc::BayerRG16},
        RegionRow{"1x1 source", pfnc::Mono8, 1, 1, 0, {0, 0, 1, 1, 0, 0, 2}, true, 1, 1, pfnc::Mono8},
        RegionRow{"3x1 source keep", pfnc::RGB16, 3, 1, 0, {1, 0, 3, 2, 0, 0, kKeep}, true, 3, 2, pfnc::RGB16},
        RegionRow{"offset beyond source keep", pfnc::Mono8, 4, 4, 0, {9, 9, 2, 2, 0, 0, kKeep}, true, 2, 2,
                  pfnc::Mono8},
        RegionRow{"offsets near 2^32 keep", pfnc::Mono8, 4, 4, 0, {0xFFFFFFFF, 0xFFFFFFFE, 2, 2, 0, 0, kKeep}, true,
                  2, 2, pfnc::Mono8},
        RegionRow{"unsupported type", pfnc::Mono12, 4, 4, 0, {0, 0, 2, 2, 0, 0, 2}, false, 0, 0, 0},
        RegionRow{"region beyond 32-bit size", pfnc::Mono8, 4, 4, 0, {0, 0, 0x10000, 0x10000, 0, 0, kKeep}, false,
                  0, 0, 0}),
    test::NameFromWhat());

struct NothingRow {
  CopyRegion region;
};

class RegionClipsToNothingTest : public ::testing::TestWithParam<CopyRegion> {};

// A region with nothing left to copy empties the destination, so the earlier 3x3 image must not
// survive the failure. Refusing a short source is different: there the whole copy leaves the
// destination as it was.
TEST_P(RegionClipsToNothingTest, ResetsDestinationAndFails) {
  CImageBitmap source = Source(pfnc::Mono8, 10, 10);
  CImageBitmap destination;
  ASSERT_TRUE(destination.Resize(pfnc::Mono8, 3, 3, 0, 0));
  EXPECT_FALSE(CopyImageRegion(&source, &destination, GetParam()));
  EXPECT_EQ(destination.GetRawDataSize(), 0u);
  EXPECT_EQ(destination.GetWidth(), 0u);
}

// Offset 10 is the first position past a 10 pixel source. A width or height of zero fails as well,
// tried once in mode 0 and once in mode 2.
INSTANTIATE_TEST_SUITE_P(Rows, RegionClipsToNothingTest,
                         ::testing::Values(CopyRegion{10, 0, 4, 4, 0, 0, 2}, CopyRegion{0, 10, 4, 4, 0, 0, 2},
                                           CopyRegion{0xFFFFFFFF, 0, 4, 4, 0, 0, 2},
                                           CopyRegion{0, 0, 0, 4, 0, 0, kKeep}, CopyRegion{0, 0, 4, 0, 0, 0, 2}),
                         [](const auto& info) {
                           // Test names within a suite must be unique; the five values joined here
                           // differ from row to row.
                           const CopyRegion& r = info.param;
                           return test::JoinedName(r.offsetX, r.offsetY, r.width, r.height, r.mode);
                         });

// The parity of the offsets alone decides: (2, 4) gives the type back, and (1, 5) has the effect
// of (1, 1). An odd x swaps the columns of the 2x2 pattern and an odd y its lines.
TEST(BayerTypeTest, EveryPhaseOfBothFamilies) {
  using namespace pfnc;
  // rows: source; columns: even/even, odd x, odd y, both odd
  const uint32_t table[8][4] = {
      {BayerGR8, BayerRG8, BayerBG8, BayerGB8},         {BayerRG8, BayerGR8, BayerGB8, BayerBG8},
      {BayerGB8, BayerBG8, BayerRG8, BayerGR8},         {BayerBG8, BayerGB8, BayerGR8, BayerRG8},
      {BayerGR16, BayerRG16, BayerBG16, BayerGB16},     {BayerRG16, BayerGR16, BayerGB16, BayerBG16},
      {BayerGB16, BayerBG16, BayerRG16, BayerGR16},     {BayerBG16, BayerGB16, BayerGR16, BayerRG16}};
  for (const auto& row : table) {
    EXPECT_EQ(BayerTypeAtOffset(row[0], 2, 4), row[0]);
    EXPECT_EQ(BayerTypeAtOffset(row[0], 3, 0), row[1]);
    EXPECT_EQ(BayerTypeAtOffset(row[0], 0, 1), row[2]);
    EXPECT_EQ(BayerTypeAtOffset(row[0], 1, 5), row[3]);
  }
  // A type without a Bayer pattern comes back unchanged, even at odd offsets.
  EXPECT_EQ(BayerTypeAtOffset(Mono8, 1, 1), Mono8);
}

// The whole copy takes a packed type, whereas the region copy above refuses even unpacked Mono12.
// Five pixels of 12 bits make 60 bits, so the pixels of a line do not end on a byte boundary.
TEST(WholeCopyTest, CopiesAnyPixelTypeWithGeometryAndPadding) {
  CImageBitmap source;
  ASSERT_TRUE(source.Resize(0x010C0006, 5, 3, 2, 3));  // Mono12Packed, odd width, padded
  // Fills the padding too, since it runs over the full raw size, so the comparison below also
  // proves that padding is copied.
  std::iota(source.GetRawData(0), source.GetRawData(0) + source.GetRawDataSize(), uint8_t{1});
  CImageBitmap destination;
  ASSERT_TRUE(CopyImageWhole(&source, &destination));
  ASSERT_EQ(destination.GetRawDataSize(), source.GetRawDataSize());
  EXPECT_EQ(0, std::memcmp(destination.GetRawData(0), source.GetRawData(0), source.GetRawDataSize()));
  uint32_t type = 0;
  destination.GetPixelType(&type);
  EXPECT_EQ(type, 0x010C0006u);
  EXPECT_EQ(destination.GetPaddingX(), 2u);
  EXPECT_EQ(destination.GetPaddingY(), 3u);
}

// Source and destination are tried as null in turn, then a source that was never given a size.
TEST(WholeCopyTest, RefusesMissingOrEmpty) {
  CImageBitmap empty;
  CImageBitmap destination;
  CImageBitmap source = Source(pfnc::Mono8, 2, 2);
  EXPECT_FALSE(CopyImageWhole(nullptr, &destination));
  EXPECT_FALSE(CopyImageWhole(&source, nullptr));
  EXPECT_FALSE(CopyImageWhole(&empty, &destination));
}

// A destination that refuses to be reshaped (as an image object does) is never written.
class RefusingBitmap : public IImageBitmap {
 public:
  // The line number is ignored and each line starts at the beginning of the buffer, which is
  // enough for tests that look at whether anything was written.
  uint8_t* GetRawData(uint32_t) override { return buffer; }
  const uint8_t* GetRawData(uint32_t) const override { return buffer; }
  uint32_t GetRawDataSize() const override { return sizeof(buffer); }
  uint32_t GetLineSize() const override { return 2; }
  // The comma expression stores both values and then returns true.
  bool GetSize(uint32_t* w, uint32_t* h) const override { return *w = 2, *h = 2, true; }
  uint32_t GetWidth() const override { return 2; }
  uint32_t GetHeight() const override { return 2; }
  bool GetPadding(uint32_t* x, uint32_t* y) const override { return *x = 0, *y = 0, true; }
  uint32_t GetPaddingX() const override { return 0; }
  uint32_t GetPaddingY() const override { return 0; }
  bool GetPixelType(uint32_t* t) const override { return *t = pfnc::Mono8, true; }
  // Returns what the test has chosen and changes nothing, so the geometry stays 2x2 whatever was
  // asked for. A copy therefore can't rely on the return value alone and has to look at the
  // destination again.
  bool Resize(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override { return answer; }
  void Reset() override {}
  uint8_t buffer[4] = {1, 2, 3, 4};
  bool answer = false;
};

TEST(CopyDestinationTest, RefusingOrLyingDestinationIsNotWritten) {
  CImageBitmap source = Source(pfnc::Mono8, 8, 8);
  for (bool answer : {false, true}) {  // true: claims success but keeps its 2x2 buffer
    RefusingBitmap destination;
    destination.answer = answer;
    // The 8x8 source has 64 bytes and the destination 4, so a copy that believed the answer would
    // run past the buffer.
    EXPECT_FALSE(CopyImageWhole(&source, &destination));
    EXPECT_FALSE(CopyImageRegion(&source, &destination, CopyRegion{0, 0, 4, 4, 0, 0, 2}));
    // The first and last bytes still hold their initial 1 and 4.
    EXPECT_EQ(destination.buffer[0], 1);
    EXPECT_EQ(destination.buffer[3], 4);
  }
}

// A source whose buffer is smaller than its geometry says is not read.
TEST(CopySourceTest, SourceSmallerThanItsGeometryIsRefused) {
  RefusingBitmap source;  // claims 2x2 Mono8 with 4 bytes: consistent
  CImageBitmap destination;
  EXPECT_TRUE(CopyImageRegion(&source, &destination, CopyRegion{0, 0, 2, 2, 0, 0, 2}));
  // Reports 3 bytes where 2x2 Mono8 needs 4, and inherits the rest, so the size is the one thing
  // the refusals can depend on.
  struct Short : RefusingBitmap {
    uint32_t GetRawDataSize() const override { return 3; }
  } shortSource;
  // The refusal has to leave the 2x2 destination from the first copy in place, because four bytes
  // are read from it next.
  EXPECT_FALSE(CopyImageRegion(&shortSource, &destination, CopyRegion{0, 0, 2, 2, 0, 0, 2}));
  // The whole copy refuses it too, leaving the destination as it was.
  const std::vector<uint8_t> before(destination.GetRawData(0), destination.GetRawData(0) + 4);
  EXPECT_FALSE(CopyImageWhole(&shortSource, &destination));
  EXPECT_EQ(std::vector<uint8_t>(destination.GetRawData(0), destination.GetRawData(0) + 4), before);
}

}  // namespace
}  // namespace lmvx
