// Where a description comes from: one table of published URLs, installed files and custom
// settings, checking the source taken, the URL kept, what was read, the log and the schema.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "retrieval_rig.h"
#include "support/zip_writer.h"

namespace lmvx::test {
namespace {

namespace fs = std::filesystem;

// Both addresses lie above 0x1000, so DescriptionBytesRead counts what is read there. They are
// 0x3F0000 bytes apart, and a row that uses both must keep its first description shorter than
// that.
constexpr uint32_t kFirstAddress = 0x10000;
constexpr uint32_t kSecondAddress = 0x400000;
// This is only the common start of the message. The tests append "...", " SUCCEED!" or " FAILED!"
// to tell its stages apart.
const char* const kMandatoryLog = "Unable to locate GenICam xml file. Loading mandatory registers";
const char* const kCustomLog = "Unable to load custom GenICam XML file. Loading default XML.";

// What a row's setup works on: the rig and folder of that one test pass, and two descriptions
// whose schemas differ, so the schema reported afterwards shows which text was loaded.
struct World {
  RetrievalRig& rig;
  const TemporaryGenICamRoot& root;
  std::string text = CameraDescription();       // schema 1.0
  std::string text11 = CameraDescription({1});  // schema 1.1

  // A second URL that works: a plain description at kSecondAddress.
  std::string GoodSecond() {
    // This only places the description in memory. The camera offers it once the returned URL is
    // passed to Publish as the second one.
    rig.Writer()(kSecondAddress, text);
    return LocalUrlText("second.xml", kSecondAddress, text.size());
  }
  void Publish(const std::string& bytes, const std::string& first, const std::string& second) {
    PublishDescription(rig.Writer(), kFirstAddress, bytes, first, second);
  }
};

// The table test looks only for kCustom and kMandatory. Rows with kFirst and kSecond are told
// apart by the URL that setup returns.
enum class Source { kFirst, kSecond, kCustom, kMandatory, kNone };

struct SourceCase {
  const char* name;
  // Publishes what the row needs; returns the URL the row expects to be kept ("" for none).
  std::function<std::string(World&)> setup;
  Source source;
  // The schema is written as ten times the major number plus the minor one: 1.0 is 10 and 1.1 is
  // 11.
  uint16_t schema = 10;
  uint64_t bytesRead = 0;  // description bytes read from the camera; ~0: not checked
  std::vector<std::string> logs = {};
};

// Building the table publishes nothing: each setup runs later, against a fresh World. The lambdas
// made in loops therefore capture their strings by value, and the row names, kept as bare
// pointers, are string literals.
std::vector<SourceCase> SourceCases() {
  constexpr uint64_t kAny = ~uint64_t{0};
  std::vector<SourceCase> c;
  c.push_back({"mixed-case local zip",
               [](World& w) {
                 const std::string zip = MakeZip("Camera.xml", w.text);
                 // The length in the URL is that of the archive, and the row expects the URL back
                 // with its capitals untouched.
                 const std::string url = LocalUrlText("Camera.ZIP", kFirstAddress, zip.size(), "Local:");
                 w.Publish(zip, url, "");
                 return url;
               },
               Source::kFirst, 10, kAny});
  c.push_back({"schema suffix after the length",
               [](World& w) {
                 // The suffix follows the length field, and the row expects the whole URL, suffix
                 // included, to be kept.
                 const std::string url = LocalUrlText("camera.xml", kFirstAddress, w.text11.size()) + "?SchemaVersion=1.1.0";
                 w.Publish(w.text11, url, "");
                 return url;
               },
               Source::kFirst, 11, kAny});
  c.push_back({"description of 12 MiB",
               [](World& w) {
                 // 12 MiB is 0xC00000 bytes, under the 16 MiB limit that a refused row below
                 // exceeds by one. The data runs from 0x10000 to 0xC10000, across kSecondAddress,
                 // so this row publishes no second URL. The expected count means the description
                 // is read exactly once.
                 const std::string big = CameraDescription({.padTo = 12u << 20});
                 const std::string url = LocalUrlText("big.xml", kFirstAddress, big.size());
                 w.Publish(big, url, "");
                 return url;
               },
               Source::kFirst, 10, 12u << 20});
  // First URLs refused on sight; those marked fetch nothing from the camera's memory before
  // the second URL (too big, or an address no camera has), the others not necessarily.
  const struct {
    // Address and length are hexadecimal: 10000 is kFirstAddress, and FFFFFF00 plus 200 gives
    // 0x100000100, beyond 32 bits.
    const char* url;
    bool nothingRead;
  } refused[] = {
      {"local:camera.xml;10000", false},
      {"local:camera.xml;10000;0", false},
      {"local:camera.txt;10000;400", false},
      {"local:huge.xml;10000;1000001", true},  // one byte over 16 MiB
      {"local:camera.xml;000010000;400", true},  // nine digits
      {"local:camera.xml;FFFFFF00;200", true},   // ends past 4 GiB
  };
  for (const auto& r : refused) {
    c.push_back({r.url,
                 [url = std::string(r.url)](World& w) {
                   const std::string second = w.GoodSecond();
                   // A good description does lie at the first address, so only a refusal of the
                   // URL itself can lead to the second.
                   w.Publish(w.text, url, second);
                   return second;
                 },
                 Source::kSecond, 10, r.nothingRead ? CameraDescription().size() : kAny});
  }
  c.push_back({"zip with a bad CRC",
               [](World& w) {
                 ZipWriterEntry e;
                 e.name = "camera.xml";
                 e.data = w.text;
                 // The entry's text is a valid description and only its checksum is off. A loader
                 // that ignored the CRC would keep the first URL and fail this row.
                 e.crcXor = 0x10;
                 const std::string zip = MakeZip({e});
                 const std::string second = w.GoodSecond();
                 w.Publish(zip, LocalUrlText("camera.zip", kFirstAddress, zip.size()), second);
                 return second;
               },
               Source::kSecond, 10, kAny});
  c.push_back({"zip with two entries",
               [](World& w) {
                 ZipWriterEntry a;
                 a.name = "a.xml";
                 a.data = w.text;
                 // Both entries hold a valid description, so the number of entries is the only
                 // ground for refusal.
                 ZipWriterEntry b = a;
                 b.name = "b.xml";
                 const std::string zip = MakeZip({a, b});
                 const std::string second = w.GoodSecond();
                 w.Publish(zip, LocalUrlText("camera.zip", kFirstAddress, zip.size()), second);
                 return second;
               },
               Source::kSecond, 10, kAny});
  c.push_back({"truncated zip",
               [](World& w) {
                 const std::string zip = MakeZip("camera.xml", w.text);
                 const std::string second = w.GoodSecond();
                 // The whole archive is in memory, but the URL declares 30 bytes fewer. A ZIP ends
                 // with its end-of-central-directory record, at least 22 bytes long, so the part
                 // that is read lacks the record needed to find the entries.
                 w.Publish(zip, LocalUrlText("camera.zip", kFirstAddress, zip.size() - 30), second);
                 return second;
               },
               Source::kSecond, 10, kAny});
  c.push_back({"invalid description text",
               [](World& w) {
                 // The Integer element is never closed, so the text is not well-formed XML
                 // although its length and address are right.
                 const std::string bad = "<RegisterDescription><Integer Name=\"X\"></RegisterDescription>";
                 const std::string second = w.GoodSecond();
                 w.Publish(bad, LocalUrlText("camera.xml", kFirstAddress, bad.size()), second);
                 return second;
               },
               Source::kSecond, 10, kAny});
  c.push_back({"http, then garbage: the mandatory registers",
               [](World& w) {
                 // Neither URL names a source that can be loaded, so the installed mandatory file
                 // is used and no description bytes are read from the camera.
                 w.Publish("", "http://camera.example/desc.xml", "nonsense");
                 return std::string(kMandatoryUrl);
               },
               Source::kMandatory, 10, 0, {std::string(kMandatoryLog) + "...", std::string(kMandatoryLog) + " SUCCEED!"}});
  c.push_back({"camera not answering",
               [](World& w) {
                 // Even the URL registers cannot be read now. The rig still records the attempts,
                 // which is why the check on the first read in the table test holds for this row
                 // too.
                 w.rig.answering = false;
                 return std::string(kMandatoryUrl);
               },
               Source::kMandatory, 10, 0});
  // Installed files: names keep their capitals; scheme and extension match in any case.
  c.push_back({"file: with capitals",
               [](World& w) {
                 // The name after the scheme is relative to xml/GenApi in the temporary root,
                 // which is where Put writes. The file comes from disk, so the expected camera
                 // byte count is 0.
                 w.root.Put("Vendor/Cam-1.1.XML", w.text11);
                 w.Publish("", "File:Vendor/Cam-1.1.XML", "");
                 return std::string("File:Vendor/Cam-1.1.XML");
               },
               Source::kFirst, 11, 0});
  c.push_back({"file: zip",
               [](World& w) {
                 w.root.Put("Vendor/Cam.Zip", MakeZip("Cam.xml", w.text11));
                 w.Publish("", "FILE:Vendor/Cam.Zip", "");
                 return std::string("FILE:Vendor/Cam.Zip");
               },
               Source::kFirst, 11, 0});
  for (const char* name : {"../outside.xml", "/etc/lmvx.xml", "Vendor/../Vendor/Cam.xml", "Vendor\\Cam.xml",
                           "$(HOME)/Cam.xml", "%HOME%/Cam.xml", "Vendor/Cam\x01.xml", "Vendor/link.xml",
                           "Vendor/folder.xml", "Vendor/missing.xml"}) {
    c.push_back({name,
                 [name](World& w) {
                   // Real files wait where several of these names lead, so such a name must be
                   // refused for its form and not because nothing is there: ../outside.xml would
                   // reach xml/outside.xml, and the link points to outside.xml in the root. They
                   // hold schema 1.1 while the second URL holds 1.0, so a wrongly accepted name
                   // shows in the schema as well.
                   w.root.Put("Vendor/Cam.xml", w.text11);
                   // Creating a file below it makes folder.xml a directory, so the name has the
                   // right extension but is not a regular file.
                   w.root.Put("Vendor/folder.xml/keep", "");
                   std::error_code ignored;
                   fs::create_symlink(w.root.Path() / "outside.xml", w.root.GenApi() / "Vendor/link.xml", ignored);
                   std::ofstream(w.root.Path() / "outside.xml") << w.text11;
                   std::ofstream(w.root.GenApi().parent_path() / "outside.xml") << w.text11;
                   const std::string second = w.GoodSecond();
                   w.Publish("", std::string("file:") + name, second);
                   return second;
                 },
                 Source::kSecond, 10, CameraDescription().size()});
  }
  // The custom description is the application's own file: any folder, capitals kept.
  c.push_back({"custom file in a folder with capitals",
               [](World& w) {
                 const fs::path path = w.root.Path() / "My Cameras" / "Cam.xml";
                 fs::create_directories(path.parent_path());
                 std::ofstream(path) << w.text11;
                 w.rig.customEnabled = true;
                 w.rig.customPath = path.string();
                 // The camera offers a good description too. Zero bytes read shows that the custom
                 // file was taken ahead of it, and the URL kept is then the file's path.
                 w.Publish(w.text, LocalUrlText("camera.xml", kFirstAddress, w.text.size()), "");
                 return path.string();
               },
               Source::kCustom, 11, 0});
  c.push_back({"custom file with a capital extension is not custom",
               [](World& w) {
                 // The file exists and could be parsed; only the capitals in its extension differ
                 // from the row above. Schema 10 shows that the camera's text was used instead.
                 const fs::path path = w.root.Path() / "cam.XML";
                 std::ofstream(path) << w.text11;
                 w.rig.customEnabled = true;
                 w.rig.customPath = path.string();
                 const std::string url = LocalUrlText("camera.xml", kFirstAddress, w.text.size());
                 w.Publish(w.text, url, "");
                 return url;
               },
               Source::kFirst, 10, kAny});
  c.push_back({"custom file missing",
               [](World& w) {
                 w.rig.customEnabled = true;
                 // A custom file that cannot be loaded is not fatal: the log records it and the
                 // camera's first URL is used.
                 w.rig.customPath = (w.root.Path() / "absent.xml").string();
                 const std::string url = LocalUrlText("camera.xml", kFirstAddress, w.text.size());
                 w.Publish(w.text, url, "");
                 return url;
               },
               Source::kFirst, 10, kAny, {kCustomLog}});
  c.push_back({"custom setting off",
               [](World& w) {
                 const fs::path path = w.root.Path() / "Cam.xml";
                 std::ofstream(path) << w.text11;
                 // The path is set and the file exists, but customEnabled keeps its default of
                 // false, so the path must have no effect.
                 w.rig.customPath = path.string();
                 const std::string url = LocalUrlText("camera.xml", kFirstAddress, w.text.size());
                 w.Publish(w.text, url, "");
                 return url;
               },
               Source::kFirst, 10, kAny});
  return c;
}

TEST(DescriptionSources, Table) {
  for (const SourceCase& row : SourceCases()) {
    SCOPED_TRACE(row.name);
    // The root comes before the retrieval because its constructor points the environment variable
    // at the temporary folder.
    TemporaryGenICamRoot root;
    RetrievalRig rig;
    PutCameraRegisters(rig.Writer());
    World world{rig, root};
    // Setup must run before the load: it fills the memory and the settings, and returns the URL to
    // compare with.
    const std::string expectedUrl = row.setup(world);
    CDescriptionRetrieval retrieval = rig.Retrieval();
    EXPECT_TRUE(retrieval.LoadGenICamXml());
    EXPECT_TRUE(rig.state.loaded);
    EXPECT_EQ(rig.state.currentUrl, expectedUrl);
    EXPECT_EQ(rig.state.custom, row.source == Source::kCustom);
    // Which description: the camera's has Width, the mandatory one GevCCP.
    const bool camera = row.source != Source::kMandatory;
    EXPECT_EQ(rig.nodeMap.GetNode("Width") != nullptr, camera);
    EXPECT_EQ(rig.nodeMap.GetNode("GevCCP") != nullptr, !camera);
    EXPECT_EQ(retrieval.GetXmlSchemaVersion(), row.schema);
    if (row.bytesRead != ~uint64_t{0}) {
      EXPECT_EQ(rig.DescriptionBytesRead(), row.bytesRead);
    }
    // However long the description, no single read may ask for more than one piece.
    for (const auto& [address, length] : rig.reads) EXPECT_LE(length, kDescriptionReadPiece);
    for (const std::string& log : row.logs) EXPECT_TRUE(rig.Logged(log)) << log;
    // The URL registers are read only when no custom description was taken.
    const bool readUrls = !rig.reads.empty() && rig.reads.front().first == kFirstUrlRegister;
    EXPECT_EQ(readUrls, row.source != Source::kCustom);
  }
}

TEST(DescriptionSources, NothingLoadableFails) {
  // Without the mandatory file the last fallback is missing as well, so the load has to fail and
  // leave the node map unloaded.
  TemporaryGenICamRoot root(false);
  RetrievalRig rig;
  PublishDescription(rig.Writer(), kFirstAddress, "", "http://x/y.xml", "");
  CDescriptionRetrieval retrieval = rig.Retrieval();
  EXPECT_FALSE(retrieval.LoadGenICamXml());
  EXPECT_FALSE(rig.state.loaded);
  EXPECT_FALSE(rig.nodeMap.IsLoaded());
  EXPECT_TRUE(rig.Logged(std::string(kMandatoryLog) + " FAILED!"));
  EXPECT_EQ(rig.CountLogs(1, 1), 2u);
}

// The same URL again keeps the map and reads no description; another URL replaces it.
TEST(DescriptionSources, SameUrlIsNotReloaded) {
  TemporaryGenICamRoot root;
  RetrievalRig rig;
  PutCameraRegisters(rig.Writer());
  const std::string text = CameraDescription();
  const std::string url = LocalUrlText("camera.xml", kFirstAddress, text.size());
  PublishDescription(rig.Writer(), kFirstAddress, text, url, "");
  // Each call to Retrieval makes a new object. What carries over to the next load is the rig's
  // state and node map.
  ASSERT_TRUE(rig.Retrieval().LoadGenICamXml());
  GenApi::INode* width = rig.nodeMap.GetNode("Width");
  ASSERT_NE(width, nullptr);
  // Clearing the list makes the count below cover the second load alone. The URL registers may
  // still be read, since they lie below the counted range.
  rig.reads.clear();
  ASSERT_TRUE(rig.Retrieval().LoadGenICamXml());
  EXPECT_EQ(rig.DescriptionBytesRead(), 0u);
  // The same pointer, not just the same name, shows that the map was kept and not built again.
  EXPECT_EQ(rig.nodeMap.GetNode("Width"), width);

  const std::string text11 = CameraDescription({1});
  const std::string url11 = LocalUrlText("camera11.xml", kSecondAddress, text11.size());
  // This replaces the published URL while the first description stays in memory, so it is the
  // changed URL that must cause the reload.
  PublishDescription(rig.Writer(), kSecondAddress, text11, url11, "");
  ASSERT_TRUE(rig.Retrieval().LoadGenICamXml());
  EXPECT_EQ(rig.state.currentUrl, url11);
  EXPECT_EQ(rig.Retrieval().GetXmlSchemaVersion(), 11);
}

// A file: load replaces the text of the description before it: chunks and schema follow the file.
TEST(DescriptionSources, FileLoadReplacesTheText) {
  TemporaryGenICamRoot root;
  RetrievalRig rig;
  // The state starts with a 1.1 text as if left by an earlier load. Had it survived, the schema
  // below would be 11 and not the mandatory file's 10.
  rig.state.text = CameraDescription({1});
  PublishDescription(rig.Writer(), kFirstAddress, "", "http://x", "");
  ASSERT_TRUE(rig.Retrieval().LoadGenICamXml());
  EXPECT_EQ(rig.state.currentUrl, kMandatoryUrl);
  EXPECT_EQ(rig.state.text, ReadFile(root.GenApi() / "Generic/GigEVisionMandatory.xml"));
  EXPECT_EQ(rig.Retrieval().GetXmlSchemaVersion(), 10);
  // The stored path is expected in resolved form, so the expected one is made canonical too.
  // Otherwise a temporary folder reached through a symbolic link would compare as different.
  EXPECT_EQ(fs::path(rig.state.filePath), fs::canonical(root.GenApi() / "Generic/GigEVisionMandatory.xml"));
}

TEST(DescriptionCache, EveryUrlLoadChecksTheDirectory) {
  TemporaryGenICamRoot root;
  const fs::path existing = root.Path() / "cache";
  fs::create_directories(existing);
  const fs::path fresh = root.Path() / "fresh";
  // No directory can be made below a regular file, so creation fails here whatever rights the test
  // runs with.
  const fs::path blocked = root.Path() / "file" / "cache";  // below a regular file
  std::ofstream(root.Path() / "file") << "x";
  const struct {
    const char* name;
    std::string value;  // empty: unset
    // The expected counts are 2 because each row makes two URL loads and each load reports the
    // directory once.
    size_t notices;     // kind 1, severity 0
    size_t failures;    // kind 2, severity 2
    bool directoryAfter;
  } rows[] = {
      {"unset", "", 2, 0, false},
      {"existing", existing.string(), 0, 0, true},
      {"created", fresh.string(), 0, 0, true},
      {"cannot be created", blocked.string(), 0, 2, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The variable is restored at the end of each pass, so no row sees the value of the one
    // before. A null value unsets it, which differs from setting it to an empty string.
    ScopedEnv env(kGenICamCacheVariable, row.value.empty() ? nullptr : row.value.c_str());
    RetrievalRig rig;
    // Two URL loads: a failing first URL, then a working second one.
    const std::string text = CameraDescription();
    // The first URL has no length field and fails, which forces the second load. The text sits at
    // kFirstAddress, where the second URL points.
    PublishDescription(rig.Writer(), kFirstAddress, text, "local:x.xml;1",
                       LocalUrlText("camera.xml", kFirstAddress, text.size()));
    ASSERT_TRUE(rig.Retrieval().LoadGenICamXml());
    EXPECT_EQ(rig.CountLogs(1, 0), row.notices);
    EXPECT_EQ(rig.CountLogs(2, 2), row.failures);
    if (row.failures > 0) {
      EXPECT_TRUE(rig.Logged("LUMIVEX_GENICAM_CACHE_V3_0 directory: " + row.value + " can not be created."));
    }
    if (row.notices > 0) {
      EXPECT_TRUE(rig.Logged(
          "LUMIVEX_GENICAM_CACHE_V3_0 not set, you can set optionaly GENICAM_CACHE_V3_0 environment variable."));
    }
    if (!row.value.empty()) {
      // In the "created" row the directory did not exist before, so this shows that the load made
      // it.
      EXPECT_EQ(fs::is_directory(row.value), row.directoryAfter);
    }
  }
}

}  // namespace
}  // namespace lmvx::test
