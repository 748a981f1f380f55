// What the colour algorithms refuse: a received image whose buffer is shorter than its
// geometry (never read), missing or foreign parameter and result objects, missing bitmaps.
#include <gtest/gtest.h>

#include "acquisition/pixel_type.h"
#include "algorithm_images.h"
#include "support/param_name.h"

namespace lmvx {
namespace {

struct RefusalRow {
  const char* key;
  uint32_t type;
  bool needsDestination;
};

const RefusalRow kRows[] = {
    {"sharpen", pfnc::Mono8, true},     {"sharpen", pfnc::RGBa8, true},      {"matrixmultrgb", pfnc::RGB8, true},
    {"matrixmultrgb", pfnc::RGB16, true}, {"rgbtogray", pfnc::BGR8, true},   {"rgbtogray", pfnc::RGB16, true},
    {"average", pfnc::BayerGB16, false}, {"average", pfnc::RGBa8, false},    {"average", pfnc::Mono8, false},
    {"colorgimp", pfnc::RGB8, true},    {"colorgimp", pfnc::BGRa8, true},
};

class ColourRefusalTest : public ::testing::TestWithParam<RefusalRow> {};

TEST_P(ColourRefusalTest, ShortSourceMissingObjectsAndBitmaps) {
  const RefusalRow& row = GetParam();
  test::AlgorithmRun run(row.key);
  test::ShortBitmap shortSource(row.type, 9, 6);
  CImageBitmap destination;
  EXPECT_FALSE(run.Execute(&shortSource, &destination));
  EXPECT_EQ(destination.GetRawDataSize(), 0u) << "nothing written";

  std::mt19937 rng(1);
  CImageBitmap source = test::MakeImage(row.type, 9, 6, 0, 0, rng);
  CImageProcAPI api;
  IAlgorithm* algorithm = api.GetAlgorithmByName(row.key);
  EXPECT_FALSE(api.ExecuteAlgorithm(algorithm, nullptr, &destination, run.Params(), run.Results()));
  if (row.needsDestination) {
    EXPECT_FALSE(api.ExecuteAlgorithm(algorithm, &source, nullptr, run.Params(), run.Results()));
  }
  // Another algorithm's objects are foreign (grey conversion uses none).
  test::AlgorithmRun other("autoexposure");
  if (std::string(row.key) != "rgbtogray") {
    EXPECT_FALSE(api.ExecuteAlgorithm(algorithm, &source, &destination, other.Params(), other.Results()));
  }
  EXPECT_TRUE(api.ExecuteAlgorithm(algorithm, &source, &destination, run.Params(), run.Results()));
}

INSTANTIATE_TEST_SUITE_P(Rows, ColourRefusalTest, ::testing::ValuesIn(kRows), [](const auto& info) {
  return test::JoinedName(info.param.key, test::PixelTypeText(info.param.type), info.param.needsDestination);
});

// Types an algorithm does not process (and images too small to sharpen) are copied whole;
// the execution reports the copy's result, so an empty source fails.
struct CopyRow {
  const char* key;
  uint32_t type;
  uint32_t width;
};

const CopyRow kCopies[] = {
    {"sharpen", pfnc::Mono8, 2},       {"sharpen", pfnc::BayerRG8, 5},     {"sharpen", pfnc::Mono12, 5},
    {"matrixmultrgb", pfnc::Mono8, 5}, {"matrixmultrgb", pfnc::BayerRG8, 5}, {"matrixmultrgb", pfnc::Mono12Packed, 5},
    {"rgbtogray", pfnc::Mono8, 4},     {"rgbtogray", pfnc::BayerBG16, 4},  {"rgbtogray", pfnc::RGB8_Planar, 4},
    {"colorgimp", pfnc::Mono8, 3},     {"colorgimp", pfnc::RGB16, 3},      {"colorgimp", pfnc::BayerGR8, 3},
};

class ColourCopyTest : public ::testing::TestWithParam<CopyRow> {};

TEST_P(ColourCopyTest, UnprocessedTypesAreCopiedWithTheCopysResult) {
  const CopyRow& row = GetParam();
  std::mt19937 rng(4);
  test::AlgorithmRun run(row.key);
  CImageBitmap source = test::MakeImage(row.type, row.width, 3, 1, 1, rng), destination;
  ASSERT_TRUE(run.Execute(&source, &destination));
  EXPECT_EQ(test::BytesOf(destination), test::BytesOf(source));
  CImageBitmap empty;
  ASSERT_TRUE(empty.Resize(row.type, 0, 0, 0, 0));
  EXPECT_FALSE(run.Execute(&empty, &destination));
}

INSTANTIATE_TEST_SUITE_P(Rows, ColourCopyTest, ::testing::ValuesIn(kCopies), [](const auto& info) {
  return test::JoinedName(info.param.key, test::PixelTypeText(info.param.type), info.param.width);
});

TEST(ColourRefusalTest, AutoExposureNeedsBothObjects) {
  test::AlgorithmRun run("autoexposure");
  CImageProcAPI api;
  IAlgorithm* algorithm = api.GetAlgorithmByName("autoexposure");
  EXPECT_TRUE(api.ExecuteAlgorithm(algorithm, nullptr, nullptr, run.Params(), run.Results()));
  EXPECT_FALSE(api.ExecuteAlgorithm(algorithm, nullptr, nullptr, nullptr, run.Results()));
  EXPECT_FALSE(api.ExecuteAlgorithm(algorithm, nullptr, nullptr, run.Params(), nullptr));
}

}  // namespace
}  // namespace lmvx

namespace lmvx {
namespace {

// Every colour algorithm over random pixel types, sizes 0 to 40, paddings and parameters,
// reused destinations included: nothing may read or write outside a buffer (run under the
// address sanitizer), and a writing algorithm that succeeds leaves a destination that holds
// its geometry.
TEST(ColourSweepTest, RandomTypesSizesPaddingsAndParameters) {
  const uint32_t types[] = {pfnc::Mono8,   pfnc::Mono16,    pfnc::Mono12Packed, pfnc::BayerRG8, pfnc::BayerBG16,
                            pfnc::RGB8,    pfnc::BGR8,      pfnc::RGBa8,        pfnc::BGRa8,    pfnc::RGB16,
                            pfnc::YUV422_8, pfnc::RGB8_Planar, pfnc::Mono10Packed};
  const char* keys[] = {"sharpen", "matrixmultrgb", "rgbtogray", "average", "colorgimp", "autoexposure"};
  std::mt19937 rng(37);
  for (const char* key : keys) {
    test::AlgorithmRun run(key);
    CImageBitmap destination;
    for (int i = 0; i < 300; ++i) {
      const uint32_t type = types[rng() % std::size(types)];
      CImageBitmap source = test::MakeImage(type, rng() % 41, rng() % 41, rng() % 4, rng() % 4, rng);
      if (IParams* params = run.Params()) {  // the grey conversion has none
        const double wild[] = {0.0, 1.0, -1.0, 0.5, 3.0, 1e9, -1e9, NAN, INFINITY};
        params->SetFloatNodeValue("SharpenFactor", wild[rng() % std::size(wild)]);
        params->SetIntegerNodeValue("BorderType", rng() % 5);
        params->SetFloatNodeValue("Matrix01", wild[rng() % std::size(wild)]);
        params->SetFloatNodeValue("HueRed", wild[rng() % std::size(wild)]);
        params->SetFloatNodeValue("Overlay", wild[rng() % std::size(wild)]);
        params->SetIntegerNodeValue("PixelDecimation", rng() % 5);
        params->SetFloatNodeValue("GreenAverage", wild[rng() % std::size(wild)]);
      }
      if (run.Execute(&source, &destination) && destination.GetRawDataSize() != 0) {
        ASSERT_NE(destination.GetRawData(0), nullptr);
      }
    }
  }
}

}  // namespace
}  // namespace lmvx
