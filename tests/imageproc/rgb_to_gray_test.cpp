// Grey conversion: a reference from the weights on whole images through the registry, and
// the worked numbers.
#include <gtest/gtest.h>

#include "acquisition/pixel_type.h"
#include "algorithm_images.h"
#include "imageproc/rgb_to_gray.h"

namespace lmvx {
namespace {

// Checks grey conversion at two levels against the same integer formula: 54 red, 183 green and 19
// blue, divided by 256 and rounded down. The first tests run the registered algorithm on whole
// images, covering the output type, padding and size limits, and then a few fixed colours. The
// last one calls the kernel directly for each code path this machine can run, with rows placed
// against guard pages. Both levels share the layout table, which gives the sample positions of red
// and blue.
struct Layout {
  uint32_t type, red, blue, grey;
};

// Green is sample 1 in every layout, so only red and blue need a position. A fourth sample, where
// present, takes no part in the sum.
const Layout kLayouts[] = {{pfnc::RGB8, 0, 2, pfnc::Mono8},
                           {pfnc::BGR8, 2, 0, pfnc::Mono8},
                           {pfnc::RGBa8, 0, 2, pfnc::Mono8},
                           {pfnc::BGRa8, 2, 0, pfnc::Mono8},
                           {pfnc::RGB16, 0, 2, pfnc::Mono16}};

TEST(RgbToGrayTest, MatchesReferenceOnEveryTypeSizeAndPadding) {
  // A fixed seed keeps the images the same from run to run, so a failure can be repeated.
  std::mt19937 rng(17);
  test::AlgorithmRun run("rgbtogray");
  for (const Layout& l : kLayouts)
    for (uint32_t w : test::kSizes)
      for (uint32_t h : test::kSizes)
        for (uint32_t px = 0; px <= 3; ++px) {
          // Roughly one image in three gets the extreme fill, the others random samples.
          CImageBitmap source = test::MakeImage(l.type, w, h, px, 3, rng, rng() % 3 ? test::Fill::kRandom : test::Fill::kExtreme);
          CImageBitmap destination;
          std::vector<uint8_t> before = test::BytesOf(destination);
          const bool done = run.Execute(&source, &destination);
          // Images narrower or lower than 3 pixels are refused, and the destination must keep its
          // earlier state.
          if (w < 3 || h < 3) {
            EXPECT_FALSE(done);
            EXPECT_EQ(test::BytesOf(destination), before) << "untouched";
            continue;
          }
          ASSERT_TRUE(done);
          uint32_t type = 0;
          destination.GetPixelType(&type);
          ASSERT_EQ(type, l.grey);
          // The result is packed, although the source has up to 3 bytes of horizontal padding and
          // a vertical padding of 3.
          EXPECT_EQ(destination.GetPaddingX() + destination.GetPaddingY(), 0u);
          for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
              // The weights add up to 256, so the shift by 8 brings full white back to exactly
              // full white.
              const uint64_t sum = 54ull * test::SampleAt(source, x, y, l.red) + 183ull * test::SampleAt(source, x, y, 1) +
                                   19ull * test::SampleAt(source, x, y, l.blue);
              ASSERT_EQ(test::SampleAt(destination, x, y, 0), sum >> 8) << x << "," << y;
            }
        }
}

struct Worked {
  uint32_t type;
  uint32_t in[3];
  uint32_t grey;
};

// Inputs are in storage order. Red alone gives 54 * 255 = 13770, and 13770 >> 8 = 53; green gives
// 182 and blue 18. The BGR8 row has 255 in its first sample, which is blue, hence 18 again.
const Worked kWorked[] = {
    {pfnc::RGB8, {255, 255, 255}, 255}, {pfnc::RGB8, {255, 0, 0}, 53},    {pfnc::RGB8, {0, 255, 0}, 182},
    {pfnc::RGB8, {0, 0, 255}, 18},      {pfnc::BGR8, {255, 0, 0}, 18},    {pfnc::RGB16, {65535, 65535, 65535}, 65535},
};

TEST(RgbToGrayTest, WorkedNumbers) {
  test::AlgorithmRun run("rgbtogray");
  for (const Worked& c : kWorked) {
    CImageBitmap source, destination;
    // 3x3 is the smallest size the algorithm accepts; only the centre pixel is set and checked.
    ASSERT_TRUE(source.Resize(c.type, 3, 3, 0, 0));
    for (uint32_t i = 0; i < 3; ++i) test::SetSampleAt(source, 1, 1, i, c.in[i]);
    ASSERT_TRUE(run.Execute(&source, &destination));
    EXPECT_EQ(test::SampleAt(destination, 1, 1, 0), c.grey);
  }
}

}  // namespace
}  // namespace lmvx

namespace lmvx {
namespace {

// Every path on rows whose last byte touches a guard page, against the weights: vector steps
// read and write nothing beyond the image and the partial last step agrees with whole ones.
TEST(RgbToGrayKernelTest, EveryPathMatchesTheWeightsOnGuardedRows) {
  std::mt19937 rng(31);
  // Widths 1 to 40 leave many different remainders after the vector steps, and 1001 adds a long
  // row. The kernel has no minimum size of its own, so widths 1 and 2 are run here too.
  std::vector<uint32_t> widths;
  for (uint32_t w = 1; w <= 40; ++w) widths.push_back(w);
  widths.push_back(1001);
  for (const RgbPath path : test::RunnableRgbPaths())
    for (const Layout& l : kLayouts) {
      // The buffers are filled and compared as bytes, so the 16-bit layout is left to the
      // whole-image test.
      if (l.type == pfnc::RGB16) continue;
      const ChannelLayout layout = *ColourLayoutOf(l.type);
      const uint32_t channels = layout.samplesPerPixel;
      for (uint32_t w : widths)
        for (uint32_t padding = 0; padding <= 3; ++padding) {
          test::GuardedRows in(w, 2, channels, padding), out(w, 2, 1, padding);
          // Row 0 random, row 1 only 0 and 255 (the largest sums).
          for (size_t i = 0; i < in.Size(); ++i)
            in.Bytes()[i] = i < in.Const().stride ? static_cast<uint8_t>(rng()) : (rng() % 2 ? 255 : 0);
          ConvertToGray(in.Const(), out.Mutable(), layout, path);
          for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < w; ++x) {
              const uint8_t* p = in.Const().Row<uint8_t>(y) + x * channels;
              // The largest sum is 256 * 255 = 65280, which still fits an unsigned 16-bit value
              // but not a signed one; the rows of 0 and 255 reach it.
              ASSERT_EQ(out.Const().Row<uint8_t>(y)[x], (54u * p[l.red] + 183u * p[1] + 19u * p[l.blue]) >> 8)
                  << test::NameOf(path) << " type " << l.type << " width " << w << " pixel " << x << "," << y;
            }
        }
    }
}

}  // namespace
}  // namespace lmvx
