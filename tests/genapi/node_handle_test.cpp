// The node handle over every node kind and operation: type codes, failure values, clamping,
// text conversions (a command runs whatever its text), out-parameters untouched on failure,
// and the mended behaviours (float increment, strict number texts, property list emptied,
// C locale).
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <functional>

#include "node/node_interface.h"
#include "genapi_test_util.h"

namespace {

using namespace GenApi;
using lmvx::INodeInterface;
using lmvx::test::CMemoryPort;

// The cases count on exact details here. Int has eight child elements plus its Name, so its
// property list holds nine names. Its limits are 0 to 100 while IntReg behind it is signed and has
// none, so the same number can be clamped through one and accepted through the other. The register
// addresses do not overlap, so a write to one register leaves its neighbours alone.
const std::string kNodes = R"(
<Category Name="Root"><pFeature>Int</pFeature><pFeature>Flt</pFeature></Category>
<IntReg Name="IntReg"><Address>0x10</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
  <Sign>Signed</Sign></IntReg>
<Integer Name="Int"><ToolTip>tip</ToolTip><Description>about</Description><DisplayName>Integer</DisplayName>
  <Visibility>Guru</Visibility><pValue>IntReg</pValue><Min>0</Min><Max>100</Max><Inc>1</Inc></Integer>
<Integer Name="Hex"><Value>255</Value><Representation>HexNumber</Representation></Integer>
<Integer Name="Inverted"><Value>5</Value><Min>10</Min><Max>0</Max></Integer>
<IntReg Name="RoReg"><Address>0x14</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort></IntReg>
<Float Name="Flt"><Value>1.5</Value><Min>0</Min><Max>10</Max><Unit>ms</Unit></Float>
<Float Name="FltInc"><Value>1</Value><Inc>0.25</Inc></Float>
<IntReg Name="BoolReg"><Address>0x18</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
<Boolean Name="Bool"><pValue>BoolReg</pValue></Boolean>
<StringReg Name="Str"><Address>0x20</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></StringReg>
<Enumeration Name="Enum"><EnumEntry Name="A"><Value>1</Value></EnumEntry><EnumEntry Name="B"><Value>2</Value></EnumEntry>
  <Value>1</Value></Enumeration>
<IntReg Name="CmdReg"><Address>0x30</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
<Command Name="Cmd"><pValue>CmdReg</pValue><CommandValue>1</CommandValue></Command>
<Register Name="Reg"><Address>0x40</Address><Length>2</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></Register>
<Integer Name="Sel"><Value>0</Value><pSelected>Int</pSelected><pSelected>Flt</pSelected></Integer>
<Port Name="Chunk"><ChunkID>5</ChunkID></Port>
<Node Name="Plain"/>
)";

// The port is declared before the map, so the map connected to it is destroyed first and the port
// outlives it.
struct Env {
  CMemoryPort port;
  CNodeMapRef map;
  Env() { lmvx::test::LoadConnected(map, kNodes, port); }
  INodeInterface H(const char* name) { return INodeInterface(map.GetNode(name)); }
  // Reads memory directly, so a check does not rest on what the map has cached. The lowest address
  // holds the low byte. The top byte is shifted as unsigned because a value of 0x80 or more would
  // not fit a signed int after the shift; the cast then restores the sign, so FD FF FF FF gives
  // -3.
  int64_t Int32At(int64_t address) {
    auto b = port.Peek(address, 4);
    return static_cast<int32_t>(b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24);
  }
};

// The name ends up in the test's name, so it must be unique and hold only characters GoogleTest
// accepts there. The check gets an environment of its own and may change it freely.
struct HandleCase {
  const char* name;
  std::function<void(Env&)> check;
};

// GoogleTest finds this by argument lookup and prints the case name instead of the raw bytes of
// the struct.
void PrintTo(const HandleCase& c, std::ostream* os) { *os << c.name; }

std::vector<HandleCase> Cases() {
  return {
      {"NodeTypeCodes",
       [](Env& e) {
         EXPECT_EQ(INodeInterface().GetNodeType(), 0u);
         // The code tells the interface kind, not the element name: Integer and IntReg both give
         // 3, while the register kinds differ, with 30 for StringReg and 7 for a plain Register.
         // An entry's node name is built from the enumeration and the entry, as in
         // EnumEntry_Enum_A.
         struct {
           const char* node;
           uint32_t code;
         } rows[] = {{"Root", 2},  {"Int", 3},   {"IntReg", 3}, {"Bool", 20}, {"Flt", 9},
                     {"Str", 30},  {"Reg", 7},   {"Enum", 4},   {"EnumEntry_Enum_A", 5},
                     {"Device", 15}, {"Chunk", 15}, {"Cmd", 21}, {"Plain", 1}};
         for (const auto& row : rows) EXPECT_EQ(e.H(row.node).GetNodeType(), row.code) << row.node;
       }},
      {"NullHandleFailureValues",
       [](Env&) {
         INodeInterface h;
         EXPECT_EQ(h.GetName(), "");
         EXPECT_EQ(h.GetToolTip(), "");
         // These four results differ from what the live node in DescriptiveOperations reports (4,
         // 1, 0 and 2), so a caller can tell a null handle from a real answer.
         EXPECT_EQ(h.GetAccessMode(), 5u);
         EXPECT_EQ(h.GetCachingMode(), 3u);
         EXPECT_EQ(h.GetNameSpace(), 2u);
         EXPECT_EQ(h.GetVisibility(), 99u);
         EXPECT_EQ(h.GetPollingTime(), 0);
         EXPECT_FALSE(h.IsCachable());
         EXPECT_FALSE(h.IsSelector());
         EXPECT_FALSE(h.GetAlias().IsValid());
         // The start values are ones no default would give, so a getter that wrote something
         // before returning false would show up below.
         int64_t i = 42;
         double d = 4.2;
         bool b = true;
         std::string text = "keep";
         EXPECT_FALSE(h.GetIntegerNodeValue(i));
         EXPECT_FALSE(h.GetFloatNodeValue(d));
         EXPECT_FALSE(h.GetFloatNodeIncrement(d));  // mended: no 1.0 for a null handle
         EXPECT_FALSE(h.GetBooleanNodeValue(b));
         EXPECT_FALSE(h.GetStringNodeValue(text));
         EXPECT_EQ(text, "keep");  // untouched for a null handle
         EXPECT_EQ(i, 42);
         EXPECT_EQ(d, 4.2);
         EXPECT_FALSE(h.SetIntegerNodeValue(1));
         EXPECT_FALSE(h.SetStringNodeValue("1"));
         EXPECT_FALSE(h.CommandNodeExecute());
         // The two list getters differ on a null handle: the feature list keeps its two elements,
         // while the property name list is emptied.
         std::vector<INodeInterface> list(2);
         h.GetSubFeatures(list);
         EXPECT_EQ(list.size(), 2u);
         std::vector<std::string> names{"stale"};
         h.GetPropertyNames(names);
         EXPECT_TRUE(names.empty());  // mended: never a stale list
       }},
      {"DescriptiveOperations",
       [](Env& e) {
         INodeInterface h = e.H("Int");
         EXPECT_EQ(h.GetName(), "Int");
         // The qualified name carries the prefix of the custom namespace, which agrees with the
         // namespace code 0 checked below.
         EXPECT_EQ(h.GetName(true), "Cust::Int");
         EXPECT_EQ(h.GetToolTip(), "tip");
         EXPECT_EQ(h.GetDescription(), "about");
         EXPECT_EQ(h.GetDisplayName(), "Integer");
         EXPECT_EQ(h.GetVisibility(), 2u);
         // Int states no access mode itself; read and write comes from the RW register it points
         // to.
         EXPECT_EQ(h.GetAccessMode(), 4u);
         EXPECT_EQ(h.GetCachingMode(), 1u);
         EXPECT_EQ(h.GetNameSpace(), 0u);
         EXPECT_TRUE(h.IsCachable());
         // Both texts start non-empty, so the empty attribute proves that it was written and not
         // merely left alone.
         std::string value = "x", attribute = "y";
         EXPECT_TRUE(h.GetProperty("pValue", value, attribute));
         EXPECT_EQ(value, "IntReg");
         EXPECT_EQ(attribute, "");
         EXPECT_FALSE(h.GetProperty("Nothing", value, attribute));
         EXPECT_EQ(value, "");  // both texts written whenever the node exists
         std::vector<std::string> names;
         h.GetPropertyNames(names);
         EXPECT_EQ(names.front(), "Name");
         EXPECT_EQ(names.size(), 9u);
         // Imposing a mode narrows the effective one: RW, code 4, becomes RO, code 3. The imposed
         // visibility likewise moves Guru, code 2, to Invisible, code 3.
         h.ImposeAccessMode(RO);
         EXPECT_EQ(h.GetAccessMode(), 3u);
         h.ImposeVisibility(Invisible);
         EXPECT_EQ(h.GetVisibility(), 3u);
       }},
      {"IntegerReadWriteAndClamp",
       [](Env& e) {
         INodeInterface h = e.H("Int");
         // An out of range value is not an error: 150 is stored as 100 and -5 as 0, and the call
         // still succeeds. The text "150" below takes the same clamp after parsing.
         EXPECT_TRUE(h.SetIntegerNodeValue(150));
         EXPECT_EQ(e.Int32At(0x10), 100);
         EXPECT_TRUE(h.SetIntegerNodeValue(-5));
         EXPECT_EQ(e.Int32At(0x10), 0);
         EXPECT_TRUE(h.SetStringNodeValue("150"));
         EXPECT_EQ(e.Int32At(0x10), 100);
         // The outputs start at values other than the expected ones, so a getter that returned
         // true without writing would fail the checks.
         int64_t v = 0, min = -1, max = -1, inc = -1;
         uint32_t representation = 99;
         EXPECT_TRUE(h.GetIntegerNodeValue(v));
         EXPECT_EQ(v, 100);
         EXPECT_TRUE(h.GetIntegerNodeMin(min));
         EXPECT_TRUE(h.GetIntegerNodeMax(max));
         EXPECT_TRUE(h.GetIntegerNodeIncrement(inc));
         EXPECT_TRUE(h.GetIntegerNodeRepresentation(representation));
         EXPECT_EQ(min, 0);
         EXPECT_EQ(max, 100);
         EXPECT_EQ(inc, 1);
         EXPECT_EQ(representation, 3u);
         // Minimum above maximum: the minimum wins.
         EXPECT_FALSE(e.H("Inverted").SetIntegerNodeValue(50));  // then verification refuses 10 > max 0
       }},
      {"IntegerOnOtherKindsAndReadOnly",
       [](Env& e) {
         // The 7 must survive the refused read of a float. Enumerations and their entries do
         // answer as integers, with the number of the entry.
         int64_t v = 7;
         EXPECT_FALSE(e.H("Flt").GetIntegerNodeValue(v));
         EXPECT_EQ(v, 7);
         EXPECT_TRUE(e.H("Enum").GetIntegerNodeValue(v));
         EXPECT_EQ(v, 1);
         EXPECT_TRUE(e.H("EnumEntry_Enum_B").GetIntegerNodeValue(v));
         EXPECT_EQ(v, 2);
         // Enum holds its value as a constant in the map, so this successful write does not reach
         // the port. Together with the refusals of the unknown value 3 and of the read-only
         // register, that is why the write count stays at 0.
         EXPECT_TRUE(e.H("Enum").SetIntegerNodeValue(2));  // entry by value, no clamp
         EXPECT_FALSE(e.H("Enum").SetIntegerNodeValue(3));
         EXPECT_FALSE(e.H("RoReg").SetIntegerNodeValue(1));
         EXPECT_EQ(e.port.Writes(), 0);
       }},
      {"FloatOperations",
       [](Env& e) {
         INodeInterface h = e.H("Flt");
         double d = 0;
         EXPECT_TRUE(h.GetFloatNodeValue(d));
         EXPECT_EQ(d, 1.5);
         EXPECT_TRUE(h.SetFloatNodeValue(20));  // clamped
         EXPECT_TRUE(h.GetFloatNodeValue(d));
         EXPECT_EQ(d, 10);
         std::string unit;
         EXPECT_TRUE(h.GetFloatNodeUnit(unit));
         EXPECT_EQ(unit, "ms");
         // Flt has no Inc element, so the call must fail and leave the 7. FltInc has one and gives
         // 0.25. Int has an increment too, but an integer one, which the float getter refuses.
         d = 7;
         EXPECT_FALSE(h.GetFloatNodeIncrement(d));  // mended: no increment, nothing written
         EXPECT_EQ(d, 7);
         EXPECT_TRUE(e.H("FltInc").GetFloatNodeIncrement(d));
         EXPECT_EQ(d, 0.25);
         EXPECT_FALSE(e.H("Int").GetFloatNodeIncrement(d));
         EXPECT_TRUE(h.GetFloatNodeMin(d));
         EXPECT_EQ(d, 0);
         // Blanks around the number are accepted. The value is read back after the refused text
         // below to show that a failed parse leaves 2.5 in place.
         EXPECT_TRUE(h.SetStringNodeValue(" 2.5 "));
         EXPECT_TRUE(h.GetFloatNodeValue(d));
         EXPECT_EQ(d, 2.5);
         EXPECT_FALSE(h.SetStringNodeValue("3.5abc"));  // mended: trailing text refused
         EXPECT_TRUE(h.GetFloatNodeValue(d));
         EXPECT_EQ(d, 2.5);
       }},
      {"BooleanOperations",
       [](Env& e) {
         INodeInterface h = e.H("Bool");
         EXPECT_TRUE(h.SetBooleanNodeValue(true));
         bool b = false;
         EXPECT_TRUE(h.GetBooleanNodeValue(b));
         EXPECT_TRUE(b);
         EXPECT_TRUE(h.SetStringNodeValue("0"));
         EXPECT_TRUE(h.GetBooleanNodeValue(b));
         EXPECT_FALSE(b);
         // The text is parsed as a number and any value but zero means true, so "2" sets it, yet
         // the word "true" is refused. The node then reads back as "1", not as the "2" that was
         // written.
         EXPECT_TRUE(h.SetStringNodeValue("2"));
         EXPECT_TRUE(h.GetBooleanNodeValue(b));
         EXPECT_TRUE(b);
         EXPECT_FALSE(h.SetStringNodeValue("true"));
         std::string text;
         EXPECT_TRUE(h.GetStringNodeValue(text));
         EXPECT_EQ(text, "1");
         EXPECT_FALSE(e.H("Int").SetBooleanNodeValue(true));
       }},
      {"StringAndEnumerationTexts",
       [](Env& e) {
         std::string text = "old";
         EXPECT_TRUE(e.H("Str").SetStringNodeValue("abc"));
         EXPECT_TRUE(e.H("Str").GetStringNodeValue(text));
         EXPECT_EQ(text, "abc");
         // The text has 12 characters and the register 8 bytes, so it is refused rather than cut
         // short.
         EXPECT_FALSE(e.H("Str").SetStringNodeValue("far too long"));
         EXPECT_TRUE(e.H("Enum").SetStringNodeValue("B"));
         EXPECT_TRUE(e.H("Enum").GetStringNodeValue(text));
         EXPECT_EQ(text, "B");
         EXPECT_FALSE(e.H("Enum").SetStringNodeValue("C"));
         EXPECT_TRUE(e.H("EnumEntry_Enum_A").GetStringNodeValue(text));
         EXPECT_EQ(text, "A");
         // Hexadecimal text comes out in lower case and without a 0x prefix, so 255 reads as "ff".
         // Floats come out with six decimals.
         EXPECT_TRUE(e.H("Hex").GetStringNodeValue(text));
         EXPECT_EQ(text, "ff");
         EXPECT_TRUE(e.H("Flt").GetStringNodeValue(text));
         EXPECT_EQ(text, "1.500000");
         // When the node exists but cannot be read as text, the output is cleared. A null handle
         // leaves it as it was.
         EXPECT_FALSE(e.H("Cmd").GetStringNodeValue(text));
         EXPECT_EQ(text, "");
         EXPECT_FALSE(e.H("Reg").GetStringNodeValue(text));
         // Str is a string register with a fixed length of 8, yet the maximum length is refused
         // for it and the 3 stays.
         int64_t length = 3;
         EXPECT_FALSE(e.H("Str").GetStringNodeMaxLength(length));
         EXPECT_EQ(length, 3);
       }},
      {"IntegerTexts",
       [](Env& e) {
         struct {
           const char* text;
           bool ok;
           int64_t written;
         } rows[] = {{"0x1F", true, 31}, {"  0x1F ", true, 31}, {"0X1F", true, 31}, {"42", true, 42},
                     {"\t7\n", true, 7},  {"abc", false, 0},     {"12abc", false, 0}, {"1 000", false, 0},
                     {"", false, 0},     {"0x", false, 0},      {"-", false, 0},     {"99999999999999999999", false, 0}};
         for (const auto& row : rows) {
           // The marker reads back as 0xEEEE, far above the maximum of 100, so no accepted text
           // could have stored it. A refused text must leave it there. That includes the number of
           // twenty digits, which overflows 64 bits and is refused instead of being clamped to
           // 100.
           e.port.Poke(0x10, {0xEE, 0xEE, 0, 0});
           EXPECT_EQ(e.H("Int").SetStringNodeValue(row.text), row.ok) << row.text;
           EXPECT_EQ(e.Int32At(0x10), row.ok ? row.written : 0xEEEE) << row.text;
         }
         // Written straight to the signed register, -3 is kept; through Int it would have been
         // clamped to 0.
         EXPECT_TRUE(e.H("IntReg").SetStringNodeValue("-3"));
         EXPECT_EQ(e.Int32At(0x10), -3);
         EXPECT_FALSE(e.H("RoReg").SetStringNodeValue("1"));
       }},
      {"CommandFromTextAndExecute",
       [](Env& e) {
         // Any text runs the command, "0" and words included.
         EXPECT_TRUE(e.H("Cmd").SetStringNodeValue("0"));
         EXPECT_EQ(e.port.Writes(), 1);
         EXPECT_TRUE(e.H("Cmd").SetStringNodeValue("go"));
         EXPECT_EQ(e.port.Writes(), 2);
         EXPECT_TRUE(e.H("Cmd").SetStringNodeValue("1"));
         EXPECT_EQ(e.port.Writes(), 3);
         // Starts as true, so the false that follows must have been written. The command counts as
         // running while the register still holds the command value 1. Clearing the register in
         // memory ends it, which the next query sees only if it reads the device again.
         bool done = true;
         EXPECT_TRUE(e.H("Cmd").CommandNodeIsDone(done));
         EXPECT_FALSE(done);
         e.port.Poke(0x30, {0});  // the device clears it
         EXPECT_TRUE(e.H("Cmd").CommandNodeIsDone(done));
         EXPECT_TRUE(done);
         EXPECT_TRUE(e.H("Cmd").CommandNodeExecute());
         EXPECT_FALSE(e.H("Int").CommandNodeExecute());
       }},
      {"RegisterOperations",
       [](Env& e) {
         INodeInterface h = e.H("Reg");
         int64_t address = 0, length = 0;
         EXPECT_TRUE(h.GetRegisterNodeAddress(address));
         EXPECT_TRUE(h.GetRegisterNodeLength(length));
         EXPECT_EQ(address, 0x40);
         EXPECT_EQ(length, 2);
         const uint8_t in[2] = {1, 2};
         EXPECT_TRUE(h.SetRegisterNodeValue(in, 2));
         uint8_t out[2] = {};
         EXPECT_TRUE(h.GetRegisterNodeValue(out, 2));
         EXPECT_EQ(out[1], 2);
         // The buffer has only two bytes, so the length of 5 has to be refused before anything is
         // copied.
         EXPECT_FALSE(h.GetRegisterNodeValue(out, 5));
         EXPECT_TRUE(e.H("Str").GetRegisterNodeLength(length));  // a string register is a register too
         EXPECT_FALSE(e.H("Flt").GetRegisterNodeAddress(address));
       }},
      {"EnumerationLists",
       [](Env& e) {
         std::vector<std::string> symbolics{"stale"};
         EXPECT_TRUE(e.H("Enum").GetEnumNodeValuesList(symbolics));
         EXPECT_EQ(symbolics, (std::vector<std::string>{"A", "B"}));
         std::vector<INodeInterface> entries;
         EXPECT_TRUE(e.H("Enum").GetEnumNodeEntriesList(entries));
         ASSERT_EQ(entries.size(), 2u);
         // The entries are handed out as node handles, so they give the full node name and not the
         // symbolic "B".
         EXPECT_EQ(entries[1].GetName(), "EnumEntry_Enum_B");
         // On a node of the wrong kind the list is left as it was, whereas the successful call
         // above replaced the stale entry.
         std::vector<std::string> untouched{"x"};
         EXPECT_FALSE(e.H("Int").GetEnumNodeValuesList(untouched));
         EXPECT_EQ(untouched, (std::vector<std::string>{"x"}));
       }},
      {"FeaturesSelectorsAndChildren",
       [](Env& e) {
         std::vector<INodeInterface> list;
         e.H("Root").GetSubFeatures(list);
         ASSERT_EQ(list.size(), 2u);
         EXPECT_EQ(list[0].GetName(), "Int");
         // The same vector is passed to each call and each one replaces its contents, which the
         // size checks rely on.
         e.H("Int").GetSubFeatures(list);  // reading children of a non-category
         ASSERT_EQ(list.size(), 1u);
         EXPECT_EQ(list[0].GetName(), "IntReg");
         EXPECT_TRUE(e.H("Sel").IsSelector());
         EXPECT_FALSE(e.H("Int").IsSelector());
         e.H("Sel").GetSelectedFeatures(list);
         ASSERT_EQ(list.size(), 2u);
         EXPECT_EQ(list[1].GetName(), "Flt");
         // The link is followed backwards: the description names Int under Sel, and Int then
         // reports Sel as its selector.
         e.H("Int").GetSelectingFeatures(list);
         ASSERT_EQ(list.size(), 1u);
         EXPECT_EQ(list[0].GetName(), "Sel");
         e.H("Int").GetSelectedFeatures(list);
         EXPECT_TRUE(list.empty());
       }},
      {"PortFailureBecomesFalse",
       [](Env& e) {
         // Set before the case reads anything, so no cached value can answer in place of the port.
         // The exception must not leave the handle. A number output keeps its old value, while the
         // text output is cleared because the node exists.
         e.port.failWith = [] { GENICAM_THROW(GenICam::RuntimeException, "link down"); };
         int64_t v = 9;
         EXPECT_FALSE(e.H("Int").GetIntegerNodeValue(v));
         EXPECT_EQ(v, 9);
         EXPECT_FALSE(e.H("Int").SetIntegerNodeValue(1));
         EXPECT_FALSE(e.H("Cmd").CommandNodeExecute());
         std::string text = "x";
         EXPECT_FALSE(e.H("Str").GetStringNodeValue(text));
         EXPECT_EQ(text, "");
       }},
      {"NumbersIgnoreTheProcessLocale",
       [](Env& e) {
         const char* previous = std::setlocale(LC_NUMERIC, nullptr);
         // Copied at once, since a later setlocale call may overwrite the string that the pointer
         // refers to.
         std::string saved = previous ? previous : "C";
         // The second locale is tried only when the first is not installed. Both use a comma as
         // the decimal mark, so number code that follows the locale would misread "2.5" and accept
         // "2,5".
         bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
         std::string text;
         EXPECT_TRUE(e.H("Flt").SetStringNodeValue("2.5"));
         EXPECT_TRUE(e.H("Flt").GetStringNodeValue(text));
         EXPECT_EQ(text, "2.500000");
         EXPECT_FALSE(e.H("Flt").SetStringNodeValue("2,5"));
         // The locale belongs to the whole process, so it is restored before the skip below, which
         // returns from the function, or it would leak into later tests.
         std::setlocale(LC_NUMERIC, saved.c_str());
         if (!switched) GTEST_SKIP() << "no comma-decimal locale installed; checked in the C locale only";
       }},
  };
}

class NodeHandle : public ::testing::TestWithParam<HandleCase> {};

TEST_P(NodeHandle, Behaves) {
  // Built anew for each case, so imposed modes, written registers, port counters and the failure
  // hook do not carry over.
  Env env;
  GetParam().check(env);
}

// The case name becomes the last part of the test name, as in
// Operations/NodeHandle.Behaves/FloatOperations, which lets one case be run by filter.
INSTANTIATE_TEST_SUITE_P(Operations, NodeHandle, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<HandleCase>& info) { return info.param.name; });

}  // namespace
