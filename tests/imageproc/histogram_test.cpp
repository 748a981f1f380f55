// Histogram: counts against a per-pixel reference for every counted pixel type, the worked
// examples, and the selected-bin register.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "acquisition/pixel_type.h"
#include "imageproc/param_classes.h"
#include "test_images.h"
#include "support/param_name.h"

namespace lmvx {
namespace {

using test::AlgorithmRunner;

// Channel (0 red, 1 green, 2 blue, -1 none) of sample s of pixel (x, y), and its value.
struct SampleRef {
  int channel;
  uint32_t value;
};

// The range check relies on the four 16-bit Bayer constants being consecutive, from BayerGR16 to
// BayerBG16. ReferenceSample relies on the same order when it subtracts the first one to get a
// table index.
bool HasWideSamples(uint32_t type) {
  return type == pfnc::Mono16 || type == pfnc::RGB16 || (type >= pfnc::BayerGR16 && type <= pfnc::BayerBG16);
}

// Works out one sample straight from the bytes, with no code shared with the histogram beyond
// BytesPerPixel. Mono types end in the default case with channel -1, so the caller has to count
// them itself.
SampleRef ReferenceSample(const IImageBitmap& image, uint32_t type, uint32_t x, uint32_t y, uint32_t s) {
  const uint8_t* row = image.GetRawData(y);
  const uint32_t bytes = BytesPerPixel(type);
  const bool wide = HasWideSamples(type);
  // A wide sample takes two bytes: sample 1 of pixel 2 in an RGB16 line starts at 2 * 6 + 2 * 1 =
  // byte 14.
  const uint8_t* p = row + size_t{x} * bytes + (wide ? 2 * s : s);
  // Wide samples are stored low byte first, so the bytes 0x34 0x12 give 0x1234, or 4660.
  const uint32_t value = wide ? uint32_t(p[0] | p[1] << 8) : p[0];
  static const char* kNames[] = {"GRBG", "RGGB", "GBRG", "BGGR"};
  auto colour = [](char c) { return c == 'R' ? 0 : (c == 'G' ? 1 : 2); };
  using namespace pfnc;
  switch (type) {
    case BayerGR8: case BayerRG8: case BayerGB8: case BayerBG8:
      // The parities of y and x pick one of four letters. For BayerRG8 the name is "RGGB": pixel
      // (1, 0) has index 1 and is green, pixel (1, 1) has index 3 and is blue.
      return {colour(kNames[type - BayerGR8][(y & 1) * 2 + (x & 1)]), value};
    case BayerGR16: case BayerRG16: case BayerGB16: case BayerBG16:
      return {colour(kNames[type - BayerGR16][(y & 1) * 2 + (x & 1)]), value};
    // The fourth sample of a pixel is alpha, which belongs to no channel and so gets -1.
    case RGB8: case RGBa8: case RGB16: return {s < 3 ? int(s) : -1, value};
    // Blue comes first in memory, so sample 0 maps to channel 2 and sample 2 to channel 0.
    case BGR8: case BGRa8: return {s < 3 ? 2 - int(s) : -1, value};
    default: return {-1, 0};
  }
}

// Alpha is included in the count of 4; the reference loop visits it and drops it because its
// channel is -1.
uint32_t SamplesOf(uint32_t type) {
  switch (type) {
    case pfnc::RGB8: case pfnc::BGR8: case pfnc::RGB16: return 3;
    case pfnc::RGBa8: case pfnc::BGRa8: return 4;
    default: return 1;
  }
}

class HistogramReferenceTest : public ::testing::TestWithParam<uint32_t> {};

// The same runner handles four images in a row while the expected counts start from zero for each,
// so counts left over from an earlier image would show up as a mismatch.
TEST_P(HistogramReferenceTest, CountsEverySampleInItsChannel) {
  const uint32_t type = GetParam();
  AlgorithmRunner runner("histogram");
  auto* results = dynamic_cast<CSimpleHistogramResults*>(runner.Results());
  // The cast gives null if the results are of another class; stopping here keeps the calls below
  // from using a null pointer.
  ASSERT_NE(results, nullptr);
  std::mt19937 random(type);
  for (auto [w, h, px, py] : {std::tuple{1u, 1u, 0u, 0u}, {3u, 2u, 1u, 3u}, {7u, 13u, 3u, 1u}, {33u, 4u, 0u, 0u}}) {
    CImageBitmap source = test::RandomBitmap(random, type, w, h, px, py);
    ASSERT_TRUE(runner.Run(&source, nullptr));
    const uint32_t bins = HasWideSamples(type) ? 65536u : 256u;
    ASSERT_EQ(results->BinCount(), bins);
    std::vector<uint32_t> expected[3];
    for (auto& e : expected) e.assign(bins, 0);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x)
        for (uint32_t s = 0; s < SamplesOf(type); ++s) {
          // A mono sample is expected in the same bin of all three channels, so it is counted here
          // and does not go through ReferenceSample.
          if (type == pfnc::Mono8 || type == pfnc::Mono16) {
            const uint8_t* row = source.GetRawData(y);
            const uint32_t v = type == pfnc::Mono8 ? row[x] : uint32_t(row[2 * x] | row[2 * x + 1] << 8);
            for (auto& e : expected) ++e[v];
            continue;
          }
          const SampleRef ref = ReferenceSample(source, type, x, y, s);
          if (ref.channel >= 0) ++expected[ref.channel][ref.value];
        }
    // BinCount was checked against bins above, so comparing this many counters stays within both
    // arrays.
    for (uint32_t c = 0; c < 3; ++c)
      ASSERT_EQ(std::memcmp(results->Bins(c), expected[c].data(), bins * sizeof(uint32_t)), 0) << "channel " << c;
  }
}

INSTANTIATE_TEST_SUITE_P(CountedTypes, HistogramReferenceTest,
                         ::testing::Values(pfnc::Mono8, pfnc::Mono16, pfnc::BayerGR8, pfnc::BayerRG8, pfnc::BayerGB8,
                                           pfnc::BayerBG8, pfnc::BayerGR16, pfnc::BayerBG16, pfnc::RGB8, pfnc::BGR8,
                                           pfnc::RGBa8, pfnc::BGRa8, pfnc::RGB16),
                         test::NameFromPixelType());

// Reads the bin through the registers of the result object, as applications do.
int64_t CountAt(IResults* results, int64_t channel, int64_t index) {
  // The result of the read below is not checked. If it leaves count alone, -1 comes back, which
  // matches no expected count.
  int64_t count = -1;
  // Count answers for the selected channel and index, so both have to be written before it is
  // read.
  EXPECT_TRUE(results->SetIntegerNodeValue("SelectedChannel", channel));
  EXPECT_TRUE(results->SetIntegerNodeValue("SelectedIndex", index));
  results->GetIntegerNodeValue("Count", count);
  return count;
}

TEST(HistogramTest, WorkedExamplesThroughTheRegisters) {
  AlgorithmRunner runner("histogram");
  IResults* results = runner.Results();
  CImageBitmap mono;
  ASSERT_TRUE(mono.Resize(pfnc::Mono8, 4, 1, 0, 0));
  // The length is given by hand because the text starts with zero bytes, which would end it for
  // string functions.
  std::memcpy(mono.GetRawData(0), "\x00\x00\xFF\x07", 4);
  ASSERT_TRUE(runner.Run(&mono, nullptr));
  // A mono image gives the same counts in the three colour channels, and selector 3 must agree
  // with them.
  for (int64_t channel : {0, 1, 2, 3}) {
    EXPECT_EQ(CountAt(results, channel, 0), 2);
    EXPECT_EQ(CountAt(results, channel, 7), 1);
    EXPECT_EQ(CountAt(results, channel, 255), 1);
    EXPECT_EQ(CountAt(results, channel, 1), 0);
  }

  CImageBitmap bayer;
  ASSERT_TRUE(bayer.Resize(pfnc::BayerRG8, 2, 2, 0, 0));
  // The bytes are 10, 20 in the first line and 30, 40 in the second. In the RG pattern these are
  // red, green, green and blue, so green receives two different values.
  std::memcpy(bayer.GetRawData(0), "\x0A\x14\x1E\x28", 4);
  ASSERT_TRUE(runner.Run(&bayer, nullptr));
  EXPECT_EQ(CountAt(results, 0, 10), 1);
  EXPECT_EQ(CountAt(results, 1, 20), 1);
  EXPECT_EQ(CountAt(results, 1, 30), 1);
  EXPECT_EQ(CountAt(results, 2, 40), 1);
  EXPECT_EQ(CountAt(results, 3, 10), 1);  // channel 3 reads red
  EXPECT_EQ(CountAt(results, 0, 20), 0);

  CImageBitmap rgba;
  ASSERT_TRUE(rgba.Resize(pfnc::RGBa8, 1, 1, 0, 0));
  std::memcpy(rgba.GetRawData(0), "\x01\x02\x03\x04", 4);
  ASSERT_TRUE(runner.Run(&rgba, nullptr));
  EXPECT_EQ(CountAt(results, 0, 1), 1);
  EXPECT_EQ(CountAt(results, 1, 2), 1);
  EXPECT_EQ(CountAt(results, 2, 3), 1);
  // The value 4 occurs in the alpha sample alone, so finding it in a colour channel would mean
  // that alpha was counted.
  for (int64_t channel : {0, 1, 2}) EXPECT_EQ(CountAt(results, channel, 4), 0);
}

// One runner goes through types of different depth, and Mono8 comes back after larger ones, so the
// bin count has to shrink as well as grow. Mono12 expects 2^12 = 4096 bins and Mono10Packed 2^10 =
// 1024, while YUV422_8 expects 65536; for these three every bin must be zero.
TEST(HistogramTest, BinCountFollowsTheBitDepthAndUncountedTypesGiveZeros) {
  AlgorithmRunner runner("histogram");
  auto* results = dynamic_cast<CSimpleHistogramResults*>(runner.Results());
  std::mt19937 random(5);
  struct Row {
    uint32_t type, bins;
  };
  for (const Row& row : {Row{pfnc::Mono8, 256}, Row{pfnc::Mono16, 65536}, Row{pfnc::Mono12, 4096},
                         Row{pfnc::Mono10Packed, 1024}, Row{pfnc::Mono8, 256}, Row{pfnc::YUV422_8, 65536}}) {
    CImageBitmap source = test::RandomBitmap(random, row.type, 5, 4);
    ASSERT_TRUE(runner.Run(&source, nullptr));
    ASSERT_EQ(results->BinCount(), row.bins);
    // Random Mono8 and Mono16 pixels do give counts, so the check for zeros does not apply;
    // HistogramReferenceTest covers their values.
    if (row.type == pfnc::Mono8 || row.type == pfnc::Mono16) continue;
    for (uint32_t c = 0; c < 3; ++c)
      for (uint32_t i = 0; i < row.bins; ++i) ASSERT_EQ(results->Bins(c)[i], 0u) << row.type;
  }
}

// Outside the bins or the channels, a read of the count leaves the caller's buffer alone.
TEST(HistogramTest, SelectionOutsideTheBinsLeavesTheBufferUntouched) {
  AlgorithmRunner runner("histogram");
  auto* results = dynamic_cast<CSimpleHistogramResults*>(runner.Results());
  CImageBitmap source;
  ASSERT_TRUE(source.Resize(pfnc::Mono8, 2, 2, 0, 0));
  // No pixel is filled in: the count of 4 in bin 0 at the end rests on Resize leaving zeros.
  ASSERT_TRUE(runner.Run(&source, nullptr));
  struct Row {
    uint32_t channel, index;
  };
  // 256 is the first index past the bins of a Mono8 image and 4 the first channel past the
  // selectable ones. 0xFFFFFFFF would turn into -1 in a signed comparison and slip under an upper
  // limit.
  for (const Row& row : {Row{0, 256}, Row{3, 65535}, Row{4, 0}, Row{0xFFFFFFFF, 0}, Row{1, 0xFFFFFFFF}}) {
    // Address 1 takes the channel, 2 the index, and 3 gives the count, each as four bytes.
    results->Write(&row.channel, 1, 4);
    results->Write(&row.index, 2, 4);
    uint32_t buffer = 0xDEADBEEF;
    results->Read(&buffer, 3, 4);
    EXPECT_EQ(buffer, 0xDEADBEEFu) << row.channel << " " << row.index;
  }
  // A valid selection after the bad ones must work again: the four zero pixels of the 2x2 image
  // are all in bin 0.
  const uint32_t channel = 2, index = 0;
  results->Write(&channel, 1, 4);
  results->Write(&index, 2, 4);
  uint32_t buffer = 0;
  results->Read(&buffer, 3, 4);
  EXPECT_EQ(buffer, 4u);
}

// Covers null results, the results object of a different algorithm and a null source; the
// parameters are null in the three calls, so the refusals must come from the argument under test.
TEST(HistogramTest, RefusesMissingSourceOrResults) {
  AlgorithmRunner runner("histogram");
  AlgorithmRunner other("average");
  CImageBitmap source;
  ASSERT_TRUE(source.Resize(pfnc::Mono8, 2, 2, 0, 0));
  CImageProcAPI api;
  EXPECT_FALSE(api.ExecuteAlgorithm(runner.Algorithm(), &source, nullptr, nullptr, nullptr));
  EXPECT_FALSE(api.ExecuteAlgorithm(runner.Algorithm(), &source, nullptr, nullptr, other.Results()));
  EXPECT_FALSE(api.ExecuteAlgorithm(runner.Algorithm(), nullptr, nullptr, nullptr, runner.Results()));
}

}  // namespace
}  // namespace lmvx
