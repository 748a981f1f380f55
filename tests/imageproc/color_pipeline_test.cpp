// The colour pipeline against its stages run one by one through the registry (switch
// settings x sources), its register maps, and its failures.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "acquisition/image_bitmap.h"
#include "acquisition/pixel_type.h"
#include "imageproc/image_proc_api.h"
#include "imageproc/param_classes.h"

namespace lmvx {
namespace {

struct Settings {
  const char* name;
  bool whiteBalance = true;
  bool demosaic = true;
  const char* method = "Bilinear";
  bool sharpen = false;
  const char* correction = nullptr;  // enabled with this method
  std::array<double, 3> gains{1, 1, 1};
  std::array<double, 3> gammas{1, 1, 1};
};

const Settings kSettings[] = {
    {"defaults"},
    {"gains_no_white_balance", false, true, "Bilinear", false, nullptr, {2.0, 1.0, 1.0}},
    {"red_gamma_hq_linear", false, true, "HQLinear", false, nullptr, {1, 1, 1}, {0.5, 1, 1}},
    {"demosaic_off", true, false},
    {"demosaic_off_gamma", false, false, "Bilinear", false, nullptr, {1, 1, 1}, {1, 2.2, 1}},
    {"opencv", false, true, "OpenCV", false, nullptr, {1.5, 1, 0.5}},
    {"pixel_group", true, true, "PixelGroup"},
    {"colorized", true, true, "Colorized"},
    {"sharpen", true, true, "Bilinear", true},
    {"matrix", true, true, "Bilinear", false, "Matrix3x3RGB"},
    {"gimp_and_sharpen", false, true, "Bilinear", true, "ColorGimp", {1, 1, 1}, {0.45, 0.45, 0.45}},
    {"unknown_correction", false, false, "Bilinear", true, "Other"},
};

struct Source {
  const char* name;
  uint32_t type;
};
const Source kSources[] = {
    {"Mono8", pfnc::Mono8}, {"BayerRG8", pfnc::BayerRG8}, {"BayerGR16", pfnc::BayerGR16}, {"RGB8", pfnc::RGB8}};

CImageBitmap RandomImage(uint32_t type, uint32_t seed) {
  CImageBitmap image;
  EXPECT_TRUE(image.Resize(type, 13, 9, 2, 3));  // padded rows, 16-bit samples aligned
  std::mt19937 rng(seed);
  for (uint32_t i = 0; i < image.GetRawDataSize(); ++i) image.GetRawData(0)[i] = static_cast<uint8_t>(rng());
  return image;
}

bool IsMono(uint32_t type) { return (type & 0xFFFF) >= 1 && (type & 0xFFFF) <= 7; }

// Holds the parameter and result objects of one registry algorithm.
struct Stage {
  Stage(CImageProcAPI& api, const char* key) : algorithm(api.GetAlgorithmByName(key)) {
    algorithm->CreateParams(&params);
    algorithm->CreateResults(&results);
  }
  ~Stage() {
    algorithm->DestroyParams(params);
    algorithm->DestroyResults(results);
  }
  bool Run(const IImageBitmap* source, IImageBitmap* destination) {
    return algorithm->Execute(const_cast<IImageBitmap*>(source), destination, params, results);
  }
  IAlgorithm* algorithm;
  IParams* params = nullptr;
  IResults* results = nullptr;
};

const char* const kColours[] = {"Red", "Green", "Blue"};
// Colour-correction values set in the pipeline and in the stages run by hand.
const std::pair<const char*, double> kCorrection[] = {{"Matrix01", 0.25}, {"Matrix22", 0.5}, {"Matrix10", -0.125},
                                                      {"SaturationAll", 20}, {"HueRed", 30}, {"LightnessBlue", -10}};

// A stage that is given the correction values its features hold.
void SetCorrection(INodeTree* tree) {
  for (auto [name, value] : kCorrection) tree->SetFloatNodeValue(name, value);
}

// The pipeline's steps done by hand with the registry's algorithms; false when a stage that
// writes pixels fails.
bool Reference(const Settings& s, const IImageBitmap& source, CImageBitmap* out, std::array<double, 3>* gainsUsed) {
  CImageProcAPI api;
  uint32_t type = 0;
  source.GetPixelType(&type);
  const bool colour = !IsMono(type);
  std::array<double, 3> gains = s.gains;
  if (s.whiteBalance && colour) {
    Stage average(api, "average"), wb(api, "whitebalance");
    std::array<double, 3> averages{0, 0, 0};
    average.Run(&source, nullptr);
    for (uint32_t c = 0; c < 3; ++c)
      average.results->GetFloatNodeValue(std::string(kColours[c]) + "Average", averages[c]);
    for (uint32_t c = 0; c < 3; ++c) wb.params->SetFloatNodeValue(std::string(kColours[c]) + "Average", averages[c]);
    wb.Run(nullptr, nullptr);
    for (uint32_t c = 0; c < 3; ++c) wb.results->GetFloatNodeValue(std::string(kColours[c]) + "Gain", gains[c]);
  }
  *gainsUsed = gains;
  CImageBitmap a, b;
  const IImageBitmap* current = &source;
  if (gains != std::array<double, 3>{1, 1, 1} || s.gammas != std::array<double, 3>{1, 1, 1}) {
    Stage gamma(api, "gamma");
    for (uint32_t c = 0; c < 3; ++c) {
      gamma.params->SetFloatNodeValue(std::string(kColours[c]) + "Gain", gains[c]);
      gamma.params->SetFloatNodeValue(std::string(kColours[c]) + "Gamma", s.gammas[c]);
    }
    if (!gamma.Run(current, &a)) return false;
    current = &a;
  }
  if (colour && s.demosaic) {
    Stage demosaic(api, (std::string("demosaic") + s.method).c_str());
    if (!demosaic.Run(current, &b)) return false;
  } else if (!Stage(api, "copyimagebitmap").Run(current, &b)) {
    return false;
  }
  if (colour && s.correction != nullptr) {
    const std::string method = s.correction;
    const char* key = method == "Matrix3x3RGB" ? "matrixmultrgb" : method == "ColorGimp" ? "colorgimp" : nullptr;
    if (key != nullptr) {
      Stage correction(api, key);
      SetCorrection(correction.params);
      if (!correction.Run(&b, &b)) return false;
    }
  }
  if (s.sharpen) return Stage(api, "sharpen").Run(&b, out);
  *out = std::move(b);
  return true;
}

void Configure(IParams* p, const Settings& s) {
  ASSERT_TRUE(p->SetBooleanNodeValue("WhiteBalanceEnabled", s.whiteBalance));
  ASSERT_TRUE(p->SetBooleanNodeValue("DemosaicEnabled", s.demosaic));
  ASSERT_TRUE(p->SetStringNodeValue("DemosaicMethod", s.method));
  ASSERT_TRUE(p->SetBooleanNodeValue("SharpenEnabled", s.sharpen));
  ASSERT_TRUE(p->SetBooleanNodeValue("ColorCorrectionEnabled", s.correction != nullptr));
  if (s.correction) {
    ASSERT_TRUE(p->SetStringNodeValue("ColorCorrectionMethod", s.correction));
  }
  SetCorrection(p);
  for (uint32_t c = 0; c < 3; ++c) {
    ASSERT_TRUE(p->SetFloatNodeValue(std::string(kColours[c]) + "Gain", s.gains[c]));
    ASSERT_TRUE(p->SetFloatNodeValue(std::string(kColours[c]) + "Gamma", s.gammas[c]));
  }
}

::testing::AssertionResult SameImage(const IImageBitmap& a, const IImageBitmap& b) {
  uint32_t ta = 0, tb = 0;
  a.GetPixelType(&ta);
  b.GetPixelType(&tb);
  if (ta != tb || a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() ||
      a.GetRawDataSize() != b.GetRawDataSize())
    return ::testing::AssertionFailure() << "geometry differs: type " << std::hex << ta << "/" << tb;
  for (uint32_t i = 0; i < a.GetRawDataSize(); ++i)
    if (a.GetRawData(0)[i] != b.GetRawData(0)[i])
      return ::testing::AssertionFailure() << "byte " << i << ": " << int(a.GetRawData(0)[i]) << " against "
                                           << int(b.GetRawData(0)[i]);
  return ::testing::AssertionSuccess();
}

class ColorPipelineTest : public ::testing::TestWithParam<std::tuple<Settings, Source>> {};

TEST_P(ColorPipelineTest, MatchesItsStagesRunOneByOne) {
  const auto& [settings, src] = GetParam();
  CImageProcAPI api;
  Stage pipeline(api, "colorpipeline");
  Configure(pipeline.params, settings);
  const CImageBitmap source = RandomImage(src.type, 5);
  CImageBitmap expected;
  std::array<double, 3> gains{};
  const bool ok = Reference(settings, source, &expected, &gains);
  // Twice: the second run works with the stage caches and scratch images of the first.
  for (int run = 0; run < 2; ++run) {
    CImageBitmap destination;
    ASSERT_EQ(pipeline.Run(&source, &destination), ok) << "run " << run;
    if (!ok) continue;
    EXPECT_TRUE(SameImage(destination, expected)) << "run " << run;
    if (settings.whiteBalance && !IsMono(src.type)) {
      for (uint32_t c = 0; c < 3; ++c) {
        double g = 0;
        ASSERT_TRUE(pipeline.results->GetFloatNodeValue(std::string(kColours[c]) + "Gain", g));
        EXPECT_FLOAT_EQ(g, gains[c]);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(SettingsAndSources, ColorPipelineTest,
                         ::testing::Combine(::testing::ValuesIn(kSettings), ::testing::ValuesIn(kSources)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

TEST(ColorPipelineRegistersTest, DefaultsAndReadBack) {
  CImageProcAPI api;
  Stage pipeline(api, "colorpipeline");
  IParams* p = pipeline.params;
  bool flag = false;
  int64_t integer = 0;
  double number = 0;
  std::string text;
  for (auto [name, value] : {std::pair{"WhiteBalanceEnabled", true}, {"DemosaicEnabled", true},
                             {"SharpenEnabled", false}, {"ColorCorrectionEnabled", false}, {"AutoExposureEnabled", false}}) {
    ASSERT_TRUE(p->GetBooleanNodeValue(name, flag)) << name;
    EXPECT_EQ(flag, value) << name;
  }
  ASSERT_TRUE(p->GetStringNodeValue("DemosaicMethod", text));
  EXPECT_EQ(text, "Bilinear");
  ASSERT_TRUE(p->GetIntegerNodeValue("PixelDecimation", integer));
  EXPECT_EQ(integer, 8);
  ASSERT_TRUE(p->GetIntegerNodeValue("SharpenBorderType", integer));
  EXPECT_EQ(integer, 4);
  // Stage-linked values read back after the next execution; "at once" ones immediately.
  ASSERT_TRUE(p->SetFloatNodeValue("RedGamma", 2.0));
  ASSERT_TRUE(p->GetFloatNodeValue("RedGamma", number));
  EXPECT_EQ(number, 1.0);
  ASSERT_TRUE(p->SetFloatNodeValue("SharpenFactor", 0.5));
  ASSERT_TRUE(p->GetFloatNodeValue("SharpenFactor", number));
  EXPECT_EQ(number, 0.5);
  const CImageBitmap source = RandomImage(pfnc::Mono8, 1);
  CImageBitmap destination;
  ASSERT_TRUE(pipeline.Run(&source, &destination));
  ASSERT_TRUE(p->GetFloatNodeValue("RedGamma", number));
  EXPECT_EQ(number, 2.0);
  // The method texts: the demosaic one changes nothing else, reads are cut to 31 characters.
  ASSERT_TRUE(p->SetStringNodeValue("DemosaicMethod", "HQLinear"));
  ASSERT_TRUE(p->GetBooleanNodeValue("ColorCorrectionEnabled", flag));
  EXPECT_FALSE(flag);
  auto* port = dynamic_cast<CColorPipelineParams*>(static_cast<INodeTree*>(p));
  const std::string longText(40, 'm');
  port->Write(longText.c_str(), 146, 41);
  char read[64] = {};
  port->Read(read, 146, sizeof read);
  EXPECT_EQ(std::string(read), std::string(31, 'm'));
  // Fresh results.
  Stage fresh(api, "colorpipeline");
  const std::pair<const char*, double> results[] = {{"RedAverage", 0},   {"GrayAverage", 0}, {"RedGain", 1},
                                                    {"BlueGain", 1},     {"NewExposure", 20000}, {"NewGain", 10}};
  for (auto [name, value] : results) {
    ASSERT_TRUE(fresh.results->GetFloatNodeValue(name, number)) << name;
    EXPECT_EQ(number, value) << name;
  }
}

// A Bayer image whose red, green and blue sites hold one value each (a grey image for mono).
CImageBitmap Flat(uint32_t type, uint8_t red, uint8_t green, uint8_t blue) {
  CImageBitmap image;
  EXPECT_TRUE(image.Resize(type, 16, 12, 0, 0));
  for (uint32_t y = 0; y < 12; ++y)
    for (uint32_t x = 0; x < 16; ++x)  // RGGB
      image.GetRawData(y)[x] = IsMono(type) ? red : (x % 2 == 0 && y % 2 == 0) ? red : (x % 2 && y % 2) ? blue : green;
  return image;
}

// The pipeline's exposure settings as it pushes them: its own defaults (maximum gain offset
// 10 and target 128, where the stage's are 12 and 127.5) and the old exposure of the row.
const std::pair<const char*, double> kPipelineExposure[] = {
    {"TargetPixelAverage", 128}, {"MinExposure", 100},  {"MaxExposure", 300000}, {"ExposureThreshold", 10},
    {"DefaultGain", 0},          {"MaxGainOffset", 10}, {"OldGain", 0}};

struct ExposureRow {
  const char* name;
  uint32_t type;
  uint8_t red, green, blue;
  double oldExposure;
};

// The auto-exposure stage: it receives the image's averages (the grey one for a monochrome
// image) and the pipeline's own settings; its proposal is pulled into the results, and the
// stage's values read back through registers 177 to 184 once the pipeline ran.
TEST(ColorPipelineAutoExposureTest, StageGetsAveragesAndOwnSettingsAndItsProposalIsPulled) {
  const ExposureRow rows[] = {
      {"mono_grey_64", pfnc::Mono8, 64, 64, 64, 20000},      // the target 128 decides the exposure
      {"mono_dark_long", pfnc::Mono8, 0, 0, 0, 200000},      // the gain offset 10 caps the gain
      {"bayer_colours", pfnc::BayerRG8, 40, 30, 20, 20000},  // red, green and blue averages
  };
  for (const ExposureRow& row : rows) {
    SCOPED_TRACE(row.name);
    CImageProcAPI api;
    Stage pipeline(api, "colorpipeline");
    IParams* p = pipeline.params;
    ASSERT_TRUE(p->SetBooleanNodeValue("AutoExposureEnabled", true));
    ASSERT_TRUE(p->SetFloatNodeValue("OldExposure", row.oldExposure));
    double value = 0;
    // Before an execution the registers read the stage's own defaults.
    ASSERT_TRUE(p->GetFloatNodeValue("TargetPixelAverage", value));
    EXPECT_EQ(value, 127.5);
    ASSERT_TRUE(p->GetFloatNodeValue("MaxGainOffset", value));
    EXPECT_EQ(value, 12.0);
    const CImageBitmap source = Flat(row.type, row.red, row.green, row.blue);
    CImageBitmap destination;
    ASSERT_TRUE(pipeline.Run(&source, &destination));

    // The same by hand: average, then auto exposure with the pipeline's values.
    Stage average(api, "average"), exposure(api, "autoexposure");
    ASSERT_TRUE(average.Run(&source, nullptr));
    if (IsMono(row.type)) {
      ASSERT_TRUE(average.results->GetFloatNodeValue("GrayAverage", value));
      ASSERT_TRUE(exposure.params->SetFloatNodeValue("GrayAverage", value));
    } else {
      for (const char* colour : kColours) {
        ASSERT_TRUE(average.results->GetFloatNodeValue(std::string(colour) + "Average", value));
        ASSERT_TRUE(exposure.params->SetFloatNodeValue(std::string(colour) + "Average", value));
      }
    }
    for (auto [name, setting] : kPipelineExposure) ASSERT_TRUE(exposure.params->SetFloatNodeValue(name, setting));
    ASSERT_TRUE(exposure.params->SetFloatNodeValue("OldExposure", row.oldExposure));
    ASSERT_TRUE(exposure.Run(nullptr, nullptr));
    for (const char* result : {"NewExposure", "NewGain"}) {
      double expected = -1, pulled = -2;
      ASSERT_TRUE(exposure.results->GetFloatNodeValue(result, expected));
      ASSERT_TRUE(pipeline.results->GetFloatNodeValue(result, pulled));
      EXPECT_EQ(pulled, expected) << result;
    }
    if (std::string(row.name) == "mono_dark_long") {
      ASSERT_TRUE(pipeline.results->GetFloatNodeValue("NewGain", value));
      EXPECT_EQ(value, 10.0);
    }
    // Registers 177 to 184 now read the values the stage received.
    for (auto [name, setting] : kPipelineExposure) {
      ASSERT_TRUE(p->GetFloatNodeValue(name, value)) << name;
      EXPECT_EQ(value, setting) << name;
    }
    ASSERT_TRUE(p->GetFloatNodeValue("OldExposure", value));
    EXPECT_EQ(value, row.oldExposure);
  }
}

// Registers 2 and 129 go to their stages at once: they read back before any execution, and
// the next execution averages and demosaics with them.
TEST(ColorPipelineRegistersTest, DecimationAndDemosaicBorderActAtOnce) {
  CImageProcAPI api;
  Stage pipeline(api, "colorpipeline"), average(api, "average");
  IParams* p = pipeline.params;
  const CImageBitmap source = RandomImage(pfnc::BayerRG8, 7);
  int64_t integer = -1;
  ASSERT_TRUE(p->SetIntegerNodeValue("PixelDecimation", 1));
  ASSERT_TRUE(p->GetIntegerNodeValue("PixelDecimation", integer));
  EXPECT_EQ(integer, 1);
  struct Row {
    int64_t border;
    uint32_t width, height;
  } rows[] = {{2, 11, 7}, {0, 13, 9}, {258, 13, 9}};  // 258 is no mode of the bilinear demosaic: as 0
  for (const Row& row : rows) {
    SCOPED_TRACE(row.border);
    ASSERT_TRUE(p->SetIntegerNodeValue("DemosaicBorderType", row.border));
    ASSERT_TRUE(p->GetIntegerNodeValue("DemosaicBorderType", integer));
    EXPECT_EQ(integer, row.border);
    CImageBitmap destination;
    ASSERT_TRUE(pipeline.Run(&source, &destination));
    EXPECT_EQ(destination.GetWidth(), row.width);
    EXPECT_EQ(destination.GetHeight(), row.height);
  }
  // The averages were taken at every sample.
  ASSERT_TRUE(average.params->SetIntegerNodeValue("PixelDecimation", 1));
  ASSERT_TRUE(average.Run(&source, nullptr));
  for (const char* colour : kColours) {
    double expected = -1, pulled = -2;
    ASSERT_TRUE(average.results->GetFloatNodeValue(std::string(colour) + "Average", expected));
    ASSERT_TRUE(pipeline.results->GetFloatNodeValue(std::string(colour) + "Average", pulled));
    EXPECT_EQ(pulled, expected) << colour;
  }
}

TEST(ColorPipelineFailureTest, RefusalsLeaveTheDestinationUntouched) {
  CImageProcAPI api;
  Stage pipeline(api, "colorpipeline");
  Stage other(api, "whitebalance");
  const CImageBitmap source = RandomImage(pfnc::BayerRG8, 2);
  CImageBitmap empty, destination = RandomImage(pfnc::Mono8, 3);
  const CImageBitmap before = RandomImage(pfnc::Mono8, 3);
  IAlgorithm* a = pipeline.algorithm;
  EXPECT_FALSE(a->Execute(nullptr, &destination, pipeline.params, pipeline.results));
  EXPECT_FALSE(a->Execute(const_cast<CImageBitmap*>(&source), nullptr, pipeline.params, pipeline.results));
  EXPECT_FALSE(a->Execute(const_cast<CImageBitmap*>(&source), &destination, pipeline.params, other.results));
  EXPECT_FALSE(a->Execute(&empty, &destination, pipeline.params, pipeline.results));
  // An unknown demosaic method (names are case-sensitive) fails before any stage.
  ASSERT_TRUE(pipeline.params->SetStringNodeValue("DemosaicMethod", "bilinear"));
  EXPECT_FALSE(pipeline.Run(&source, &destination));
  EXPECT_TRUE(SameImage(destination, before));
  double red = -1;
  ASSERT_TRUE(pipeline.results->GetFloatNodeValue("RedAverage", red));
  EXPECT_EQ(red, 0.0);
  // A mono source needs no demosaic, whatever the method says.
  EXPECT_TRUE(pipeline.Run(&before, &destination));
}

TEST(ColorPipelineFailureTest, ResultsDestroyedByAnotherAlgorithmFreeTheirScratchImages) {
  CImageProcAPI api;
  IAlgorithm* pipeline = api.GetAlgorithmByName("colorpipeline");
  IParams* params = nullptr;
  IResults* results = nullptr;
  ASSERT_TRUE(pipeline->CreateParams(&params) && pipeline->CreateResults(&results));
  ASSERT_TRUE(params->SetBooleanNodeValue("WhiteBalanceEnabled", false) && params->SetFloatNodeValue("RedGain", 2.0));
  const CImageBitmap source = RandomImage(pfnc::BayerRG8, 4);
  CImageBitmap destination;
  ASSERT_TRUE(pipeline->Execute(const_cast<CImageBitmap*>(&source), &destination, params, results));
  // The leak checker of the sanitizer build would report the scratch images otherwise.
  EXPECT_TRUE(api.GetAlgorithmByName("whitebalance")->DestroyResults(results));
  EXPECT_TRUE(api.GetAlgorithmByName("gamma")->DestroyParams(params));
}

}  // namespace
}  // namespace lmvx
