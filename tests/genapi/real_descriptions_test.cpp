// Descriptions in the shape cameras ship: deep category trees, selector tables over dozens
// of entries, addresses computed inside registers, variables named like features with dots,
// converter chains, wide StructRegs, comments, CDATA and processing instructions inside
// texts, empty boolean elements, pValueCopy, kinds of the first schema, ISO-8859-1 units.
// Every value is read through the node interfaces and the node handle.
#include <gtest/gtest.h>

#include "node/node_interface.h"
#include "genapi_test_util.h"

namespace {

using namespace GenApi;
using lmvx::INodeInterface;
using lmvx::test::CMemoryPort;
using lmvx::test::Node;

// Categories Level0 to Level39 form a single chain, and the walk in the deep tree test takes
// exactly this many steps to arrive at Width.
constexpr int kCategoryDepth = 40;
// Entries run from Gain0 to Gain47. The selector test picks Gain47 by name, so a smaller count
// breaks it.
constexpr int kGainEntries = 48;
// Has to cover at least the highest entry selected, 47. Row i of the table yields 100 + i.
constexpr int kTableDepth = 54;

// Returns only the node elements, without a document around them. Registers name a port called
// Device that this text does not define, so it has to come from whoever loads the text.
std::string CameraNodes() {
  std::string n;
  // Each level holds just the next one: Level38 lists Level39, and Level39, for which i + 1 equals
  // the depth, lists Width.
  for (int i = 0; i < kCategoryDepth; ++i)
    n += "<Category Name=\"Level" + std::to_string(i) + "\"><!-- grouping -->\n  <pFeature>" +
         (i + 1 < kCategoryDepth ? "Level" + std::to_string(i + 1) : std::string("Width")) + "</pFeature></Category>\n";
  n += R"(
<IntReg Name="Width" NameSpace="Standard"><Address>0x100</Address><Length>4</Length><AccessMode>RW</AccessMode>
  <pPort>Device</pPort><Endianess>BigEndian</Endianess><Streamable/><IsDeprecated></IsDeprecated></IntReg>
<Integer Name="Height"><Value>480</Value><Streamable>Yes</Streamable></Integer>
<Enumeration Name="GainSelector"><Value>0</Value>
)";
  // An entry's value equals its number, so choosing Gain37 puts 37 into the index of GainRaw and
  // into Sel of SelectorTable.
  for (int i = 0; i < kGainEntries; ++i)
    n += "  <EnumEntry Name=\"Gain" + std::to_string(i) + "\"><Value>" + std::to_string(i) +
         "</Value><IsSelfClearing/></EnumEntry>\n";
  // GainRaw lies at 0x1000 plus 4 times the selector value, so entry 37 is at 0x1094. Changing the
  // selector moves the register.
  n += R"(</Enumeration>
<IntReg Name="GainRaw"><Address>0x1000</Address><pIndex Offset="4">GainSelector</pIndex><Length>4</Length>
  <AccessMode>RW</AccessMode><pPort>Device</pPort><Endianess>LittleEndian</Endianess></IntReg>
<IntSwissKnife Name="SelectorTable"><pVariable Name="Sel">GainSelector</pVariable><Formula>)";
  // (Sel=0)?100:((Sel=1)?101:(...((Sel=53)?153:0)...)) as large selector tables write it.
  for (int i = 0; i < kTableDepth; ++i) n += "(Sel=" + std::to_string(i) + ")?" + std::to_string(100 + i) + ":(";
  // Each row leaves one parenthesis open after its colon, so exactly kTableDepth closing ones are
  // needed. The 0 is the result when no row matches.
  n += "0" + std::string(kTableDepth, ')');
  // With Lane 3, LaneWord reads 0x2000 + 3 * 0x10 = 0x2030. Height is 480, so CommentedFormula
  // gives 480 * 2 + 1 = 961, and both conditions on A hold and give 1. ExposureS stands on
  // ExposureMs: raw 1000 becomes 1 ms, then 0.001 s.
  n += R"(</Formula></IntSwissKnife>
<Integer Name="Lane"><Value>3</Value></Integer>
<IntReg Name="LaneWord"><Address>0x2000</Address>
  <IntSwissKnife><pVariable Name="Device.Lane">Lane</pVariable><Formula>Device.Lane * 0x10</Formula></IntSwissKnife>
  <Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort><Endianess>LittleEndian</Endianess></IntReg>
<IntSwissKnife Name="ImageSize"><pVariable Name="Std.Width">Width</pVariable>
  <pVariable Name="Std.Height">Height</pVariable><Formula>Std.Width * Std.Height</Formula></IntSwissKnife>
<IntSwissKnife Name="CommentedFormula"><pVariable Name="A">Height</pVariable>
  <Formula>A <!-- note --> * 2 + 1</Formula></IntSwissKnife>
<IntSwissKnife Name="CommentedCondition"><pVariable Name="A">Height</pVariable>
  <Formula>(((<!-- note -->A)) )? 1 : 0</Formula></IntSwissKnife>
<IntSwissKnife Name="CdataFormula"><pVariable Name="A">Height</pVariable>
  <Formula>
    <![CDATA[A < 500]]><!-- upper --> <?editor keep?>&amp;&amp; A &gt; 3
  </Formula></IntSwissKnife>
<Integer Name="Split"><Value>1<!-- c -->2<?pi?>3</Value></Integer>
<IntReg Name="RawExposure"><Address>0x3000</Address><Length>4</Length><AccessMode>RW</AccessMode>
  <pPort>Device</pPort><Endianess>LittleEndian</Endianess></IntReg>
<Converter Name="ExposureMs"><FormulaTo>FROM * 1000</FormulaTo><FormulaFrom>TO / 1000</FormulaFrom>
  <pValue>RawExposure</pValue><Unit>ms</Unit></Converter>
<Converter Name="ExposureS"><FormulaTo>FROM * 1000</FormulaTo><FormulaFrom>TO / 1000</FormulaFrom>
  <pValue>ExposureMs</pValue><Unit>s</Unit></Converter>
<Float Name="ExposureUs"><pValue>RawExposure</pValue><Unit>µs</Unit></Float>
<StructReg Comment="Status"><Address>0x4000</Address><Length>4</Length><AccessMode>RO</AccessMode>
  <pPort>Device</pPort><Endianess>LittleEndian</Endianess>
)";
  // Bit0 to Bit15 each take one bit of the same four-byte register at 0x4000; Field takes the four
  // bits directly above them.
  for (int i = 0; i < 16; ++i)
    n += "  <StructEntry Name=\"Bit" + std::to_string(i) + "\"><Bit>" + std::to_string(i) + "</Bit></StructEntry>\n";
  n += R"(  <StructEntry Name="Field"><LSB>16</LSB><MSB>19</MSB></StructEntry>
</StructReg>
<IntReg Name="TriggerA"><Address>0x5000</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
  <Endianess>LittleEndian</Endianess></IntReg>
<IntReg Name="TriggerB"><Address>0x5004</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
  <Endianess>LittleEndian</Endianess></IntReg>
<Integer Name="TriggerShadow"><Value>0</Value></Integer>
<Integer Name="TriggerMode"><pValue>TriggerA</pValue><pValueCopy>TriggerB</pValueCopy>
  <pValueCopy>TriggerShadow</pValueCopy><Min>0</Min><Max>3</Max></Integer>
<Boolean Name="Flag"><pValue>TriggerA</pValue><pValueCopy>TriggerB</pValueCopy><OnValue>3</OnValue>
  <OffValue>0</OffValue></Boolean>
<ConfRom Name="Rom"><Address>0</Address><Length>16</Length><pPort>Device</pPort></ConfRom>
<SmartFeature Name="Smart"><FeatureID>00000000-0000-0000-0000-000000000000</FeatureID></SmartFeature>
)";
  return n;
}

// The port is declared before the map and is therefore destroyed after it, so the map never
// outlives the port it is connected to. Each test makes its own Camera, which keeps writes and
// selector changes from reaching other tests.
struct Camera {
  CMemoryPort port;
  CNodeMapRef map;
  Camera() {
    // Width is the one register here declared BigEndian, so the high byte comes first: 2 * 256 +
    // 0x80 = 640.
    port.Poke(0x100, {0, 0, 2, 0x80});                // Width 640
    // Low byte first, this reads as 0x1234, but only once the selector stands at 37. At the
    // initial Gain0 the register is at 0x1000, which is not poked.
    port.Poke(0x1000 + 37 * 4, {0x34, 0x12, 0, 0});   // GainRaw[37]
    port.Poke(0x2030, {77, 0, 0, 0});                 // LaneWord at 0x2000 + 3 * 0x10
    port.Poke(0x3000, {0xE8, 0x03, 0, 0});            // RawExposure 1000
    // 0xA5 is 1010 0101 in binary, which sets bits 0, 2, 5 and 7. The third byte supplies bits 16
    // to 23, and its low half is Field.
    port.Poke(0x4000, {0xA5, 0x00, 0x07, 0x00});      // bits 0 2 5 7, Field 7
    lmvx::test::LoadConnected(map, CameraNodes(), port);
  }
};

// Values computed by hand from the pokes above.
TEST(RealDescriptions, ConstructsReadBackThroughInterfacesAndHandle) {
  // One double column serves integer and float nodes alike; the integers are small enough to be
  // held exactly and are cast back for comparison.
  struct {
    const char* node;
    double value;
  } rows[] = {
      {"Width", 640},          {"ImageSize", 640 * 480}, {"SelectorTable", 100}, {"LaneWord", 77},
      {"CommentedFormula", 961}, {"CommentedCondition", 1}, {"CdataFormula", 1},  {"Split", 123},
      {"ExposureMs", 1.0},     {"ExposureS", 0.001},     {"ExposureUs", 1000},   {"Bit0", 1},
      {"Bit1", 0},             {"Bit5", 1},              {"Bit7", 1},            {"Bit15", 0},
      {"Field", 7},            {"GainRaw", 0},
  };
  Camera c;
  for (const auto& row : rows) {
    INode& node = Node<INode>(c.map, row.node);
    INodeInterface handle(&node);
    // The node's own principal interface chooses the branch, so a node that reported the wrong
    // kind would fail in the typed read that follows.
    if (node.GetPrincipalInterfaceType() == intfIFloat) {
      EXPECT_DOUBLE_EQ(Node<IFloat>(c.map, row.node).GetValue(), row.value) << row.node;
      // No row expects -1, so a handle that reports success without storing a value is still
      // noticed.
      double viaHandle = -1;
      EXPECT_TRUE(handle.GetFloatNodeValue(viaHandle)) << row.node;
      EXPECT_DOUBLE_EQ(viaHandle, row.value) << row.node;
    } else {
      EXPECT_EQ(Node<IInteger>(c.map, row.node).GetValue(), static_cast<int64_t>(row.value)) << row.node;
      int64_t viaHandle = -1;
      EXPECT_TRUE(handle.GetIntegerNodeValue(viaHandle)) << row.node;
      EXPECT_EQ(viaHandle, static_cast<int64_t>(row.value)) << row.node;
    }
  }
  EXPECT_EQ(Node<IFloat>(c.map, "ExposureUs").GetUnit(), "µs");
}

TEST(RealDescriptions, SelectorsOverDozensOfEntries) {
  Camera c;
  Node<IEnumeration>(c.map, "GainSelector").FromString("Gain37");
  // Entry 37 takes row 37 of the table: 100 + 37.
  EXPECT_EQ(Node<IInteger>(c.map, "SelectorTable").GetValue(), 137);
  EXPECT_EQ(Node<IInteger>(c.map, "GainRaw").GetValue(), 0x1234);
  Node<IEnumeration>(c.map, "GainSelector").FromString("Gain47");
  // The write must use the address for the newly chosen entry, 0x1000 + 47 * 4 = 0x10BC, and not
  // the one GainRaw was read from just before.
  Node<IInteger>(c.map, "GainRaw").SetValue(9);
  EXPECT_EQ(c.port.Peek(0x1000 + 47 * 4, 4), (std::vector<uint8_t>{9, 0, 0, 0}));
  EXPECT_EQ(Node<IInteger>(c.map, "SelectorTable").GetValue(), 147);
  gcstring_vector symbolics;
  Node<IEnumeration>(c.map, "GainSelector").GetSymbolics(symbolics);
  EXPECT_EQ(symbolics.size(), static_cast<size_t>(kGainEntries));
}

TEST(RealDescriptions, DeepCategoryTreeReachesItsFeature) {
  Camera c;
  INode* at = c.map.GetNode("Level0");
  // At the start of each round `at` is the category Level<depth>; after the 40th round it is the
  // feature Width.
  for (int depth = 0; depth < kCategoryDepth; ++depth) {
    FeatureList_t features;
    // The cast also gives null when `at` itself is null, so a failed lookup stops here. It must be
    // an ASSERT, since the next line uses the result.
    ASSERT_NE(dynamic_cast<ICategory*>(at), nullptr) << depth;
    dynamic_cast<ICategory*>(at)->GetFeatures(features);
    ASSERT_EQ(features.size(), 1u) << depth;
    at = features[0]->GetNode();
  }
  EXPECT_EQ(at->GetName(), "Width");
}

TEST(RealDescriptions, WritesGoToEveryValueCopy) {
  Camera c;
  // A single write of 2 goes to TriggerA through pValue and to TriggerB and TriggerShadow as
  // copies, two of them registers and one a plain value.
  Node<IInteger>(c.map, "TriggerMode").SetValue(2);
  EXPECT_EQ(c.port.Peek(0x5000, 4), (std::vector<uint8_t>{2, 0, 0, 0}));
  EXPECT_EQ(c.port.Peek(0x5004, 4), (std::vector<uint8_t>{2, 0, 0, 0}));
  EXPECT_EQ(Node<IInteger>(c.map, "TriggerShadow").GetValue(), 2);
  // True is written as the OnValue 3, not as 1. TriggerB held 2 from the write before, so finding
  // 3 there shows that Flag's own copy was written.
  EXPECT_TRUE(INodeInterface(c.map.GetNode("Flag")).SetBooleanNodeValue(true));
  EXPECT_EQ(c.port.Peek(0x5004, 4), (std::vector<uint8_t>{3, 0, 0, 0}));
  // The copies show as written by the node.
  node_vector written;
  Node<INode>(c.map, "TriggerMode").GetChildren(written, ctWritingChildren);
  EXPECT_NE(std::find(written.begin(), written.end(), c.map.GetNode("TriggerShadow")), written.end());
}

// Copies of copies that double at every step, or go round in a circle: the write raises
// instead of running without end.
TEST(RealDescriptions, ValueCopiesThatFanOutOrCircleRaise) {
  // Every node names the next one twice, so following each copy separately would reach N40 2^40
  // times, about 10^12 writes.
  std::string fan;
  for (int i = 0; i < 40; ++i)
    fan += "<Integer Name=\"N" + std::to_string(i) + "\"><Value>0</Value><pValueCopy>N" + std::to_string(i + 1) +
           "</pValueCopy><pValueCopy>N" + std::to_string(i + 1) + "</pValueCopy></Integer>";
  // Ends the chain: N39 names N40, which has no copies of its own.
  fan += "<Integer Name=\"N40\"><Value>0</Value></Integer>";
  const std::string circle =
      "<Integer Name=\"A\"><Value>0</Value><pValueCopy>B</pValueCopy></Integer>"
      "<Integer Name=\"B\"><Value>0</Value><pValueCopy>A</pValueCopy></Integer>";
  // Each case gets a fresh map and port. Both pairs have the same type, a string and a literal,
  // which the braced list needs in order to be looped over.
  for (const auto& [nodes, start] : {std::pair{fan, "N0"}, std::pair{circle, "A"}}) {
    CMemoryPort port;
    CNodeMapRef map;
    lmvx::test::LoadConnected(map, nodes, port);
    EXPECT_THROW(Node<IInteger>(map, start).SetValue(1), GenICam::LogicalErrorException) << start;
    // The map stays usable.
    EXPECT_NO_THROW(Node<IInteger>(map, start).GetValue()) << start;
  }
}

// Width carries Streamable and IsDeprecated as empty elements, which must read as false; the Yes
// on Height shows that the property is read at all. The entry is looked up by a name joined from
// EnumEntry, its enumeration and its own name.
TEST(RealDescriptions, EmptyBooleansAndFirstSchemaKinds) {
  Camera c;
  EXPECT_FALSE(Node<INode>(c.map, "Width").IsStreamable());
  EXPECT_FALSE(Node<INode>(c.map, "Width").IsDeprecated());
  EXPECT_TRUE(Node<INode>(c.map, "Height").IsStreamable());
  EXPECT_FALSE(Node<IEnumEntry>(c.map, "EnumEntry_GainSelector_Gain3").IsSelfClearing());
  // ConfRom and SmartFeature nodes must load and be found by name, yet report themselves as not
  // implemented, both directly and through the handle.
  for (const char* name : {"Rom", "Smart"}) {
    EXPECT_EQ(Node<INode>(c.map, name).GetAccessMode(), NI) << name;
    EXPECT_EQ(INodeInterface(c.map.GetNode(name)).GetAccessMode(), static_cast<uint32_t>(NI)) << name;
  }
}

// A description declared as ISO-8859-1 writes "µs" as the single byte B5.
TEST(RealDescriptions, Latin1UnitsReadAsUtf8) {
  // A whole document is written out because the encoding declaration has to be its first line. A
  // hex escape takes in every hex digit after it, so \xFC and \xB5 work here only because the
  // letters r and s follow.
  std::string text =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
      "<RegisterDescription ModelName=\"M\" VendorName=\"V\" StandardNameSpace=\"None\" SchemaMajorVersion=\"1\"\n"
      " SchemaMinorVersion=\"0\" SchemaSubMinorVersion=\"0\" MajorVersion=\"1\" MinorVersion=\"0\"\n"
      " SubMinorVersion=\"0\" ProductGuid=\"0\" VersionGuid=\"0\">\n"
      "<Float Name=\"ExposureTime\"><ToolTip>Belichtungszeit f\xFCr <!-- de -->den Sensor</ToolTip>"
      "<Value>10.5</Value><Unit>\xB5s</Unit></Float>\n"
      "<Port Name=\"Device\"/></RegisterDescription>";
  CNodeMapRef map;
  // No port is connected: the values read below stand in the text itself.
  map.LoadXMLFromString(text);
  // B5 becomes two bytes in UTF-8: its top two bits give C2, its low six bits give B5 again. In
  // the same way FC turns into C3 BC in the tooltip, whose parts before and after the comment are
  // joined.
  EXPECT_EQ(Node<IFloat>(map, "ExposureTime").GetUnit(), "\xC2\xB5s");
  EXPECT_EQ(Node<INode>(map, "ExposureTime").GetToolTip(), "Belichtungszeit f\xC3\xBCr den Sensor");
  std::string unit;
  EXPECT_TRUE(INodeInterface(map.GetNode("ExposureTime")).GetFloatNodeUnit(unit));
  EXPECT_EQ(unit, "\xC2\xB5s");
}

}  // namespace
