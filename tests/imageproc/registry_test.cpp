// The registry of the image-processing API: rows, lookups, the SSE switch, bitmaps, and the
// rules the algorithm base carries for every algorithm.
#include <gtest/gtest.h>

#include <cstring>

#include "acquisition/image_bitmap.h"
#include "acquisition/pixel_type.h"
#include "imageproc/algorithm_registry.h"
#include "imageproc/image_proc_api.h"
#include "support/scoped_locale.h"

namespace lmvx {
namespace {

// Checks the algorithm registry against a hand-written table, then its lookups, SSE flags and
// bitmap ownership, and finally the execution rules of the algorithm base class. Each expected row
// drives one parameterised test that compares the live algorithm object and the static registry
// row with it. The remaining tests build their own API object, so a switch changed in one does not
// reach the next. The base class is exercised through a small algorithm defined here, which is run
// directly and never registered.
struct Row {
  uint32_t index;
  const char* name;
  const char* description;
  const char* key;
  uint32_t classCode;
  const char* params;
  const char* results;
};

// The position is part of the contract, since callers can fetch by index. The key is what the name
// lookup matches and may differ from the reported name: row 0 reports "SimpleDemosaicBilinear" but
// is found as "demosaicbilinear". Class codes are written as plain numbers, so renumbering the
// constants shows up here. A null params or results entry means the algorithm has no such class. A
// new algorithm needs a row here and a new count in the lookup test.
const Row kExpected[] = {
    {0, "SimpleDemosaicBilinear", "SimpleDemosaicBilinear", "demosaicbilinear", 4, "CDemosaicParams", nullptr},
    {1, "SimpleDemosaicHQLinear", "SimpleDemosaicHQLinear", "demosaichqlinear", 4, "CDemosaicParams", nullptr},
    {2, "SimpleDemosaicPixelGroup", "SimpleDemosaicPixelGroup", "demosaicpixelgroup", 4, "CDemosaicParams", nullptr},
    {3, "SimpleRGBToGray", "SimpleRGBToGray", "rgbtogray", 5, nullptr, nullptr},
    {4, "SimpleAdjustRGBGain", "SimpleAdjustRGBGain", "adjustrgbgain", 5, "CSimpleAdjustRGBGainParams", nullptr},
    {5, "SimpleAverage", "SimpleAverage", "average", 5, "CSimpleAverageParams", "CSimpleAverageResults"},
    {6, "SimpleWhiteBalance", "SimpleWhiteBalance", "whitebalance", 1, "CSimpleWhiteBalanceParams",
     "CSimpleWhiteBalanceResults"},
    {7, "SimpleSharpen", "SimpleSharpen", "sharpen", 3, "CSimpleSharpenParams", nullptr},
    {8, "copyimagebitmap", "CopyImageBitmap", "copyimagebitmap", 5, "CCopyImageBitmapParams", nullptr},
    {9, "qrtdemosaicbilinear", "QRTDemosaicBilinear", "qrtdemosaicbilinear", 4, "CDemosaicParams", nullptr},
    {10, "qrtdemosaichqlinear", "QRTDemosaicHQLinear", "qrtdemosaichqlinear", 4, "CDemosaicParams", nullptr},
    {11, "qrtdemosaicrawcolor", "QRTDemosaicRawColor", "qrtdemosaicrawcolor", 4, "CDemosaicParams", nullptr},
    {12, "SimpleLUTTable", "SimpleLUTTable", "luttable", 5, "CSimpleLUTTableParams", nullptr},
    {13, "SimpleMatrixMultRGB", "SimpleMatrixMultRGB", "matrixmultrgb", 5, "CSimpleMatrixMultRGBParams", nullptr},
    {14, "SimpleGamma", "SimpleGamma", "gamma", 5, "CSimpleGammaParams", nullptr},
    {15, "QRTColorGimp", "QRTColorGimp", "colorgimp", 5, "CQRTColorGimpParams", nullptr},
    {16, "colorpipeline", "ColorPipeline", "colorpipeline", 5, "CColorPipelineParams", "CColorPipelineResults"},
    {17, "SimpleAutoExposure", "SimpleAutoExposure", "autoexposure", 2, "CSimpleAutoExposureParams",
     "CSimpleAutoExposureResults"},
    {18, "changebitdepth", "ChangeBitDepth", "changebitdepth", 5, "CChangeBitDepthParams", nullptr},
    {19, "filesave", "FileSave", "filesave", 5, "CFileSaveParams", nullptr},
    {20, "SimpleDemosaicColorized", "SimpleDemosaicColorized", "demosaiccolorized", 4, "CDemosaicParams", nullptr},
    {21, "SimpleHistogram", "SimpleHistogram", "histogram", 5, nullptr, "CSimpleHistogramResults"},
    {22, "ImageFlipRotate", "ImageFlipRotate", "imagefliprotate", 5, "CImageFlipRotateParams", nullptr},
    {23, "SimpleDemosaicOpenCV", "SimpleDemosaicOpenCV", "demosaicopencv", 4, "CDemosaicParams", nullptr},
};

// GoogleTest builds a new fixture for each row, so every row sees an API object in its initial
// state, with SSE switched on.
class RegistryTest : public ::testing::TestWithParam<Row> {
 protected:
  CImageProcAPI api;
};

TEST_P(RegistryTest, RowMatches) {
  const Row& row = GetParam();
  IAlgorithm* algorithm = api.GetAlgorithmByIndex(row.index);
  ASSERT_NE(algorithm, nullptr);
  EXPECT_EQ(algorithm->GetName(), row.name);
  EXPECT_EQ(algorithm->GetDescription(), row.description);
  EXPECT_EQ(algorithm->GetClass(), row.classCode);
  // Compares pointers: both lookups must hand out the same object, not two equal ones.
  EXPECT_EQ(api.GetAlgorithmByName(row.key), algorithm);
  const AlgorithmRow& table = AlgorithmRegistry()[row.index];
  EXPECT_STREQ(table.key, row.key);
  // Presence is compared before the name, so an algorithm without parameters must carry a null
  // class and not an empty string.
  EXPECT_EQ(table.paramsClass == nullptr, row.params == nullptr);
  if (row.params) {
    EXPECT_STREQ(table.paramsClass, row.params);
  }
  EXPECT_EQ(table.resultsClass == nullptr, row.results == nullptr);
  if (row.results) {
    EXPECT_STREQ(table.resultsClass, row.results);
  }
  EXPECT_TRUE(algorithm->IsUsingSSE());
  // Destroying null counts as success here, even for algorithms that have no parameters or
  // results; DestroyBitmap, tested below, answers false for null.
  EXPECT_TRUE(algorithm->DestroyParams(nullptr));
  EXPECT_TRUE(algorithm->DestroyResults(nullptr));
}

// The keys serve as test names, which GoogleTest requires to be unique and made of letters, digits
// or underscores. A key with other characters would need converting here.
INSTANTIATE_TEST_SUITE_P(AllRows, RegistryTest, ::testing::ValuesIn(kExpected),
                         [](const auto& info) { return std::string(info.param.key); });

TEST(RegistryLookupTest, CountIndexAndNames) {
  CImageProcAPI api;
  EXPECT_EQ(api.GetAlgorithmCount(), 24u);
  EXPECT_EQ(api.GetAllAlgorithms().size(), 24u);
  EXPECT_EQ(api.GetAllAlgorithms()[16], api.GetAlgorithmByIndex(16));
  EXPECT_EQ(api.GetAlgorithmByIndex(16)->GetName(), "colorpipeline");
  // Valid indexes run from 0 to 23, so 24 is the first one past the end; the largest 32-bit value
  // must be refused in the same way.
  EXPECT_EQ(api.GetAlgorithmByIndex(24), nullptr);
  EXPECT_EQ(api.GetAlgorithmByIndex(0xFFFFFFFF), nullptr);
  IAlgorithm* autoExposure = api.GetAlgorithmByIndex(17);
  for (const char* query : {"autoexposure", "AUTOEXPOSURE", "AutoExposure", "aUtOeXpOsUrE"})
    EXPECT_EQ(api.GetAlgorithmByName(query), autoExposure) << query;
  // The match covers the whole key: the reported name, an empty string, a trailing space and a
  // mere prefix all find nothing.
  for (const char* query : {"SimpleAutoExposure", "", "autoexposure ", "auto", "paintborder"})
    EXPECT_EQ(api.GetAlgorithmByName(query), nullptr) << query;
  // This reported name is found only because it equals its key once case is ignored;
  // "SimpleAutoExposure" above has no such luck.
  EXPECT_EQ(api.GetAlgorithmByName("QRTDemosaicBilinear"), api.GetAlgorithmByIndex(9));
  // The explicit length of 7 keeps the zero and the x in the string, so a comparison that stopped
  // at the zero would wrongly find "gamma".
  EXPECT_EQ(api.GetAlgorithmByName(std::string("gamma\0x", 7)), nullptr);
}

// Keys are compared in ASCII: under a Turkish character locale tolower('I') is no 'i'.
TEST(RegistryLookupTest, KeysIgnoreTheCharacterLocale) {
  CImageProcAPI api;
  test::ScopedTurkishCharacterLocale turkish;
  // Without the locale the lookups would pass and prove nothing, so the test is skipped instead.
  if (!turkish.Active()) GTEST_SKIP() << "no Turkish locale could be made";
  for (const char* query : {"ImageFlipRotate", "IMAGEFLIPROTATE", "DemosaicBILINEAR", "QRTDemosaicRawColor"})
    EXPECT_NE(api.GetAlgorithmByName(query), nullptr) << query;
}

TEST(RegistryLookupTest, SseSwitchReachesEveryAlgorithmButNotBack) {
  CImageProcAPI api;
  EXPECT_TRUE(api.IsUsingSSE());
  api.SetUsingSSE(false);
  EXPECT_FALSE(api.IsUsingSSE());
  for (IAlgorithm* algorithm : api.GetAllAlgorithms()) EXPECT_FALSE(algorithm->IsUsingSSE()) << algorithm->GetName();
  // Switching one algorithm back on changes neither its neighbour nor the API's own flag, which
  // records the last global setting and is not computed from the algorithms.
  api.GetAlgorithmByIndex(3)->SetUsingSSE(true);
  EXPECT_TRUE(api.GetAlgorithmByIndex(3)->IsUsingSSE());
  EXPECT_FALSE(api.GetAlgorithmByIndex(4)->IsUsingSSE());
  EXPECT_FALSE(api.IsUsingSSE());
  // A global switch overrides individual settings, whatever mix they were in.
  api.SetUsingSSE(true);
  for (IAlgorithm* algorithm : api.GetAllAlgorithms()) EXPECT_TRUE(algorithm->IsUsingSSE());
}

TEST(RegistryLookupTest, BitmapsAreMadeAndOnlyOwnBitmapsDestroyed) {
  CImageProcAPI api;
  IImageBitmap* bitmap = nullptr;
  ASSERT_TRUE(api.CreateBitmap(&bitmap));
  ASSERT_NE(bitmap, nullptr);
  // A new bitmap holds no pixel data until it is resized.
  EXPECT_EQ(bitmap->GetRawDataSize(), 0u);
  EXPECT_TRUE(api.DestroyBitmap(bitmap));
  EXPECT_FALSE(api.DestroyBitmap(nullptr));
  // A complete implementation of the interface that the API did not create. It lives on the stack,
  // so DestroyBitmap must turn it down without deleting it.
  struct Foreign : IImageBitmap {
    uint8_t* GetRawData(uint32_t) override { return nullptr; }
    const uint8_t* GetRawData(uint32_t) const override { return nullptr; }
    uint32_t GetRawDataSize() const override { return 0; }
    uint32_t GetLineSize() const override { return 0; }
    bool GetSize(uint32_t*, uint32_t*) const override { return true; }
    uint32_t GetWidth() const override { return 0; }
    uint32_t GetHeight() const override { return 0; }
    bool GetPadding(uint32_t*, uint32_t*) const override { return true; }
    uint32_t GetPaddingX() const override { return 0; }
    uint32_t GetPaddingY() const override { return 0; }
    bool GetPixelType(uint32_t*) const override { return true; }
    bool Resize(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override { return false; }
    void Reset() override {}
  } foreign;
  EXPECT_FALSE(api.DestroyBitmap(&foreign));
}

TEST(RegistryLookupTest, NoAlgorithmReportsFailure) {
  CImageProcAPI api;
  CImageBitmap source;
  // The source is a valid image, which leaves the null algorithm as the reason for the failure.
  ASSERT_TRUE(source.Resize(pfnc::BayerRG8, 4, 4, 0, 0));
  CImageBitmap destination;
  EXPECT_FALSE(api.ExecuteAlgorithm(nullptr, &source, &destination, nullptr, nullptr));
}

TEST(RegistryLookupTest, CreateParamsOfAlgorithmWithoutParamsGivesNull) {
  CImageProcAPI api;
  // The non-null start value shows that the call really stores null and does not just leave the
  // pointer alone. It is never dereferenced.
  IParams* params = reinterpret_cast<IParams*>(0x1);
  EXPECT_TRUE(api.GetAlgorithmByName("rgbtogray")->CreateParams(&params));
  EXPECT_EQ(params, nullptr);
  IResults* results = reinterpret_cast<IResults*>(0x1);
  EXPECT_TRUE(api.GetAlgorithmByName("rgbtogray")->CreateResults(&results));
  EXPECT_EQ(results, nullptr);
}

// The base's rules, seen through a probe algorithm: it records what its kernel was handed.
class Probe final : public CAlgorithm {
 public:
  // Goes through the real base class constructor, so Execute runs the base's own handling around
  // the kernel below.
  Probe() : CAlgorithm("probe", "Probe", algorithm_class::kOther) {}
  const IImageBitmap* seenSource = nullptr;
  uint8_t firstSourceByteAfterResize = 0;
  bool throwInKernel = false;

 protected:
  bool Process(const IImageBitmap* source, IImageBitmap* destination, IParams*, IResults*) override {
    // Stands for an allocation failing inside a kernel; it is thrown before anything is recorded
    // or the destination is touched.
    if (throwInKernel) throw std::bad_alloc();
    seenSource = source;
    // Reshaping the destination first, as every kernel does, must not disturb the source.
    if (!PrepareDestination(destination, pfnc::Mono8, 8, 8)) return false;
    // Overwrites the whole destination before the source is read. If the two shared memory, the
    // byte recorded next would be 0x77 and not the caller's value.
    std::memset(destination->GetRawData(0), 0x77, destination->GetRawDataSize());
    firstSourceByteAfterResize = source->GetRawData(0)[0];
    return true;
  }
};

TEST(AlgorithmBaseTest, SourceThatIsTheDestinationIsReadFromACopy) {
  CImageBitmap image;
  ASSERT_TRUE(image.Resize(pfnc::Mono8, 2, 2, 0, 0));
  image.GetRawData(0)[0] = 0x11;
  Probe probe;
  ASSERT_TRUE(probe.Execute(&image, &image, nullptr, nullptr));
  // The kernel must be given another bitmap than the caller's. The 2x2 image becomes 8x8 while the
  // kernel runs, yet the 0x11 is still readable from the copy, and the result ends up in the
  // caller's image.
  EXPECT_NE(probe.seenSource, &image);
  EXPECT_EQ(probe.firstSourceByteAfterResize, 0x11);
  EXPECT_EQ(image.GetWidth(), 8u);
}

TEST(AlgorithmBaseTest, NoExceptionLeavesExecute) {
  CImageBitmap image;
  ASSERT_TRUE(image.Resize(pfnc::Mono8, 2, 2, 0, 0));
  CImageBitmap destination;
  Probe probe;
  probe.throwInKernel = true;
  // The exception from the kernel has to come out as a plain false, so callers need only check the
  // return value.
  EXPECT_FALSE(probe.Execute(&image, &destination, nullptr, nullptr));
}

}  // namespace
}  // namespace lmvx
