// The rules every class with a parameter file shares, through the node trees as applications
// use them: the loaded flag is 0 until the first successful load and 1 afterwards, also after
// later failed loads; a missing value loads as 0.0.
#include <gtest/gtest.h>

#include <string>

#include "algorithm_images.h"
#include "support/scratch_dir.h"

namespace lmvx {
namespace {

class ParameterFileRulesTest : public test::ScratchDirTest {
 protected:
  static bool Loaded(INodeTree& tree) {
    bool flag = true;
    EXPECT_TRUE(tree.GetBooleanNodeValue("ParameterFileLoaded", flag));
    return flag;
  }
};

TEST_F(ParameterFileRulesTest, LoadedFlagStaysSetAfterFailedLoads) {
  Write("good.xml", "<values/>");
  Write("wrong_root.xml", "<settings/>");
  Write("malformed.xml", "<values><color channel=\"Red\">");
  for (const char* key : {"gamma", "luttable", "matrixmultrgb", "colorgimp", "autoexposure"}) {
    SCOPED_TRACE(key);
    test::AlgorithmRun run(key);
    INodeTree& p = run.ParamsTree();
    EXPECT_FALSE(Loaded(p));
    EXPECT_FALSE(p.SetStringNodeValue("LoadParameterFile", Path("missing.xml")));
    EXPECT_FALSE(Loaded(p));
    ASSERT_TRUE(p.SetStringNodeValue("LoadParameterFile", Path("good.xml")));
    EXPECT_TRUE(Loaded(p));
    for (const char* failing : {"missing.xml", "wrong_root.xml", "malformed.xml"}) {
      EXPECT_FALSE(p.SetStringNodeValue("LoadParameterFile", Path(failing))) << failing;
      EXPECT_TRUE(Loaded(p)) << failing;
    }
  }
}

// The colour matrix is the one class whose file can clear the flag: an entry with an id
// outside the matrix restores the identity and clears it.
TEST_F(ParameterFileRulesTest, MatrixFileWithABadIdClearsTheFlag) {
  Write("good.xml", "<values><Matrix id=\"01\" value=\"2\"/></values>");
  Write("bad_id.xml", "<values><Matrix id=\"00\" value=\"3\"/><Matrix id=\"3\" value=\"1\"/></values>");
  test::AlgorithmRun run("matrixmultrgb");
  INodeTree& p = run.ParamsTree();
  ASSERT_TRUE(p.SetStringNodeValue("LoadParameterFile", Path("good.xml")));
  EXPECT_TRUE(Loaded(p));
  EXPECT_FALSE(p.SetStringNodeValue("LoadParameterFile", Path("bad_id.xml")));
  EXPECT_FALSE(Loaded(p));
  double value = -1;
  ASSERT_TRUE(p.GetFloatNodeValue("Matrix00", value));
  EXPECT_EQ(value, 1.0);
  ASSERT_TRUE(p.GetFloatNodeValue("Matrix01", value));
  EXPECT_EQ(value, 0.0);
}

struct MissingValueRow {
  const char* key;
  const char* file;
  // Features set before the load, with the value each holds after it.
  std::vector<std::tuple<const char*, double, double>> values;
};

TEST_F(ParameterFileRulesTest, MissingValuesLoadAsZero) {
  const MissingValueRow rows[] = {
      {"gamma",
       "<values><color channel=\"Red\"><Gamma value=\"2\"/><Offset value=\"0.5\"/></color>"
       "<color channel=\"Green\"><Gain/></color></values>",
       {{"RedGamma", 3, 2}, {"RedGain", 3, 0}, {"RedOffset", 0.25, 0.5}, {"GreenGain", 3, 0}, {"BlueGain", 3, 3}}},
      {"autoexposure", "<values><Target/><Minimum value=\"abc\"/><Maximum value=\"500\"/></values>",
       {{"TargetPixelAverage", 100, 0}, {"MinExposure", 50, 0}, {"MaxExposure", 1000, 500}, {"DefaultGain", 2, 2}}},
      {"matrixmultrgb", "<values><Matrix id=\"01\"/><Matrix id=\"02\" value=\"x\"/></values>",
       {{"Matrix01", 5, 0}, {"Matrix02", 5, 0}, {"Matrix10", 5, 5}}},
      // A missing overlap keeps the current one; the range values of a "color" become 0.
      {"colorgimp", "<values><color channel=\"Red\"><Hue value=\"10\"/></color><Other/></values>",
       {{"HueRed", 1, 10}, {"SaturationRed", 20, 0}, {"LightnessRed", 20, 0}, {"SaturationBlue", 20, 20},
        {"Overlay", 30, 30}}},
  };
  for (const MissingValueRow& row : rows) {
    SCOPED_TRACE(row.key);
    test::AlgorithmRun run(row.key);
    INodeTree& p = run.ParamsTree();
    for (const auto& [feature, before, after] : row.values) ASSERT_TRUE(p.SetFloatNodeValue(feature, before));
    Write("p.xml", row.file);
    ASSERT_TRUE(p.SetStringNodeValue("LoadParameterFile", Path("p.xml")));
    for (const auto& [feature, before, after] : row.values) {
      double value = -1;
      ASSERT_TRUE(p.GetFloatNodeValue(feature, value)) << feature;
      EXPECT_EQ(value, after) << feature;
    }
  }
  // The lookup table: an entry without a value stores 0.
  test::AlgorithmRun lut("luttable");
  INodeTree& p = lut.ParamsTree();
  Write("lut.xml", "<values><color channel=\"Red\"><LUT index=\"3\"/></color></values>");
  ASSERT_TRUE(p.SetStringNodeValue("LoadParameterFile", Path("lut.xml")));
  ASSERT_TRUE(p.SetIntegerNodeValue("SelectedChannel", 0) && p.SetIntegerNodeValue("SelectedIndex", 3));
  int64_t entry = -1;
  ASSERT_TRUE(p.GetIntegerNodeValue("Value", entry));
  EXPECT_EQ(entry, 0);
}

}  // namespace
}  // namespace lmvx
