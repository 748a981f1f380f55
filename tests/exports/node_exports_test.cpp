// The node and node-tree exports on the nodes of a parameter object: texts and lists in the
// thread's places, their renewal and their state after failures.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "genapi/genapi.h"
#include "imageproc/image_proc_api.h"
#include "lumivex/lmvx.h"
#include "support/genapi_memory_port.h"

namespace {

// Runs the node and node-tree exports on the gamma algorithm's parameter tree, on a map with a
// single command, and on a small map whose texts and lists are all known. This fixture goes from
// the API object to the algorithm, its parameters and their tree, and releases them in the
// opposite order. The later tests take nodes straight from a GenApi map and pass them to the
// exports as handles. Returned texts and lists live in storage that belongs to the thread, so the
// order of calls within a test is part of what is checked.
class NodeExportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lmvx_InitImageProcAPI();
    api_ = lmvx_GetImageProcAPI();
    gamma_ = lmvx_IImageProcAPI_GetAlgorithmByName(api_, "gamma");
    // A fatal failure here skips the test body, but TearDown still runs.
    ASSERT_TRUE(lmvx_IAlgorithm_CreateParams(gamma_, &params_));
    lmvx_IParams_GetINodeTreeHandle(params_, &tree_);
    ASSERT_NE(tree_, nullptr);
  }
  void TearDown() override {
    // The parameters go first, because destroying them needs the algorithm handle that came from
    // the API object ended on the next line.
    lmvx_IAlgorithm_DestroyParams(gamma_, params_);
    lmvx_ExitImageProcAPI();
  }
  // GoogleTest builds a new fixture object for each test, so these handles start null each time
  // and a value set on one test's parameters does not reach the next test.
  LmvxImageProcAPI api_ = nullptr;
  LmvxAlgorithm gamma_ = nullptr;
  LmvxParams params_ = nullptr;
  LmvxNodeTree tree_ = nullptr;
};

TEST_F(NodeExportsTest, NameTextIsRenewedByTheNextCall) {
  LmvxNode red = lmvx_INodeTree_GetNode(tree_, "RedGamma");
  LmvxNode blue = lmvx_INodeTree_GetNode(tree_, "BlueGamma");
  ASSERT_NE(red, nullptr);
  const char* first = lmvx_INode_GetName(red, false);
  // Checked before the next GetName call, because that call may reuse the storage that first
  // points to.
  EXPECT_STREQ(first, "RedGamma");
  const char* second = lmvx_INode_GetName(blue, false);
  EXPECT_STREQ(second, "BlueGamma");
  EXPECT_EQ(lmvx_INode_GetNodeType(red), 9u);
  double value = 0;
  // Written through the node handle and read back by name through the tree, which shows that both
  // lead to the same node. 2.5 has an exact binary form, so plain equality is enough.
  EXPECT_TRUE(lmvx_INode_SetFloatNodeValue(red, 2.5));
  EXPECT_TRUE(lmvx_INodeTree_GetFloatNodeValue(tree_, "RedGamma", &value));
  EXPECT_EQ(value, 2.5);
}

TEST_F(NodeExportsTest, PropertiesOfARealNode) {
  LmvxNode red = lmvx_INodeTree_GetNode(tree_, "RedGamma");
  const char* value = nullptr;
  const char* attribute = nullptr;
  // For a reference such as pValue, the property text is the name of the node referred to, not
  // that node's value.
  ASSERT_TRUE(lmvx_INode_GetProperty(red, "pValue", &value, &attribute));
  EXPECT_STREQ(value, "RedGammaReg");
  ASSERT_NE(attribute, nullptr);
  const char** names = nullptr;
  uint32_t count = 0;
  lmvx_INode_GetPropertyNames(red, &names, &count);
  ASSERT_GT(count, 0u);
  bool found = false;
  // Searches the whole list, since the position of a property name is not something this test
  // fixes.
  for (uint32_t i = 0; i < count; ++i) found = found || std::strcmp(names[i], "pValue") == 0;
  EXPECT_TRUE(found);
}

TEST_F(NodeExportsTest, RootListsTheFeaturesAndFailuresLeaveTheRules) {
  LmvxNode root = lmvx_INodeTree_GetRootNode(tree_);
  LmvxNode* features = nullptr;
  uint32_t count = 0;
  lmvx_INode_GetSubFeatures(root, &features, &count);
  ASSERT_EQ(count, 16u);  // the gamma class shows 16 features
  LmvxNode* again = nullptr;
  lmvx_INode_GetSubFeatures(root, &again, &count);
  EXPECT_EQ(again, features);  // same count: same block
  const char** values = nullptr;
  // RedGamma is a float node, so asking for enumeration values must fail. The count still holds 16
  // from the call above, so a 0 afterwards was written by the failing export.
  EXPECT_FALSE(lmvx_INodeTree_GetEnumNodeValuesList(tree_, "RedGamma", &values, &count));
  EXPECT_EQ(count, 0u);
  const char* unit = "x";
  // An unknown feature name must fail without leaving the caller a null text; the check accepts
  // any other pointer.
  EXPECT_FALSE(lmvx_INodeTree_GetFloatNodeUnit(tree_, "NoSuchFeature", &unit));
  EXPECT_NE(unit, nullptr);
  // Starts as true, so the false expected below can only come from the export.
  lmvx_bool flag = true;
  EXPECT_TRUE(lmvx_INodeTree_GetBooleanNodeValue(tree_, "ParameterFileLoaded", &flag));
  EXPECT_FALSE(flag);
  EXPECT_FALSE(lmvx_INodeTree_SetStringNodeValue(tree_, "LoadParameterFile", "/nonexistent/gamma.xml"));
}

// A command set by text runs, whatever the text: a command has no value to set.
TEST(CommandByTextTest, AnyTextRunsTheCommand) {
  // Declared before the map so that it is destroyed after it; the map is handed a pointer to this
  // port.
  lmvx::test::CMemoryPort port;
  GenApi::CNodeMapRef map;
  // Running Go writes its CommandValue 5 through GoReg to address 0x30. The register is 4 bytes
  // long and little-endian, so the 5 lands in the first byte, the one read back below.
  map.LoadXMLFromString(lmvx::test::DescriptionWith(
      R"(<IntReg Name="GoReg"><Address>0x30</Address><Length>4</Length><AccessMode>RW</AccessMode>
           <pPort>Device</pPort><Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
         <Command Name="Go"><pValue>GoReg</pValue><CommandValue>5</CommandValue></Command>)"));
  ASSERT_TRUE(map.Connect(&port));
  // The GenApi node pointer serves directly as the C handle, so no API object is needed for this
  // test.
  LmvxNode go = map.GetNode("Go");
  ASSERT_NE(go, nullptr);
  int runs = 0;
  // The list includes texts that would mean "off" or would not parse at all if they were taken as
  // a value.
  for (const char* text : {"1", "0", "", "go"}) {
    // Clears the register so that the 5 found below comes from this round and not from the one
    // before.
    port.Poke(0x30, {0, 0, 0, 0});
    EXPECT_TRUE(lmvx_INode_SetStringNodeValue(go, text)) << "\"" << text << "\"";
    // The write count runs on over the rounds, so the expected totals are 1, 2, 3 and 4. This
    // holds only while Poke itself is not counted as a write.
    EXPECT_EQ(port.Writes(), ++runs) << "\"" << text << "\"";
    EXPECT_EQ(port.Peek(0x30, 1), std::vector<uint8_t>{5}) << "\"" << text << "\"";
  }
}

// Node exports over a small description of their own: every text and list has distinct
// content, so a place shared by two exports would show as a changed result.
const std::string kPlaceNodes = R"(
<Category Name="Root"><pFeature>Int</pFeature><pFeature>Flt</pFeature></Category>
<Integer Name="Int"><ToolTip>tip</ToolTip><Description>about</Description><DisplayName>Shown</DisplayName>
  <EventID>E1</EventID><Value>3</Value></Integer>
<Float Name="Flt"><Value>1.5</Value><Unit>ms</Unit></Float>
<Enumeration Name="Enum"><EnumEntry Name="A"><Value>1</Value></EnumEntry><EnumEntry Name="B"><Value>2</Value></EnumEntry>
  <EnumEntry Name="C"><Value>3</Value></EnumEntry><Value>1</Value></Enumeration>
<Integer Name="Sel"><Value>0</Value><pSelected>Int</pSelected><pSelected>Flt</pSelected><pSelected>Enum</pSelected></Integer>
)";

// Loads kPlaceNodes into a map of its own, without the image-processing API, so that each expected
// text, count and list entry can be read off that description.
class NodePlacesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    map_.LoadXMLFromString(lmvx::test::DescriptionWith(kPlaceNodes));
    ASSERT_TRUE(map_.Connect(&port_));
  }
  // A name the map does not have gives null, so a misspelt name would send the export down its
  // failure path.
  LmvxNode Node(const char* name) { return map_.GetNode(name); }

  // Must stay ahead of map_: members are destroyed in reverse order, so the port outlives the map
  // connected to it.
  lmvx::test::CMemoryPort port_;
  GenApi::CNodeMapRef map_;
};

// Each text export owns its place: after all of them ran on one thread, every returned
// pointer still shows its own text.
TEST_F(NodePlacesTest, EveryTextExportKeepsItsOwnPlace) {
  LmvxNode integer = Node("Int");
  const char* propertyValue = nullptr;
  const char* propertyAttribute = nullptr;
  const char* unit = nullptr;
  const char* text = nullptr;
  // All exports run while this list is built, before any text is compared. Elements of a braced
  // list are evaluated left to right, and the comma expressions make the call first and then yield
  // the pointer it filled in. The row with propertyAttribute therefore relies on the GetProperty
  // call in the row above it. The expected side is a std::string, so the comparison is by
  // characters and not by address.
  const std::vector<std::pair<const char*, std::string>> results = {
      {lmvx_INode_GetName(integer, false), "Int"},
      {lmvx_INode_GetToolTip(integer), "tip"},
      {lmvx_INode_GetDescription(integer), "about"},
      {lmvx_INode_GetDisplayName(integer), "Shown"},
      {lmvx_INode_GetEventID(integer), "E1"},
      {(lmvx_INode_GetProperty(Node("Enum"), "Name", &propertyValue, &propertyAttribute), propertyValue), "Enum"},
      {propertyAttribute, ""},
      {(lmvx_INode_GetFloatNodeUnit(Node("Flt"), &unit), unit), "ms"},
      {(lmvx_INode_GetStringNodeValue(Node("Flt"), &text), text), "1.500000"},
  };
  // The index in the message is the row above, counted from 0: text 7 is the unit.
  for (size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i].first, results[i].second) << "text " << i;
}

// The same for the lists: two text lists and four node arrays, all alive at once.
TEST_F(NodePlacesTest, EveryListExportKeepsItsOwnPlace) {
  const char** propertyNames = nullptr;
  const char** symbolics = nullptr;
  LmvxNode* sub = nullptr;
  LmvxNode* selected = nullptr;
  LmvxNode* selecting = nullptr;
  LmvxNode* entries = nullptr;
  uint32_t propertyCount = 0, symbolicCount = 0, subCount = 0, selectedCount = 0, selectingCount = 0,
           entryCount = 0;
  // All six calls come before the first look at any content, so a later export that reused an
  // earlier one's storage would spoil a check below.
  lmvx_INode_GetPropertyNames(Node("Sel"), &propertyNames, &propertyCount);
  ASSERT_TRUE(lmvx_INode_GetEnumNodeValuesList(Node("Enum"), &symbolics, &symbolicCount));
  lmvx_INode_GetSubFeatures(Node("Root"), &sub, &subCount);
  lmvx_INode_GetSelectedFeatures(Node("Sel"), &selected, &selectedCount);
  // The reverse direction of pSelected: the description of Int does not mention Sel, so the link
  // has to be derived from Sel's own list.
  lmvx_INode_GetSelectingFeatures(Node("Int"), &selecting, &selectingCount);
  ASSERT_TRUE(lmvx_INode_GetEnumNodeEntriesList(Node("Enum"), &entries, &entryCount));

  // Sel has three pSelected elements, but the name is listed once; counting each element would
  // give 5.
  ASSERT_EQ(propertyCount, 3u);  // Name, Value, pSelected
  EXPECT_STREQ(propertyNames[2], "pSelected");
  // The counts are fatal checks because the lines after them index the last element, which exists
  // only if the count is right.
  ASSERT_EQ(symbolicCount, 3u);
  EXPECT_STREQ(symbolics[2], "C");
  ASSERT_EQ(subCount, 2u);
  EXPECT_EQ(sub[1], Node("Flt"));
  ASSERT_EQ(selectedCount, 3u);
  EXPECT_EQ(selected[2], Node("Enum"));
  ASSERT_EQ(selectingCount, 1u);
  EXPECT_EQ(selecting[0], Node("Sel"));
  ASSERT_EQ(entryCount, 3u);
  // An entry is a node of its own, named after its enumeration: A in Enum becomes
  // EnumEntry_Enum_A. The list of values above gives the bare names instead.
  EXPECT_EQ(entries[0], Node("EnumEntry_Enum_A"));
}

// A null node pointer through every node export: the failure value of each, texts and text
// lists as the thread's place held them before, node lists empty, nothing crashes.
TEST_F(NodePlacesTest, NullNodeGivesEveryFailureValue) {
  // Fill the places whose content a failure must keep.
  const char* unitBefore = nullptr;
  const char* textBefore = nullptr;
  const char* valueBefore = nullptr;
  const char* attributeBefore = nullptr;
  const char** symbolicsBefore = nullptr;
  uint32_t count = 0;
  // These four calls leave "ms", "3", "tip" and the list A, B, C behind. The pointers are kept so
  // that the rows below can check for the same address as well as the same content.
  ASSERT_TRUE(lmvx_INode_GetFloatNodeUnit(Node("Flt"), &unitBefore));
  ASSERT_TRUE(lmvx_INode_GetStringNodeValue(Node("Int"), &textBefore));
  ASSERT_TRUE(lmvx_INode_GetProperty(Node("Int"), "ToolTip", &valueBefore, &attributeBefore));
  ASSERT_TRUE(lmvx_INode_GetEnumNodeValuesList(Node("Enum"), &symbolicsBefore, &count));

  LmvxNode null = nullptr;
  // Start values that no export is expected to produce. A failing call must leave them alone, and
  // since nothing is computed from 4.2, comparing it exactly is sound.
  int64_t i64 = 42;
  uint32_t u32 = 42;
  double f64 = 4.2;
  lmvx_bool flag = true;
  const char* text = nullptr;
  const char* attribute = nullptr;
  const char** texts = nullptr;
  // A non-null start value that is never dereferenced; it lets the first list call show that it
  // really writes null.
  LmvxNode* nodes = reinterpret_cast<LmvxNode*>(&f64);
  uint8_t buffer[4] = {7, 7, 7, 7};
  // Takes the export as a function pointer, as the three node-list exports share one signature.
  // The count is set to 9 before each call so that a 0 must have been written by it.
  auto emptyNodeList = [&](void (*list)(LmvxNode, LmvxNode**, uint32_t*)) {
    count = 9;
    list(null, &nodes, &count);
    return nodes == nullptr && count == 0;
  };
  // The checks capture by reference and run only in the loop at the end, in table order. They
  // share text, texts, nodes and count, so each row has to judge its own result before the next
  // one overwrites it.
  const std::vector<std::pair<const char*, std::function<bool()>>> rows = {
      {"GetName", [&] { return std::string(lmvx_INode_GetName(null, true)).empty(); }},
      {"GetToolTip", [&] { return std::string(lmvx_INode_GetToolTip(null)).empty(); }},
      {"GetDescription", [&] { return std::string(lmvx_INode_GetDescription(null)).empty(); }},
      {"GetDisplayName", [&] { return std::string(lmvx_INode_GetDisplayName(null)).empty(); }},
      {"GetEventID", [&] { return std::string(lmvx_INode_GetEventID(null)).empty(); }},
      {"GetProperty",
       [&] {
         // Expects the very pointers from the earlier successful call, with "tip" still in place,
         // even though the GetToolTip row before it returned an empty text.
         return !lmvx_INode_GetProperty(null, "ToolTip", &text, &attribute) && text == valueBefore &&
                attribute == attributeBefore && std::string(text) == "tip";
       }},
      {"GetPropertyNames",
       [&] {
         // Unlike the list of enumeration values further down, this one comes back null with count
         // 0, as the node lists do.
         count = 9;
         lmvx_INode_GetPropertyNames(null, &texts, &count);
         return texts == nullptr && count == 0;
       }},
      {"GetAccessMode", [&] { return lmvx_INode_GetAccessMode(null) == 5u; }},
      {"GetCachingMode", [&] { return lmvx_INode_GetCachingMode(null) == 3u; }},
      {"GetNameSpace", [&] { return lmvx_INode_GetNameSpace(null) == 2u; }},
      {"GetVisibility", [&] { return lmvx_INode_GetVisibility(null) == 99u; }},
      {"GetPollingTime", [&] { return lmvx_INode_GetPollingTime(null) == 0; }},
      {"GetNodeType", [&] { return lmvx_INode_GetNodeType(null) == 0u; }},
      {"GetAlias", [&] { return lmvx_INode_GetAlias(null) == nullptr; }},
      {"IsCachable", [&] { return !lmvx_INode_IsCachable(null); }},
      {"IsStreamable", [&] { return !lmvx_INode_IsStreamable(null); }},
      {"IsSelector", [&] { return !lmvx_INode_IsSelector(null); }},
      {"InvalidateNode", [&] { return lmvx_INode_InvalidateNode(null), true; }},
      {"ImposeAccessMode", [&] { return lmvx_INode_ImposeAccessMode(null, 3), true; }},
      {"ImposeVisibility", [&] { return lmvx_INode_ImposeVisibility(null, 3), true; }},
      {"GetSubFeatures", [&] { return emptyNodeList(lmvx_INode_GetSubFeatures); }},
      {"GetSelectedFeatures", [&] { return emptyNodeList(lmvx_INode_GetSelectedFeatures); }},
      {"GetSelectingFeatures", [&] { return emptyNodeList(lmvx_INode_GetSelectingFeatures); }},
      {"GetIntegerNodeValue", [&] { return !lmvx_INode_GetIntegerNodeValue(null, &i64) && i64 == 42; }},
      {"SetIntegerNodeValue", [&] { return !lmvx_INode_SetIntegerNodeValue(null, 1); }},
      {"GetIntegerNodeMin", [&] { return !lmvx_INode_GetIntegerNodeMin(null, &i64) && i64 == 42; }},
      {"GetIntegerNodeMax", [&] { return !lmvx_INode_GetIntegerNodeMax(null, &i64) && i64 == 42; }},
      {"GetIntegerNodeIncrement", [&] { return !lmvx_INode_GetIntegerNodeIncrement(null, &i64) && i64 == 42; }},
      {"GetIntegerNodeRepresentation",
       [&] { return !lmvx_INode_GetIntegerNodeRepresentation(null, &u32) && u32 == 42; }},
      {"GetFloatNodeValue", [&] { return !lmvx_INode_GetFloatNodeValue(null, &f64) && f64 == 4.2; }},
      {"SetFloatNodeValue", [&] { return !lmvx_INode_SetFloatNodeValue(null, 1.0); }},
      {"GetFloatNodeMin", [&] { return !lmvx_INode_GetFloatNodeMin(null, &f64) && f64 == 4.2; }},
      {"GetFloatNodeMax", [&] { return !lmvx_INode_GetFloatNodeMax(null, &f64) && f64 == 4.2; }},
      {"GetFloatNodeIncrement", [&] { return !lmvx_INode_GetFloatNodeIncrement(null, &f64) && f64 == 4.2; }},
      {"GetFloatNodeRepresentation", [&] { return !lmvx_INode_GetFloatNodeRepresentation(null, &u32) && u32 == 42; }},
      {"GetFloatNodeUnit",
       [&] { return !lmvx_INode_GetFloatNodeUnit(null, &text) && text == unitBefore && std::string(text) == "ms"; }},
      {"GetBooleanNodeValue", [&] { return !lmvx_INode_GetBooleanNodeValue(null, &flag) && flag; }},
      {"SetBooleanNodeValue", [&] { return !lmvx_INode_SetBooleanNodeValue(null, false); }},
      {"GetStringNodeValue",
       [&] { return !lmvx_INode_GetStringNodeValue(null, &text) && text == textBefore && std::string(text) == "3"; }},
      {"SetStringNodeValue", [&] { return !lmvx_INode_SetStringNodeValue(null, "1"); }},
      {"GetStringNodeMaxLength", [&] { return !lmvx_INode_GetStringNodeMaxLength(null, &i64) && i64 == 42; }},
      {"GetEnumNodeValuesList",
       [&] {
         // Here the failing call still hands out the earlier list: the 9 must turn into 3, not 0,
         // and the second entry must still read "B".
         count = 9;
         return !lmvx_INode_GetEnumNodeValuesList(null, &texts, &count) && texts == symbolicsBefore && count == 3 &&
                std::string(texts[1]) == "B";
       }},
      {"GetEnumNodeEntriesList",
       [&] {
         // The entries are a node list, so failure empties it, while the values in the row above
         // are kept.
         count = 9;
         return !lmvx_INode_GetEnumNodeEntriesList(null, &nodes, &count) && nodes == nullptr && count == 0;
       }},
      {"CommandNodeExecute", [&] { return !lmvx_INode_CommandNodeExecute(null); }},
      {"CommandNodeIsDone", [&] { return !lmvx_INode_CommandNodeIsDone(null, &flag) && flag; }},
      {"GetRegisterNodeAddress", [&] { return !lmvx_INode_GetRegisterNodeAddress(null, &i64) && i64 == 42; }},
      {"GetRegisterNodeLength", [&] { return !lmvx_INode_GetRegisterNodeLength(null, &i64) && i64 == 42; }},
      {"GetRegisterNodeValue", [&] { return !lmvx_INode_GetRegisterNodeValue(null, buffer, 4) && buffer[0] == 7; }},
      {"SetRegisterNodeValue", [&] { return !lmvx_INode_SetRegisterNodeValue(null, buffer, 4); }},
  };
  // Each row is a non-fatal check, so one wrong failure value does not hide the others, and the
  // name tells which export it was.
  for (const auto& [name, check] : rows) EXPECT_TRUE(check()) << name;
}

}  // namespace
