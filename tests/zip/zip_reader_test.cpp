// The zip reader over archives built at run time: what opens, what each entry reports, what
// reading an entry returns, and the codes of damaged archives.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "support/zip_writer.h"
#include "archive/zip_reader.h"

namespace lmvx::test {
namespace {

using zip::ZipEntry;
using zip::ZipReader;

// Numbered XML-like lines, cut to exactly `size` bytes, so the last one may be incomplete. The
// repetition compresses well while the numbers keep the lines different.
std::string Text(size_t size) {
  std::string text;
  for (size_t i = 0; text.size() < size; ++i) text += "<Integer Name=\"Node" + std::to_string(i) + "\"/>\n";
  text.resize(size);
  return text;
}

// Fills in just the name and the data; the cases below change single fields of the writer's
// defaults to build odd or damaged entries.
ZipWriterEntry Entry(const std::string& name, const std::string& data) {
  ZipWriterEntry e;
  e.name = name;
  e.data = data;
  return e;
}

// Offset of the end record in an archive without a comment.
size_t EndRecord(const std::string& archive) { return archive.size() - 22; }

// Writes the value in the little-endian order of zip fields: 0x7FFFFFF0 becomes F0 FF FF 7F.
// Nothing is checked, so the caller must keep at + 4 within the string.
void Patch32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Sets the process's time zone (a POSIX TZ text) for its scope.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    const char* previous = std::getenv("TZ");
    hadZone_ = previous != nullptr;
    // Copied before setenv, which may invalidate the text that getenv returned.
    if (hadZone_) previous_ = previous;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    // A zone that was not set is removed again rather than set to an empty text, which the C
    // library treats differently from an unset one.
    if (hadZone_) {
      setenv("TZ", previous_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  // A copy would restore the zone a second time, at the end of its own scope.
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::string previous_;
  bool hadZone_ = false;
};

// One archive and what the reader must make of it. When `opens` is false the remaining
// expectations are not looked at.
struct ArchiveCase {
  const char* name;
  std::function<std::string()> build;
  bool opens;
  uint32_t count;          // entries reported by index -1
  uint32_t itemCode;       // GetItem of entry `index`
  uint32_t unzipCode;      // UnzipItemToMemory of entry `index` with a buffer of its size
  std::string expected;    // the bytes read, when unzipCode is 0
  int32_t index = 0;
};

// The builders run after this function has returned, so they capture the texts by value; a capture
// by reference would dangle.
std::vector<ArchiveCase> ArchiveCases() {
  const std::string small = "<RegisterDescription/>";
  const std::string large = Text(300000);
  std::vector<ArchiveCase> cases;
  cases.push_back({"stored", [=] { auto e = Entry("cam.xml", small); e.deflate = false; return MakeZip({e}); },
                   true, 1, zip::kOk, zip::kOk, small});
  cases.push_back({"deflated", [=] { return MakeZip("cam.xml", large); }, true, 1, zip::kOk, zip::kOk, large});
  cases.push_back({"empty entry", [] { return MakeZip("cam.xml", ""); }, true, 1, zip::kOk, zip::kOk, ""});
  cases.push_back({"data descriptor", [=] { auto e = Entry("cam.xml", large); e.dataDescriptor = true; return MakeZip({e}); },
                   true, 1, zip::kOk, zip::kOk, large});
  cases.push_back({"comment of 2000 bytes",
                   [=] { return MakeZip({Entry("cam.xml", small)}, {std::string(2000, 'c'), ""}); }, true, 1, zip::kOk,
                   zip::kOk, small});
  // The longest comment the end record can announce still leaves the record findable.
  cases.push_back({"comment of 65535 bytes",
                   [=] { return MakeZip({Entry("cam.xml", small)}, {std::string(65535, 'c'), ""}); }, true, 1, zip::kOk,
                   zip::kOk, small});
  cases.push_back({"bytes before the archive",
                   [=] { return MakeZip({Entry("cam.xml", large)}, {"", std::string(5000, 'p')}); }, true, 1, zip::kOk,
                   zip::kOk, large});
  cases.push_back({"second of two entries",
                   [=] { return MakeZip({Entry("a.xml", small), Entry("b.xml", large)}); }, true, 2, zip::kOk, zip::kOk,
                   large, 1});
  // A CRC-32 mismatch or a stream that ends early is an error, not a description.
  cases.push_back({"bad CRC", [=] { auto e = Entry("cam.xml", large); e.crcXor = 1; return MakeZip({e}); }, true, 1,
                   zip::kOk, zip::kDataError, ""});
  cases.push_back({"bad CRC stored", [=] { auto e = Entry("cam.xml", small); e.deflate = false; e.crcXor = 0x80000000u; return MakeZip({e}); },
                   true, 1, zip::kOk, zip::kDataError, ""});
  // The headers announce ten bytes more than the deflate stream yields. The listing still works,
  // and the shortfall shows when the entry is read.
  cases.push_back({"stream ends before the size", [=] { auto e = Entry("cam.xml", large); e.sizeDelta = 10; return MakeZip({e}); },
                   true, 1, zip::kOk, zip::kDataError, ""});
  cases.push_back({"corrupt deflate data",
                   [=] {
                     std::string a = MakeZip("cam.xml", large);
                     // The local header is 30 bytes and the name "cam.xml" 7, so the compressed
                     // data starts at 37. The damage covers bytes 2037 to 2136, well inside the
                     // stream, which leaves all headers intact and the archive able to open.
                     for (size_t i = 30 + 7 + 2000; i < 30 + 7 + 2100; ++i) a[i] = static_cast<char>(0xFF);
                     return a;
                   },
                   true, 1, zip::kOk, zip::kDataError, ""});
  cases.push_back({"data cut short",
                   [=] {
                     // Compressed size claims more than the source holds.
                     std::string a = MakeZip("cam.xml", large);
                     // Counted back from the end: 22 bytes of end record, then a directory header
                     // of 46 bytes with its 7-byte name. This works because there is one entry and
                     // no comment.
                     const size_t central = a.size() - 22 - 46 - 7;
                     const uint32_t bigger = 0x7FFFFFF0u;
                     // Written to the compressed size in both the directory (offset 20) and the
                     // local header (offset 18). They still agree, so the entry is listed and the
                     // missing data is noticed on reading.
                     Patch32(a, central + 20, bigger);
                     Patch32(a, 18, bigger);
                     return a;
                   },
                   true, 1, zip::kOk, zip::kDataError, ""});
  // The code depends on the call: GetItem reports a header mismatch, while unzipping the same
  // entry reports a data error. The two cases that follow split in a similar way.
  cases.push_back({"method 12", [=] { auto e = Entry("cam.xml", small); e.methodOverride = 12; return MakeZip({e}); },
                   true, 1, zip::kHeaderMismatch, zip::kDataError, ""});
  cases.push_back({"local name length differs",
                   [=] {
                     std::string a = MakeZip("cam.xml", small);
                     // Low byte of the name length in the local header. The directory still says
                     // 7, so the two no longer agree.
                     a[26] = 6;
                     return a;
                   },
                   true, 1, zip::kHeaderMismatch, zip::kDataError, ""});
  cases.push_back({"local extra field beyond the end",
                   [=] {
                     auto e = Entry("cam.xml", "");
                     e.deflate = false;
                     std::string a = MakeZip({e});
                     // Both bytes of the local extra-field length, now 65,535. The entry is empty
                     // and the archive tiny, so such a field would end far beyond it.
                     a[28] = static_cast<char>(0xFF);
                     a[29] = static_cast<char>(0xFF);
                     return a;
                   },
                   true, 1, zip::kExtraFieldFailed, zip::kDataError, ""});
  // The signature of the end record is still there, but only 17 of its 22 bytes are.
  cases.push_back({"truncated in the end record", [=] { std::string a = MakeZip("cam.xml", small); a.resize(a.size() - 5); return a; },
                   false, 0, 0, 0, ""});
  // With 1000 bytes gone from the front, the directory lies 1000 bytes before the offset recorded
  // for it. Extra bytes in front, as in an earlier case, shift it the other way and are accepted.
  cases.push_back({"front cut off", [=] { std::string a = MakeZip("cam.xml", large); return a.substr(1000); },
                   false, 0, 0, 0, ""});
  cases.push_back({"directory offset beyond the end record",
                   [=] {
                     std::string a = MakeZip("cam.xml", small);
                     // Offset 16 of the end record holds the start of the directory; the archive's
                     // full size puts it behind the end record itself.
                     Patch32(a, EndRecord(a) + 16, static_cast<uint32_t>(a.size()));
                     return a;
                   },
                   false, 0, 0, 0, ""});
  // Offset 4 is the number of this disk. A value other than 0 means an archive in several parts,
  // which is refused.
  cases.push_back({"second disk", [=] { std::string a = MakeZip("cam.xml", small); a[EndRecord(a) + 4] = 1; return a; },
                   false, 0, 0, 0, ""});
  // Offset 8 counts the entries on this disk and offset 10 those in total. Now 2 stands against 1.
  cases.push_back({"entry counts differ", [=] { std::string a = MakeZip("cam.xml", small); a[EndRecord(a) + 8] = 2; return a; },
                   false, 0, 0, 0, ""});
  cases.push_back({"too short", [] { return std::string("PK\x05\x06", 4); }, false, 0, 0, 0, ""});
  cases.push_back({"no archive", [] { return std::string(100000, 'x'); }, false, 0, 0, 0, ""});
  cases.push_back({"directory count beyond its size",
                   [=] {
                     std::string a = MakeZip("cam.xml", small);
                     // Both counts are raised together, so they agree and the archive opens,
                     // reporting 3 entries. The directory holds one header, so the step to entry 1
                     // finds no second one and fails there.
                     a[EndRecord(a) + 8] = 3;
                     a[EndRecord(a) + 10] = 3;
                     return a;
                   },
                   true, 3, zip::kHeaderMismatch, zip::kDataError, "", 1});
  return cases;
}

// Runs each case twice, from memory and from a file, and expects the same codes and bytes from
// both ways of opening.
TEST(ZipReader, ArchivesFromMemoryAndFile) {
  for (const ArchiveCase& c : ArchiveCases()) {
    SCOPED_TRACE(c.name);
    const std::string archive = c.build();
    const test::CTempFolder folder("zip");
    const std::string path = folder.File("archive.zip");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the reader opens it.
    std::ofstream(path, std::ios::binary) << archive;
    for (const bool fromFile : {false, true}) {
      SCOPED_TRACE(fromFile ? "file" : "memory");
      auto reader = fromFile ? ZipReader::OpenFromFile(path.c_str())
                             : ZipReader::OpenFromMemory(archive.data(), static_cast<uint32_t>(archive.size()));
      ASSERT_EQ(reader != nullptr, c.opens);
      if (!reader) continue;
      ZipEntry entry;
      // Index -1 asks about the archive as a whole: the entry count comes back in `index` and the
      // name is empty.
      EXPECT_EQ(reader->GetItem(-1, entry), zip::kOk);
      EXPECT_EQ(entry.index, static_cast<int32_t>(c.count));
      EXPECT_STREQ(entry.name, "");
      EXPECT_EQ(reader->GetItem(c.index, entry), c.itemCode);
      // After a failed GetItem the entry's size cannot be relied on, so a small fixed buffer
      // serves for the unzip call that is expected to fail.
      const size_t size = c.itemCode == zip::kOk ? entry.uncompressedSize : 16;
      std::string out(size, '\0');
      EXPECT_EQ(reader->UnzipItemToMemory(c.index, out.data(), static_cast<uint32_t>(size)), c.unzipCode);
      if (c.unzipCode == zip::kOk) {
        // Compared inside EXPECT_TRUE, so that a mismatch does not print two texts of 300,000
        // bytes.
        EXPECT_TRUE(out == c.expected);
      }
    }
  }
}

TEST(ZipReader, MissingFileAndBadArguments) {
  EXPECT_EQ(ZipReader::OpenFromFile("/nonexistent/lmvx.zip"), nullptr);
  // A path that exists but is a directory must be refused like a missing one.
  EXPECT_EQ(ZipReader::OpenFromFile("/tmp"), nullptr);
  EXPECT_EQ(ZipReader::OpenFromMemory(nullptr, 10), nullptr);
  const std::string archive = MakeZip("cam.xml", "abc");
  auto reader = ZipReader::OpenFromMemory(archive.data(), static_cast<uint32_t>(archive.size()));
  ASSERT_NE(reader, nullptr);
  ZipEntry entry;
  char out[8];
  // Below the special -1, one past the only entry, and far beyond the end.
  for (const int32_t index : {-2, 1, 1000}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(reader->GetItem(index, entry), zip::kBadArgument);
    EXPECT_EQ(reader->UnzipItemToMemory(index, out, sizeof out), zip::kBadArgument);
  }
  // -1 is valid for GetItem, where it asks for the count, but there is no entry to unzip under it.
  EXPECT_EQ(reader->UnzipItemToMemory(-1, out, sizeof out), zip::kBadArgument);
}

// A buffer smaller than the entry: 0x600 while more remains, then the rest, then success.
TEST(ZipReader, PartialReadsContinue) {
  const std::string data = Text(100000);
  for (const bool deflate : {true, false}) {
    SCOPED_TRACE(deflate);
    auto e = Entry("cam.xml", data);
    e.deflate = deflate;
    const std::string archive = MakeZip({e});
    auto reader = ZipReader::OpenFromMemory(archive.data(), static_cast<uint32_t>(archive.size()));
    ASSERT_NE(reader, nullptr);
    std::string joined;
    char piece[7000];
    uint32_t code = zip::kPartial;
    // 100,000 bytes in pieces of 7,000 take 14 partial reads and a last one of 2,000 that returns
    // success. The guard ends the loop if a reader keeps answering "partial" without getting
    // anywhere.
    for (size_t guard = 0; code == zip::kPartial && guard < data.size(); ++guard) {
      // The last request is cut to what is left, so `joined` ends at exactly the entry's size.
      const size_t want = std::min(sizeof piece, data.size() - joined.size());
      code = reader->UnzipItemToMemory(0, piece, static_cast<uint32_t>(want));
      joined.append(piece, want);
    }
    EXPECT_EQ(code, zip::kOk);
    EXPECT_TRUE(joined == data);
    // A bigger buffer than the entry: the entry, then success.
    std::string whole(data.size() + 100, '\0');
    // The same reader has just finished this entry, so the call also shows that reading starts
    // again from its first byte.
    EXPECT_EQ(reader->UnzipItemToMemory(0, whole.data(), static_cast<uint32_t>(whole.size())), zip::kOk);
    EXPECT_TRUE(whole.compare(0, data.size(), data) == 0);
  }
}

// Encrypted entries open with their password; without it, or with another, the header check fails.
TEST(ZipReader, EncryptedEntries) {
  // Each mix of stored or deflated, with or without a data descriptor, is tried with the right
  // password, none, and one that differs in the case of a single letter.
  const std::string data = Text(40000);
  for (const bool deflate : {true, false}) {
    for (const bool descriptor : {false, true}) {
      SCOPED_TRACE(std::string(deflate ? "deflated" : "stored") + (descriptor ? ", data descriptor" : ""));
      auto e = Entry("secret.xml", data);
      e.deflate = deflate;
      e.dataDescriptor = descriptor;
      e.password = "Lumi-pass";
      const std::string archive = MakeZip({e});
      const struct {
        const char* password;
        uint32_t code;
      } rows[] = {{"Lumi-pass", zip::kOk}, {nullptr, zip::kPasswordFailed}, {"lumi-pass", zip::kPasswordFailed}};
      for (const auto& row : rows) {
        SCOPED_TRACE(row.password ? row.password : "no password");
        auto reader =
            ZipReader::OpenFromMemory(archive.data(), static_cast<uint32_t>(archive.size()), row.password);
        // The password is not judged on opening. A wrong or absent one still gives a reader and
        // shows up when the entry is unzipped.
        ASSERT_NE(reader, nullptr);
        std::string out(data.size(), '\0');
        EXPECT_EQ(reader->UnzipItemToMemory(0, out.data(), static_cast<uint32_t>(out.size())), row.code);
        if (row.code == zip::kOk) {
          EXPECT_TRUE(out == data);
        }
      }
    }
  }
}

TEST(ZipReader, EntryNamesAreSanitised) {
  // A drive and leading slashes are dropped, and so is everything up to the last ".." step, with
  // either kind of slash: "x\..\y/../z.xml" leaves "z.xml". Ordinary folders and the letter case
  // stay.
  const struct {
    const char* stored;
    const char* reported;
  } cases[] = {
      {"a/../b.xml", "b.xml"},     {"D:/dir/c.xml", "dir/c.xml"}, {"/top.xml", "top.xml"},
      {"x\\..\\y/../z.xml", "z.xml"}, {"C:\\\\w.xml", "w.xml"},   {"plain/Cam.XML", "plain/Cam.XML"},
  };
  std::vector<ZipWriterEntry> entries;
  for (const auto& c : cases) entries.push_back(Entry(c.stored, "x"));
  // Longer than a reported name can be; the check below expects the first 259 characters.
  entries.push_back(Entry(std::string(300, 'n'), "x"));
  const std::string archive = MakeZip(entries);
  auto reader = ZipReader::OpenFromMemory(archive.data(), static_cast<uint32_t>(archive.size()));
  ASSERT_NE(reader, nullptr);
  ZipEntry entry;
  for (size_t i = 0; i < std::size(cases); ++i) {
    ASSERT_EQ(reader->GetItem(static_cast<int32_t>(i), entry), zip::kOk);
    EXPECT_STREQ(entry.name, cases[i].reported);
  }
  ASSERT_EQ(reader->GetItem(static_cast<int32_t>(std::size(cases)), entry), zip::kOk);
  EXPECT_EQ(std::string(entry.name), std::string(259, 'n'));
  // Walking back to an earlier entry works too.
  ASSERT_EQ(reader->GetItem(1, entry), zip::kOk);
  EXPECT_STREQ(entry.name, "dir/c.xml");
}

TEST(ZipReader, AttributesAndTimes) {
  // The Unix epoch in file time, which counts 100 ns steps from 1601: 11,644,473,600 seconds times
  // 10,000,000.
  constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ull;
  auto dos = Entry("dos.xml", "x");
  dos.externalAttributes = 0x21;  // read-only, archive
  auto unixFile = Entry("unix.xml", "x");
  // The high byte 3 marks a Unix host, so the file mode in the upper 16 bits of the attributes
  // applies: 0x81A4 is octal 100644, and the directory's 0x416D below is 040555.
  unixFile.versionMadeBy = 0x031E;
  unixFile.externalAttributes = 0x81A40000u;  // regular file, owner may write
  auto unixDir = Entry("dir/", "");
  unixDir.versionMadeBy = 0x031E;
  unixDir.externalAttributes = 0x416D0000u;  // directory, nobody may write
  auto stamped = Entry("stamped.xml", "x");
  // A foreign 6-byte record (id 1, length 2, "zz") stands in front, so the reader has to step over
  // it to find the timestamp. The explicit length 6 is needed because the literal contains zero
  // bytes.
  stamped.localExtra = std::string("\x01\x00\x02\x00zz", 6) + ExtendedTimestamp(1700000000);
  const std::string archive = MakeZip({dos, unixFile, unixDir, stamped});
  auto reader = ZipReader::OpenFromMemory(archive.data(), static_cast<uint32_t>(archive.size()));
  ASSERT_NE(reader, nullptr);
  ZipEntry entry;
  ASSERT_EQ(reader->GetItem(0, entry), zip::kOk);
  EXPECT_EQ(entry.attributes, zip::kAttrReadOnly | zip::kAttrArchive);
  // The writer stamps 2024-03-15 12:30:20 as DOS date and time, which are local time.
  const struct {
    const char* zone;
    uint64_t unixSeconds;
  } zones[] = {{"UTC0", 1710505820}, {"CET-1", 1710502220}};
  for (const auto& z : zones) {
    // Set before the archive is opened and the entry read, because turning DOS local time into
    // file time depends on the process's zone. In a POSIX zone text "CET-1" means one hour ahead
    // of UTC, so 12:30:20 there is 11:30:20 UTC, 3,600 seconds less than in the first row.
    ScopedTimeZone zone(z.zone);
    auto inZone = ZipReader::OpenFromMemory(archive.data(), static_cast<uint32_t>(archive.size()));
    ASSERT_NE(inZone, nullptr);
    ASSERT_EQ(inZone->GetItem(0, entry), zip::kOk);
    EXPECT_EQ(entry.modificationTime, kUnixEpochAsFileTime + z.unixSeconds * 10000000ull) << z.zone;
    // An entry with only a DOS stamp has one time to offer, and it fills all three fields.
    EXPECT_EQ(entry.accessTime, entry.modificationTime) << z.zone;
    EXPECT_EQ(entry.creationTime, entry.modificationTime) << z.zone;
  }
  ASSERT_EQ(reader->GetItem(1, entry), zip::kOk);
  // The owner may write, so there is no read-only flag; the directory after it lacks write
  // permission and gets one.
  EXPECT_EQ(entry.attributes, zip::kAttrArchive);
  ASSERT_EQ(reader->GetItem(2, entry), zip::kOk);
  EXPECT_EQ(entry.attributes, zip::kAttrReadOnly | zip::kAttrDirectory | zip::kAttrArchive);
  ASSERT_EQ(reader->GetItem(3, entry), zip::kOk);
  // The extended timestamp takes precedence over the DOS stamp. It counts seconds in UTC, so the
  // expected value needs no zone.
  EXPECT_EQ(entry.modificationTime, kUnixEpochAsFileTime + 1700000000ull * 10000000ull);
  EXPECT_NE(entry.accessTime, entry.modificationTime);
}

}  // namespace
}  // namespace lmvx::test
