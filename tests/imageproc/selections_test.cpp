// Selector and mode features set through the node trees: an out-of-range choice selects or
// changes nothing (as the register rules say), beside the in-range choice that does. The node
// handle clamps set values to a feature's range, so these features must take their
// register's whole range for the register rules to decide.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "acquisition/pixel_type.h"
#include "algorithm_images.h"

namespace lmvx {
namespace {

uint32_t TypeOf(const IImageBitmap& image) {
  uint32_t type = 0;
  image.GetPixelType(&type);
  return type;
}

CImageBitmap Uniform(uint32_t type, uint32_t width, uint32_t height, uint32_t value) {
  CImageBitmap image;
  EXPECT_TRUE(image.Resize(type, width, height, 0, 0));
  const uint32_t channels = type == pfnc::RGB8 ? 3 : 1;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      for (uint32_t c = 0; c < channels; ++c) test::SetSampleAt(image, x, y, c, value);
  return image;
}

// The samples of pixel (0, 0) after the lookup table ran on it.
std::vector<uint32_t> Looked(test::AlgorithmRun& lut, uint32_t type, uint32_t value) {
  CImageBitmap source = Uniform(type, 2, 2, value), out;
  EXPECT_TRUE(lut.Execute(&source, &out));
  std::vector<uint32_t> samples;
  for (uint32_t c = 0; c < (type == pfnc::RGB8 ? 3u : 1u); ++c) samples.push_back(test::SampleAt(out, 0, 0, c));
  return samples;
}

struct LutRow {
  const char* what;
  int64_t channel, index;
  uint32_t type, sample;          // an image whose samples all hit the entry
  std::vector<uint32_t> result;  // pixel (0, 0) after writing 7 to "Value"
};

TEST(SelectionTest, LookupTableEntryOutsideTheSelectionRangeIsNeitherReadNorWritten) {
  const LutRow rows[] = {
      {"red entry 10", 0, 10, pfnc::RGB8, 10, {7, 10, 10}},
      {"all three at 10", 3, 10, pfnc::RGB8, 10, {7, 7, 7}},
      {"channel 4 selects nothing", 4, 10, pfnc::RGB8, 10, {10, 10, 10}},
      {"channel 2^32-1 selects nothing", 4294967295, 10, pfnc::RGB8, 10, {10, 10, 10}},
      {"last entry", 0, 65535, pfnc::Mono16, 65535, {7}},
      {"index 65536 selects nothing", 0, 65536, pfnc::Mono16, 65535, {65535}},
  };
  for (const LutRow& row : rows) {
    SCOPED_TRACE(row.what);
    test::AlgorithmRun lut("luttable");
    INodeTree& p = lut.ParamsTree();
    ASSERT_TRUE(p.SetIntegerNodeValue("SelectedChannel", row.channel));
    ASSERT_TRUE(p.SetIntegerNodeValue("SelectedIndex", row.index));
    int64_t selected = -1;
    ASSERT_TRUE(p.GetIntegerNodeValue("SelectedChannel", selected));
    EXPECT_EQ(selected, row.channel);
    ASSERT_TRUE(p.GetIntegerNodeValue("SelectedIndex", selected));
    EXPECT_EQ(selected, row.index);
    p.SetIntegerNodeValue("Value", 7);
    EXPECT_EQ(Looked(lut, row.type, row.sample), row.result);
    const bool selects = row.result[0] == 7;
    int64_t value = -1;
    if (selects) {
      ASSERT_TRUE(p.GetIntegerNodeValue("Value", value));
      EXPECT_EQ(value, 7);
    }
  }
}

// The histogram's count of a selection outside the bins or channels is nothing, never the
// count of another bin or channel.
TEST(SelectionTest, HistogramCountOutsideTheSelectionRangeIsNoBinsCount) {
  test::AlgorithmRun histogram("histogram");
  CImageBitmap image = Uniform(pfnc::Mono16, 3, 1, 65535);
  ASSERT_TRUE(histogram.Execute(&image, nullptr));
  INodeTree& r = histogram.ResultsTree();
  struct Row {
    int64_t channel, index, count;
  } rows[] = {{0, 65535, 3}, {3, 65535, 3}, {2, 65535, 3}, {0, 65536, 0}, {4, 65535, 0}, {0, 4294967295, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "channel " << row.channel << " index " << row.index);
    ASSERT_TRUE(r.SetIntegerNodeValue("SelectedChannel", row.channel));
    ASSERT_TRUE(r.SetIntegerNodeValue("SelectedIndex", row.index));
    int64_t count = -1;
    if (r.GetIntegerNodeValue("Count", count)) {
      EXPECT_EQ(count, row.count);
    } else {
      EXPECT_EQ(row.count, 0) << "only an unselected bin may fail to read";
    }
  }
}

// Bit depths other than 8, 10, 12 and 16 copy the image whole.
TEST(SelectionTest, BitDepthOtherThanTheFourCopiesTheImage) {
  struct Row {
    int64_t depth;
    uint32_t type;
  } rows[] = {{16, pfnc::Mono16}, {8, pfnc::Mono8}, {24, pfnc::Mono8}, {32, pfnc::Mono8}, {17, pfnc::Mono8},
              {4294967295, pfnc::Mono8}};
  test::AlgorithmRun change("changebitdepth");
  std::mt19937 rng(3);
  const CImageBitmap source = test::MakeImage(pfnc::Mono8, 5, 3, 0, 0, rng);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.depth);
    ASSERT_TRUE(change.ParamsTree().SetIntegerNodeValue("BitDepth", row.depth));
    int64_t depth = -1;
    ASSERT_TRUE(change.ParamsTree().GetIntegerNodeValue("BitDepth", depth));
    EXPECT_EQ(depth, row.depth);
    CImageBitmap out;
    ASSERT_TRUE(change.Execute(const_cast<CImageBitmap*>(&source), &out));
    EXPECT_EQ(TypeOf(out), row.type);
    if (row.type == pfnc::Mono8) {
      EXPECT_EQ(test::BytesOf(out), test::BytesOf(source));
    }
  }
}

// The other selector and mode features keep what was written, whatever its value; their
// algorithms treat values they do not name as their Parts say.
TEST(SelectionTest, ModesKeepTheWrittenValue) {
  struct Row {
    const char* key;
    const char* feature;
  } rows[] = {{"sharpen", "BorderType"},          {"demosaicbilinear", "BorderType"},
              {"imagefliprotate", "Rotation"},    {"colorpipeline", "SharpenBorderType"},
              {"colorpipeline", "DemosaicBorderType"}};
  for (const Row& row : rows)
    for (int64_t value : {int64_t{258}, int64_t{4294967295}}) {
      SCOPED_TRACE(std::string(row.key) + " " + row.feature + " " + std::to_string(value));
      test::AlgorithmRun run(row.key);
      ASSERT_TRUE(run.ParamsTree().SetIntegerNodeValue(row.feature, value));
      int64_t read = -1;
      ASSERT_TRUE(run.ParamsTree().GetIntegerNodeValue(row.feature, read));
      EXPECT_EQ(read, value);
    }
  // Rotation 450 is no rotation: the image is copied.
  test::AlgorithmRun flip("imagefliprotate");
  ASSERT_TRUE(flip.ParamsTree().SetIntegerNodeValue("Rotation", 450));
  std::mt19937 rng(8);
  CImageBitmap source = test::MakeImage(pfnc::Mono8, 4, 2, 0, 0, rng), out;
  ASSERT_TRUE(flip.Execute(&source, &out));
  EXPECT_EQ(test::BytesOf(out), test::BytesOf(source));
}

}  // namespace
}  // namespace lmvx
