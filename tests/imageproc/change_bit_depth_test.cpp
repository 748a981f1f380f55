// Bit-depth change against a bit-level reference: every sample read and written by its bit
// position in the image (packed lines follow each other bit after bit), odd widths with
// padding, a dirty destination; the worked examples; copies and refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "acquisition/bitmap_geometry.h"
#include "acquisition/pixel_type.h"
#include "imageproc/change_bit_depth.h"
#include "imageproc/param_classes.h"
#include "support/param_name.h"
#include "test_images.h"

namespace lmvx {
namespace {

using test::AlgorithmRunner;

// A type that falls to the default is read as one sample as wide as its whole pixel, so a new
// colour type needs a case here before ReadSample can split its pixels.
uint32_t SamplesOf(uint32_t type) {
  switch (type) {
    case pfnc::RGB8: case pfnc::BGR8: case pfnc::RGB16: return 3;
    case pfnc::RGBa8: case pfnc::BGRa8: return 4;
    default: return 1;
  }
}

// A 10-bit packed pixel occupies 12 bits too, two of them unused, so the pixel size alone
// identifies both packed depths. PackedBits tells them apart.
bool IsPacked(uint32_t type) { return BitsPerPixel(type) == 12; }

// Bit position of sample s of pixel (x, y) and its width in bits.
uint64_t BitOf(const IImageBitmap& image, uint32_t type, uint32_t x, uint32_t y, uint32_t s, uint32_t sampleBits) {
  // Padding counts in bytes, and a line is not rounded up to a whole byte. Three packed pixels
  // with one padding byte take 3 * 12 + 8 = 44 bits, so the second line starts in the high nibble
  // of byte 5.
  const uint64_t line = uint64_t{BitsPerPixel(type)} * image.GetWidth() + 8ull * image.GetPaddingX();
  return line * y + uint64_t{BitsPerPixel(type)} * x + uint64_t{s} * sampleBits;
}

// A packed pixel starting on a byte holds its 8 high bits in that byte and its low bits in
// the low bits of the next; one starting mid-byte holds its low bits in the high nibble of
// that byte and its 8 high bits in the next.
uint32_t ReadPacked(const uint8_t* data, uint64_t bit, uint32_t bits) {
  // For 12 bits, low is 4 and mask 0xF. Bytes AB CD EF then give 0xAB << 4 | 0xD = 0xABD at bit 0
  // and 0xEF << 4 | 0xC = 0xEFC at bit 12. For 10 bits, low is 2 and mask 3.
  const uint32_t low = bits - 8, mask = (1U << low) - 1;
  const uint64_t b = bit / 8;
  // Pixels of 12 bits and padding of 8 keep positions at multiples of 4, so the remainder is
  // either 0 or 4.
  if (bit % 8 == 0) return uint32_t{data[b]} << low | (data[b + 1] & mask);
  return uint32_t{data[b + 1]} << low | ((data[b] >> 4) & mask);
}

uint32_t PackedBits(uint32_t type) {
  using namespace pfnc;
  // The range test relies on the four 10-bit packed Bayer codes lying next to each other, with GR
  // first and BG last.
  return type == Mono10Packed || (type >= BayerGR10Packed && type <= BayerBG10Packed) ? 10 : 12;
}

uint32_t ReadSample(const IImageBitmap& image, uint32_t type, uint32_t x, uint32_t y, uint32_t s) {
  const uint8_t* data = image.GetRawData(0);
  // Packed pixels hold a single sample, so s plays no part here.
  if (IsPacked(type)) return ReadPacked(data, BitOf(image, type, x, y, 0, 0), PackedBits(type));
  const uint32_t sampleBits = BitsPerPixel(type) / SamplesOf(type);
  const uint64_t b = BitOf(image, type, x, y, s, sampleBits) / 8;
  // Wide samples are put together from bytes, low byte first, so the result does not depend on the
  // byte order of the host.
  return sampleBits == 8 ? data[b] : uint32_t(data[b] | data[b + 1] << 8);
}

struct ConversionRow {
  const char* what;
  uint32_t in, depth, out;
  uint32_t outSamples;
  // Expected output sample s from the source pixel's samples.
  std::function<uint32_t(const std::vector<uint32_t>&, uint32_t)> expected;
};

std::vector<ConversionRow> Rows() {
  using namespace pfnc;
  // A Mono10 word has room for values above 1023, and these saturate: 0x0FFF >> 2 is 1023, which
  // becomes 255. For packed and full 16-bit input the shifted value already fits in a byte.
  auto shr = [](uint32_t n) { return [n](const std::vector<uint32_t>& v, uint32_t) { return std::min(v[0] >> n, 255u); }; };
  // Going up, excess high bits are dropped instead of saturating: a Mono10 word of 0x0FFF shifted
  // by 6 is 0x3FFC0 and is expected as 0xFFC0.
  auto shl = [](uint32_t n) { return [n](const std::vector<uint32_t>& v, uint32_t) { return (v[0] << n) & 0xFFFF; }; };
  // Colour formulas index v in the sample order of the source and s in that of the output, so v[2
  // - s] swaps red and blue. Output alpha is a constant 255, and the alpha of a four-channel
  // source is dropped, since RGB16 has nowhere to put it.
  std::vector<ConversionRow> rows = {
      {"Mono10 to 8", Mono10, 8, Mono8, 1, shr(2)},
      {"Mono12 to 8", Mono12, 8, Mono8, 1, shr(4)},
      {"Mono16 to 8", Mono16, 8, Mono8, 1, shr(8)},
      {"BayerGB16 to 8", BayerGB16, 8, BayerGB8, 1, shr(8)},
      {"Mono10Packed to 8", Mono10Packed, 8, Mono8, 1, shr(2)},
      {"Mono12Packed to 8", Mono12Packed, 8, Mono8, 1, shr(4)},
      {"BayerRG10Packed to 8", BayerRG10Packed, 8, BayerRG8, 1, shr(2)},
      {"BayerBG12Packed to 8", BayerBG12Packed, 8, BayerBG8, 1, shr(4)},
      {"RGB16 to BGRa8", RGB16, 8, BGRa8, 4,
       [](const std::vector<uint32_t>& v, uint32_t s) { return s == 3 ? 255u : v[2 - s] >> 8; }},
      {"Mono8 to 16", Mono8, 16, Mono16, 1, shl(8)},
      {"BayerGR8 to 16", BayerGR8, 16, BayerGR16, 1, shl(8)},
      {"Mono10 to 16", Mono10, 16, Mono16, 1, shl(6)},
      {"Mono12 to 16", Mono12, 16, Mono16, 1, shl(4)},
      {"Mono10Packed to 16", Mono10Packed, 16, Mono16, 1, shl(6)},
      {"Mono12Packed to 16", Mono12Packed, 16, Mono16, 1, shl(4)},
      {"BayerGB10Packed to 16", BayerGB10Packed, 16, BayerGB16, 1, shl(6)},
      {"BayerGR12Packed to 16", BayerGR12Packed, 16, BayerGR16, 1, shl(4)},
      {"RGB8 to 16", RGB8, 16, RGB16, 3, [](const std::vector<uint32_t>& v, uint32_t s) { return v[s] << 8; }},
      {"RGBa8 to 16", RGBa8, 16, RGB16, 3, [](const std::vector<uint32_t>& v, uint32_t s) { return v[s] << 8; }},
      {"BGR8 to 16", BGR8, 16, RGB16, 3, [](const std::vector<uint32_t>& v, uint32_t s) { return v[2 - s] << 8; }},
      {"BGRa8 to 16", BGRa8, 16, RGB16, 3, [](const std::vector<uint32_t>& v, uint32_t s) { return v[2 - s] << 8; }},
  };
  return rows;
}

struct Shape {
  uint32_t width, height, paddingX, paddingY;
};
// Odd widths make packed lines start mid-byte: at 7 pixels and one padding byte a line takes 92
// bits, so the second one begins in the middle of byte 11. Even widths keep line starts on bytes.
const Shape kShapes[] = {{1, 1, 0, 0}, {2, 3, 0, 0},  {3, 2, 0, 0},  {3, 3, 1, 1},  {7, 5, 1, 3}, {7, 5, 2, 0},
                         {13, 4, 3, 1}, {33, 7, 0, 0}, {33, 7, 3, 5}, {40, 3, 1, 0}, {4, 13, 2, 2}};

class BitDepthConversionTest : public ::testing::TestWithParam<ConversionRow> {};

TEST_P(BitDepthConversionTest, EverySampleAsItsFormulaSays) {
  const ConversionRow& row = GetParam();
  AlgorithmRunner runner("changebitdepth");
  ASSERT_TRUE(runner.Params()->SetIntegerNodeValue("BitDepth", row.depth));
  // Seeding with the input type code gives a row the same images whichever other rows run, so a
  // failure can be repeated alone.
  std::mt19937 random(row.in);
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(std::to_string(shape.width) + "x" + std::to_string(shape.height) + " padding " +
                 std::to_string(shape.paddingX) + "/" + std::to_string(shape.paddingY));
    CImageBitmap source = test::RandomBitmap(random, row.in, shape.width, shape.height, shape.paddingX, shape.paddingY);
    // The destination starts with a type and size unlike the expected ones, so the geometry checks
    // below pass only if the run sets both.
    CImageBitmap destination = test::RandomBitmap(random, pfnc::Mono8, 3, 1);
    ASSERT_TRUE(runner.Run(&source, &destination));
    ASSERT_EQ(test::PixelTypeOf(destination), row.out);
    ASSERT_EQ(destination.GetWidth(), shape.width);
    ASSERT_EQ(destination.GetHeight(), shape.height);
    ASSERT_EQ(destination.GetPaddingX(), shape.paddingX);
    ASSERT_EQ(destination.GetPaddingY(), shape.paddingY);
    // Only pixel samples are compared here, not padding bytes; those are covered by the packing
    // test.
    for (uint32_t y = 0; y < shape.height; ++y)
      for (uint32_t x = 0; x < shape.width; ++x) {
        std::vector<uint32_t> in;
        for (uint32_t s = 0; s < SamplesOf(row.in); ++s) in.push_back(ReadSample(source, row.in, x, y, s));
        for (uint32_t s = 0; s < row.outSamples; ++s)
          ASSERT_EQ(ReadSample(destination, row.out, x, y, s), row.expected(in, s)) << x << "," << y << " s" << s;
      }
  }
}

INSTANTIATE_TEST_SUITE_P(Conversions, BitDepthConversionTest, ::testing::ValuesIn(Rows()), test::NameFromWhat());

// Packing into a destination that already has the output's geometry (so its stale bytes
// stay): every byte holding a pixel bit is written whole, the bits of no pixel 0; bytes of
// padding alone keep what they held.
TEST(BitDepthPackingTest, WholeBytesFromABitLevelReference) {
  std::mt19937 random(11);
  for (uint32_t depth : {10u, 12u}) {
    AlgorithmRunner runner("changebitdepth");
    ASSERT_TRUE(runner.Params()->SetIntegerNodeValue("BitDepth", depth));
    const uint32_t packedType = depth == 10 ? pfnc::Mono10Packed : pfnc::Mono12Packed;
    for (const Shape& shape : kShapes) {
      SCOPED_TRACE(std::to_string(depth) + " " + std::to_string(shape.width) + "x" + std::to_string(shape.height) +
                   " padding " + std::to_string(shape.paddingX));
      CImageBitmap source =
          test::RandomBitmap(random, pfnc::Mono16, shape.width, shape.height, shape.paddingX, shape.paddingY);
      CImageBitmap destination;
      // The exact output geometry is set beforehand, because the expectation for padding bytes
      // depends on what the destination held before the run.
      ASSERT_TRUE(destination.Resize(packedType, shape.width, shape.height, shape.paddingX, shape.paddingY));
      // Both nibbles of 0xA5 are nonzero, so a half-byte that is wrongly kept or wrongly cleared
      // shows up.
      test::Fill(destination, 0xA5);
      std::vector<uint8_t> expected(destination.GetRawData(0), destination.GetRawData(0) + destination.GetRawDataSize());
      // Bytes with any pixel bit start at 0, then every pixel's bits are added.
      for (uint32_t y = 0; y < shape.height; ++y)
        for (uint32_t x = 0; x < shape.width; ++x) {
          // Clearing needs a pass of its own: neighbours share a byte, and clearing while writing
          // would wipe the nibble the previous pixel had just put there. bit + 11 is the last bit
          // of the pixel, which finds its second byte.
          const uint64_t bit = BitOf(destination, packedType, x, y, 0, 0);
          expected[bit / 8] = 0;
          expected[(bit + 11) / 8] = 0;
        }
      const uint32_t low = depth - 8;
      for (uint32_t y = 0; y < shape.height; ++y)
        for (uint32_t x = 0; x < shape.width; ++x) {
          // The packed value is the top bits of the 16-bit sample: at depth 10, 0xFFC0 >> 6 is
          // 0x3FF.
          const uint32_t v = ReadSample(source, pfnc::Mono16, x, y, 0) >> (16 - depth);
          const uint64_t bit = BitOf(destination, packedType, x, y, 0, 0);
          const uint64_t b = bit / 8;
          // The byte with the 8 high bits belongs to one pixel and is assigned; the shared byte is
          // merged with |=. At depth 10, values 0x3FF and 1 give FF, then 03 | 10 = 13, then 00.
          if (bit % 8 == 0) {
            expected[b] = static_cast<uint8_t>(v >> low);
            expected[b + 1] |= static_cast<uint8_t>(v & ((1U << low) - 1));
          } else {
            expected[b] |= static_cast<uint8_t>((v & ((1U << low) - 1)) << 4);
            expected[b + 1] = static_cast<uint8_t>(v >> low);
          }
        }
      ASSERT_TRUE(runner.Run(&source, &destination));
      ASSERT_EQ(test::PixelTypeOf(destination), packedType);
      ASSERT_EQ(destination.GetRawDataSize(), expected.size());
      for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(destination.GetRawData(0)[i], expected[i]) << "byte " << i;
    }
  }
}

CImageBitmap Bytes(uint32_t type, uint32_t w, uint32_t h, const std::vector<uint8_t>& bytes) {
  CImageBitmap bitmap;
  EXPECT_TRUE(bitmap.Resize(type, w, h, 0, 0));
  EXPECT_EQ(bitmap.GetRawDataSize(), bytes.size());
  // The helper returns a value, so it cannot use the fatal ASSERT macros and goes on after a size
  // mismatch. The smaller of the two sizes keeps the copy within both buffers.
  std::memcpy(bitmap.GetRawData(0), bytes.data(), std::min<size_t>(bytes.size(), bitmap.GetRawDataSize()));
  return bitmap;
}

// Padding is part of the result, so comparing two of these also compares the bytes outside the
// pixels.
std::vector<uint8_t> BytesOf(const IImageBitmap& bitmap) {
  return {bitmap.GetRawData(0), bitmap.GetRawData(0) + bitmap.GetRawDataSize()};
}

TEST(BitDepthTest, WorkedExamples) {
  AlgorithmRunner runner("changebitdepth");
  CImageBitmap destination;
  ASSERT_TRUE(runner.Params()->SetIntegerNodeValue("BitDepth", 10));
  // The samples are 0xFFC0 and 0x0040, low byte first; shifted right by 6 they are 0x3FF and 1.
  CImageBitmap mono16 = Bytes(pfnc::Mono16, 2, 1, {0xC0, 0xFF, 0x40, 0x00});
  ASSERT_TRUE(runner.Run(&mono16, &destination));
  EXPECT_EQ(BytesOf(destination), (std::vector<uint8_t>{0xFF, 0x13, 0x00}));

  ASSERT_TRUE(runner.Params()->SetIntegerNodeValue("BitDepth", 16));
  // The pixels read as 0xABD and 0xEFC; shifted left by 4 they become 0xABD0 and 0xEFC0, stored
  // low byte first.
  CImageBitmap packed = Bytes(pfnc::Mono12Packed, 2, 1, {0xAB, 0xCD, 0xEF});
  ASSERT_TRUE(runner.Run(&packed, &destination));
  EXPECT_EQ(BytesOf(destination), (std::vector<uint8_t>{0xD0, 0xAB, 0xC0, 0xEF}));

  ASSERT_TRUE(runner.Params()->SetIntegerNodeValue("BitDepth", 12));
  // Six pixels of 12 bits fill exactly 9 bytes because the second line starts at bit 36, in the
  // middle of byte 4. Lines aligned to bytes would need 10.
  CImageBitmap odd = Bytes(pfnc::Mono16, 3, 2, std::vector<uint8_t>(12, 0xFF));
  ASSERT_TRUE(runner.Run(&odd, &destination));
  EXPECT_EQ(BytesOf(destination), std::vector<uint8_t>(9, 0xFF));

  ASSERT_TRUE(runner.Params()->SetIntegerNodeValue("BitDepth", 8));
  // Red is 0x1101, green 0x2202 and blue 0x3303. The high bytes remain, in the order blue, green,
  // red, with alpha 255 added.
  CImageBitmap rgb16 = Bytes(pfnc::RGB16, 1, 1, {0x01, 0x11, 0x02, 0x22, 0x03, 0x33});
  ASSERT_TRUE(runner.Run(&rgb16, &destination));
  EXPECT_EQ(test::PixelTypeOf(destination), pfnc::BGRa8);
  EXPECT_EQ(BytesOf(destination), (std::vector<uint8_t>{0x33, 0x22, 0x11, 0xFF}));
}

// No parameters, a depth without conversions, or a type the depth does not convert: the
// image is copied whole.
TEST(BitDepthTest, WholeCopies) {
  struct Row {
    int64_t depth;  // -1: no parameters
    uint32_t type;
  };
  std::mt19937 random(2);
  for (const Row& row : {Row{-1, pfnc::Mono16}, Row{0, pfnc::Mono16}, Row{14, pfnc::Mono12Packed},
                         Row{10, pfnc::Mono8}, Row{12, pfnc::Mono12}, Row{8, pfnc::Mono8}, Row{16, pfnc::RGB16},
                         Row{8, pfnc::YUV422_8}}) {
    AlgorithmRunner runner("changebitdepth");
    if (row.depth >= 0) {
      const uint32_t depth = static_cast<uint32_t>(row.depth);
      // The depth goes in as a raw four-byte value instead of through the BitDepth node used by
      // the other tests.
      dynamic_cast<CChangeBitDepthParams*>(runner.Params())->Write(&depth, 1, 4);
    }
    CImageBitmap source = test::RandomBitmap(random, row.type, 5, 3, 1, 2);
    CImageBitmap destination;
    CImageProcAPI api;
    // The algorithm is called directly so that the parameter pointer can be null for the row with
    // depth -1.
    ASSERT_TRUE(api.ExecuteAlgorithm(runner.Algorithm(), &source, &destination, row.depth >= 0 ? runner.Params() : nullptr,
                                     nullptr));
    EXPECT_EQ(test::PixelTypeOf(destination), row.type);
    // The source has padding in both directions, so a copy of the pixels alone would not match.
    EXPECT_EQ(BytesOf(destination), BytesOf(source)) << row.depth << " " << row.type;
  }
}

TEST(BitDepthTest, Refusals) {
  AlgorithmRunner runner("changebitdepth");
  AlgorithmRunner other("imagefliprotate");
  CImageProcAPI api;
  CImageBitmap source, destination, empty;
  ASSERT_TRUE(source.Resize(pfnc::Mono16, 2, 2, 0, 0));
  IAlgorithm* algorithm = runner.Algorithm();
  // One argument is wrong per call and the rest are usable, so a refusal points to that argument:
  // parameters of another algorithm, no source, no destination, then a source that was never given
  // a size.
  EXPECT_FALSE(api.ExecuteAlgorithm(algorithm, &source, &destination, other.Params(), nullptr));
  EXPECT_FALSE(api.ExecuteAlgorithm(algorithm, nullptr, &destination, runner.Params(), nullptr));
  EXPECT_FALSE(api.ExecuteAlgorithm(algorithm, &source, nullptr, runner.Params(), nullptr));
  EXPECT_FALSE(api.ExecuteAlgorithm(algorithm, &empty, &destination, runner.Params(), nullptr));
}

}  // namespace
}  // namespace lmvx
