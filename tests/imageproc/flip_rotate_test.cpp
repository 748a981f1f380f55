// Flip and rotate: every move against an index-mapping reference written from the
// operation codes, Bayer images keep the colour of every pixel, and the copies and
// refusals around the moves.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "acquisition/pixel_type.h"
#include "imageproc/flip_rotate.h"
#include "imageproc/flip_rotate_kernels.h"
#include "node/node_tree.h"
#include "imageproc/rgb_path.h"
#include "support/guarded_buffer.h"
#include "test_images.h"
#include "support/param_name.h"

namespace lmvx {
namespace {

using test::AlgorithmRunner;

// The operation code as the flip text and the rotation form it.
uint32_t CodeOf(const std::string& flip, uint32_t rotation) {
  uint32_t code = 0;
  if (rotation == 90) code |= 0x100001;
  if (rotation == 180) code |= 0x000010;
  if (rotation == 270) code |= 0x100100;
  if (flip == "Horizontal") code |= 0x001000;
  if (flip == "Vertical") code |= 0x010000;
  return code;
}

// Source line and column of destination pixel (r, c), one row of the code table each.
void SourceOf(uint32_t code, uint32_t w, uint32_t h, uint32_t r, uint32_t c, uint32_t* sr, uint32_t* sc) {
  switch (code) {
    case 0x010000: case 0x001010: *sr = h - 1 - r; *sc = c; return;
    case 0x001000: case 0x010010: *sr = r; *sc = w - 1 - c; return;
    case 0x000010: *sr = h - 1 - r; *sc = w - 1 - c; return;
    case 0x100001: *sr = h - 1 - c; *sc = r; return;
    case 0x100100: *sr = c; *sc = w - 1 - r; return;
    case 0x110001: case 0x101100: *sr = c; *sc = r; return;
    case 0x110100: case 0x101001: *sr = h - 1 - c; *sc = w - 1 - r; return;
    default: FAIL() << std::hex << code;
  }
}

const std::vector<std::pair<std::string, uint32_t>>& EveryMove() {
  static const std::vector<std::pair<std::string, uint32_t>> moves = [] {
    std::vector<std::pair<std::string, uint32_t>> all;
    for (const char* flip : {"NoFlip", "Horizontal", "Vertical"})
      for (uint32_t rotation : {0u, 90u, 180u, 270u})
        if (std::string(flip) != "NoFlip" || rotation != 0) all.emplace_back(flip, rotation);
    return all;
  }();
  return moves;
}

void SetMove(IParams* params, const std::string& flip, uint32_t rotation) {
  ASSERT_TRUE(params->SetStringNodeValue("Flip", flip));
  ASSERT_TRUE(params->SetIntegerNodeValue("Rotation", rotation));
}

struct Shape {
  uint32_t width, height, paddingX, paddingY;
};

// Sizes around the vector blocks (16 bytes of pixels) and the stripes of rows.
const Shape kShapes[] = {{1, 1, 0, 0},  {2, 3, 1, 0},  {3, 2, 2, 1},  {4, 4, 3, 3},  {7, 13, 1, 1},
                         {13, 7, 0, 5}, {33, 17, 3, 0}, {16, 16, 0, 0}, {40, 67, 2, 1}, {67, 40, 0, 0}};

class FlipRotateReferenceTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(FlipRotateReferenceTest, EveryMoveMatchesTheIndexMapping) {
  const uint32_t type = GetParam();
  const uint32_t bytes = BytesPerPixel(type);
  std::mt19937 random(type);
  AlgorithmRunner runner("imagefliprotate");
  for (const Shape& shape : kShapes) {
    CImageBitmap source = test::RandomBitmap(random, type, shape.width, shape.height, shape.paddingX, shape.paddingY);
    // With the SSE switch off as well: the scalar path must give the same mapping.
    for (bool sse : {true, false}) {
      runner.Algorithm()->SetUsingSSE(sse);
      for (const auto& [flip, rotation] : EveryMove()) {
        SCOPED_TRACE(flip + " " + std::to_string(rotation) + " " + std::to_string(shape.width) + "x" +
                     std::to_string(shape.height) + " padding " + std::to_string(shape.paddingX) +
                     (sse ? " SSE" : " scalar"));
        SetMove(runner.Params(), flip, rotation);
        CImageBitmap destination = test::RandomBitmap(random, pfnc::Mono8, 5, 5);  // dirty and of another shape
        ASSERT_TRUE(runner.Run(&source, &destination));
        const uint32_t code = CodeOf(flip, rotation);
        const bool exchange = (code & 0x100000) != 0;
        ASSERT_EQ(destination.GetWidth(), exchange ? shape.height : shape.width);
        ASSERT_EQ(destination.GetHeight(), exchange ? shape.width : shape.height);
        ASSERT_EQ(destination.GetPaddingX(), exchange ? shape.paddingY : shape.paddingX);
        ASSERT_EQ(destination.GetPaddingY(), exchange ? shape.paddingX : shape.paddingY);
        for (uint32_t r = 0; r < destination.GetHeight(); ++r)
          for (uint32_t c = 0; c < destination.GetWidth(); ++c) {
            uint32_t sr = 0, sc = 0;
            SourceOf(code, shape.width, shape.height, r, c, &sr, &sc);
            ASSERT_EQ(std::memcmp(destination.GetRawData(r) + size_t{c} * bytes,
                                  source.GetRawData(sr) + size_t{sc} * bytes, bytes),
                      0)
                << "pixel " << c << "," << r;
          }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(PixelSizes, FlipRotateReferenceTest,
                         ::testing::Values(pfnc::Mono8, pfnc::Mono16, pfnc::RGB8, pfnc::BGRa8, pfnc::RGB16,
                                           pfnc::BayerGB8, pfnc::BayerRG16, pfnc::YUV422_8),
                         test::NameFromPixelType());

// The vector paths this processor runs, each with both kinds of store; the scalar path
// is the reference of the others.
std::vector<std::pair<RgbPath, fliprotate::Stores>> EveryPathAndStore() {
  std::vector<std::pair<RgbPath, fliprotate::Stores>> all;
  for (RgbPath path : {RgbPath::kScalar, RgbPath::kSse2, RgbPath::kAvx2})
    if (Runs(path))
      for (fliprotate::Stores stores : {fliprotate::Stores::kCached, fliprotate::Stores::kStreaming})
        all.emplace_back(path, stores);
  return all;
}

std::string PathName(RgbPath path, fliprotate::Stores stores) {
  const char* names[] = {"scalar", "SSE2", "SSSE3", "AVX2"};
  return std::string(names[static_cast<int>(path)]) +
         (stores == fliprotate::Stores::kStreaming ? " streaming" : " cached");
}

// Mirrored rows of every width up to several vectors, for every pixel size, path and store:
// the vector loops meet in the middle of the row, where vectors may overlap, and the
// destination row starts at every offset from a vector boundary, so the aligned stores
// begin at every place. Both rows end at a guard page, so a read or write past either row
// faults.
TEST(FlipRotateKernelTest, MirroredRowsOfEveryWidth) {
  std::mt19937 random(3);
  for (const auto& [path, stores] : EveryPathAndStore())
    for (uint32_t bytes : {1U, 2U, 3U, 4U, 6U})
      for (uint32_t width = 1; width <= 70; ++width) {
        const size_t rowBytes = size_t{width} * bytes;
        test::GuardedBuffer from(rowBytes), to(rowBytes + 31);
        for (size_t i = 0; i < rowBytes; ++i) from.data()[i] = static_cast<uint8_t>(random());
        for (size_t offset = 0; offset < 32; ++offset) {
          SCOPED_TRACE(PathName(path, stores) + ", " + std::to_string(bytes) + " bytes, width " +
                       std::to_string(width) + ", offset " + std::to_string(offset));
          uint8_t* row = to.data() + 31 - offset;
          std::memset(to.data(), 0xEE, rowBytes + 31);
          fliprotate::MovePixels({from.data(), rowBytes, width, 1}, {row, rowBytes, width, 1}, bytes,
                                 {false, false, true}, path, stores);
          for (uint32_t c = 0; c < width; ++c)
            ASSERT_EQ(0, std::memcmp(row + size_t{c} * bytes, from.data() + size_t{width - 1 - c} * bytes, bytes))
                << "pixel " << c;
          for (size_t i = 0; i < 31 - offset; ++i) ASSERT_EQ(to.data()[i], 0xEE) << "written before the row";
        }
      }
}

// Every move on every path and store gives the index mapping, on padded rows of sizes
// around the vector blocks (8 and 16 pixels a side; the last blocks overlap their
// neighbours) and the stripes of blocks (24 to 256 pixels), from a source that ends at a guard
// page; padding bytes of the destination stay as they were.
TEST(FlipRotateKernelTest, EveryPathMovesLikeTheIndexMapping) {
  struct Size {
    uint32_t width, height;
  };
  const Size sizes[] = {{1, 1},  {3, 70},  {17, 2},  {7, 9},   {8, 8},    {9, 15},  {16, 16},
                        {33, 17}, {70, 5}, {40, 67}, {129, 3}, {23, 130}, {271, 75}};
  std::mt19937 random(11);
  for (uint32_t bytes : {1U, 2U, 3U, 4U, 6U})
    for (const Size& size : sizes)
      for (uint32_t padding : {0U, 3U}) {
        const size_t srcStride = size_t{size.width} * bytes + padding;
        test::GuardedBuffer from(srcStride * size.height);
        for (size_t i = 0; i < from.size(); ++i) from.data()[i] = static_cast<uint8_t>(random());
        for (int bits = 1; bits < 8; ++bits) {
          const fliprotate::Move move{(bits & 4) != 0, (bits & 2) != 0, (bits & 1) != 0};
          const uint32_t outWidth = move.exchange ? size.height : size.width;
          const uint32_t outHeight = move.exchange ? size.width : size.height;
          const size_t dstStride = size_t{outWidth} * bytes + padding;
          for (const auto& [path, stores] : EveryPathAndStore()) {
            SCOPED_TRACE(PathName(path, stores) + ", " + std::to_string(bytes) + " bytes, " +
                         std::to_string(size.width) + "x" + std::to_string(size.height) + ", padding " +
                         std::to_string(padding) + ", move " + std::to_string(bits));
            test::GuardedBuffer to(dstStride * outHeight);
            std::memset(to.data(), 0xEE, to.size());
            fliprotate::MovePixels({from.data(), srcStride, size.width, size.height},
                                   {to.data(), dstStride, outWidth, outHeight}, bytes, move, path, stores);
            for (uint32_t r = 0; r < outHeight; ++r) {
              const uint8_t* out = to.data() + r * dstStride;
              for (uint32_t c = 0; c < outWidth; ++c) {
                uint32_t sr = move.exchange ? c : r, sc = move.exchange ? r : c;
                if (move.reverseRows) sr = size.height - 1 - sr;
                if (move.reverseCols) sc = size.width - 1 - sc;
                ASSERT_EQ(0, std::memcmp(out + size_t{c} * bytes, from.data() + sr * srcStride + size_t{sc} * bytes,
                                         bytes))
                    << "pixel " << c << "," << r;
              }
              for (uint32_t i = 0; i < padding; ++i) ASSERT_EQ(out[size_t{outWidth} * bytes + i], 0xEE);
            }
          }
        }
      }
}

// Colour of a Bayer site: 0 red, 1 green, 2 blue, by the order's name.
int SiteColour(uint32_t type, uint32_t x, uint32_t y) {
  static const char* kNames[] = {"GRBG", "RGGB", "GBRG", "BGGR"};
  const uint32_t order = (type & 0xFFFFu) >= 0x2E ? (type & 0xFFFFu) - 0x2E : ((type & 0xFFFFu) - 0x08) % 4;
  const char colour = kNames[order][(y & 1) * 2 + (x & 1)];
  return colour == 'R' ? 0 : (colour == 'G' ? 1 : 2);
}

// Whatever the size, every moved Bayer sample is named with the colour it had.
TEST(FlipRotateBayerTest, EveryPixelKeepsItsColour) {
  AlgorithmRunner runner("imagefliprotate");
  std::mt19937 random(7);
  for (uint32_t type : {pfnc::BayerGR8, pfnc::BayerRG8, pfnc::BayerGB8, pfnc::BayerBG8, pfnc::BayerGR16,
                        pfnc::BayerRG16, pfnc::BayerGB16, pfnc::BayerBG16})
    for (const Shape& shape : kShapes) {
      CImageBitmap source = test::RandomBitmap(random, type, shape.width, shape.height, shape.paddingX);
      for (const auto& [flip, rotation] : EveryMove()) {
        SCOPED_TRACE(flip + " " + std::to_string(rotation) + " " + std::to_string(shape.width) + "x" +
                     std::to_string(shape.height) + " type " + std::to_string(type));
        SetMove(runner.Params(), flip, rotation);
        CImageBitmap destination;
        ASSERT_TRUE(runner.Run(&source, &destination));
        const uint32_t moved = test::PixelTypeOf(destination);
        ASSERT_EQ(BitsPerPixel(moved), BitsPerPixel(type));
        const uint32_t code = CodeOf(flip, rotation);
        for (uint32_t r = 0; r < destination.GetHeight(); ++r)
          for (uint32_t c = 0; c < destination.GetWidth(); ++c) {
            uint32_t sr = 0, sc = 0;
            SourceOf(code, shape.width, shape.height, r, c, &sr, &sc);
            ASSERT_EQ(SiteColour(moved, c, r), SiteColour(type, sc, sr)) << c << "," << r;
          }
      }
    }
}

// The colour arrangement of the moved cell of an even-sized image, as a table.
struct TypeRow {
  uint32_t source;
  const char* flip;
  uint32_t rotation;
  uint32_t moved;
};

TEST(FlipRotateBayerTest, EvenSizedImagesFollowTheMovedCell) {
  using namespace pfnc;
  const TypeRow rows[] = {
      {BayerGR8, "NoFlip", 180, BayerGB8},      {BayerGR8, "NoFlip", 90, BayerBG8},
      {BayerGR8, "NoFlip", 270, BayerRG8},      {BayerGR8, "Horizontal", 0, BayerRG8},
      {BayerGR8, "Horizontal", 90, BayerGR8},   {BayerGR8, "Vertical", 270, BayerGR8},
      {BayerRG8, "NoFlip", 90, BayerGR8},       {BayerRG16, "Vertical", 0, BayerGB16},
      {BayerGB16, "Horizontal", 270, BayerGR16}, {BayerBG16, "Vertical", 90, BayerBG16},
      {Mono8, "NoFlip", 90, Mono8},             {RGB8, "Vertical", 90, RGB8},
  };
  AlgorithmRunner runner("imagefliprotate");
  for (const TypeRow& row : rows) {
    SetMove(runner.Params(), row.flip, row.rotation);
    CImageBitmap source, destination;
    ASSERT_TRUE(source.Resize(row.source, 4, 6, 0, 0));
    ASSERT_TRUE(runner.Run(&source, &destination));
    EXPECT_EQ(test::PixelTypeOf(destination), row.moved) << row.flip << " " << row.rotation << " " << row.source;
  }
}

TEST(FlipRotateTest, RotationByNinetyOfTheSmallExample) {
  AlgorithmRunner runner("imagefliprotate");
  SetMove(runner.Params(), "NoFlip", 90);
  CImageBitmap source, destination;
  ASSERT_TRUE(source.Resize(pfnc::Mono8, 2, 3, 0, 0));
  std::memcpy(source.GetRawData(0), "abcdef", 6);
  ASSERT_TRUE(runner.Run(&source, &destination));
  ASSERT_EQ(destination.GetRawDataSize(), 6u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(destination.GetRawData(0)), 6), "ecafdb");
}

// Texts and rotations that name no move, and pixel sizes without a worker, copy the image.
TEST(FlipRotateTest, NoMoveOrOtherPixelSizesCopy) {
  struct Row {
    const char* flip;
    uint32_t rotation;
    uint32_t type;
  };
  const Row rows[] = {{"vertical", 45, pfnc::Mono8},    {"NoFlip", 0, pfnc::RGB8},
                      {"Vertical ", 360, pfnc::Mono16}, {"Vertical", 90, pfnc::Mono12Packed},
                      {"NoFlip", 90, pfnc::Mono10Packed}};
  AlgorithmRunner runner("imagefliprotate");
  std::mt19937 random(3);
  for (const Row& row : rows) {
    SetMove(runner.Params(), row.flip, row.rotation);
    CImageBitmap source = test::RandomBitmap(random, row.type, 5, 3, 1, 2);
    CImageBitmap destination;
    ASSERT_TRUE(runner.Run(&source, &destination)) << row.flip;
    EXPECT_EQ(test::PixelTypeOf(destination), row.type);
    EXPECT_EQ(destination.GetWidth(), 5u);
    ASSERT_EQ(destination.GetRawDataSize(), source.GetRawDataSize());
    EXPECT_EQ(std::memcmp(destination.GetRawData(0), source.GetRawData(0), source.GetRawDataSize()), 0);
  }
}

TEST(FlipRotateTest, RefusesMissingParametersAndBitmaps) {
  AlgorithmRunner runner("imagefliprotate");
  AlgorithmRunner other("filesave");
  CImageBitmap source, destination;
  ASSERT_TRUE(source.Resize(pfnc::Mono8, 2, 2, 0, 0));
  CImageProcAPI api;
  IAlgorithm* algorithm = runner.Algorithm();
  EXPECT_FALSE(api.ExecuteAlgorithm(algorithm, &source, &destination, nullptr, nullptr));
  EXPECT_FALSE(api.ExecuteAlgorithm(algorithm, &source, &destination, other.Params(), nullptr));
  EXPECT_FALSE(api.ExecuteAlgorithm(algorithm, nullptr, &destination, runner.Params(), nullptr));
  EXPECT_FALSE(api.ExecuteAlgorithm(algorithm, &source, nullptr, runner.Params(), nullptr));
}

// A moved image written back over its own source.
TEST(FlipRotateTest, SourceThatIsItsDestination) {
  AlgorithmRunner runner("imagefliprotate");
  SetMove(runner.Params(), "NoFlip", 270);
  CImageBitmap image;
  ASSERT_TRUE(image.Resize(pfnc::Mono8, 3, 2, 0, 0));
  std::memcpy(image.GetRawData(0), "abcdef", 6);
  ASSERT_TRUE(runner.Run(&image, &image));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.GetRawData(0)), 6), "cfbead");
}

}  // namespace
}  // namespace lmvx
