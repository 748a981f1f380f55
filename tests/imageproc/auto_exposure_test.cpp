// Auto exposure: the worked cases of the exposure and gain step, the registers, and inputs
// that are not numbers.
#include <gtest/gtest.h>

#include <cmath>

#include "algorithm_images.h"
#include "imageproc/auto_exposure.h"
#include "support/param_name.h"

namespace lmvx {
namespace {

// The values are positional and follow the field order of AutoExposureInputs. The cases below
// count on the exposure limits 100 and 300000 and the target 127.5.
AutoExposureInputs Defaults() { return {20000, 100, 300000, 10, 0, 0, 0, 0, 12, 0, 127.5}; }

struct Worked {
  const char* what;
  AutoExposureInputs in;
  double exposure, gain;
};

AutoExposureInputs With(double grey, double oldExposure = 20000, double oldGain = 0) {
  AutoExposureInputs in = Defaults();
  in.red = in.green = in.blue = grey;
  in.oldExposure = oldExposure;
  in.oldGain = oldGain;
  return in;
}

// The exposure wanted for a black image: an average of 0 counts as 5, and 127.5 / 5 = 25.5. The
// result is about 313,800, above the maximum of 300000, so about 0.39 dB is left for the gain.
const double kDark = 20000 * std::pow(25.5, 0.85);

// In the two cases of returned gain, the gain may fall by 20 * log10(300000 / old exposure) but
// not below 0. From 150000 that is 6.02 dB of the 12; from 50000 it is 15.6 dB, more than the 6
// there are.
const Worked kWorked[] = {
    {"on target", With(127.5), 20000, 0},
    {"black: exposure at its maximum, the rest as gain", With(0), 300000, 20 * std::log10(kDark / 300000)},
    {"5 % change is below the threshold", With(120), 20000, 0},
    {"gain given back, exposure not raised", With(127.5, 50000, 6), 50000, 0},
    {"gain given back partly", With(127.5, 150000, 12), 150000, 12 - 20 * std::log10(2.0)},
    {"a large change passes the threshold", With(60), 20000 * std::pow(127.5 / 60, 0.85), 0},
    {"exposure floor", With(127.5, -5), 100, 0},
    {"NaN averages keep the old exposure", With(NAN), 20000, 0},
};

class AutoExposureWorkedTest : public ::testing::TestWithParam<Worked> {};

TEST_P(AutoExposureWorkedTest, Step) {
  const Worked& c = GetParam();
  const ExposureAndGain next = NextExposure(c.in);
  // The exposure tolerance is relative, 0.02 at 20000; the gain needs an absolute one because it
  // is often 0.
  EXPECT_NEAR(next.exposure, c.exposure, 1e-6 * c.exposure) << c.what;
  EXPECT_NEAR(next.gain, c.gain, 1e-9) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Worked, AutoExposureWorkedTest, ::testing::ValuesIn(kWorked), test::NameFromWhat());

TEST(AutoExposureTest, PercentagesBeyond32BitsExceedEveryThreshold) {
  // The exposure has to grow from 1 to about 4e9, a change of some 4e11 percent.
  AutoExposureInputs in = With(0.0, 1.0);
  in.threshold = 1e300;  // would suppress any change that fits 32 bits
  in.target = 1e12;
  in.maxExposure = 1e30;
  in.minExposure = 0;
  EXPECT_NEAR(NextExposure(in).exposure, std::pow(1e12 / 5, 0.85), 1.0) << "not suppressed";

  in = With(0.0, 1e9, 1e-12);
  in.threshold = 1e300;
  // The maximum is a tenth of the wanted exposure, and the missing factor of 10 is 20 * log10(10)
  // = 20 dB of gain.
  in.maxExposure = 1e9 * std::pow(25.5, 0.85) / 10;  // 20 dB short
  in.maxGainOffset = 1000;
  EXPECT_NEAR(NextExposure(in).gain, 20.0, 1e-9);
}

TEST(AutoExposureTest, ThroughTheRegistryAndRegisters) {
  test::AlgorithmRun run("autoexposure");
  INodeTree& params = run.ParamsTree();
  ASSERT_TRUE(params.SetFloatNodeValue("GrayAverage", 0.0));
  double red = -1;
  ASSERT_TRUE(params.SetFloatNodeValue("RedAverage", 7.0));
  ASSERT_TRUE(params.GetFloatNodeValue("GrayAverage", red));
  EXPECT_EQ(red, 7.0) << "the grey register reads red";
  ASSERT_TRUE(params.SetFloatNodeValue("GrayAverage", 0.0));
  // Works on registers alone, so no bitmaps are needed. The expected values are those of the black
  // case, which ties the registers' defaults to Defaults().
  ASSERT_TRUE(run.Execute(nullptr, nullptr));
  double exposure = 0, gain = 0;
  ASSERT_TRUE(run.ResultsTree().GetFloatNodeValue("NewExposure", exposure));
  ASSERT_TRUE(run.ResultsTree().GetFloatNodeValue("NewGain", gain));
  EXPECT_EQ(exposure, 300000.0);
  EXPECT_NEAR(gain, 20 * std::log10(kDark / 300000), 1e-6);
  EXPECT_FALSE(run.ResultsTree().SetFloatNodeValue("NewGain", 3.0));
}

}  // namespace
}  // namespace lmvx
