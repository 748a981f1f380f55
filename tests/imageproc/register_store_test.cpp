// The table-driven register map: widths, narrowing, grouped registers, texts bounded by the
// given length, and the access rules.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "genapi/gcbase.h"
#include "imageproc/feature_table.h"
#include "imageproc/register_store.h"
#include "support/param_name.h"

namespace lmvx {
namespace {

// Drives the register store through raw byte reads and writes, as a client of the register map
// would, and checks the outcome through the store's typed accessors. Each store is built from a
// node tree class looked up by name, so register numbers mean something only within that class.
// The tests go from defaults and number encoding to grouped, read-only and text registers, and end
// with file actions and short buffers. The lookup result is dereferenced at once, so the name
// passed in must exist.
CRegisterStore Store(const char* cls) { return CRegisterStore(*FindNodeTreeClass(cls)); }

// Starts from -1 so that a refused read cannot pass for a register holding zero.
float ReadFloat(const CRegisterStore& store, uint32_t reg) {
  float value = -1;
  EXPECT_TRUE(store.Read(reinterpret_cast<uint8_t*>(&value), reg, 4));
  return value;
}

// Drops the result of the write; callers judge the effect by reading the register back, which also
// suits the tests where the write must change nothing.
void WriteFloat(CRegisterStore& store, uint32_t reg, float value) {
  store.Write(reinterpret_cast<const uint8_t*>(&value), reg, 4);
}

TEST(RegisterStoreTest, EveryClassStartsAtItsDefaults) {
  for (const NodeTreeClass& cls : NodeTreeClasses()) {
    CRegisterStore store(cls);
    for (const FeatureRow& f : cls.features) {
      // Rows with a non-zero first group entry and indexed rows are skipped; the remaining ones
      // are compared as text or as number according to their kind.
      if (f.group[0] != 0 || f.kind == FeatureKind::kIndexed) continue;
      if (f.kind == FeatureKind::kText) {
        EXPECT_EQ(store.Text(f.reg), f.defaultText) << cls.name << " " << f.name;
      } else {
        EXPECT_EQ(store.Number(f.reg), f.defaultValue) << cls.name << " " << f.name;
      }
    }
  }
}

TEST(RegisterStoreTest, FloatsTravelAsSingles) {
  CRegisterStore store = Store("CSimpleSharpenParams");
  EXPECT_FLOAT_EQ(ReadFloat(store, 1), 0.2f);
  WriteFloat(store, 1, 0.1f);
  // The value is widened from a float, so it equals 0.1f exactly but not the double 0.1: it is
  // about 0.1000000015.
  EXPECT_EQ(store.Number(1), static_cast<double>(0.1f));
  EXPECT_NEAR(store.Number(1), 0.100000001490116, 1e-15);
  // Register 2 of the same class travels as a 32-bit integer, not as a float; its default is 4.
  uint32_t border = 0;
  ASSERT_TRUE(store.Read(reinterpret_cast<uint8_t*>(&border), 2, 4));
  EXPECT_EQ(border, 4u);
  const uint32_t seven = 7;
  store.Write(reinterpret_cast<const uint8_t*>(&seven), 2, 4);
  EXPECT_EQ(store.Number(2), 7.0);
}

TEST(RegisterStoreTest, UnknownRegistersAreLeftAlone) {
  CRegisterStore store = Store("CDemosaicParams");
  uint8_t buffer[4] = {9, 9, 9, 9};
  EXPECT_FALSE(store.Read(buffer, 5, 4));
  EXPECT_EQ(buffer[0], 9);
  EXPECT_FALSE(store.Write(buffer, 5, 4));
  // The refused write of 9s must not have landed in a neighbouring register either.
  EXPECT_EQ(store.Number(1), 0.0);
}

TEST(RegisterStoreTest, GroupRegistersSetAllAndReadTheFirst) {
  CRegisterStore gamma = Store("CSimpleGammaParams");
  WriteFloat(gamma, 4, 2.0f);
  for (uint32_t reg : {1u, 2u, 3u}) EXPECT_EQ(gamma.Number(reg), 2.0);
  // Changing one member leaves the group reading 2, since it reports its first member, register 1,
  // and not the latest write.
  WriteFloat(gamma, 2, 3.0f);
  EXPECT_EQ(ReadFloat(gamma, 4), 2.0f);
  CRegisterStore autoExposure = Store("CSimpleAutoExposureParams");
  WriteFloat(autoExposure, 8, 50.0f);
  for (uint32_t reg : {5u, 6u, 7u}) EXPECT_EQ(autoExposure.Number(reg), 50.0);
}

TEST(RegisterStoreTest, ResultsIgnoreWrites) {
  CRegisterStore results = Store("CSimpleWhiteBalanceResults");
  WriteFloat(results, 2, 9.0f);
  EXPECT_EQ(results.Number(2), 1.0);
  CRegisterStore average = Store("CSimpleAverageResults");
  // SetNumber can fill a results register, where the byte-wise Write in the case above has no
  // effect.
  average.SetNumber(1, 42.0);
  EXPECT_EQ(ReadFloat(average, 4), 42.0f);  // the grey average is the red one
}

struct TextRow {
  uint64_t length;     // the caller's buffer length
  std::string stored;  // what was written
  std::string read;    // what a read returns
};

class TextRegisterTest : public ::testing::TestWithParam<TextRow> {};

// Reads copy at most the register width and the caller's length, cut only in the copy.
TEST_P(TextRegisterTest, BoundedCopiesKeepTheStoredText) {
  CRegisterStore store = Store("CImageFlipRotateParams");  // "Flip": 32 bytes
  const TextRow& row = GetParam();
  std::vector<uint8_t> in(row.stored.begin(), row.stored.end());
  ASSERT_TRUE(store.Write(in.data(), 1, in.size()));  // no zero byte: the length bounds it
  EXPECT_EQ(store.Text(1), row.stored.substr(0, 32));
  // One extra byte of 0xEE sits behind the length passed to Read, so a copy that runs one byte too
  // far is noticed.
  std::vector<uint8_t> out(row.length + 1, 0xEE);
  ASSERT_TRUE(store.Read(out.data(), 1, row.length));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data())), row.read);
  EXPECT_EQ(out[row.length], 0xEE) << "wrote past the given length";
  EXPECT_EQ(store.Text(1), row.stored.substr(0, 32));
}

// The terminating zero counts towards the length: 5 bytes give "Hori" plus zero, and 1 byte gives
// just the zero. Forty x's are stored as 32 and read back as 31 plus zero. A 100-byte buffer gains
// nothing, because the register width of 32 still applies.
INSTANTIATE_TEST_SUITE_P(Rows, TextRegisterTest,
                         ::testing::Values(TextRow{32, "Horizontal", "Horizontal"},
                                           TextRow{5, "Horizontal", "Hori"},
                                           TextRow{1, "Vertical", ""},
                                           TextRow{32, std::string(40, 'x'), std::string(31, 'x')},
                                           TextRow{100, std::string(32, 'y'), std::string(31, 'y')}),
                         [](const auto& info) { return test::JoinedName(info.index, info.param.length); });

TEST(RegisterStoreTest, WriteStopsAtTheZeroByte) {
  CRegisterStore store = Store("CFileSaveParams");
  const char text[] = "a.png\0garbage";
  // The size passed is 14 bytes, covering the embedded zero, the text behind it and the final
  // zero, so the length alone would not stop the copy.
  store.Write(reinterpret_cast<const uint8_t*>(text), 1, sizeof text);
  EXPECT_EQ(store.Text(1), "a.png");
}

TEST(RegisterStoreTest, FileActionsRaiseOnFailureAndReadAsNothing) {
  CRegisterStore store = Store("CSimpleGammaParams");
  // The directory does not exist, so a file action fails whether it tries to read or to write
  // there.
  const char path[] = "/nonexistent/dir/file.xml";
  EXPECT_THROW(store.Write(reinterpret_cast<const uint8_t*>(path), 177, sizeof path), GenICam::RuntimeException);
  EXPECT_THROW(store.Write(reinterpret_cast<const uint8_t*>(path), 178, sizeof path), GenICam::RuntimeException);
  uint8_t buffer[8] = {7, 7, 7, 7, 7, 7, 7, 7};
  // Reading an action register succeeds yet leaves the buffer as it was, whereas register 179
  // below does deliver a zero byte.
  EXPECT_TRUE(store.Read(buffer, 177, sizeof buffer));
  EXPECT_EQ(buffer[0], 7);
  ASSERT_TRUE(store.Read(buffer, 179, 1));
  EXPECT_EQ(buffer[0], 0);
  // A class without a file format refuses too (never a silent success).
  CRegisterStore lut = Store("CSimpleLUTTableParams");
  EXPECT_THROW(lut.Write(reinterpret_cast<const uint8_t*>(path), 4, sizeof path), GenICam::RuntimeException);
}

TEST(RegisterStoreTest, ShortBuffersAreNeverOverrun) {
  CRegisterStore store = Store("CSimpleAutoExposureParams");
  uint8_t buffer[2] = {0, 0};
  store.Read(buffer, 3, 2);  // a 4-byte register into a 2-byte buffer
  store.Write(buffer, 3, 2);  // a short write is ignored
  // The default survives: two bytes cannot fill the 4-byte register, and no partial value is
  // stored.
  EXPECT_EQ(store.Number(3), 300000.0);
  uint8_t flag = 1;
  store.Write(&flag, 15, 1);  // the loaded flag is read-only
  EXPECT_FALSE(store.Loaded());
}

}  // namespace
}  // namespace lmvx
