// A received image whose buffer holds fewer bytes than its geometry is refused on the whole
// copy path too (the fallback of every algorithm for pixel types it does not process), as
// every kernel refuses it: the execution fails and a reused destination keeps the previous
// image whole, instead of a short copy reported as success.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "acquisition/pixel_type.h"
#include "algorithm_images.h"

namespace lmvx {
namespace {

struct ShortRow {
  const char* key;
  uint32_t type;  // a type the algorithm copies whole, with the settings below
  std::function<void(INodeTree*)> set = [](INodeTree*) {};
};

TEST(ShortSourceTest, WholeCopyPathsRefuseAShortSource) {
  const ShortRow rows[] = {
      {"copyimagebitmap", pfnc::Mono8},
      {"copyimagebitmap", pfnc::Mono12},
      {"changebitdepth", pfnc::Mono8},  // bit depth 0
      {"changebitdepth", pfnc::Mono8, [](INodeTree* p) { p->SetIntegerNodeValue("BitDepth", 12); }},
      {"changebitdepth", pfnc::RGB8, [](INodeTree* p) { p->SetIntegerNodeValue("BitDepth", 10); }},
      {"adjustrgbgain", pfnc::BayerRG8},  // gains 1
      {"adjustrgbgain", pfnc::Mono12, [](INodeTree* p) { p->SetFloatNodeValue("RedGain", 2); }},
      {"gamma", pfnc::Mono8},  // neutral curve
      {"luttable", pfnc::Mono12},
      {"matrixmultrgb", pfnc::Mono8},
      {"rgbtogray", pfnc::Mono8},
      {"sharpen", pfnc::BayerRG8},
      {"colorgimp", pfnc::Mono8},
      {"imagefliprotate", pfnc::Mono8},  // no flip, no rotation
      {"demosaicbilinear", pfnc::Mono8},
      {"demosaichqlinear", pfnc::RGB8},
      {"demosaicpixelgroup", pfnc::Mono12},
      {"demosaiccolorized", pfnc::Mono8},
      {"demosaicopencv", pfnc::Mono8},
      {"qrtdemosaicbilinear", pfnc::Mono8},
      {"qrtdemosaichqlinear", pfnc::BayerGR16},
      {"qrtdemosaicrawcolor", pfnc::Mono8},
      {"colorpipeline", pfnc::Mono8},  // a monochrome source with the defaults is copied
  };
  std::mt19937 rng(11);
  for (const ShortRow& row : rows) {
    SCOPED_TRACE(std::string(row.key) + " type " + std::to_string(row.type));
    test::AlgorithmRun run(row.key);
    if (run.Params() != nullptr) row.set(run.Params());
    // The whole image goes through the same path.
    CImageBitmap whole = test::MakeImage(row.type, 9, 8, 0, 0, rng), copied;
    ASSERT_TRUE(run.Execute(&whole, &copied));
    ASSERT_EQ(test::BytesOf(copied), test::BytesOf(whole)) << "not a whole copy path";

    test::ShortBitmap shortSource(row.type, 9, 8);
    CImageBitmap destination = test::MakeImage(pfnc::Mono16, 3, 2, 1, 0, rng);
    const std::vector<uint8_t> before = test::BytesOf(destination);
    EXPECT_FALSE(run.Execute(&shortSource, &destination));
    uint32_t type = 0;
    destination.GetPixelType(&type);
    EXPECT_EQ(type, pfnc::Mono16);
    EXPECT_EQ(test::BytesOf(destination), before);
  }
}

}  // namespace
}  // namespace lmvx
