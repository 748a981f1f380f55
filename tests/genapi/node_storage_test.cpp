// How nodes keep what they hold: register bytes in place up to eight and in the map's memory
// beyond, a length that follows a node growing and shrinking, constants against links given
// in either order, formulas over more variables than fit on the stack, bit numbers past 16
// bits, the nodes a node writes (found again from what it holds), StructEntry properties
// shared with the StructReg.
#include <gtest/gtest.h>

#include <functional>

#include "genapi_test_util.h"

namespace {

using namespace GenApi;
using lmvx::test::CMemoryPort;
using lmvx::test::Node;
using Bytes = std::vector<uint8_t>;

// Values go up by one and wrap past 255: with 200 bytes from 200, the byte at index 55 is 255 and
// the next one is 0.
Bytes Counting(size_t n, uint8_t from = 1) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(from + i);
  return b;
}

// The length is passed as a whole element, so a caller picks either a constant Length or a pLength
// link. The address is fixed at 0x100, where the fixture and ExpectBytes look for the bytes.
std::string Register(const std::string& kind, const std::string& name, const std::string& length,
                     const std::string& extra = "") {
  return "<" + kind + " Name=\"" + name + "\"><Address>0x100</Address>" + length +
         "<AccessMode>RW</AccessMode><pPort>Device</pPort>" + extra + "</" + kind + ">";
}

// Reads the register's bytes through IRegister and checks them against memory at 0x100.
void ExpectBytes(CNodeMapRef& map, const CMemoryPort& port, const std::string& name, size_t length) {
  auto& reg = Node<IRegister>(map, name);
  // A fatal failure returns from this helper only, so the calling case carries on with its later
  // steps.
  ASSERT_EQ(reg.GetLength(), static_cast<int64_t>(length));
  Bytes got(length);
  reg.Get(got.data(), static_cast<int64_t>(length));
  EXPECT_EQ(got, port.Peek(0x100, static_cast<int64_t>(length)));
  // The buffer really has the extra byte, so if the longer read were accepted the test would fail
  // cleanly instead of writing past the end.
  Bytes other(length + 1);
  EXPECT_THROW(reg.Get(other.data(), static_cast<int64_t>(length + 1)), GenICam::OutOfRangeException);
}

// The nodes are the XML placed in the description, and act runs once they are loaded and connected
// to the port.
struct BytesCase {
  std::string name;
  std::string nodes;
  std::function<void(CNodeMapRef&, CMemoryPort&)> act;
};
void PrintTo(const BytesCase& c, std::ostream* os) { *os << c.name; }

std::vector<BytesCase> BytesCases() {
  // The length starts at 4 and is changed through the Len node while the map is in use, which a
  // constant Length could not do.
  const std::string lengthNode = "<Integer Name=\"Len\"><Value>4</Value></Integer>";
  return {
      {"EightBytesTheLastKeptInPlace", Register("Register", "R", "<Length>8</Length>"),
       [](CNodeMapRef& m, CMemoryPort& p) { ExpectBytes(m, p, "R", 8); }},
      {"NineBytesTheFirstKeptApart", Register("Register", "R", "<Length>9</Length>"),
       [](CNodeMapRef& m, CMemoryPort& p) {
         // Memory counts up from 1, so the nine bytes also spell out their order in the
         // hexadecimal text.
         ExpectBytes(m, p, "R", 9);
         EXPECT_EQ(Node<IValue>(m, "R").ToString(), "0x010203040506070809");
       }},
      {"WrittenBytesKeptApartAreTheCache", Register("Register", "R", "<Length>24</Length>"),
       [](CNodeMapRef& m, CMemoryPort& p) {
         // These bytes start at 100 and so differ from the ones the fixture put in memory; old
         // contents could not pass for them.
         Bytes next = Counting(24, 100);
         Node<IRegister>(m, "R").Set(next.data(), 24);
         // Counted after the write, so the check covers only the read that follows.
         int reads = p.Reads();
         Bytes got(24);
         Node<IRegister>(m, "R").Get(got.data(), 24);
         EXPECT_EQ(got, next);
         EXPECT_EQ(p.Reads(), reads);  // answered from the cache
       }},
      {"LongTextReadAndWritten", Register("StringReg", "S", "<Length>40</Length>"),
       [](CNodeMapRef& m, CMemoryPort& p) {
         // Forty letters fill the register with no ending zero, so the text must stop at the
         // register's length.
         p.Poke(0x100, Bytes(40, 'a'));
         auto& s = Node<IString>(m, "S");
         EXPECT_EQ(s.GetValue(), std::string(40, 'a'));
         // A shorter text is padded with zeros over the whole register, so none of the old letters
         // stay behind it. Reading back then ends at the first zero.
         s.SetValue("short");
         Bytes expected(40, 0);
         std::copy_n("short", 5, expected.begin());
         EXPECT_EQ(p.Peek(0x100, 40), expected);
         EXPECT_EQ(s.GetValue(), "short");
       }},
      // The length follows a node: the bytes move apart when it grows past eight and are
      // taken anew, larger, when it grows past what they had; shorter reads reuse them. The
      // bytes of a neighbour taken just after them stay whole meanwhile.
      {"LengthFromANodeGrowsAndShrinks",
       lengthNode + Register("Register", "R", "<pLength>Len</pLength>") +
           "<Register Name=\"Next\"><Address>0x200</Address><Length>12</Length><AccessMode>RW</AccessMode>"
           "<pPort>Device</pPort></Register>",
       [](CNodeMapRef& m, CMemoryPort& p) {
         auto& len = Node<IInteger>(m, "Len");
         auto& next = Node<IRegister>(m, "Next");
         Bytes neighbour(12), again(12);
         // The order matters: 12 takes bytes apart from the node, 4 and 6 shrink, 40 outgrows the
         // 12, 41 exceeds 40 by just one, 8 is the largest size kept in place, and 200 grows once
         // more.
         for (int64_t length : {12, 4, 6, 40, 3, 41, 8, 200}) {
           SCOPED_TRACE(length);
           len.SetValue(length);
           // The first value equals the length, so each round has different contents: length 4
           // expects 4, 5, 6, 7. Bytes cached in an earlier round would not match. Even 200 bytes
           // end at 0x1C7, below the neighbour at 0x200.
           p.Poke(0x100, Counting(static_cast<size_t>(length), static_cast<uint8_t>(length)));
           ExpectBytes(m, p, "R", static_cast<size_t>(length));
           if (length == 12) next.Get(neighbour.data(), 12);  // its bytes right after R's
           // The unchanged read count shows that the neighbour's bytes come from what the map
           // holds. Without it, a fresh read could hide bytes overwritten when R grew.
           int reads = p.Reads();
           next.Get(again.data(), 12);
           EXPECT_EQ(p.Reads(), reads);  // from the cache
           EXPECT_EQ(again, neighbour);
         }
       }},
      {"IntegerOverALengthThatGrows",
       lengthNode + Register("IntReg", "R", "<pLength>Len</pLength>", "<Endianess>BigEndian</Endianess>"),
       [](CNodeMapRef& m, CMemoryPort& p) {
         p.Poke(0x100, {1, 2, 3, 4, 5, 6, 7, 8, 9});
         auto& r = Node<IInteger>(m, "R");
         // Only the first four of the nine bytes count while Len is 4, with the highest byte
         // first.
         EXPECT_EQ(r.GetValue(), 0x01020304);
         Node<IInteger>(m, "Len").SetValue(9);
         EXPECT_THROW(r.GetValue(), GenICam::OutOfRangeException);  // an integer holds at most 8 bytes
         // The failed read must not spoil the node: with a length of 8 it reads again, now over
         // all eight bytes.
         Node<IInteger>(m, "Len").SetValue(8);
         EXPECT_EQ(r.GetValue(), 0x0102030405060708);
         // In big-endian order the number ends at the last byte, so 0x1122 fills the last two and
         // the six before it become zero.
         r.SetValue(0x1122);
         EXPECT_EQ(p.Peek(0x100, 8), (Bytes{0, 0, 0, 0, 0, 0, 0x11, 0x22}));
       }},
  };
}

class RegisterBytes : public ::testing::TestWithParam<BytesCase> {};

TEST_P(RegisterBytes, ReadAndWrittenWhole) {
  CMemoryPort port;
  // Filled before the map is loaded. The cases with a constant length of up to 24 bytes rely on
  // these 64 counting bytes; others poke their own.
  port.Poke(0x100, Counting(64));
  CNodeMapRef map;
  lmvx::test::LoadConnected(map, GetParam().nodes, port);
  GetParam().act(map, port);
  EXPECT_FALSE(port.sawDirtyReadBuffer);
}

INSTANTIATE_TEST_SUITE_P(Storage, RegisterBytes, ::testing::ValuesIn(BytesCases()),
                         [](const ::testing::TestParamInfo<BytesCase>& info) { return info.param.name; });

// A value given both as a constant and as a link: the link wins whichever comes first.
TEST(ValueSources, LinkWinsOverAConstantInEitherOrder) {
  struct Row {
    const char* name;
    std::string node;
    int64_t expected;
  };
  // The register is one byte, set to 42 below. Sel is 3 and the indexed rows offer only index 1,
  // so no indexed value matches and the default is used.
  const std::string reg = "<IntReg Name=\"Reg\"><Address>0x10</Address><Length>1</Length><AccessMode>RW</AccessMode>"
                          "<pPort>Device</pPort></IntReg><Integer Name=\"Sel\"><Value>3</Value></Integer>";
  // The candidate numbers in a row differ, so the result tells which source answered: 42 is the
  // link, 5 or 9 a constant and 7 the indexed value that must not be chosen.
  const Row rows[] = {
      {"LinkThenConstant", "<Integer Name=\"X\"><pValue>Reg</pValue><Value>5</Value></Integer>", 42},
      {"ConstantThenLink", "<Integer Name=\"X\"><Value>5</Value><pValue>Reg</pValue></Integer>", 42},
      {"ConstantOnly", "<Integer Name=\"X\"><Value>5</Value></Integer>", 5},
      {"ZeroConstant", "<Integer Name=\"X\"><Value>0</Value></Integer>", 0},
      {"DefaultLinkThenConstant",
       "<Integer Name=\"X\"><pIndex>Sel</pIndex><ValueIndexed Index=\"1\">7</ValueIndexed>"
       "<pValueDefault>Reg</pValueDefault><ValueDefault>9</ValueDefault></Integer>",
       42},
      {"DefaultConstantThenLink",
       "<Integer Name=\"X\"><pIndex>Sel</pIndex><ValueIndexed Index=\"1\">7</ValueIndexed>"
       "<ValueDefault>9</ValueDefault><pValueDefault>Reg</pValueDefault></Integer>",
       42},
      {"DefaultConstant",
       "<Integer Name=\"X\"><pIndex>Sel</pIndex><ValueIndexed Index=\"1\">7</ValueIndexed>"
       "<ValueDefault>9</ValueDefault></Integer>",
       9},
      {"MinimumLinkThenConstant", "<Integer Name=\"X\"><Value>50</Value><pMin>Reg</pMin><Min>1</Min></Integer>", 42},
      {"BooleanLinkThenWord", "<Boolean Name=\"X\"><pValue>Reg</pValue><Value>true</Value><OnValue>42</OnValue>"
                              "</Boolean>", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CMemoryPort port;
    port.Poke(0x10, {42});
    CNodeMapRef map;
    lmvx::test::LoadConnected(map, reg + row.node, port);
    INode* x = map.GetNode("X");
    // The start of the row's name decides what is checked, so renaming the Minimum row would
    // compare its value of 50 with the expected 42.
    if (std::string(row.name).starts_with("Minimum")) {
      EXPECT_EQ(Node<IInteger>(map, "X").GetMin(), row.expected);
    } else if (auto* b = dynamic_cast<IBoolean*>(x)) {
      // The register's 42 equals OnValue, so it reads as true; for a Boolean the expected number
      // only stands for true or false.
      EXPECT_EQ(b->GetValue(), row.expected != 0);
    } else {
      EXPECT_EQ(Node<IInteger>(map, "X").GetValue(), row.expected);
    }
  }
}

// Formulas over more variables than are passed on the machine stack (and just as many).
TEST(FormulaVariables, ManyVariablesInIntegersAndFloats) {
  // The counts 16 and 17 lie on either side of the limit for the stack, and 40 lies well past it.
  for (int count : {16, 17, 40}) {
    SCOPED_TRACE(count);
    // Starting from "0" lets each variable be appended as "+V" and its number, with no special
    // case for the first.
    std::string nodes, variables, sum = "0";
    for (int i = 0; i < count; ++i) {
      std::string n = std::to_string(i);
      // Each value is one more than its index, so the sum is count * (count + 1) / 2, or 136 for
      // 16 variables. A variable that was lost, or swapped with one outside the formula, would
      // change it.
      nodes += "<Integer Name=\"V" + n + "\"><Value>" + std::to_string(i + 1) + "</Value></Integer>";
      variables += "<pVariable Name=\"V" + n + "\">V" + n + "</pVariable>";
      sum += "+V" + n;
    }
    nodes += "<IntSwissKnife Name=\"Sum\">" + variables + "<Formula>" + sum + "</Formula></IntSwissKnife>";
    nodes += "<SwissKnife Name=\"Mean\">" + variables + "<Formula>(" + sum + ")/" + std::to_string(count) +
             "</Formula></SwissKnife>";
    // V0 is both a variable of the formulas and the value behind the converter. Reading adds the
    // sum to V0, which for 16 variables gives 1 + 136 = 137.
    nodes += "<IntConverter Name=\"Shifted\">" + variables + "<FormulaTo>FROM-(" + sum + ")</FormulaTo><FormulaFrom>TO+(" +
             sum + ")</FormulaFrom><pValue>V0</pValue></IntConverter>";
    CMemoryPort port;
    CNodeMapRef map;
    lmvx::test::LoadConnected(map, nodes, port);
    const int64_t total = int64_t{count} * (count + 1) / 2;
    EXPECT_EQ(Node<IInteger>(map, "Sum").GetValue(), total);
    // With 16 variables the mean is 136 / 16 = 8.5, which also shows that the division is not done
    // in integers.
    EXPECT_DOUBLE_EQ(Node<IFloat>(map, "Mean").GetValue(), static_cast<double>(total) / count);
    EXPECT_EQ(Node<IInteger>(map, "Shifted").GetValue(), 1 + total);
    // The formula for writing uses the sum as it was before V0 changes: for 16 variables, 1136 -
    // 136 = 1000 is stored. Raising V0 from 1 to 1000 then lifts the sum to 1135, so the new value
    // must also reach nodes that depend on it.
    Node<IInteger>(map, "Shifted").SetValue(1000 + total);  // V0 becomes 1000; the sum grows by 999
    EXPECT_EQ(Node<IInteger>(map, "V0").GetValue(), 1000);
    EXPECT_EQ(Node<IInteger>(map, "Sum").GetValue(), total + 999);
  }
}

// Bit numbers far past any register: the field never fits, whether the load sees it (a
// constant length) or a read does (a length from a node).
TEST(BitNumbers, FarPastTheRegisterNeverFit) {
  // The numbers are chosen for what narrow storage would make of them. 4294967300 is 2^32 + 4 and
  // would become bit 4, which does fit. 32768 would turn negative in a signed 16-bit field, and
  // 32767 is the largest such a field holds.
  const char* bits[] = {"<LSB>70000</LSB><MSB>70003</MSB>", "<LSB>3</LSB><MSB>32768</MSB>", "<Bit>4294967300</Bit>",
                        "<LSB>32767</LSB><MSB>32767</MSB>"};
  for (const char* field : bits) {
    SCOPED_TRACE(field);
    for (const char* endianess : {"BigEndian", "LittleEndian"}) {
      std::string extra = std::string(field) + "<Endianess>" + endianess + "</Endianess>";
      CNodeMapRef constant;
      // With a constant length the load can compare the field with the register's 64 bits, so the
      // description itself is refused.
      EXPECT_THROW(constant.LoadXMLFromString(lmvx::test::DescriptionWith(
                       Register("MaskedIntReg", "M", "<Length>8</Length>", extra))),
                   GenICam::GenericException);
      CMemoryPort port;
      CNodeMapRef linked;
      // Here the length comes from a node, so the same field must load and connect without an
      // error; the range is checked only when the value is read.
      lmvx::test::LoadConnected(linked,
                                "<Integer Name=\"Len\"><Value>8</Value></Integer>" +
                                    Register("MaskedIntReg", "M", "<pLength>Len</pLength>", extra),
                                port);
      EXPECT_THROW(Node<IInteger>(linked, "M").GetValue(), GenICam::OutOfRangeException);
    }
  }
  // The top bit of an 8-byte register still fits.
  CMemoryPort port;
  // No byte order is given, and the 0x80 in the last byte is bit 63 with the low byte first. The
  // single bit is moved down, so the value is 1.
  port.Poke(0x100, {0, 0, 0, 0, 0, 0, 0, 0x80});
  CNodeMapRef map;
  lmvx::test::LoadConnected(map, Register("MaskedIntReg", "M", "<Length>8</Length>", "<Bit>63</Bit>"), port);
  EXPECT_EQ(Node<IInteger>(map, "M").GetValue(), 1);
}

// The nodes a node writes, in the order the description names them.
TEST(WritingChildren, ListedInTheirOrder) {
  struct Row {
    const char* name;
    std::string nodes;
    std::vector<std::string> written;
  };
  // Each target has its own name, so the list of names shows both which nodes are written and in
  // what order.
  const std::string targets =
      "<IntReg Name=\"Reg\"><Address>0x10</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>"
      "</IntReg><Integer Name=\"C1\"><Value>0</Value></Integer><Integer Name=\"C2\"><Value>0</Value></Integer>"
      "<Integer Name=\"Sel\"><Value>0</Value></Integer><String Name=\"Text\"><Value>t</Value></String>";
  // Integer and Float list their copies first and the main value last, wherever pValue stands in
  // the text. Boolean and Enumeration keep the order of the text, so their value may come before
  // or between the copies. With indexed values, the linked one is listed, C2 here, although Sel is
  // 0 and picks a constant, and the default link is left out. Kinds that only compute or hold a
  // value list nothing, even a SwissKnife given a pValue.
  const Row rows[] = {
      {"IntegerCopiesThenValue",
       "<Integer Name=\"X\"><pValue>Reg</pValue><pValueCopy>C1</pValueCopy><pValueCopy>C2</pValueCopy></Integer>",
       {"C1", "C2", "Reg"}},
      {"IntegerCopiesFirstInText",
       "<Integer Name=\"X\"><pValueCopy>C2</pValueCopy><pValue>Reg</pValue><pValueCopy>C1</pValueCopy></Integer>",
       {"C2", "C1", "Reg"}},
      {"IntegerConstantCopiesOnly", "<Integer Name=\"X\"><Value>1</Value><pValueCopy>C1</pValueCopy></Integer>", {"C1"}},
      {"IntegerFirstIndexedValue",
       "<Integer Name=\"X\"><pIndex>Sel</pIndex><ValueIndexed Index=\"0\">1</ValueIndexed>"
       "<pValueIndexed Index=\"1\">C2</pValueIndexed><pValueDefault>Reg</pValueDefault></Integer>",
       {"C2"}},
      {"FloatValue", "<Float Name=\"X\"><pValue>Reg</pValue><pValueCopy>C1</pValueCopy></Float>", {"C1", "Reg"}},
      {"BooleanCopyBeforeValue",
       "<Boolean Name=\"X\"><pValueCopy>C1</pValueCopy><pValue>Reg</pValue></Boolean>", {"C1", "Reg"}},
      {"BooleanValueBeforeCopy",
       "<Boolean Name=\"X\"><pValue>Reg</pValue><pValueCopy>C1</pValueCopy></Boolean>", {"Reg", "C1"}},
      {"EnumerationValueAmongCopies",
       "<Enumeration Name=\"X\"><pValueCopy>C2</pValueCopy><EnumEntry Name=\"A\"><Value>0</Value></EnumEntry>"
       "<pValue>Reg</pValue><pValueCopy>C1</pValueCopy></Enumeration>",
       {"C2", "Reg", "C1"}},
      {"EnumerationConstant",
       "<Enumeration Name=\"X\"><EnumEntry Name=\"A\"><Value>0</Value></EnumEntry><Value>0</Value></Enumeration>", {}},
      {"CommandValue", "<Command Name=\"X\"><pValue>Reg</pValue><CommandValue>1</CommandValue></Command>", {"Reg"}},
      {"StringValue", "<String Name=\"X\"><pValue>Text</pValue></String>", {"Text"}},
      {"ConverterValue",
       "<Converter Name=\"X\"><FormulaTo>FROM</FormulaTo><FormulaFrom>TO</FormulaFrom><pValue>Reg</pValue></Converter>",
       {"Reg"}},
      {"SwissKnifeWritesNothing",
       "<SwissKnife Name=\"X\"><pVariable Name=\"A\">Reg</pVariable><Formula>A</Formula><pValue>C1</pValue>"
       "</SwissKnife>",
       {}},
      {"RegisterWritesNothing",
       "<IntReg Name=\"X\"><Address>0x20</Address><Length>4</Length><pPort>Device</pPort></IntReg>", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CMemoryPort port;
    CNodeMapRef map;
    lmvx::test::LoadConnected(map, targets + row.nodes, port);
    node_vector written;
    written.push_back(nullptr);  // the list is replaced, not appended to
    map.GetNode("X")->GetChildren(written, ctWritingChildren);
    std::vector<std::string> names;
    // A null left in the list is turned into a name, so it shows as a plain mismatch instead of
    // being dereferenced.
    for (INode* n : written) names.push_back(n ? std::string(n->GetName()) : "(null)");
    EXPECT_EQ(names, row.written);
  }
}

// A StructEntry shares the StructReg's properties (its own first, the last of a kind
// counting); other kinds share none.
TEST(StructEntries, ShareTheStructRegProperties) {
  CMemoryPort port;
  CNodeMapRef map;
  // Own overrides the tip and the unit, the unit twice, while Shared gives only its bit and so
  // shows what comes from the register. Plain is a separate register at the same address and must
  // pick up none of it.
  lmvx::test::LoadConnected(
      map,
      "<StructReg Comment=\"S\"><ToolTip>of the register</ToolTip><Unit>ms</Unit><Address>0x30</Address>"
      "<Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>"
      "<StructEntry Name=\"Own\"><ToolTip>own tip</ToolTip><Unit>s</Unit><Unit>us</Unit><Bit>0</Bit></StructEntry>"
      "<StructEntry Name=\"Shared\"><Bit>1</Bit></StructEntry></StructReg>"
      "<IntReg Name=\"Plain\"><Address>0x30</Address><Length>4</Length><pPort>Device</pPort></IntReg>",
      port);
  EXPECT_EQ(map.GetNode("Own")->GetToolTip(), "own tip");
  EXPECT_EQ(map.GetNode("Shared")->GetToolTip(), "of the register");
  EXPECT_EQ(map.GetNode("Plain")->GetToolTip(), "");
  // Own has the units "s" and "us", and the last one counts, ahead of the "ms" of the register.
  EXPECT_EQ(Node<IInteger>(map, "Own").GetUnit(), "us");
  EXPECT_EQ(Node<IInteger>(map, "Shared").GetUnit(), "ms");
  EXPECT_EQ(Node<IInteger>(map, "Plain").GetUnit(), "");
  gcstring value, attribute;
  // Address is not written on the entry, so finding it there shows that property lookup goes on to
  // the StructReg. The StructEntry elements themselves are held back, so an entry does not list
  // its siblings.
  ASSERT_TRUE(map.GetNode("Shared")->GetProperty("Address", value, attribute));
  EXPECT_EQ(value, "0x30");
  EXPECT_FALSE(map.GetNode("Shared")->GetProperty("StructEntry", value, attribute));
  gcstring_vector names;
  map.GetNode("Shared")->GetPropertyNames(names);
  // The entry's own properties come first, then those of the StructReg in the order of its text.
  EXPECT_EQ(names, (gcstring_vector{"Name", "Bit", "ToolTip", "Unit", "Address", "Length", "AccessMode", "pPort"}));
  // The byte 2 is binary 10: bit 1 is set, so Shared reads 1, and bit 0 is clear, so Own reads 0.
  // The two entries see one register through different bits.
  port.Poke(0x30, {2, 0, 0, 0});
  EXPECT_EQ(Node<IInteger>(map, "Shared").GetValue(), 1);
  EXPECT_EQ(Node<IInteger>(map, "Own").GetValue(), 0);
}

// An entry's symbolic name is its Name unless a <Symbolic> element says otherwise (the last
// one counts); its numeric value is its value unless a <NumericValue> element gives one.
TEST(EnumEntries, SymbolicAndNumericValues) {
  CMemoryPort port;
  CNodeMapRef map;
  lmvx::test::LoadConnected(
      map,
      "<Enumeration Name=\"Rate\"><Value>1</Value>"
      "<EnumEntry Name=\"Plain\"><Value>0</Value></EnumEntry>"
      "<EnumEntry Name=\"Half\"><Value>1</Value><NumericValue> 0.5 </NumericValue><Symbolic>Wrong</Symbolic>"
      "<Symbolic> HalfRate </Symbolic></EnumEntry>"
      "<EnumEntry Name=\"B\"><Value>2</Value><NumericValue>7</NumericValue><NumericValue>-2.25</NumericValue>"
      "</EnumEntry></Enumeration>",
      port);
  auto& rate = Node<IEnumeration>(map, "Rate");
  gcstring_vector symbolics;
  rate.GetSymbolics(symbolics);
  // The blanks around HalfRate are trimmed, and the earlier "Wrong" is overridden by the later
  // element. The entries keep the order of the description.
  EXPECT_EQ(symbolics, (gcstring_vector{"Plain", "HalfRate", "B"}));
  EXPECT_EQ(rate.ToString(), "HalfRate");
  ASSERT_NE(rate.GetEntryByName("HalfRate"), nullptr);
  // Once a Symbolic element is given, the entry can no longer be found by its Name.
  EXPECT_EQ(rate.GetEntryByName("Half"), nullptr);
  EXPECT_EQ(rate.GetEntryByName("HalfRate")->GetNumericValue(), 0.5);
  // With no NumericValue element, the entry's integer value 0 is given as a float.
  EXPECT_EQ(rate.GetEntryByName("Plain")->GetNumericValue(), 0.0);
  EXPECT_EQ(rate.GetEntryByName("B")->GetNumericValue(), -2.25);
  // The argument is the entry's integer value, not a position in the list.
  EXPECT_EQ(rate.GetEntry(2)->GetSymbolic(), "B");
  // The node name is still built from the Name attribute, Half, and not from the symbolic name.
  // Both ways must lead to the same object.
  EXPECT_EQ(dynamic_cast<IEnumEntry*>(map.GetNode("EnumEntry_Rate_Half")), rate.GetEntry(1));
  // Setting by text takes the symbolic name and stores that entry's value, so the enumeration
  // moves from 1 to 0.
  rate.FromString("Plain");
  EXPECT_EQ(rate.GetIntValue(), 0);
}

// How a Float is shown: its display notation and precision (the last element counts), else
// automatic with 6 digits.
TEST(FloatDisplay, NotationAndPrecision) {
  CMemoryPort port;
  CNodeMapRef map;
  lmvx::test::LoadConnected(map,
                            "<Float Name=\"Shown\"><Value>1.5</Value><DisplayPrecision>3</DisplayPrecision>"
                            "<DisplayNotation>Fixed</DisplayNotation><DisplayPrecision> 12 </DisplayPrecision></Float>"
                            "<Float Name=\"Plain\"><Value>2</Value></Float>",
                            port);
  // Two precisions are given, 3 and then 12; the later one counts and the blanks around it are
  // ignored.
  EXPECT_EQ(Node<IFloat>(map, "Shown").GetDisplayPrecision(), 12);
  EXPECT_EQ(Node<IFloat>(map, "Shown").GetDisplayNotation(), fnFixed);
  EXPECT_EQ(Node<IFloat>(map, "Plain").GetDisplayPrecision(), 6);
  EXPECT_EQ(Node<IFloat>(map, "Plain").GetDisplayNotation(), fnAutomatic);
  CNodeMapRef bad;
  // A precision that is not a number is refused while loading, so the error does not wait until
  // the float is shown.
  EXPECT_THROW(bad.LoadXMLFromString(lmvx::test::DescriptionWith(
                   "<Float Name=\"F\"><Value>1</Value><DisplayPrecision>many</DisplayPrecision></Float>")),
               GenICam::GenericException);
}

}  // namespace
