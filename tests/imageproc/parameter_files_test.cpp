// Parameter files of the classes that have one: round trips, the fixed element spellings,
// number formats, refused documents and locale independence.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "imageproc/feature_table.h"
#include "imageproc/parameter_files.h"
#include "imageproc/register_store.h"
#include "support/scoped_locale.h"
#include "support/scratch_dir.h"

namespace lmvx {
namespace {

namespace fs = std::filesystem;

// Drives parameter files through register stores: a test sets registers or writes XML into the
// scratch directory, saves or loads, and then reads registers back by number. Round trips load
// into a second, fresh store, so a value that was not saved shows up as a default. Other tests
// feed hand-written documents to pin down spelling, clamping, repeated entries and refusal, and
// look at saved text directly. The last test checks the number writers and the reader on their
// own, without a file.
class ParameterFileTest : public test::ScratchDirTest {
 protected:
  // The lookup result is dereferenced without a check, so the name must be one that the class
  // table knows.
  static CRegisterStore Store(const char* cls) { return CRegisterStore(*FindNodeTreeClass(cls)); }
};

// The tolerance follows from how the class writes numbers: 0.005 is half a unit of the second
// decimal, and 0.0 demands that the same double comes back.
struct RoundTripRow {
  const char* cls;
  std::vector<std::pair<uint32_t, double>> values;  // registers set before saving
  double tolerance;                                 // the precision of the class's number format
};

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second testing::Test
// base next to the one the scratch fixture already has.
class ParameterFileRoundTripTest : public ParameterFileTest, public ::testing::WithParamInterface<RoundTripRow> {};

TEST_P(ParameterFileRoundTripTest, SaveThenLoadRestoresEverySavedValue) {
  const RoundTripRow& row = GetParam();
  CRegisterStore saved = Store(row.cls);
  for (const auto& [reg, value] : row.values) saved.SetNumber(reg, value);
  ASSERT_TRUE(saved.SaveFile(Path("p.xml")));
  CRegisterStore loaded = Store(row.cls);
  // Checked before the load so that the flag seen afterwards must come from LoadFile.
  EXPECT_FALSE(loaded.Loaded());
  ASSERT_TRUE(loaded.LoadFile(Path("p.xml")));
  EXPECT_TRUE(loaded.Loaded());
  for (const auto& [reg, value] : row.values) EXPECT_NEAR(loaded.Number(reg), value, row.tolerance) << reg;
}

// The values are picked to strain the formats. 99.125 does not fit two decimals and comes back
// about 0.005 off, while 0.1 and 0.3333333333333333 survive exactly only if enough significant
// digits are written.
INSTANTIATE_TEST_SUITE_P(
    Classes, ParameterFileRoundTripTest,
    ::testing::Values(
        RoundTripRow{"CSimpleAutoExposureParams", {{12, 99.125}, {9, 1.5}, {2, 50}, {3, 1e6}, {4, 7.25}, {10, 3}},
                     0.005},
        RoundTripRow{"CSimpleGammaParams",
                     {{1, 2.2}, {2, 1.8}, {3, 0.45}, {5, 1.25}, {6, 2}, {7, 3}, {9, -4}, {10, 5}, {11, 6}, {13, 1}},
                     0.005},
        RoundTripRow{"CSimpleMatrixMultRGBParams",
                     {{1, 0.1}, {2, -1.5}, {3, 2}, {4, 3}, {5, 0.3333333333333333}, {6, 5}, {7, -6}, {8, 7}, {9, 8}},
                     0.0},
        RoundTripRow{"CQRTColorGimpParams",
                     {{1, 12.5}, {7, -180}, {17, 0.1}, {23, 100}, {33, -99.9}, {39, 3}, {49, 42.25}}, 0.0}),
    [](const auto& info) { return std::string(info.param.cls); });

TEST_F(ParameterFileTest, AutoExposureDefaultsHaveTwoDecimalsAndTheFixedSpelling) {
  CRegisterStore store = Store("CSimpleAutoExposureParams");
  ASSERT_TRUE(store.SaveFile(Path("ae.xml")));
  const std::string text = Read("ae.xml");
  // Each pattern ends with the closing quote, so a third decimal or a missing zero would fail the
  // search. What follows the value is left open.
  for (const char* expected :
       {"<Target value=\"127.50\"", "<DefaultGain value=\"0.00\"", "<Minimum value=\"100.00\"",
        "<Maximum value=\"300000.00\"", "<Treshold value=\"10.00\"", "<GainOffset value=\"12.00\"", "<?xml"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  // Fixes the order of the elements: Target comes before GainOffset.
  EXPECT_LT(text.find("Target"), text.find("GainOffset"));
}

// The unknown element Threshold does not make the load fail, but register 4 keeps its default of
// 10. When the known element appears twice, the later one wins, which gives 56.
TEST_F(ParameterFileTest, ThresholdIsReadOnlyUnderItsFileSpelling) {
  CRegisterStore store = Store("CSimpleAutoExposureParams");
  Write("h.xml", "<values><Threshold value=\"55\"/></values>");
  ASSERT_TRUE(store.LoadFile(Path("h.xml")));
  EXPECT_EQ(store.Number(4), 10.0);
  Write("t.xml", "<values><Treshold value=\"55\"/><Treshold value=\"56\"/></values>");
  ASSERT_TRUE(store.LoadFile(Path("t.xml")));
  EXPECT_EQ(store.Number(4), 56.0);
}

// A value is its text's leading number, as strtod reads it in the C locale (a decimal-comma
// tool's "127,50" is 127); a text that starts with no number, or no value, gives 0.
TEST_F(ParameterFileTest, ValuesAreLeadingNumbersAndTextWithoutOneGivesZero) {
  CRegisterStore store = Store("CSimpleAutoExposureParams");
  Write("bad.xml",
        "<values><Target value=\"abc\"/><Minimum/><Maximum value=\"12x\"/><GainOffset value=\" 4.5 \"/>"
        "<Treshold value=\"127,50\"/><DefaultGain value=\"\"/></values>");
  // The default of this register is already 0, so without another starting value the final check
  // could not tell an empty value read as 0 from an element that was skipped.
  store.SetNumber(9, 5.0);
  ASSERT_TRUE(store.LoadFile(Path("bad.xml")));
  // Registers 12, 2, 3, 10, 4 and 9 hold Target, Minimum, Maximum, GainOffset, Treshold and
  // DefaultGain in that order.
  EXPECT_EQ(store.Number(12), 0.0);
  EXPECT_EQ(store.Number(2), 0.0);
  EXPECT_EQ(store.Number(3), 12.0);
  EXPECT_EQ(store.Number(10), 4.5);
  EXPECT_EQ(store.Number(4), 127.0);
  EXPECT_EQ(store.Number(9), 0.0);
}

struct RefusedRow {
  const char* what;
  const char* text;  // null: no file at all
};

class ParameterFileRefusedTest : public ParameterFileTest, public ::testing::WithParamInterface<RefusedRow> {};

// A load that cannot be used fails and changes nothing; the flag of an earlier load stays.
TEST_P(ParameterFileRefusedTest, FailsAndChangesNothing) {
  CRegisterStore store = Store("CSimpleGammaParams");
  Write("good.xml", "<values/>");
  // The first load succeeds with no entries: it sets the flag and leaves the registers at their
  // defaults, which gives the refused load a known state to preserve.
  ASSERT_TRUE(store.LoadFile(Path("good.xml")));
  ASSERT_TRUE(store.Loaded());
  // For the null row p.xml is never written, so the load meets a missing file.
  if (GetParam().text) Write("p.xml", GetParam().text);
  EXPECT_FALSE(store.LoadFile(Path("p.xml")));
  EXPECT_TRUE(store.Loaded());
  // The wrong_root row carries a red gamma of 3, so a loader that ignored the root name would
  // leave 3 here instead of 1.
  EXPECT_EQ(store.Number(1), 1.0);
  EXPECT_EQ(store.Number(13), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Rows, ParameterFileRefusedTest,
                         ::testing::Values(RefusedRow{"missing", nullptr},
                                           RefusedRow{"wrong_root", "<settings><color channel=\"Red\"><Gamma "
                                                                    "value=\"3\"/></color></settings>"},
                                           RefusedRow{"malformed", "<values><color channel=\"Red\">"},
                                           RefusedRow{"empty", ""}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(ParameterFileTest, SaveIntoMissingDirectoryFails) {
  CRegisterStore store = Store("CSimpleMatrixMultRGBParams");
  EXPECT_FALSE(store.SaveFile(Path("no/such/dir/m.xml")));
  // Checks the topmost missing directory, so a save that created even part of the path would be
  // noticed.
  EXPECT_FALSE(fs::exists(Path("no")));
}

// The Gray entry fills the red, green and blue registers together. Because the three channels are
// equal afterwards, the save writes one Gray entry and no Red one.
TEST_F(ParameterFileTest, GammaGrayEntrySetsAllChannelsAndIsSavedAsOne) {
  CRegisterStore store = Store("CSimpleGammaParams");
  Write("g.xml",
        "<values><color channel=\"Gray\"><Gamma value=\"2.5\"/><Gain value=\"3\"/><Offset value=\"4\"/></color>"
        "<color channel=\"red\"><Gamma value=\"9\"/></color><Other><Inverse value=\"yes\"/></Other></values>");
  ASSERT_TRUE(store.LoadFile(Path("g.xml")));
  for (uint32_t reg : {1u, 2u, 3u}) EXPECT_EQ(store.Number(reg), 2.5);  // "red" is not a channel name
  for (uint32_t reg : {5u, 6u, 7u}) EXPECT_EQ(store.Number(reg), 3.0);
  // The text "yes" holds no leading number, so Inverse is not read by the numeric rule used for
  // the other values; it counts as true and is saved as 1.
  EXPECT_EQ(store.Number(13), 1.0);
  ASSERT_TRUE(store.SaveFile(Path("out.xml")));
  const std::string text = Read("out.xml");
  EXPECT_NE(text.find("channel=\"Gray\""), std::string::npos);
  EXPECT_EQ(text.find("channel=\"Red\""), std::string::npos);
  EXPECT_NE(text.find("<Gamma value=\"2.50\""), std::string::npos) << text;
  EXPECT_NE(text.find("<Inverse value=\"1\""), std::string::npos);
}

TEST_F(ParameterFileTest, MatrixWithUnknownIdRestoresIdentityAndFails) {
  CRegisterStore store = Store("CSimpleMatrixMultRGBParams");
  // Register 2 starts away from the identity, so the 0 found after the failed load shows a reset
  // to the identity, not a return to the values held before.
  store.SetNumber(2, 5.0);
  Write("m.xml", "<values><Matrix id=\"00\" value=\"40000\"/><Matrix id=\"01\" value=\"-2\"/>"
                 "<Matrix id=\"33\" value=\"1\"/></values>");
  // The two valid entries stand before the bad id 33, so anything they stored has to be undone
  // when the load fails.
  EXPECT_FALSE(store.LoadFile(Path("m.xml")));
  EXPECT_EQ(store.Number(1), 1.0);
  EXPECT_EQ(store.Number(2), 0.0);
  EXPECT_FALSE(store.Loaded());
  Write("ok.xml", "<values><Matrix id=\"00\" value=\"40000\"/><Matrix id=\"21\" value=\"-0.5\"/></values>");
  ASSERT_TRUE(store.LoadFile(Path("ok.xml")));
  // 40000 is limited to 32767. An id gives row and column from zero, so 21 lands in register 2 x 3
  // + 1 + 1 = 8.
  EXPECT_EQ(store.Number(1), 32767.0);
  EXPECT_EQ(store.Number(8), -0.5);
}

TEST_F(ParameterFileTest, ColorGimpLoadClampsAndMapsRanges) {
  CRegisterStore store = Store("CQRTColorGimpParams");
  Write("c.xml", "<values><color channel=\"Cyan\"><Hue value=\"500\"/><Saturation value=\"-200\"/>"
                 "<Lightness value=\"50\"/></color><color channel=\"nope\"><Hue value=\"7\"/></color>"
                 "<Other><Overlap value=\"101\"/></Other></values>");
  ASSERT_TRUE(store.LoadFile(Path("c.xml")));
  // Hue is limited to 180 either way, saturation to 100 either way and the overlap to at most 100.
  // The three Cyan registers lie 16 apart, at 5, 21 and 37.
  EXPECT_EQ(store.Number(5), 180.0);
  EXPECT_EQ(store.Number(21), -100.0);
  EXPECT_EQ(store.Number(37), 50.0);
  EXPECT_EQ(store.Number(1), 7.0);  // an unknown range name selects "All"
  EXPECT_EQ(store.Number(49), 100.0);
}

TEST_F(ParameterFileTest, RoundTripUnderGermanNumericLocale) {
  test::ScopedGermanNumericLocale german;
  if (!german.Active()) GTEST_SKIP() << "no German locale can be made here";
  char probe[32];
  std::snprintf(probe, sizeof probe, "%.2f", 1.5);
  // Proves that the C library really prints a decimal comma now; without that the rest of the test
  // would pass without testing anything.
  ASSERT_STREQ(probe, "1,50");
  CRegisterStore gamma = Store("CSimpleGammaParams");
  gamma.SetNumber(1, 2.25);
  ASSERT_TRUE(gamma.SaveFile(Path("g.xml")));
  EXPECT_NE(Read("g.xml").find("value=\"2.25\""), std::string::npos);
  CRegisterStore back = Store("CSimpleGammaParams");
  ASSERT_TRUE(back.LoadFile(Path("g.xml")));
  EXPECT_EQ(back.Number(1), 2.25);
  // The second class uses the other number format, with up to 17 significant digits instead of two
  // decimals, so both writers run under the comma locale.
  CRegisterStore gimp = Store("CQRTColorGimpParams");
  gimp.SetNumber(17, 0.1);
  ASSERT_TRUE(gimp.SaveFile(Path("c.xml")));
  EXPECT_NE(Read("c.xml").find("0.10000000000000001"), std::string::npos);
  CRegisterStore gimpBack = Store("CQRTColorGimpParams");
  ASSERT_TRUE(gimpBack.LoadFile(Path("c.xml")));
  EXPECT_EQ(gimpBack.Number(17), 0.1);
}

TEST(NumberTextTest, WritersAndReader) {
  EXPECT_EQ(ToFixedString(127.5, 2), "127.50");
  EXPECT_EQ(ToFixedString(20000, 2), "20000.00");
  EXPECT_EQ(ToFixedString(1234567.891, 2), "1234567.89");
  EXPECT_EQ(ToGeneralString(1.0), "1");
  EXPECT_EQ(ToGeneralString(0.1), "0.10000000000000001");
  EXPECT_EQ(ToGeneralString(0.5), "0.5");
  // The longest leading number, as the C locale's strtod reads it; trailing text is ignored.
  const std::pair<const char*, double> read[] = {
      {" 2.5\t", 2.5}, {"+3", 3.0}, {"-1e3", -1000.0}, {"400abc", 400.0}, {"127,50", 127.0},
      {"1.5x", 1.5},    {"0x10", 16.0}, {"\n7 8", 7.0},
  };
  for (const auto& [text, value] : read) EXPECT_EQ(ParseNumber(text), value) << text;
  // strtod itself would accept nan and inf and turn 1e400 into infinity; the reader refuses all
  // three, so a parsed number is finite in these cases. A refusal is an empty result, distinct
  // from a parsed 0.
  for (const char* bad : {"", " ", "abc", ",5", "--1", "nan", "inf", "1e400"}) EXPECT_FALSE(ParseNumber(bad)) << bad;
  EXPECT_FALSE(ParseNumber(nullptr));
}

}  // namespace
}  // namespace lmvx
