// A camera description written by someone else: the Aravis fake camera's GenICam file,
// extracted from the installed library at test time, loaded over a memory port filled like
// the camera's registers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "node/node_interface.h"
#include "genapi_test_util.h"

namespace {

using namespace GenApi;
using lmvx::test::CMemoryPort;
using lmvx::test::Node;

// Runs the node map against a complete description that was not written for these tests. The
// fixture extracts the XML, fills a memory port with big-endian register values, then loads the
// description and connects it, so each test starts from the same fresh camera state. Tests act
// through the nodes and check either other nodes or the raw bytes left in the port. Without the
// extraction tool the tests are skipped, while a failed extraction is an error.
constexpr const char* kLibrary = "/usr/lib/x86_64-linux-gnu/libaravis-0.8.so.0";
constexpr const char* kResource = "/org/aravis/arv-fake-camera.xml";

// Most significant byte first: 512 (0x200) is stored as 00 00 02 00.
void PokeBE32(CMemoryPort& port, int64_t address, uint32_t value) {
  port.Poke(address, {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)});
}
// Stores the characters alone, with no terminator after them.
void PokeText(CMemoryPort& port, int64_t address, const std::string& text) {
  port.Poke(address, std::vector<uint8_t>(text.begin(), text.end()));
}

// The description text, extracted once per test program into a file of its own (test
// programs run in parallel), or empty when the extraction tool is missing.
const std::string& AravisText(bool& toolMissing) {
  // The shell's exit status is nonzero when the command is not found. This static must come before
  // the text, whose initialiser reads it.
  static bool missing = std::system("command -v gresource >/dev/null 2>&1") != 0;
  // The lambda runs on the first call and its result is kept, so the fixtures that follow reuse
  // the text. A failed command leaves the content empty, which SetUp reports.
  static const std::string text = [] {
    if (missing) return std::string();
    std::string path = ::testing::TempDir() + "/arv-fake-camera-" + std::to_string(getpid()) + ".xml";
    std::string command = std::string("gresource extract ") + kLibrary + " " + kResource + " > " + path;
    std::string content;
    if (std::system(command.c_str()) == 0) {
      std::ifstream file(path);
      std::stringstream buffer;
      buffer << file.rdbuf();
      content = buffer.str();
    }
    // Removed on failure too, because the shell creates the redirect target before the command
    // runs.
    std::remove(path.c_str());
    return content;
  }();
  // Set on each call, since the statics are computed once but every fixture needs the answer.
  toolMissing = missing;
  return text;
}

class AravisDescription : public ::testing::Test {
 protected:
  void SetUp() override {
    bool toolMissing = false;
    const std::string& text = AravisText(toolMissing);
    if (toolMissing)
      GTEST_SKIP() << "gresource (package libglib2.0-bin) is not installed: cannot extract the Aravis description";
    // The tool is present at this point, so empty text means the library or the resource could not
    // be read. That fails the test instead of skipping it.
    ASSERT_FALSE(text.empty()) << "extraction of " << kResource << " from " << kLibrary << " failed";

    // The registers as the fake camera starts up.
    PokeBE32(port_, 0x100, 512);         // Width
    PokeBE32(port_, 0x104, 256);         // Height
    PokeBE32(port_, 0x108, 1);           // BinningHorizontal
    PokeBE32(port_, 0x10c, 1);           // BinningVertical
    PokeBE32(port_, 0x118, 1024);        // SensorHeight
    PokeBE32(port_, 0x11c, 2048);        // SensorWidth
    PokeBE32(port_, 0x120, 10000);       // ExposureTimeAbs
    PokeBE32(port_, 0x128, 0x01080001);  // PixelFormat Mono8
    PokeBE32(port_, 0x12c, 1);           // AcquisitionMode Continuous
    // 1000000 / 40000 gives the 25 frames per second that AcquisitionFeatures expects.
    PokeBE32(port_, 0x138, 40000);       // frame period in microseconds
    PokeBE32(port_, 0x114, 1);           // GainAuto Off
    PokeBE32(port_, 0x304, 1);           // TriggerSource of FrameStart: Software
    PokeBE32(port_, 0x1f0, 123);         // TestRegister: TestBoolean off
    PokeText(port_, 0x48, "Aravis");
    PokeText(port_, 0x68, "Fake");
    PokeText(port_, 0x88, "1.0");
    PokeText(port_, 0xa8, "none");
    PokeText(port_, 0xd8, "GV01");
    PokeText(port_, 0x200, "hello");
    // The map needs its nodes before it can be connected to a port. The registers are filled
    // earlier, so no read can see them half set.
    map_.LoadXMLFromString(text);
    ASSERT_TRUE(map_.Connect(&port_));
  }

  // Declared before the map, so the port outlives the map that points to it.
  CMemoryPort port_;
  CNodeMapRef map_;
};

TEST_F(AravisDescription, ReadsEveryFeatureItDeclares) {
  node_vector nodes;
  map_.GetNodes(nodes);
  EXPECT_EQ(nodes.size(), 86u);  // entries and struct entries are nodes too
  int read = 0;
  for (INode* node : nodes) {
    lmvx::INodeInterface handle(node);
    SCOPED_TRACE(std::string(node->GetName()));
    EXPECT_NE(handle.GetNodeType(), 0u);
    EXPECT_TRUE(lmvx::test::NodeCastAgrees(node));
    EAccessMode mode = node->GetAccessMode();
    // Nodes in the remaining modes cannot be read, so ToString would raise for them.
    if (mode != RO && mode != RW) continue;
    if (dynamic_cast<ICategory*>(node) || dynamic_cast<IPort*>(node) || dynamic_cast<ICommand*>(node)) continue;
    auto* value = dynamic_cast<IValue*>(node);
    // Asserted because the pointer is dereferenced next.
    ASSERT_NE(value, nullptr);
    EXPECT_NO_THROW(value->ToString());
    ++read;
  }
  // Guards against a loop that passes because it skipped nearly everything.
  EXPECT_GT(read, 50);
}

TEST_F(AravisDescription, ImageFormatFeatures) {
  EXPECT_EQ(Node<IInteger>(map_, "Width").GetValue(), 512);
  EXPECT_EQ(Node<IInteger>(map_, "Height").GetValue(), 256);
  EXPECT_EQ(Node<IInteger>(map_, "Width").GetMax(), 2048);  // pMax SensorWidth
  // 1024 is the value poked for SensorHeight; the current Height of 256 is not subtracted from it.
  EXPECT_EQ(Node<IInteger>(map_, "OffsetY").GetMax(), 1024);
  auto& format = Node<IEnumeration>(map_, "PixelFormat");
  EXPECT_EQ(format.ToString(), "Mono8");
  gcstring_vector symbolics;
  format.GetSymbolics(symbolics);
  EXPECT_EQ(symbolics,
            (gcstring_vector{"BayerBG8", "BayerGB8", "BayerGR8", "BayerRG8", "Mono8", "RGB8", "Mono16"}));
  // 35127316 is 0x02180014.
  EXPECT_EQ(format.GetEntryByName("RGB8")->GetValue(), 35127316);
}

TEST_F(AravisDescription, PayloadSizeFollowsItsRegisters) {
  auto& payload = Node<IInteger>(map_, "PayloadSize");
  // Mono8 takes one byte per pixel, so the size is 131072. The same reference is read again after
  // each write below without any invalidation call, so the writes themselves must drop the cached
  // result.
  EXPECT_EQ(payload.GetValue(), 512 * 256);
  Node<IEnumeration>(map_, "PixelFormat").FromString("Mono16");
  EXPECT_EQ(payload.GetValue(), 512 * 256 * 2);
  Node<IInteger>(map_, "Width").SetValue(640);
  EXPECT_EQ(payload.GetValue(), 640 * 256 * 2);
  // 640 is 0x0280, stored big-endian.
  EXPECT_EQ(port_.Peek(0x100, 4), (std::vector<uint8_t>{0, 0, 2, 0x80}));
  // The limit is not a constant in the test: it is the 2048 poked into the SensorWidth register.
  EXPECT_THROW(Node<IInteger>(map_, "Width").SetValue(4096), GenICam::OutOfRangeException);
}

TEST_F(AravisDescription, StringRegisters) {
  EXPECT_EQ(Node<IString>(map_, "DeviceVendorName").GetValue(), "Aravis");
  EXPECT_EQ(Node<IString>(map_, "DeviceModelName").GetValue(), "Fake");
  EXPECT_EQ(Node<IString>(map_, "DeviceVersion").GetValue(), "1.0");
  EXPECT_EQ(Node<IString>(map_, "DeviceManufacturerInfo").GetValue(), "none");
  EXPECT_EQ(Node<IString>(map_, "DeviceID").GetValue(), "GV01");
  EXPECT_EQ(Node<IString>(map_, "DeviceID").GetMaxLength(), 16);
  auto& test = Node<IString>(map_, "TestStringReg");
  EXPECT_EQ(test.GetValue(), "hello");
  test.SetValue("written");
  // "written" has seven characters; the eighth byte checks that a null follows the text.
  EXPECT_EQ(port_.Peek(0x200, 8), (std::vector<uint8_t>{'w', 'r', 'i', 't', 't', 'e', 'n', 0}));
  EXPECT_THROW(Node<IString>(map_, "DeviceVendorName").SetValue("x"), GenICam::AccessException);
  EXPECT_EQ(lmvx::INodeInterface(map_.GetNode("DeviceID")).GetNodeType(), 30u);
}

TEST_F(AravisDescription, AcquisitionFeatures) {
  EXPECT_DOUBLE_EQ(Node<IFloat>(map_, "AcquisitionFrameRate").GetValue(), 25.0);
  Node<IFloat>(map_, "AcquisitionFrameRate").SetValue(50.0);
  // 1000000 / 50 = 20000, which is 0x4E20: the node shows a rate but the register holds a period.
  EXPECT_EQ(port_.Peek(0x138, 4), (std::vector<uint8_t>{0, 0, 0x4e, 0x20}));  // 20000 us
  EXPECT_DOUBLE_EQ(Node<IFloat>(map_, "ExposureTimeAbs").GetValue(), 10000.0);
  EXPECT_EQ(Node<IEnumeration>(map_, "AcquisitionMode").ToString(), "Continuous");
  // Cleared so that the log holds just the traffic of the command.
  port_.log.clear();
  Node<ICommand>(map_, "AcquisitionStart").Execute();
  EXPECT_TRUE(Node<ICommand>(map_, "AcquisitionStart").IsDone());  // write-only register
  // IsDone was called as well, so a single entry proves that it did not try to read the register
  // back.
  ASSERT_EQ(port_.log.size(), 1u);
  EXPECT_EQ(port_.log[0], (lmvx::test::PortAccess{'W', 0x124, 4, {0, 0, 0, 1}}));
}

TEST_F(AravisDescription, TriggerSelectorMovesTheRegisters) {
  EXPECT_EQ(Node<IEnumeration>(map_, "TriggerSource").ToString(), "Software");
  Node<IEnumeration>(map_, "TriggerSelector").FromString("AcquisitionStart");
  // No test data was poked for this trigger, so its source reads as zero, the entry Line0. The
  // answer for the previous selector value must not come from the cache.
  EXPECT_EQ(Node<IEnumeration>(map_, "TriggerSource").ToString(), "Line0");
  Node<IEnumeration>(map_, "TriggerMode").FromString("On");
  EXPECT_EQ(port_.Peek(0x320, 4), (std::vector<uint8_t>{0, 0, 0, 1}));
  // The write landed 0x20 further on, and the word at 0x300 is untouched.
  EXPECT_EQ(port_.Peek(0x300, 4), (std::vector<uint8_t>{0, 0, 0, 0}));
}

// The boolean uses two register values, 321 for on and 123 for off. Bits are numbered from the
// top, so StructEntry_16_31 is the low half and StructEntry_0_15 the high half.
TEST_F(AravisDescription, BooleanAndStructEntriesShareTheTestRegister) {
  EXPECT_FALSE(Node<IBoolean>(map_, "TestBoolean").GetValue());
  Node<IBoolean>(map_, "TestBoolean").SetValue(true);  // 321 = 0x00000141
  EXPECT_EQ(Node<IInteger>(map_, "StructEntry_16_31").GetValue(), 0x141);
  EXPECT_EQ(Node<IInteger>(map_, "StructEntry_0_15").GetValue(), 0);
  // Writing one half must keep the other: 0xABCD above the existing 0x0141.
  Node<IInteger>(map_, "StructEntry_0_15").SetValue(0xABCD);
  EXPECT_EQ(Node<IInteger>(map_, "TestRegister").GetValue(), int64_t{0xABCD0141});
  EXPECT_EQ(Node<IInteger>(map_, "StructEntry_15").GetValue(), 1);  // bit 15 from the top: 0x0001_0000
  // The register now holds 0xABCD0141, which is neither the on value nor the off value, so the
  // boolean cannot answer.
  EXPECT_THROW(Node<IBoolean>(map_, "TestBoolean").GetValue(), GenICam::OutOfRangeException);
  Node<IInteger>(map_, "StructEntry_16_31").SetValue(-1);
  // -1 fills the sixteen bits of its entry with ones and does not spill into the upper half.
  EXPECT_EQ(port_.Peek(0x1f0, 4), (std::vector<uint8_t>{0xAB, 0xCD, 0xFF, 0xFF}));
}

TEST_F(AravisDescription, CategoriesListTheirFeatures) {
  lmvx::INodeInterface root(map_.GetNode("Root"));
  EXPECT_EQ(root.GetNodeType(), 2u);
  std::vector<lmvx::INodeInterface> features;
  root.GetSubFeatures(features);
  std::vector<std::string> names;
  for (const auto& f : features) names.push_back(f.GetName());
  // Just the direct children are listed, in order; features inside these categories are not.
  EXPECT_EQ(names, (std::vector<std::string>{"DeviceControl", "ImageFormatControl", "AcquisitionControl",
                                             "TransportLayerControl", "Debug"}));
}

}  // namespace
