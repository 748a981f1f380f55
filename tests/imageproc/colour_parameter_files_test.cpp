// Parameter files of the colour matrix, hue/saturation/lightness and auto exposure: the exact
// text each writes, ids the matrix refuses, and round trips under a decimal-comma locale.
#include <gtest/gtest.h>

#include <cstdio>

#include "imageproc/feature_table.h"
#include "imageproc/register_store.h"
#include "support/scoped_locale.h"
#include "support/scratch_dir.h"
#include "support/param_name.h"

namespace lmvx {
namespace {

class ColourParameterFileTest : public test::ScratchDirTest {
 protected:
  // Builds a store with the class's default values. The name must be one the lookup finds, because
  // its result is dereferenced at once.
  static CRegisterStore Store(const char* cls) { return CRegisterStore(*FindNodeTreeClass(cls)); }
};

TEST_F(ColourParameterFileTest, ExactTextOfEachClass) {
  CRegisterStore matrix = Store("CSimpleMatrixMultRGBParams");
  // Register 2 is row 0, column 1 and register 9 is row 2, column 2, so they appear under ids 01
  // and 22. The file shows 0.1 with 17 significant digits, enough to read back the identical
  // double.
  matrix.SetNumber(2, 0.1);
  matrix.SetNumber(9, -2.5);
  ASSERT_TRUE(matrix.SaveFile(Path("m.xml")));
  EXPECT_EQ(Read("m.xml"),
            "<?xml version=\"1.0\"?>\n<values>\n"
            "\t<Matrix id=\"00\" value=\"1\" />\n\t<Matrix id=\"01\" value=\"0.10000000000000001\" />\n"
            "\t<Matrix id=\"02\" value=\"0\" />\n\t<Matrix id=\"10\" value=\"0\" />\n"
            "\t<Matrix id=\"11\" value=\"1\" />\n\t<Matrix id=\"12\" value=\"0\" />\n"
            "\t<Matrix id=\"20\" value=\"0\" />\n\t<Matrix id=\"21\" value=\"0\" />\n"
            "\t<Matrix id=\"22\" value=\"-2.5\" />\n</values>\n");

  // Nothing is set, so this pins the defaults as well as the format: two decimals for every value,
  // and element names letter by letter, Treshold included.
  CRegisterStore exposure = Store("CSimpleAutoExposureParams");
  ASSERT_TRUE(exposure.SaveFile(Path("a.xml")));
  EXPECT_EQ(Read("a.xml"),
            "<?xml version=\"1.0\"?>\n<values>\n\t<Target value=\"127.50\" />\n\t<DefaultGain value=\"0.00\" />\n"
            "\t<Minimum value=\"100.00\" />\n\t<Maximum value=\"300000.00\" />\n\t<Treshold value=\"10.00\" />\n"
            "\t<GainOffset value=\"12.00\" />\n</values>\n");

  CRegisterStore gimp = Store("CQRTColorGimpParams");
  gimp.SetNumber(2, -12.5);  // HueRed
  gimp.SetNumber(49, 50);    // Overlay
  ASSERT_TRUE(gimp.SaveFile(Path("c.xml")));
  // All seven channels are written even when their values are 0, and only the Red hue differs from
  // that.
  std::string expected = "<?xml version=\"1.0\"?>\n<values>\n";
  for (const char* range : {"All", "Red", "Yellow", "Green", "Cyan", "Blue", "Magenta"}) {
    expected += std::string("\t<color channel=\"") + range + "\">\n\t\t<Hue value=\"" +
                (std::string(range) == "Red" ? "-12.5" : "0") +
                "\" />\n\t\t<Saturation value=\"0\" />\n\t\t<Lightness value=\"0\" />\n\t</color>\n";
  }
  expected += "\t<Other>\n\t\t<Overlap value=\"50\" />\n\t</Other>\n</values>\n";
  EXPECT_EQ(Read("c.xml"), expected);
}

// The element is placed after a valid one in the file, and the text in what becomes the test's
// name.
struct IdRow {
  const char* what;
  const char* element;
};

// Each makes the file invalid: the identity comes back and the load fails, whatever came
// before it in the file.
const IdRow kBadIds[] = {
    {"no id", "<Matrix value=\"7\"/>"},
    {"empty id", "<Matrix id=\"\" value=\"7\"/>"},
    {"id that is no number", "<Matrix id=\"ab\" value=\"7\"/>"},
    {"negative id", "<Matrix id=\"-1\" value=\"7\"/>"},
    {"row 3", "<Matrix id=\"30\" value=\"7\"/>"},
    {"column 3", "<Matrix id=\"3\" value=\"7\"/>"},
    {"huge id", "<Matrix id=\"99999999999999999999\" value=\"7\"/>"},
};

// The fixture already brings in the gtest base class, so the parameter comes through
// WithParamInterface; TestWithParam would add that base a second time.
class MatrixIdTest : public ColourParameterFileTest, public ::testing::WithParamInterface<IdRow> {};

TEST_P(MatrixIdTest, InvalidIdRestoresTheIdentity) {
  CRegisterStore store = Store("CSimpleMatrixMultRGBParams");
  // Two changes have to vanish: this one, made before the load, and the valid id 01 read ahead of
  // the bad element.
  store.SetNumber(5, 3.0);
  Write("m.xml", std::string("<values><Matrix id=\"01\" value=\"2\"/>") + GetParam().element + "</values>");
  EXPECT_FALSE(store.LoadFile(Path("m.xml"))) << GetParam().what;
  EXPECT_FALSE(store.Loaded());
  // Registers 1, 5 and 9 are the diagonal, the ones that leave 1 when divided by 4.
  for (uint32_t reg = 1; reg <= 9; ++reg) EXPECT_EQ(store.Number(reg), reg % 4 == 1 ? 1.0 : 0.0) << reg;
}

INSTANTIATE_TEST_SUITE_P(Ids, MatrixIdTest, ::testing::ValuesIn(kBadIds), test::NameFromWhat());

// An id is read as a number whose tens digit is the row and whose ones digit is the column: " 2"
// is row 0, column 2, so register 3, and "0" is register 1. The value -40000 is limited to -32767.
TEST_F(ColourParameterFileTest, MatrixIdsMayCarryBlanksAndOneDigitRows) {
  CRegisterStore store = Store("CSimpleMatrixMultRGBParams");
  Write("m.xml", "<values><Matrix id=\" 2\" value=\"4\"/><Matrix id=\"0\" value=\"5\"/><!-- note -->"
                 "<Matrix id=\"22\" value=\"-40000\"/></values>");
  ASSERT_TRUE(store.LoadFile(Path("m.xml")));
  EXPECT_EQ(store.Number(3), 4.0);
  EXPECT_EQ(store.Number(1), 5.0);
  EXPECT_EQ(store.Number(9), -32767.0);
}

TEST_F(ColourParameterFileTest, RoundTripsUnderGermanNumericLocale) {
  test::ScopedGermanNumericLocale german;
  if (!german.Active()) GTEST_SKIP() << "no German locale can be made here";
  // Proves that the C library really prints a decimal comma now; otherwise the round trips could
  // pass without testing anything.
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 0.5);
  ASSERT_STREQ(probe, "0,5");
  struct Case {
    const char* cls;
    uint32_t reg;
    double value, tolerance;
  };
  // A tolerance of 0 demands the identical double. Auto exposure writes two decimals, so 99.125
  // may come back half a hundredth away.
  for (const Case& c : {Case{"CSimpleMatrixMultRGBParams", 4, -1.2345678901234567, 0.0},
                        Case{"CQRTColorGimpParams", 49, 12.75, 0.0},
                        Case{"CSimpleAutoExposureParams", 12, 99.125, 0.005}}) {
    CRegisterStore saved = Store(c.cls);
    saved.SetNumber(c.reg, c.value);
    ASSERT_TRUE(saved.SaveFile(Path("p.xml")));
    EXPECT_EQ(Read("p.xml").find(','), std::string::npos) << c.cls;
    // A second store starts from the defaults, so the value checked can only have come from the
    // file.
    CRegisterStore loaded = Store(c.cls);
    ASSERT_TRUE(loaded.LoadFile(Path("p.xml")));
    EXPECT_NEAR(loaded.Number(c.reg), c.value, c.tolerance) << c.cls;
  }
}

}  // namespace
}  // namespace lmvx
