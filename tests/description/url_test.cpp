// The pure pieces of description retrieval: local URLs, numbers, camera file names, the schema
// reader and unzipping to a text.
#include <gtest/gtest.h>

#include <string>

#include "device/description_retrieval.h"
#include "support/zip_writer.h"

namespace lmvx::test {
namespace {

using R = CDescriptionRetrieval;

// Feeds tables of inputs to five static helpers of CDescriptionRetrieval and compares each result
// with the value in the same row. No camera or API object is needed, since the helpers work on
// text and bytes alone. SCOPED_TRACE names the row, so a failure inside a loop can be traced to
// its input. Where a helper fills an output argument, refused rows also check that the argument
// keeps its earlier value.
TEST(LocalUrl, Parsing) {
  const struct {
    const char* url;
    bool ok;
    const char* name;
    // Both numbers are hexadecimal without a prefix, at most eight digits, leading zeros included.
    // An empty address counts as 0, but a length of 0 is refused. The range may end exactly at 4
    // GiB: 1 + FFFFFFFF is 100000000 and passes, while 2 + FFFFFFFF is 100000001 and fails.
    uint32_t address;
    uint32_t length;
  } rows[] = {
      {"local:camera.xml;8000;400", true, "camera.xml", 0x8000, 0x400},
      {"Local:Camera.ZIP;10000;2A3F", true, "Camera.ZIP", 0x10000, 0x2A3F},
      {"LOCAL:cam.xml;8000;400?SchemaVersion=1.1.0", true, "cam.xml", 0x8000, 0x400},
      {"local:cam.xml;ffffff00;100", true, "cam.xml", 0xFFFFFF00u, 0x100},
      {"local:cam.xml;0;FFFFFFFF", true, "cam.xml", 0, 0xFFFFFFFFu},  // ends at 4 GiB: the size cap refuses it later
      {"local:cam.xml;1;FFFFFFFF", true, "cam.xml", 1, 0xFFFFFFFFu},
      {"local:cam.xml;2;FFFFFFFF", false, "", 0, 0},  // ends past 4 GiB
      {"local:cam.xml;FFFFFF01;100", false, "", 0, 0},
      {"local:cam.xml;8000;0", false, "", 0, 0},
      {"local:cam.xml;8000;zz", false, "", 0, 0},
      {"local:cam.xml;8000", false, "", 0, 0},
      {"local:cam.xml", false, "", 0, 0},
      {"local:", false, "", 0, 0},
      {"local:cam.xml;100000000;10", false, "", 0, 0},  // nine digits
      {"local:cam.xml;8000;000000400", false, "", 0, 0},
      {"local:cam.xml;;400", true, "cam.xml", 0, 0x400},
      {"local:;8000;400", true, "", 0x8000, 0x400},
      {"local:a;b;c;d", true, "a", 0xB, 0xC},
      {"file:cam.xml", false, "", 0, 0},
      {"", false, "", 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    LocalUrl parsed;
    parsed.name = "untouched";
    ASSERT_EQ(R::ParseLocalUrl(row.url, parsed), row.ok);
    if (!row.ok) {
      EXPECT_EQ(parsed.name, "untouched");
      continue;
    }
    EXPECT_EQ(parsed.name, row.name);
    EXPECT_EQ(parsed.address, row.address);
    EXPECT_EQ(parsed.length, row.length);
  }
}

TEST(LocalUrl, ParseHex) {
  const struct {
    const char* text;
    // Without a 0x prefix the digits are decimal, so 31 gives 31, and reading stops at the first
    // character that does not fit: 12abc gives 12. Values beyond 32 bits become 0xFFFFFFFF instead
    // of wrapping.
    uint32_t value;
  } rows[] = {{"0x1F", 0x1F},     {"0X1f", 0x1F}, {"31", 31},         {"0x", 0},
              {"", 0},            {"abc", 0},     {"12abc", 12},      {"0xFFFFFFFF", 0xFFFFFFFFu},
              {"0x1FFFFFFFF", 0xFFFFFFFFu},       {"99999999999", 0xFFFFFFFFu}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(R::ParseHex(row.text), row.value);
  }
}

TEST(CameraFileName, OnlyRelativeNamesInsideTheTree) {
  const struct {
    const char* name;
    // Two dots count only as a whole path component: a..b/c..xml passes, a/.. does not. A leading
    // slash, a backslash, $(HOME) or %HOME% and control characters are refused too.
    bool safe;
  } rows[] = {
      {"Generic/GigEVisionMandatory.xml", true}, {"Vendor/Cam-1.1.ZIP", true}, {"a..b/c..xml", true},
      {"./cam.xml", true},                       {"", false},                  {"/etc/cam.xml", false},
      {"../cam.xml", false},                     {"a/../cam.xml", false},      {"a/..", false},
      {"..", false},                             {"a\\cam.xml", false},        {"$(HOME)/cam.xml", false},
      {"%HOME%/cam.xml", false},                 {"cam\n.xml", false},         {"cam\x7F.xml", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(R::IsSafeCameraFileName(row.name), row.safe);
  }
}

TEST(SchemaVersion, ReadFromTheText) {
  const struct {
    std::string text;
    // Major times ten plus minor, so 2 and 3 give 23. The attributes may come in either order; if
    // one is missing or has no digit, the answer falls back to 10.
    uint16_t schema;
  } rows[] = {
      {"<R SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\">", 11},
      {"<R SchemaMinorVersion=\"0\" SchemaMajorVersion=\"1\">", 10},
      {"<R SchemaMajorVersion='2' SchemaMinorVersion='3'>", 23},
      {"<R>", 10},
      {"", 10},
      {"<R SchemaMajorVersion=\"1\">", 10},
      {"<R SchemaMajorVersion=\"x\" SchemaMinorVersion=\"1\">", 10},
      // The digit would lie past the end of the text.
      {"SchemaMinorVersion=\"1\" SchemaMajorVersion=\"", 10},
      {"SchemaMinorVersion=\"1\" SchemaMajorVersion=", 10},
      {"SchemaMajorVersion=\"1\" SchemaMinorVersion", 10},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    // A copy holding exactly the text, so a read past it shows under the sanitizers.
    const std::unique_ptr<char[]> exact(new char[row.text.size()]);
    std::copy(row.text.begin(), row.text.end(), exact.get());
    // The array has no terminating zero, so the view must carry the length.
    EXPECT_EQ(R::SchemaVersionOf(std::string_view(exact.get(), row.text.size())), row.schema);
  }
}

TEST(UnzipToString, OnlyOneCompleteEntry) {
  const std::string text(50000, 'd');
  ZipWriterEntry one;
  one.name = "d.xml";
  one.data = text;
  // Copied only after name and data are set, so the CRC is the one thing that differs from the
  // accepted entry.
  ZipWriterEntry badCrc = one;
  badCrc.crcXor = 4;
  const struct {
    const char* name;
    std::string archive;
    bool ok;
  } rows[] = {
      {"one entry", MakeZip({one}), true},
      {"two entries", MakeZip({one, one}), false},
      {"no entry", MakeZip(std::vector<ZipWriterEntry>{}), false},
      {"bad CRC", MakeZip({badCrc}), false},
      {"not an archive", text, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string out = "before";
    EXPECT_EQ(R::UnzipToString(row.archive.data(), static_cast<uint32_t>(row.archive.size()), out), row.ok);
    EXPECT_EQ(out, row.ok ? text : "before");
  }
}

}  // namespace
}  // namespace lmvx::test
