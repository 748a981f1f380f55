// Averages: a reference from the sampling rules on whole images through the registry, and
// the worked cases.
#include <gtest/gtest.h>

#include "acquisition/pixel_type.h"
#include "algorithm_images.h"
#include "imageproc/param_classes.h"

namespace lmvx {
namespace {

struct Expect {
  double red, green, blue;
};

// Bayer: position of red in the 2 x 2 cell; colour: sample order; mono: one channel.
struct TypeRow {
  uint32_t type;
  // Kind 3 marks a type that is not measured, for which all averages are 0.
  int kind;  // 0 mono, 1 colour, 2 Bayer
  uint32_t channels;
  bool bgr;
  // The index is x % 2 + 2 * (y % 2): BayerGR has red at the right of the first row, which is 1,
  // and BayerGB at the left of the second, which is 2.
  uint32_t red;  // Bayer
};

const TypeRow kTypes[] = {
    {pfnc::Mono8, 0, 1, false, 0},     {pfnc::Mono16, 0, 1, false, 0},    {pfnc::RGB8, 1, 3, false, 0},
    {pfnc::BGR8, 1, 3, true, 0},       {pfnc::RGBa8, 1, 4, false, 0},     {pfnc::BGRa8, 1, 4, true, 0},
    {pfnc::RGB16, 1, 3, false, 0},     {pfnc::BayerGR8, 2, 1, false, 1},  {pfnc::BayerRG8, 2, 1, false, 0},
    {pfnc::BayerGB8, 2, 1, false, 2},  {pfnc::BayerBG8, 2, 1, false, 3},  {pfnc::BayerGR16, 2, 1, false, 1},
    {pfnc::BayerRG16, 2, 1, false, 0}, {pfnc::BayerGB16, 2, 1, false, 2}, {pfnc::BayerBG16, 2, 1, false, 3},
    {pfnc::Mono12, 3, 1, false, 0},
};

// Computes the expected averages sample by sample with exact integer sums and divides once at the
// end. A step of 0 counts as 1, and a channel without samples averages 0.
Expect Reference(const CImageBitmap& image, const TypeRow& t, uint64_t step) {
  if (step == 0) step = 1;
  const uint64_t w = image.GetWidth(), h = image.GetHeight();
  auto mean = [](uint64_t s, uint64_t n) { return n ? double(s) / double(n) : 0.0; };
  if (t.kind == 3) return {0, 0, 0};
  if (t.kind < 2) {
    uint64_t sum[3] = {0, 0, 0}, n = 0;
    // Mono and colour images are sampled at every step-th column and row. Only three channels are
    // summed, so alpha is left out.
    for (uint64_t y = 0; y < h; y += step)
      for (uint64_t x = 0; x < w; x += step, ++n)
        for (uint32_t c = 0; c < (t.kind == 0 ? 1u : 3u); ++c)
          sum[c] += test::SampleAt(image, uint32_t(x), uint32_t(y), c);
    if (t.kind == 0) return {mean(sum[0], n), mean(sum[0], n), mean(sum[0], n)};
    return t.bgr ? Expect{mean(sum[2], n), mean(sum[1], n), mean(sum[0], n)}
                 : Expect{mean(sum[0], n), mean(sum[1], n), mean(sum[2], n)};
  }
  uint64_t s[4] = {}, n[4] = {};
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      // Bayer images are thinned by whole 2 x 2 cells to keep every colour present: step 3 takes
      // columns 0, 1, 6, 7, 12, 13 and so on.
      const bool taken = step == 1 || ((x / 2) % step == 0 && (y / 2) % step == 0);
      if (!taken) continue;
      const uint64_t p = (x % 2) + 2 * (y % 2);
      s[p] += test::SampleAt(image, uint32_t(x), uint32_t(y), 0);
      ++n[p];
    }
  // Red and blue lie on one diagonal of the cell, so their indices add up to 3, and green takes
  // the other diagonal. Red at 1 gives blue at 2 and green at 0 and 3.
  const uint32_t r = t.red, b = 3 - t.red, g1 = (r == 0 || r == 3) ? 1 : 0, g2 = 3 - g1;
  // The greens are pooled before the division. Averaging two means would weigh them wrongly when
  // an odd height or width gives them different counts.
  return {mean(s[r], n[r]), mean(s[g1] + s[g2], n[g1] + n[g2]), mean(s[b], n[b])};
}

TEST(AverageTest, MatchesReferenceOnEveryTypeSizePaddingAndStep) {
  std::mt19937 rng(19);
  test::AlgorithmRun run("average");
  auto& params = run.ParamsAs<CSimpleAverageParams>();
  auto& results = run.ResultsAs<CSimpleAverageResults>();
  for (const TypeRow& t : kTypes)
    for (uint32_t w : test::kSizes)
      for (uint32_t h : test::kSizes)
        for (uint32_t px = 0; px <= 3; ++px) {
          // Padding bytes are random too, so a kernel that takes them for pixels misses the
          // reference.
          CImageBitmap source = test::MakeImage(t.type, w, h, px, 1, rng, rng() % 3 ? test::Fill::kRandom : test::Fill::kExtreme);
          // Steps run from 0 to 5, which includes the 0 that has to act like 1.
          const uint32_t step = static_cast<uint32_t>(rng() % 6);
          // Number 1 of the parameter store is the step; in the result store, 1 to 3 are red,
          // green and blue.
          params.Store().SetNumber(1, step);
          ASSERT_TRUE(run.Execute(&source, nullptr));
          const Expect e = Reference(source, t, step);
          ASSERT_DOUBLE_EQ(results.Store().Number(1), e.red) << std::hex << t.type << std::dec << " " << w << "x" << h << " step " << step;
          ASSERT_DOUBLE_EQ(results.Store().Number(2), e.green);
          ASSERT_DOUBLE_EQ(results.Store().Number(3), e.blue);
        }
}

TEST(AverageTest, WorkedCases) {
  test::AlgorithmRun run("average");
  INodeTree& results = run.ResultsTree();
  double red = -1, green = -1, blue = -1, grey = -1;
  auto read = [&] {
    results.GetFloatNodeValue("RedAverage", red);
    results.GetFloatNodeValue("GreenAverage", green);
    results.GetFloatNodeValue("BlueAverage", blue);
    results.GetFloatNodeValue("GrayAverage", grey);
  };
  {  // Mono8 16 x 16, step 8: the samples at (0,0), (8,0), (0,8), (8,8)
    // The step is still the default here. The average is (10 + 20 + 30 + 41) / 4 = 25.25.
    CImageBitmap image;
    ASSERT_TRUE(image.Resize(pfnc::Mono8, 16, 16, 0, 0));
    image.GetRawData(0)[0] = 10;
    image.GetRawData(0)[8] = 20;
    image.GetRawData(8)[0] = 30;
    image.GetRawData(8)[8] = 41;
    image.GetRawData(1)[1] = 255;  // not sampled
    ASSERT_TRUE(run.Execute(&image, nullptr));
    read();
    EXPECT_FLOAT_EQ(red, 25.25f);
    EXPECT_FLOAT_EQ(green, 25.25f);
    EXPECT_FLOAT_EQ(blue, 25.25f);
    EXPECT_FLOAT_EQ(grey, 25.25f);
  }
  {  // BayerGR8 of width 1: red has no samples
    // The objects live for the whole test, so this step of 1 also applies to the blocks below.
    ASSERT_TRUE(run.ParamsTree().SetIntegerNodeValue("PixelDecimation", 1));
    CImageBitmap image;
    ASSERT_TRUE(image.Resize(pfnc::BayerGR8, 1, 4, 0, 0));
    // The rows hold 10, 20, 30 and 40: green is (10 + 30) / 2 and blue (20 + 40) / 2.
    for (uint32_t y = 0; y < 4; ++y) image.GetRawData(y)[0] = static_cast<uint8_t>(10 * (y + 1));
    ASSERT_TRUE(run.Execute(&image, nullptr));
    read();
    EXPECT_EQ(red, 0.0);
    EXPECT_FLOAT_EQ(green, 20.0f);  // rows 0 and 2
    EXPECT_FLOAT_EQ(blue, 30.0f);   // rows 1 and 3
  }
  {  // a colour image: the grey register returns red, not a luminance
    CImageBitmap image;
    ASSERT_TRUE(image.Resize(pfnc::BGR8, 1, 1, 0, 0));
    image.GetRawData(0)[0] = 1;
    image.GetRawData(0)[2] = 200;
    ASSERT_TRUE(run.Execute(&image, nullptr));
    read();
    EXPECT_EQ(red, 200.0);
    EXPECT_EQ(blue, 1.0);
    EXPECT_EQ(grey, 200.0);
  }
  // Mono8 gets width 0 and is the empty image; the other two have pixels but are not measured.
  for (uint32_t type : {pfnc::Mono12, pfnc::YUV422_8, pfnc::Mono8}) {  // nothing measured, or an empty image
    CImageBitmap image;
    ASSERT_TRUE(image.Resize(type, type == pfnc::Mono8 ? 0 : 4, 2, 0, 0));
    ASSERT_TRUE(run.Execute(&image, nullptr));
    read();
    // The previous block left 200 and 1 in the results, so zeros show that a run without samples
    // overwrites old values. Averages are not negative, so a zero sum means three zeros.
    EXPECT_EQ(red + green + blue, 0.0);
  }
}

TEST(AverageTest, WithoutParametersTheStepIs8) {
  CImageProcAPI api;
  test::AlgorithmRun run("average");
  CImageBitmap image;
  // With width 9, step 8 takes columns 0 and 8, and (2 + 4) / 2 = 3. The 200 in column 4 would
  // raise the average if a smaller step such as 1, 2 or 4 were used.
  ASSERT_TRUE(image.Resize(pfnc::Mono8, 9, 1, 0, 0));
  image.GetRawData(0)[0] = 2;
  image.GetRawData(0)[8] = 4;
  image.GetRawData(0)[4] = 200;
  ASSERT_TRUE(api.ExecuteAlgorithm(api.GetAlgorithmByName("average"), &image, nullptr, nullptr, run.Results()));
  EXPECT_EQ(run.ResultsAs<CSimpleAverageResults>().Store().Number(1), 3.0);
}

}  // namespace
}  // namespace lmvx
