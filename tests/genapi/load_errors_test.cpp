// Loading: $(VAR) expansion and every failure, with texts that name the file, line and node.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "genapi_test_util.h"

namespace {

using namespace GenApi;
using lmvx::test::DescriptionWith;

// One faulty description and the fragments its error must contain. Matching fragments instead of
// whole messages leaves the wording around them free to change.
struct LoadErrorCase {
  const char* name;
  std::string text;
  std::vector<std::string> mentions;  // parts the error text must hold
};

class LoadError : public ::testing::TestWithParam<LoadErrorCase> {};

// Besides the message, this checks that a failed load leaves nothing behind: the map reports
// itself unloaded, and even the Device node, which the registers here link to, cannot be found.
TEST_P(LoadError, RaisesWithAClearText) {
  const LoadErrorCase& c = GetParam();
  CNodeMapRef map;
  try {
    map.LoadXMLFromString(c.text);
    FAIL() << "loaded";
  } catch (const GenICam::GenericException& e) {
    std::string what = e.GetDescription();
    for (const std::string& part : c.mentions) EXPECT_NE(what.find(part), std::string::npos) << what;
    // This is the place in the C++ source that raised the exception, separate from the XML line
    // quoted in the message.
    EXPECT_NE(std::string(e.GetSourceFileName()), "");
    EXPECT_GT(e.GetSourceLine(), 0u);
  }
  EXPECT_FALSE(map.IsLoaded());
  EXPECT_EQ(map.GetNode("Device"), nullptr);
}

// The register is complete and valid by itself, so writing it twice leaves the repeated name as
// the one fault.
const std::string kReg = "<IntReg Name=\"R\"><Address>0</Address><Length>4</Length><pPort>Device</pPort></IntReg>";

INSTANTIATE_TEST_SUITE_P(
    Descriptions, LoadError,
    ::testing::Values(
        LoadErrorCase{"NotXml", "<RegisterDescription>\n<Integer Name=\"X\">\n</RegisterDescription>",
                      {"XML error", "line 3"}},
        LoadErrorCase{"Empty", "", {"XML error"}},
        LoadErrorCase{"TextBeforeRoot", "<?xml version=\"1.0\"?>\njunk<RegisterDescription/>", {"XML error", "line 2"}},
        LoadErrorCase{"ZeroByte", DescriptionWith("<Integer Name=\"X\"><Value>1" + std::string(1, '\0') +
                                                      "</Value></Integer>"),
                      {"XML error", "line 6"}},
        LoadErrorCase{"MismatchedEndTag", DescriptionWith("<Integer Name=\"X\"><Value>1</Value></Integr>"),
                      {"XML error", "line 6"}},
        LoadErrorCase{"Utf32", std::string("\xFF\xFE\0\0<\0\0\0", 8), {"XML error", "UTF-32"}},
        LoadErrorCase{"WrongRoot", "<Other/>", {"RegisterDescription"}},
        LoadErrorCase{"UnknownLink", DescriptionWith("<Integer Name=\"X\">\n<pValue>Nope</pValue></Integer>"),
                      {"node 'X'", "Nope", "line 7"}},
        LoadErrorCase{"DuplicateName", DescriptionWith(kReg + kReg), {"node 'R'", "exists already"}},
        LoadErrorCase{"UnknownKind", DescriptionWith("<Gizmo Name=\"C\"/>"), {"Gizmo"}},
        LoadErrorCase{"ChunkIdNotHex", DescriptionWith("<Port Name=\"P\">\n<ChunkID>12G4</ChunkID></Port>"),
                      {"node 'P'", "12G4", "line 7"}},
        LoadErrorCase{"ChunkIdNegative", DescriptionWith("<Port Name=\"P\"><ChunkID>-5</ChunkID></Port>"),
                      {"node 'P'", "-5"}},
        LoadErrorCase{"SwappedPort",
                      DescriptionWith("<Port Name=\"P\"><ChunkID>10</ChunkID><SwapEndianess>Yes</SwapEndianess></Port>"),
                      {"node 'P'", "SwapEndianess"}},
        LoadErrorCase{"ValueCopyOnRegister",
                      DescriptionWith("<Integer Name=\"X\"><Value>0</Value></Integer><IntReg Name=\"R\"><Address>0"
                                      "</Address><Length>4</Length><pPort>Device</pPort><pValueCopy>X</pValueCopy>"
                                      "</IntReg>"),
                      {"node 'R'", "pValueCopy"}},
        LoadErrorCase{"ValueCopyToNowhere",
                      DescriptionWith("<Integer Name=\"X\"><Value>0</Value><pValueCopy>Gone</pValueCopy></Integer>"),
                      {"node 'X'", "Gone"}},
        LoadErrorCase{"ChunkIdOnInteger",
                      DescriptionWith("<Integer Name=\"X\"><Value>0</Value><pChunkID>X</pChunkID></Integer>"),
                      {"node 'X'", "pChunkID"}},
        LoadErrorCase{"BooleanNotYesOrNo",
                      DescriptionWith("<Integer Name=\"X\"><Value>0</Value><Streamable>Maybe</Streamable></Integer>"),
                      {"node 'X'", "Maybe"}},
        LoadErrorCase{"BadNumber", DescriptionWith("<Integer Name=\"X\"><Value>12abc</Value></Integer>"),
                      {"node 'X'", "12abc"}},
        LoadErrorCase{"BadKeyword",
                      DescriptionWith("<IntReg Name=\"R\"><Address>0</Address><Length>4</Length><AccessMode>XX"
                                      "</AccessMode><pPort>Device</pPort></IntReg>"),
                      {"node 'R'", "XX"}},
        LoadErrorCase{"RegisterWithoutPort",
                      DescriptionWith("<IntReg Name=\"R\"><Address>0</Address><Length>4</Length></IntReg>"),
                      {"node 'R'", "pPort"}},
        LoadErrorCase{"PortLinkToNonPort",
                      DescriptionWith("<Integer Name=\"X\"><Value>0</Value></Integer><IntReg Name=\"R\"><Address>0"
                                      "</Address><Length>4</Length><pPort>X</pPort></IntReg>"),
                      {"node 'R'", "Port"}},
        LoadErrorCase{"IntRegTooLong",
                      DescriptionWith("<IntReg Name=\"R\"><Address>0</Address><Length>9</Length><pPort>Device</pPort>"
                                      "</IntReg>"),
                      {"node 'R'", "8 bytes"}},
        LoadErrorCase{"BitsOutsideRegister",
                      DescriptionWith("<MaskedIntReg Name=\"M\"><Address>0</Address><Length>1</Length><LSB>3</LSB>"
                                      "<MSB>9</MSB><pPort>Device</pPort></MaskedIntReg>"),
                      {"node 'M'", "do not fit"}},
        LoadErrorCase{"HugeRegister",
                      DescriptionWith("<Register Name=\"R\"><Address>0</Address><Length>99999999999</Length>"
                                      "<pPort>Device</pPort></Register>"),
                      {"node 'R'", "out of range"}},
        LoadErrorCase{"NamelessNode", DescriptionWith("<Integer><Value>1</Value></Integer>"), {"without a Name"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Groups of nodes nest up to 32 deep; their nodes load as if written at the top.
TEST(Load, GroupsNestToTheirBound) {
  // Each opening tag takes a line of its own, so the line of a group follows from its depth. Y
  // stands outside the groups and links to X inside them, which shows that grouping does not limit
  // where a name can be reached from.
  auto nested = [](int depth) {
    std::string open, close;
    for (int i = 0; i < depth; ++i) {
      open += "<Group Comment=\"g" + std::to_string(i) + "\">\n";
      close += "</Group>\n";
    }
    return DescriptionWith(open + "<Integer Name=\"X\"><Value>7</Value></Integer>" + close +
                           "<Integer Name=\"Y\"><pValue>X</pValue></Integer>");
  };
  // 32 is the deepest nesting accepted, and 33 below is the first refused, so the pair pins the
  // bound exactly.
  for (int depth : {1, 2, 32}) {
    CNodeMapRef map;
    map.LoadXMLFromString(nested(depth));
    EXPECT_EQ(lmvx::test::Node<IInteger>(map, "Y").GetValue(), 7) << depth;
  }
  CNodeMapRef map;
  try {
    map.LoadXMLFromString(nested(33));
    FAIL() << "loaded";
  } catch (const GenICam::GenericException& e) {
    std::string what = e.GetDescription();
    EXPECT_NE(what.find("nested too deeply"), std::string::npos) << what;
    EXPECT_NE(what.find("line 38"), std::string::npos) << what;  // the 33rd group
  }
}

// With several faults in a description, one is reported: a fault of the XML before any
// fault of a node, the root's name before the nodes, and among nodes the first in the text,
// except that a taken name is reported once every node could be made.
TEST(Load, ReportsTheFaultThatComesFirst) {
  // Each row holds two faults: the text of the one that must be reported, and a text that would
  // appear if the other had been reported instead.
  struct Row {
    const char* name;
    std::string text;
    std::string reported;
    std::string notReported;
  };
  const std::string badNumber = "<Integer Name=\"X\"><Value>12abc</Value></Integer>\n";
  // Forty levels exceed the bound of 32, while the node inside is valid, so the nesting is the
  // sole fault this piece adds.
  const std::string deepGroups = [] {
    std::string g;
    for (int i = 0; i < 40; ++i) g += "<Group>";
    g += "<Integer Name=\"D\"><Value>1</Value></Integer>";
    for (int i = 0; i < 40; ++i) g += "</Group>";
    return g;
  }();
  // The order of the rows' faults reveals the stages of a load. The XML is read to its end before
  // a node fault is raised, so a broken end tag wins over an earlier Gizmo. A repeated name waits
  // until the nodes are made, so a later Gizmo wins over it, but it comes before links are
  // resolved, so it wins over the missing Nope.
  const std::vector<Row> rows = {
      {"KindThenXml", DescriptionWith("<Gizmo Name=\"C\"/>\n<Integer Name=\"X\"><Value>1</Value></Integr>"),
       "XML error", "Gizmo"},
      {"NumberThenXml", DescriptionWith(badNumber + "<Integer Name=\"Y\"><Value>1</Value>"), "XML error", "12abc"},
      {"GroupsThenXml", DescriptionWith(deepGroups + "\n<a></b>"), "XML error", "too deeply"},
      {"WrongRootWithBadNodes", "<Other>\n<Gizmo Name=\"C\"/>" + badNumber + "</Other>", "RegisterDescription",
       "Gizmo"},
      {"NumberThenKind", DescriptionWith(badNumber + "<Gizmo Name=\"C\"/>"), "12abc", "Gizmo"},
      {"KindThenNumber", DescriptionWith("<Gizmo Name=\"C\"/>" + badNumber), "Gizmo", "12abc"},
      {"TakenNameThenKind", DescriptionWith(kReg + kReg + "<Gizmo Name=\"C\"/>"), "Gizmo", "exists already"},
      {"TakenNameThenBadLink", DescriptionWith(kReg + kReg + "<Integer Name=\"Z\"><pValue>Nope</pValue></Integer>"),
       "exists already", "Nope"},
      {"GroupsThenKind", DescriptionWith(deepGroups + "<Gizmo Name=\"C\"/>"), "too deeply", "Gizmo"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CNodeMapRef map;
    try {
      map.LoadXMLFromString(row.text);
      // ADD_FAILURE records the failure and goes on, where FAIL would return from the test and
      // skip the remaining rows.
      ADD_FAILURE() << "loaded";
    } catch (const GenICam::GenericException& e) {
      std::string what = e.GetDescription();
      EXPECT_NE(what.find(row.reported), std::string::npos) << what;
      EXPECT_EQ(what.find(row.notReported), std::string::npos) << what;
    }
    EXPECT_FALSE(map.IsLoaded());
  }
}

TEST(Load, SecondLoadIntoTheSameReferenceRaises) {
  CNodeMapRef map;
  map.LoadXMLFromString(DescriptionWith(""));
  EXPECT_THROW(map.LoadXMLFromString(DescriptionWith("")), GenICam::LogicalErrorException);
  // The path does not exist, yet the same exception type is expected as for a string: a reference
  // that is already loaded is refused whatever the source.
  EXPECT_THROW(map.LoadXMLFromFile("/nonexistent.xml"), GenICam::LogicalErrorException);
  map.Destroy();
  map.LoadXMLFromString(DescriptionWith(""));  // a destroyed reference loads again
  EXPECT_NE(map.GetNode("Device"), nullptr);
}

TEST(Load, UnloadedMapHasNoNodesAndRefusesToConnect) {
  CNodeMapRef map;
  EXPECT_EQ(map.GetNode("Width"), nullptr);
  // No check is needed here: an exception escaping from the call would fail the test, so
  // invalidating an unloaded map must simply return.
  map.InvalidateNodes();
  lmvx::test::CMemoryPort port;
  // Connecting without a map raises, unlike a loaded map that finds no matching port, where
  // LoadConnected relies on a false result.
  EXPECT_THROW(map.Connect(&port), GenICam::LogicalErrorException);
  // The device name has a default that can be read before anything is loaded.
  EXPECT_EQ(map.GetDeviceName(), "Device");
}

// A failed lookup is an ordinary result, not an error, so callers must test the pointer before
// using it; the empty name gets the same answer.
TEST(Load, UnknownNodeIsNull) {
  CNodeMapRef map;
  map.LoadXMLFromString(DescriptionWith(""));
  EXPECT_EQ(map.GetNode("Width"), nullptr);
  EXPECT_EQ(map.GetNode(""), nullptr);
}

TEST(Load, FileNameWithEnvironmentReference) {
  std::string dir = ::testing::TempDir();
  std::string path = dir + "/genapi_load_test.xml";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is loaded below.
  std::ofstream(path) << DescriptionWith("<Integer Name=\"X\"><Value>7</Value></Integer>");
  // The final 1 overwrites a value inherited from the environment, so the reference expands to
  // this directory.
  ASSERT_EQ(setenv("LMVX_TEST_GENAPI_DIR", dir.c_str(), 1), 0);
  CNodeMapRef map;
  map.LoadXMLFromFile("$(LMVX_TEST_GENAPI_DIR)/genapi_load_test.xml");
  EXPECT_EQ(lmvx::test::Node<IInteger>(map, "X").GetValue(), 7);
  std::remove(path.c_str());
}

TEST(Load, FileErrorsNameTheFile) {
  // The variable is removed first, so a value set in the caller's environment cannot turn the
  // second row into a different failure.
  unsetenv("LMVX_TEST_GENAPI_UNSET");
  struct Row {
    const char* file;
    const char* mention;
  };
  // The last row expects lower-case "unclosed" while its file name has the word in capitals. The
  // search is case-sensitive, so merely quoting the name would not satisfy it.
  for (const Row& row : {Row{"/nonexistent/dir/missing.xml", "/nonexistent/dir/missing.xml"},
                         Row{"$(LMVX_TEST_GENAPI_UNSET)/x.xml", "LMVX_TEST_GENAPI_UNSET"},
                         Row{"$(UNCLOSED/x.xml", "unclosed"}}) {
    CNodeMapRef map;
    try {
      map.LoadXMLFromFile(row.file);
      ADD_FAILURE() << row.file << " loaded";
    } catch (const GenICam::GenericException& e) {
      EXPECT_NE(std::string(e.GetDescription()).find(row.mention), std::string::npos) << e.GetDescription();
    }
    EXPECT_FALSE(map.IsLoaded());
  }
}

TEST(Load, InvalidFileNamesFileAndLine) {
  std::string path = ::testing::TempDir() + "/genapi_bad.xml";
  std::ofstream(path) << DescriptionWith("<Integer Name=\"X\"><pValue>Missing</pValue></Integer>");
  // The file itself opens and parses; the fault is a link to a node that does not exist. The
  // message must therefore combine the path with the line and node that a load from a string
  // reports.
  CNodeMapRef map;
  try {
    map.LoadXMLFromFile(path);
    FAIL() << "loaded";
  } catch (const GenICam::RuntimeException& e) {
    std::string what = e.GetDescription();
    EXPECT_NE(what.find(path), std::string::npos) << what;
    EXPECT_NE(what.find("line 6"), std::string::npos) << what;
    EXPECT_NE(what.find("node 'X'"), std::string::npos) << what;
  }
  std::remove(path.c_str());
}

// Loading succeeds with a zero divisor because the formula is evaluated on reading. After D
// becomes 5 the same node gives 10 / 5 = 2, so a failed evaluation must not stick, and writing D
// must reach the nodes that depend on it.
TEST(Formulas, DivisionByZeroAtRunTimeRaises) {
  lmvx::test::CMemoryPort port;
  CNodeMapRef map;
  lmvx::test::LoadConnected(map,
                            "<Integer Name=\"D\"><Value>0</Value></Integer>"
                            "<IntSwissKnife Name=\"K\"><pVariable Name=\"D\">D</pVariable><Formula>10 / D</Formula>"
                            "</IntSwissKnife>",
                            port);
  EXPECT_THROW(lmvx::test::Node<IInteger>(map, "K").GetValue(), GenICam::RuntimeException);
  lmvx::test::Node<IInteger>(map, "D").SetValue(5);
  EXPECT_EQ(lmvx::test::Node<IInteger>(map, "K").GetValue(), 2);
}

TEST(Formulas, ChainsOfLongFormulasStayOffTheStack) {
  // 200 knives, each over the previous one with a 2000-term formula.
  std::string nodes = "<Integer Name=\"K0\"><Value>1</Value></Integer>";
  // The +0 terms make each formula long without changing its value. Reading K200 needs K199 and so
  // on down to K0, so up to 200 evaluations are open at once, and working space taken from the
  // stack for each would add up.
  std::string terms;
  for (int t = 0; t < 2000; ++t) terms += "+0";
  for (int k = 1; k <= 200; ++k)
    nodes += "<IntSwissKnife Name=\"K" + std::to_string(k) + "\"><pVariable Name=\"P\">K" + std::to_string(k - 1) +
             "</pVariable><Formula>P+1" + terms + "</Formula></IntSwissKnife>";
  lmvx::test::CMemoryPort port;
  CNodeMapRef map;
  lmvx::test::LoadConnected(map, nodes, port);
  // K0 is 1 and each of the 200 knives adds 1, which gives 201.
  EXPECT_EQ(lmvx::test::Node<IInteger>(map, "K200").GetValue(), 201);
}

TEST(Formulas, LinkCyclesRaiseInsteadOfRecursingForever) {
  lmvx::test::CMemoryPort port;
  CNodeMapRef map;
  // Both links name existing nodes, so the load accepts the description; the cycle from A to B and
  // back shows itself when a value is accessed.
  lmvx::test::LoadConnected(map,
                            "<Integer Name=\"A\"><pValue>B</pValue></Integer>"
                            "<Integer Name=\"B\"><pValue>A</pValue></Integer>",
                            port);
  // The access mode answers (a link it cannot follow leaves the node not available); the
  // accesses raise.
  EXPECT_EQ(lmvx::test::Node<IInteger>(map, "A").GetAccessMode(), NA);
  EXPECT_THROW(lmvx::test::Node<IInteger>(map, "A").GetValue(), GenICam::GenericException);
  // Writing follows the same links as reading, so it needs its own check that the cycle ends in an
  // exception.
  EXPECT_THROW(lmvx::test::Node<IInteger>(map, "A").SetValue(1), GenICam::GenericException);
}

}  // namespace
