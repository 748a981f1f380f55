// One small description per construct, loaded over a memory port: each row does a read or
// a write, checks the value, and checks the exact accesses the port saw (address, length,
// bytes in their order).
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "genapi_test_util.h"

namespace {

using namespace GenApi;
using lmvx::test::CMemoryPort;
using lmvx::test::Node;
using lmvx::test::PortAccess;
using Bytes = std::vector<uint8_t>;

// One row of the table. The test puts memory into the port, loads nodes, runs act, and then
// compares the port's whole log with expected. An empty expected list is a real check: the
// construct must answer or refuse without touching the port at all.
struct FixtureCase {
  // Becomes the last part of the test's name, so it must be unique in the table and use only
  // characters GoogleTest accepts there, such as letters and digits.
  std::string name;
  // An XML fragment, not a whole description. Its registers refer to a port named Device, which
  // the fragment does not define; the helper that loads it supplies the surroundings.
  std::string nodes;
  // Start address and bytes of each block set before the map loads. Bytes left out read as zero:
  // the index row sets one byte at 0x100 and expects {1, 0, 0, 0}.
  std::vector<std::pair<int64_t, Bytes>> memory;
  std::function<void(CNodeMapRef&)> act;  // does the access and checks the value
  // Order and count matter as much as content, so one read too many, such as a lost cache hit,
  // fails the row.
  std::vector<PortAccess> expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in messages;
// without it a row would show up as a dump of the struct's raw bytes.
void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.name; }

// Builds an integer register on the port Device. The address is text so a row can write it in hex,
// and extra takes whole elements such as byte order or sign. Nothing is escaped, so the arguments
// must already be valid XML.
std::string IntReg(const std::string& name, const std::string& address, int length, const std::string& extra = "",
                   const std::string& access = "RW") {
  return "<IntReg Name=\"" + name + "\"><Address>" + address + "</Address><Length>" + std::to_string(length) +
         "</Length><AccessMode>" + access + "</AccessMode><pPort>Device</pPort>" + extra + "</IntReg>";
}

// The element name is spelled this way in the GenApi schema, so correcting the spelling would make
// it a different element. These are plain pointers: joining two of them needs a std::string first,
// as in std::string(kBE) + kSigned.
const char* kBE = "<Endianess>BigEndian</Endianess>";
const char* kLE = "<Endianess>LittleEndian</Endianess>";
const char* kSigned = "<Sign>Signed</Sign>";

// Builds the table once for the parameterized test. The actions run long after this function has
// returned, so they capture nothing, and the shared XML strings below are copied into each row
// that uses them.
std::vector<FixtureCase> Cases() {
  std::vector<FixtureCase> c;
  // Integer registers: byte order and sign.
  c.push_back({"IntRegLittleEndianRead", IntReg("R", "0x10", 4, kLE), {{0x10, {0x78, 0x56, 0x34, 0x12}}},
               [](CNodeMapRef& m) { EXPECT_EQ(Node<IInteger>(m, "R").GetValue(), 0x12345678); },
               {{'R', 0x10, 4, {0x78, 0x56, 0x34, 0x12}}}});
  // The same value as the row above with its bytes reversed. The log holds bytes in address order,
  // so the conversion must happen in the node and not on the way through the port.
  c.push_back({"IntRegBigEndianRead", IntReg("R", "0x10", 4, kBE), {{0x10, {0x12, 0x34, 0x56, 0x78}}},
               [](CNodeMapRef& m) { EXPECT_EQ(Node<IInteger>(m, "R").GetValue(), 0x12345678); },
               {{'R', 0x10, 4, {0x12, 0x34, 0x56, 0x78}}}});
  // The two bytes differ so that the orders can be told apart: 01 02 is 0x0201 = 513 in
  // little-endian, but would be 0x0102 = 258 in big-endian.
  c.push_back({"IntRegDefaultIsLittleEndian", IntReg("R", "0x10", 2), {{0x10, {0x01, 0x02}}},
               [](CNodeMapRef& m) { EXPECT_EQ(Node<IInteger>(m, "R").GetValue(), 0x0201); },
               {{'R', 0x10, 2, {0x01, 0x02}}}});
  // 0xFFFE is 65534, and 65534 - 65536 = -2. With no limits in the description, the range follows
  // from length and sign: two signed bytes give -2^15 to 2^15 - 1.
  c.push_back({"IntRegSignedBigEndian", IntReg("R", "0x20", 2, std::string(kBE) + kSigned), {{0x20, {0xFF, 0xFE}}},
               [](CNodeMapRef& m) {
                 auto& r = Node<IInteger>(m, "R");
                 EXPECT_EQ(r.GetValue(), -2);
                 EXPECT_EQ(r.GetMin(), -32768);
                 EXPECT_EQ(r.GetMax(), 32767);
               },
               {{'R', 0x20, 2, {0xFF, 0xFE}}}});
  // The bytes of the signed row without the Sign element: the top bit now counts as value and must
  // not be extended into the 64-bit result.
  c.push_back({"IntRegUnsignedTopBit", IntReg("R", "0x20", 2, kBE), {{0x20, {0xFF, 0xFE}}},
               [](CNodeMapRef& m) { EXPECT_EQ(Node<IInteger>(m, "R").GetValue(), 0xFFFE); },
               {{'R', 0x20, 2, {0xFF, 0xFE}}}});
  // Full width of the 64-bit value. All eight bytes differ, so swapping only within halves or
  // exchanging the halves would show.
  c.push_back({"IntRegEightBytesBigEndian", IntReg("R", "0x40", 8, kBE),
               {{0x40, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}}},
               [](CNodeMapRef& m) { EXPECT_EQ(Node<IInteger>(m, "R").GetValue(), 0x0102030405060708); },
               {{'R', 0x40, 8, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}}}});
  // The value covers the whole register, so the write needs no read before it; compare the masked
  // write further down.
  c.push_back({"IntRegWriteLittleEndian", IntReg("R", "0x10", 4, kLE), {},
               [](CNodeMapRef& m) { Node<IInteger>(m, "R").SetValue(0x01020304); },
               {{'W', 0x10, 4, {0x04, 0x03, 0x02, 0x01}}}});
  // -2 in four bytes of two's complement is 0xFFFFFFFE, sent with the highest byte first.
  c.push_back({"IntRegWriteBigEndianNegative", IntReg("R", "0x10", 4, std::string(kBE) + kSigned), {},
               [](CNodeMapRef& m) { Node<IInteger>(m, "R").SetValue(-2); },
               {{'W', 0x10, 4, {0xFF, 0xFF, 0xFF, 0xFE}}}});
  // One unsigned byte ends at 255. The range check comes before the port access, so 300 is refused
  // instead of being cut to its low byte, 0x2C.
  c.push_back({"IntRegWriteOutOfRangeTouchesNothing", IntReg("R", "0x10", 1), {},
               [](CNodeMapRef& m) { EXPECT_THROW(Node<IInteger>(m, "R").SetValue(300), GenICam::OutOfRangeException); },
               {}});
  // The empty extra is there only to reach the access argument. The refusal must come before any
  // byte goes to the port.
  c.push_back({"IntRegWriteToReadOnlyRefused", IntReg("R", "0x10", 4, "", "RO"), {},
               [](CNodeMapRef& m) { EXPECT_THROW(Node<IInteger>(m, "R").SetValue(1), GenICam::AccessException); },
               {}});
  c.push_back({"IntRegReadOfWriteOnlyRefused", IntReg("R", "0x10", 4, "", "WO"), {},
               [](CNodeMapRef& m) { EXPECT_THROW(Node<IInteger>(m, "R").GetValue(), GenICam::AccessException); },
               {}});

  // Bit fields: numbering from the LSB for little-endian, from the MSB for big-endian.
  auto masked = [](const std::string& bits, const std::string& endian, const std::string& extra = "") {
    // A field M in a four-byte register at 0x10. The bits argument is either an LSB and MSB pair
    // or a single Bit, numbered according to the endian argument.
    return "<MaskedIntReg Name=\"M\"><Address>0x10</Address><Length>4</Length><AccessMode>RW</AccessMode>"
           "<pPort>Device</pPort>" + bits + endian + extra + "</MaskedIntReg>";
  };
  // The first byte is the lowest, so the register is 0x000000AB and (0xAB >> 4) & 0xF = 0xA. The
  // maximum comes from the field's four bits, 2^4 - 1 = 15, not from the register's length.
  c.push_back({"MaskedLittleEndianBits4To7", masked("<LSB>4</LSB><MSB>7</MSB>", kLE), {{0x10, {0xAB, 0, 0, 0}}},
               [](CNodeMapRef& m) {
                 auto& r = Node<IInteger>(m, "M");
                 EXPECT_EQ(r.GetValue(), 0xA);
                 EXPECT_EQ(r.GetMax(), 15);
               },
               {{'R', 0x10, 4, {0xAB, 0, 0, 0}}}});
  // Bit n counted from the top of 32 bits is bit 31 - n from the bottom: 27 becomes 4 and 24
  // becomes 7. That is why LSB carries the larger number here, and why the field is again the
  // upper half of 0xAB.
  c.push_back({"MaskedBigEndianBits27To24", masked("<LSB>27</LSB><MSB>24</MSB>", kBE), {{0x10, {0, 0, 0, 0xAB}}},
               [](CNodeMapRef& m) { EXPECT_EQ(Node<IInteger>(m, "M").GetValue(), 0xA); },
               {{'R', 0x10, 4, {0, 0, 0, 0xAB}}}});
  // Bit 0 maps to 31 - 0 = 31, the one bit set in 0x80000000. Counted from the other end the
  // result would be 0.
  c.push_back({"MaskedBigEndianBitZeroIsTheTopBit", masked("<Bit>0</Bit>", kBE), {{0x10, {0x80, 0, 0, 0}}},
               [](CNodeMapRef& m) { EXPECT_EQ(Node<IInteger>(m, "M").GetValue(), 1); },
               {{'R', 0x10, 4, {0x80, 0, 0, 0}}}});
  // The sign bit is the top bit of the field, not of the register: the four bits 1111 are 15 - 16
  // = -1, and the lowest value is -2^3 = -8.
  c.push_back({"MaskedSigned", masked("<LSB>4</LSB><MSB>7</MSB>", kLE, kSigned), {{0x10, {0xF0, 0, 0, 0}}},
               [](CNodeMapRef& m) {
                 auto& r = Node<IInteger>(m, "M");
                 EXPECT_EQ(r.GetValue(), -1);
                 EXPECT_EQ(r.GetMin(), -8);
               },
               {{'R', 0x10, 4, {0xF0, 0, 0, 0}}}});
  // A partial write has to read first. From 0xFFFFFFFF the field's bits 0xF0 are cleared and 0x5
  // << 4 = 0x50 is put in, giving 0xFFFFFF5F, whose lowest byte 0x5F goes out first.
  c.push_back({"MaskedWriteKeepsOtherBits", masked("<LSB>4</LSB><MSB>7</MSB>", kLE), {{0x10, {0xFF, 0xFF, 0xFF, 0xFF}}},
               [](CNodeMapRef& m) { Node<IInteger>(m, "M").SetValue(0x5); },
               {{'R', 0x10, 4, {0xFF, 0xFF, 0xFF, 0xFF}}, {'W', 0x10, 4, {0x5F, 0xFF, 0xFF, 0xFF}}}});
  // 16 needs a fifth bit. The check must come before the read half of the read-modify-write too,
  // hence no access at all.
  c.push_back({"MaskedWriteTooWide", masked("<LSB>4</LSB><MSB>7</MSB>", kLE), {},
               [](CNodeMapRef& m) { EXPECT_THROW(Node<IInteger>(m, "M").SetValue(16), GenICam::OutOfRangeException); },
               {}});

  // StructReg: entries share the register's address, length, port and byte order.
  const std::string structReg =
      "<StructReg Comment=\"S\"><Address>0x30</Address><Length>4</Length><AccessMode>RW</AccessMode>"
      "<pPort>Device</pPort><Endianess>BigEndian</Endianess>"
      "<StructEntry Name=\"Low\"><LSB>31</LSB><MSB>16</MSB><Sign>Signed</Sign></StructEntry>"
      "<StructEntry Name=\"High\"><LSB>15</LSB><MSB>0</MSB></StructEntry>"
      "<StructEntry Name=\"Flag\"><Bit>15</Bit></StructEntry></StructReg>";
  // The register is 0x8001FFFF. With bits numbered from the top, Low (31 to 16) is the lower half,
  // 0xFFFF, which is -1 when signed, and High (15 to 0) is the upper half, 0x8001. Flag's bit 15
  // is 31 - 15 = 16 from the bottom, the lowest bit of High, so it is 1.
  c.push_back({"StructEntriesReadOneRegister", structReg, {{0x30, {0x80, 0x01, 0xFF, 0xFF}}},
               [](CNodeMapRef& m) {
                 EXPECT_EQ(Node<IInteger>(m, "Low").GetValue(), -1);
                 EXPECT_EQ(Node<IInteger>(m, "High").GetValue(), 0x8001);
                 EXPECT_EQ(Node<IInteger>(m, "Flag").GetValue(), 1);
               },
               // Each entry reads the register once; a write through one would invalidate the others.
               {{'R', 0x30, 4, {0x80, 0x01, 0xFF, 0xFF}}, {'R', 0x30, 4, {0x80, 0x01, 0xFF, 0xFF}},
                {'R', 0x30, 4, {0x80, 0x01, 0xFF, 0xFF}}}});
  // High's second read is the point of this row. Its own bits have not changed, but the register
  // it shares was written through Low, so its cached value may no longer be used.
  c.push_back({"StructEntryWriteInvalidatesSiblings", structReg, {{0x30, {0x80, 0x01, 0xFF, 0xFF}}},
               [](CNodeMapRef& m) {
                 EXPECT_EQ(Node<IInteger>(m, "High").GetValue(), 0x8001);
                 // Low has no value of its own cached yet, so the write starts with a second read.
                 // It then replaces only the lower half: 0x8001FFFF becomes 0x80010002.
                 Node<IInteger>(m, "Low").SetValue(2);
                 EXPECT_EQ(Node<IInteger>(m, "High").GetValue(), 0x8001);
               },
               {{'R', 0x30, 4, {0x80, 0x01, 0xFF, 0xFF}},
                {'R', 0x30, 4, {0x80, 0x01, 0xFF, 0xFF}},
                {'W', 0x30, 4, {0x80, 0x01, 0x00, 0x02}},
                {'R', 0x30, 4, {0x80, 0x01, 0x00, 0x02}}}});

  // Addresses computed from other nodes.
  const std::string selector =
      "<Integer Name=\"Sel\"><Value>0</Value><Min>0</Min><Max>3</Max></Integer>"
      "<IntReg Name=\"Gain\"><Address>0x100</Address><pIndex Offset=\"0x10\">Sel</pIndex><Length>4</Length>"
      "<AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>"
      "<IntReg Name=\"Dense\"><Address>0x200</Address><pIndex>Sel</pIndex><Length>2</Length>"
      "<AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>";
  // The address is 0x100 + Sel * 0x10, so Sel = 2 leads to 0x120.
  c.push_back({"IndexSelectsRegisterOfArray", selector, {{0x100, {1}}, {0x120, {7}}},
               [](CNodeMapRef& m) {
                 EXPECT_EQ(Node<IInteger>(m, "Gain").GetValue(), 1);
                 Node<IInteger>(m, "Sel").SetValue(2);
                 // Changing Sel must drop the value cached for Gain; otherwise this would still
                 // give 1 from the old address.
                 EXPECT_EQ(Node<IInteger>(m, "Gain").GetValue(), 7);
                 // Working out the address needs no port access, so the log ends with the read
                 // before it.
                 EXPECT_EQ(Node<IRegister>(m, "Gain").GetAddress(), 0x120);
               },
               {{'R', 0x100, 4, {1, 0, 0, 0}}, {'R', 0x120, 4, {7, 0, 0, 0}}}});
  // Dense has no Offset, so the register's length of 2 is the step: 0x200 + 3 * 2 = 0x206. It
  // names no byte order either, so 0x0102 goes out with its low byte first.
  c.push_back({"IndexWithoutOffsetStepsByLength", selector, {},
               [](CNodeMapRef& m) {
                 Node<IInteger>(m, "Sel").SetValue(3);
                 Node<IInteger>(m, "Dense").SetValue(0x0102);
               },
               {{'W', 0x206, 2, {0x02, 0x01}}}});
  // The constant and the node's value add up, 0x20 + 0x1000 = 0x1020; neither replaces the other.
  c.push_back({"AddressFromNodePlusConstant",
               "<Integer Name=\"Base\"><Value>0x1000</Value></Integer>"
               "<IntReg Name=\"R\"><Address>0x20</Address><pAddress>Base</pAddress><Length>1</Length>"
               "<AccessMode>RO</AccessMode><pPort>Device</pPort></IntReg>",
               {{0x1020, {9}}}, [](CNodeMapRef& m) { EXPECT_EQ(Node<IInteger>(m, "R").GetValue(), 9); },
               {{'R', 0x1020, 1, {9}}}});

  // The formula's result is added to the constant address: 0x100 + 2 * 0x40 = 0x180, and after
  // Lane changes to 3, 0x100 + 3 * 0x40 = 0x1C0.
  c.push_back({"AddressFromEmbeddedFormula",
               "<Integer Name=\"Lane\"><Value>2</Value></Integer>"
               "<IntReg Name=\"R\"><Address>0x100</Address><IntSwissKnife><pVariable Name=\"L\">Lane</pVariable>"
               "<Formula>L * 0x40</Formula></IntSwissKnife><Length>1</Length><AccessMode>RW</AccessMode>"
               "<pPort>Device</pPort></IntReg>",
               {{0x180, {5}}, {0x1C0, {6}}},
               [](CNodeMapRef& m) {
                 EXPECT_EQ(Node<IInteger>(m, "R").GetValue(), 5);
                 Node<IInteger>(m, "Lane").SetValue(3);  // the embedded formula depends on it
                 EXPECT_EQ(Node<IInteger>(m, "R").GetValue(), 6);
                 node_vector all;
                 m.GetNodes(all);
                 // The three are Lane, R and the port.
                 EXPECT_EQ(all.size(), 3u);  // the formula is not a node of its own name
               },
               {{'R', 0x180, 1, {5}}, {'R', 0x1C0, 1, {6}}}});

  // Sel picks the source of Gain: 0 the constant 7, 1 the register Reg1, and an index not listed
  // the default 9. Only index 1 leads to the port, so just one read and one write are expected.
  c.push_back({"IntegerValueChosenBySelector",
               "<Integer Name=\"Sel\"><Value>0</Value></Integer>" + IntReg("Reg1", "0x10", 1) +
                   "<Integer Name=\"Gain\"><pIndex>Sel</pIndex><ValueIndexed Index=\"0\">7</ValueIndexed>"
                   "<pValueIndexed Index=\"1\">Reg1</pValueIndexed><ValueDefault>9</ValueDefault></Integer>"
                   "<Float Name=\"Level\"><pIndex>Sel</pIndex><ValueIndexed Index=\"1\">0.5</ValueIndexed></Float>",
               {{0x10, {42}}},
               [](CNodeMapRef& m) {
                 auto& gain = Node<IInteger>(m, "Gain");
                 auto& sel = Node<IInteger>(m, "Sel");
                 EXPECT_EQ(gain.GetValue(), 7);
                 // Level lists only index 1 and has no default, so with Sel at 0 there is no value
                 // to give and the read must throw.
                 EXPECT_THROW(Node<IFloat>(m, "Level").GetValue(), GenICam::OutOfRangeException);
                 sel.SetValue(1);
                 EXPECT_EQ(gain.GetValue(), 42);
                 EXPECT_EQ(Node<IFloat>(m, "Level").GetValue(), 0.5);
                 // The write follows the same choice as the read: with Sel at 1 it goes through to
                 // Reg1 and arrives there as the byte 43.
                 gain.SetValue(43);
                 sel.SetValue(5);
                 EXPECT_EQ(gain.GetValue(), 9);
               },
               {{'R', 0x10, 1, {42}}, {'W', 0x10, 1, {43}}}});

  // Floats.
  c.push_back({"FloatRegLittleEndianSingle",
               "<FloatReg Name=\"F\"><Address>0x10</Address><Length>4</Length><AccessMode>RW</AccessMode>"
               "<pPort>Device</pPort><Endianess>LittleEndian</Endianess></FloatReg>",
               {{0x10, {0x00, 0x00, 0xC0, 0x3F}}},
               [](CNodeMapRef& m) { EXPECT_EQ(Node<IFloat>(m, "F").GetValue(), 1.5); },
               {{'R', 0x10, 4, {0x00, 0x00, 0xC0, 0x3F}}}});
  // Length 8 selects double precision, where the row above uses 4 for single. 2.25 is 1.125 * 2,
  // which encodes as 0x4002000000000000, highest byte first.
  c.push_back({"FloatRegBigEndianDoubleWrite",
               "<FloatReg Name=\"F\"><Address>0x10</Address><Length>8</Length><AccessMode>RW</AccessMode>"
               "<pPort>Device</pPort><Endianess>BigEndian</Endianess></FloatReg>",
               {}, [](CNodeMapRef& m) { Node<IFloat>(m, "F").SetValue(2.25); },
               {{'W', 0x10, 8, {0x40, 0x02, 0, 0, 0, 0, 0, 0}}}});
  // The value lives in the node itself, so neither the accepted nor the refused write reaches the
  // port.
  c.push_back({"FloatNodeRangeAndIncrement",
               "<Float Name=\"F\"><Value>1.5</Value><Min>0</Min><Max>10</Max><Inc>0.5</Inc><Unit>ms</Unit>"
               "<Representation>Linear</Representation></Float>",
               {},
               [](CNodeMapRef& m) {
                 auto& f = Node<IFloat>(m, "F");
                 EXPECT_EQ(f.GetValue(), 1.5);
                 EXPECT_TRUE(f.HasInc());
                 EXPECT_EQ(f.GetInc(), 0.5);
                 EXPECT_EQ(f.GetUnit(), "ms");
                 EXPECT_EQ(f.GetRepresentation(), Linear);
                 // 11 is a multiple of the increment 0.5, so only the maximum of 10 can be the
                 // reason for the refusal.
                 EXPECT_THROW(f.SetValue(11), GenICam::OutOfRangeException);
                 f.SetValue(2.5);
                 EXPECT_EQ(f.GetValue(), 2.5);
               },
               {}});

  // Converters both ways.
  const std::string converter =
      IntReg("Raw", "0x10", 4, kLE) +
      "<Converter Name=\"C\"><FormulaTo>FROM * 10</FormulaTo><FormulaFrom>TO / 10</FormulaFrom>"
      "<pValue>Raw</pValue></Converter>"
      "<IntConverter Name=\"IC\"><pVariable Name=\"K\">Gain</pVariable><FormulaTo>FROM - K</FormulaTo>"
      "<FormulaFrom>TO + K</FormulaFrom><pValue>Raw</pValue></IntConverter>"
      "<Integer Name=\"Gain\"><Value>5</Value></Integer>";
  // In FormulaFrom, TO stands for the value of the node behind the converter: 250 / 10 = 25.
  c.push_back({"ConverterReadsThroughFormulaFrom", converter, {{0x10, {250, 0, 0, 0}}},
               [](CNodeMapRef& m) { EXPECT_DOUBLE_EQ(Node<IFloat>(m, "C").GetValue(), 25.0); },
               {{'R', 0x10, 4, {250, 0, 0, 0}}}});
  // In FormulaTo, FROM is the value the caller sets: 3.5 * 10 = 35. The register is written whole,
  // so no read comes first.
  c.push_back({"ConverterWritesThroughFormulaTo", converter, {},
               [](CNodeMapRef& m) { Node<IFloat>(m, "C").SetValue(3.5); }, {{'W', 0x10, 4, {35, 0, 0, 0}}}});
  // K is Gain, which is 5: reading gives 10 + 5 = 15, writing 8 stores 8 - 5 = 3. Gain stands
  // after IC in the text, so this also needs links to nodes that are defined later.
  c.push_back({"IntConverterBothWays", converter, {{0x10, {10, 0, 0, 0}}},
               [](CNodeMapRef& m) {
                 auto& ic = Node<IInteger>(m, "IC");
                 EXPECT_EQ(ic.GetValue(), 15);
                 ic.SetValue(8);
               },
               {{'R', 0x10, 4, {10, 0, 0, 0}}, {'W', 0x10, 4, {3, 0, 0, 0}}}});

  // SwissKnives over registers.
  const std::string knives =
      IntReg("W", "0x10", 4, kBE) + IntReg("H", "0x14", 4, kBE) +
      "<IntSwissKnife Name=\"Area\"><pVariable Name=\"WIDTH\">W</pVariable><pVariable Name=\"HEIGHT\">H</pVariable>"
      "<Constant Name=\"BYTES\">2</Constant><Expression Name=\"PIXELS\">WIDTH*HEIGHT</Expression>"
      "<Formula>PIXELS * BYTES + (WIDTH &gt; 2 ? 1 : 0)</Formula></IntSwissKnife>"
      "<SwissKnife Name=\"Ratio\"><pVariable Name=\"WIDTH\">W</pVariable><pVariable Name=\"HEIGHT\">H</pVariable>"
      "<Formula>WIDTH / HEIGHT</Formula></SwissKnife>";
  // PIXELS is 3 * 4 = 12, so the formula gives 12 * 2 + 1 = 25, the 1 coming from WIDTH > 2. WIDTH
  // is used twice, yet its register is read once.
  c.push_back({"IntSwissKnifeWithConstantAndExpression", knives, {{0x10, {0, 0, 0, 3}}, {0x14, {0, 0, 0, 4}}},
               [](CNodeMapRef& m) { EXPECT_EQ(Node<IInteger>(m, "Area").GetValue(), 25); },
               {{'R', 0x10, 4, {0, 0, 0, 3}}, {'R', 0x14, 4, {0, 0, 0, 4}}}});
  // Integer division would turn 3 / 4 into 0. A formula has no inverse to write through, so the
  // node is read-only although both registers behind it are writable.
  c.push_back({"SwissKnifeInDoubles", knives, {{0x10, {0, 0, 0, 3}}, {0x14, {0, 0, 0, 4}}},
               [](CNodeMapRef& m) {
                 auto& r = Node<IFloat>(m, "Ratio");
                 EXPECT_DOUBLE_EQ(r.GetValue(), 0.75);
                 EXPECT_EQ(r.GetAccessMode(), RO);
                 EXPECT_THROW(r.SetValue(1), GenICam::AccessException);
               },
               {{'R', 0x10, 4, {0, 0, 0, 3}}, {'R', 0x14, 4, {0, 0, 0, 4}}}});

  // Enumerations.
  const std::string enumeration =
      IntReg("FmtReg", "0x10", 4, kLE) +
      "<Integer Name=\"Gate\"><Value>0</Value></Integer>"
      "<Enumeration Name=\"Fmt\"><EnumEntry Name=\"Mono8\"><Value>17301505</Value></EnumEntry>"
      "<EnumEntry Name=\"Mono16\"><Value>17825799</Value></EnumEntry>"
      "<EnumEntry Name=\"Hidden\"><pIsAvailable>Gate</pIsAvailable><Value>7</Value></EnumEntry>"
      "<pValue>FmtReg</pValue></Enumeration>";
  // 17301505 is 0x01080001 and 17825799 is 0x01100007, which gives the little-endian bytes below.
  // After the write the value is known, so the two checks that follow cause no second read.
  c.push_back({"EnumerationByName", enumeration, {{0x10, {0x01, 0x00, 0x08, 0x01}}},
               [](CNodeMapRef& m) {
                 auto& e = Node<IEnumeration>(m, "Fmt");
                 EXPECT_EQ(e.ToString(), "Mono8");
                 e.FromString("Mono16");
                 EXPECT_EQ(e.GetIntValue(), 17825799);
                 EXPECT_EQ(e.GetCurrentEntry()->GetSymbolic(), "Mono16");
                 // Two different failures: no entry is called Mono12, so the argument is invalid,
                 // while Hidden does exist but is unavailable because Gate is 0. Neither may
                 // write.
                 EXPECT_THROW(e.FromString("Mono12"), GenICam::InvalidArgumentException);
                 EXPECT_THROW(e.FromString("Hidden"), GenICam::AccessException);
               },
               {{'R', 0x10, 4, {0x01, 0x00, 0x08, 0x01}}, {'W', 0x10, 4, {0x07, 0x00, 0x10, 0x01}}}});
  c.push_back({"EnumerationByValue", enumeration, {},
               [](CNodeMapRef& m) {
                 auto& e = Node<IEnumeration>(m, "Fmt");
                 // No entry has the value 3, so it is refused before the port even though the
                 // register could hold it.
                 EXPECT_THROW(e.SetIntValue(3), GenICam::OutOfRangeException);
                 e.SetIntValue(17301505);
                 gcstring_vector symbolics;
                 e.GetSymbolics(symbolics);
                 // Symbolics list only the entries available now, so Hidden is left out.
                 EXPECT_EQ(symbolics, (gcstring_vector{"Mono8", "Mono16"}));
                 node_vector entries;
                 e.GetEntries(entries);
                 // Unlike the symbolics, the entries include the unavailable one and keep the
                 // order of the description.
                 ASSERT_EQ(entries.size(), 3u);
                 // An entry is a node of the map under a name made from its enumeration and its
                 // own name, so entries of different enumerations may share a short name.
                 EXPECT_EQ(entries[2]->GetName(), "EnumEntry_Fmt_Hidden");
                 EXPECT_EQ(m.GetNode("EnumEntry_Fmt_Mono16"), entries[1]);
               },
               {{'W', 0x10, 4, {0x01, 0x00, 0x08, 0x01}}}});

  // Booleans with their own on and off values.
  const std::string boolean = IntReg("BReg", "0x10", 4, kBE) +
                              "<Boolean Name=\"B\"><pValue>BReg</pValue><OnValue>321</OnValue>"
                              "<OffValue>123</OffValue></Boolean>";
  // 321 is 0x0141, hence the last two bytes 0x01 and 0x41. The read after the write is answered
  // from the value just written and adds nothing to the log.
  c.push_back({"BooleanOnOffValues", boolean, {{0x10, {0, 0, 0, 123}}},
               [](CNodeMapRef& m) {
                 auto& b = Node<IBoolean>(m, "B");
                 EXPECT_FALSE(b.GetValue());
                 b.SetValue(true);
                 EXPECT_TRUE(b.GetValue());
               },
               {{'R', 0x10, 4, {0, 0, 0, 123}}, {'W', 0x10, 4, {0, 0, 0x01, 0x41}}}});
  // 5 is neither 321 nor 123. The node must throw and not take every value other than OnValue for
  // false; the register has been read by then, so the read is expected.
  c.push_back({"BooleanNeitherOnNorOff", boolean, {{0x10, {0, 0, 0, 5}}},
               [](CNodeMapRef& m) { EXPECT_THROW(Node<IBoolean>(m, "B").GetValue(), GenICam::OutOfRangeException); },
               {{'R', 0x10, 4, {0, 0, 0, 5}}}});

  // Commands.
  const std::string command = IntReg("CmdReg", "0x10", 4, kLE) +
                              "<Command Name=\"Go\"><pValue>CmdReg</pValue><CommandValue>6</CommandValue></Command>";
  c.push_back({"CommandExecuteAndIsDone", command, {},
               [](CNodeMapRef& m) {
                 // IsDone must ask the port and not reuse the value just written, as the Boolean
                 // above does: the device may change the register on its own. Hence the read after
                 // the write.
                 auto& cmd = Node<ICommand>(m, "Go");
                 cmd.Execute();
                 EXPECT_FALSE(cmd.IsDone());  // the register still holds the command value
               },
               {{'W', 0x10, 4, {6, 0, 0, 0}}, {'R', 0x10, 4, {6, 0, 0, 0}}}});

  // Strings.
  const std::string strings =
      "<StringReg Name=\"S\"><Address>0x10</Address><Length>8</Length><AccessMode>RW</AccessMode>"
      "<pPort>Device</pPort></StringReg><String Name=\"Label\"><Value>hello</Value></String>";
  // The whole register is read in one access and the text ends at the first zero byte, so the x
  // and y behind it are dropped. Label keeps its text in the node and causes no access.
  c.push_back({"StringRegReadStopsAtZero", strings, {{0x10, {'a', 'b', 'c', 0, 'x', 'y', 0, 0}}},
               [](CNodeMapRef& m) {
                 EXPECT_EQ(Node<IString>(m, "S").GetValue(), "abc");
                 EXPECT_EQ(Node<IString>(m, "S").GetMaxLength(), 8);
                 EXPECT_EQ(Node<IString>(m, "Label").GetValue(), "hello");
               },
               {{'R', 0x10, 8, {'a', 'b', 'c', 0, 'x', 'y', 0, 0}}}});
  // Short text is filled up to all eight bytes, so that nothing of the longer old content stays
  // behind it.
  c.push_back({"StringRegWritePadsWithZeros", strings, {{0x10, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}}},
               [](CNodeMapRef& m) {
                 auto& s = Node<IString>(m, "S");
                 s.SetValue("hi");
                 // Nine characters do not fit in eight bytes. The text is refused as a whole, not
                 // cut, and nothing is written.
                 EXPECT_THROW(s.SetValue("123456789"), GenICam::OutOfRangeException);
                 s.SetValue("12345678");  // exactly the length: no zero byte needed
                 // Answered from the value just written, so no read is expected after the second
                 // write.
                 EXPECT_EQ(s.GetValue(), "12345678");
               },
               {{'W', 0x10, 8, {'h', 'i', 0, 0, 0, 0, 0, 0}}, {'W', 0x10, 8, {'1', '2', '3', '4', '5', '6', '7', '8'}}}});

  // Raw registers.
  c.push_back({"RegisterGetAndSetExactLength",
               "<Register Name=\"Blob\"><Address>0x10</Address><Length>3</Length><AccessMode>RW</AccessMode>"
               "<pPort>Device</pPort></Register>",
               {{0x10, {1, 2, 3}}},
               [](CNodeMapRef& m) {
                 auto& r = Node<IRegister>(m, "Blob");
                 uint8_t buffer[3] = {};
                 r.Get(buffer, 3);
                 EXPECT_EQ(Bytes(buffer, buffer + 3), (Bytes{1, 2, 3}));
                 // The length must match exactly: 2 is refused though the buffer could hold it,
                 // and the log shows that the refused call made no access.
                 EXPECT_THROW(r.Get(buffer, 2), GenICam::OutOfRangeException);
                 const uint8_t next[3] = {9, 8, 7};
                 r.Set(next, 3);
               },
               {{'R', 0x10, 3, {1, 2, 3}}, {'W', 0x10, 3, {9, 8, 7}}}});

  // Integer value nodes: limits and increments.
  c.push_back({"IntegerLimitsAndIncrement",
               IntReg("XReg", "0x10", 4, kLE) +
                   "<Integer Name=\"X\"><pValue>XReg</pValue><Min>4</Min><Max>64</Max><Inc>4</Inc>"
                   "<Representation>HexNumber</Representation><Unit>px</Unit></Integer>",
               {},
               [](CNodeMapRef& m) {
                 auto& x = Node<IInteger>(m, "X");
                 EXPECT_EQ(x.GetMin(), 4);
                 EXPECT_EQ(x.GetMax(), 64);
                 EXPECT_EQ(x.GetInc(), 4);
                 EXPECT_EQ(x.GetRepresentation(), HexNumber);
                 EXPECT_EQ(x.GetUnit(), "px");
                 // 10 lies between the limits, but 10 - 4 = 6 is not a multiple of 4: increments
                 // count from the minimum.
                 EXPECT_THROW(x.SetValue(10), GenICam::OutOfRangeException);  // not 4 + k*4
                 // 68 = 4 + 16 * 4 fits the increment, so only the maximum can refuse it.
                 EXPECT_THROW(x.SetValue(68), GenICam::OutOfRangeException);
                 x.SetValue(10, false);  // the increment is checked only when verifying
                 x.SetValue(12);
               },
               {{'W', 0x10, 4, {10, 0, 0, 0}}, {'W', 0x10, 4, {12, 0, 0, 0}}}});

  // Access modes from other nodes.
  const std::string gated = IntReg("Reg", "0x10", 4, kLE) +
                            "<Integer Name=\"Avail\"><Value>1</Value></Integer>"
                            "<Integer Name=\"Lock\"><Value>0</Value></Integer>"
                            "<Integer Name=\"Impl\"><Value>1</Value></Integer>"
                            "<Integer Name=\"X\"><pIsImplemented>Impl</pIsImplemented><pIsAvailable>Avail</pIsAvailable>"
                            "<pIsLocked>Lock</pIsLocked><pValue>Reg</pValue></Integer>";
  // The conditions override each other in a fixed order: locked takes away writing, unavailable
  // takes away reading as well, and not implemented wins over both. Lock stays at 1 and Avail at 0
  // while the later steps run, so the stronger condition has to win over those already set. No
  // step reaches the port.
  c.push_back({"AccessFromAvailableLockedImplemented", gated, {},
               [](CNodeMapRef& m) {
                 auto& x = Node<IInteger>(m, "X");
                 EXPECT_EQ(x.GetAccessMode(), RW);
                 Node<IInteger>(m, "Lock").SetValue(1);
                 EXPECT_EQ(x.GetAccessMode(), RO);
                 EXPECT_THROW(x.SetValue(1), GenICam::AccessException);
                 Node<IInteger>(m, "Avail").SetValue(0);
                 EXPECT_EQ(x.GetAccessMode(), NA);
                 EXPECT_THROW(x.GetValue(), GenICam::AccessException);
                 Node<IInteger>(m, "Impl").SetValue(0);
                 EXPECT_EQ(x.GetAccessMode(), NI);
               },
               {}});
  c.push_back({"ImposedAccessModeNarrows",
               IntReg("Reg", "0x10", 4, kLE) +
                   "<Integer Name=\"X\"><ImposedAccessMode>RO</ImposedAccessMode><pValue>Reg</pValue></Integer>",
               {},
               [](CNodeMapRef& m) {
                 auto& x = Node<IInteger>(m, "X");
                 EXPECT_EQ(x.GetAccessMode(), RO);
                 // The mode imposed here takes the place of the RO from the description. Were the
                 // two combined, neither reading nor writing would be left; WO is possible because
                 // the register behind X is RW.
                 x.GetNode()->ImposeAccessMode(WO);
                 EXPECT_EQ(x.GetAccessMode(), WO);
               },
               {}});
  return c;
}

// Has no members on purpose: each row builds its own port and map, so no cached value or log entry
// passes from one row to the next.
class NodeFixture : public ::testing::TestWithParam<FixtureCase> {};

// Runs one row. The log is not cleared after loading, so a port access made while loading or
// connecting would also count as unexpected.
TEST_P(NodeFixture, ValueAndPortAccesses) {
  const FixtureCase& c = GetParam();
  // Declared before the map so that it is destroyed after it; the map stays connected to this port
  // until its own end.
  CMemoryPort port;
  for (const auto& [address, bytes] : c.memory) port.Poke(address, bytes);
  CNodeMapRef map;
  lmvx::test::LoadConnected(map, c.nodes, port);
  // A failed check inside act, even an ASSERT, leaves only act and not this test, so the accesses
  // are still compared afterwards.
  c.act(map);
  // Compared as text so that a failure prints both lists in readable form.
  std::vector<std::string> seen, expected;
  for (const PortAccess& a : port.log) seen.push_back(lmvx::test::ToString(a));
  for (const PortAccess& a : c.expected) expected.push_back(lmvx::test::ToString(a));
  EXPECT_EQ(seen, expected);
  EXPECT_FALSE(port.sawDirtyReadBuffer);
}

// Names the tests after the rows, for example
// Constructs/NodeFixture.ValueAndPortAccesses/MaskedSigned. A filter can then pick one row, and
// adding a row does not rename the others as running numbers would.
INSTANTIATE_TEST_SUITE_P(Constructs, NodeFixture, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<FixtureCase>& info) { return info.param.name; });

// A failure in the port must reach the caller with its own type and text, whether or not it is a
// GenICam exception, and must leave the node usable.
TEST(NodePort, ExceptionOfThePortPassesUnchanged) {
  CMemoryPort port;
  CNodeMapRef map;
  lmvx::test::LoadConnected(map, IntReg("R", "0x10", 4), port);
  port.failWith = [] { GENICAM_THROW(GenICam::TimeoutException, "camera did not answer"); };
  try {
    Node<IInteger>(map, "R").GetValue();
    // Reached only if the read did not throw. FAIL returns from the test, so the later steps do
    // not run on a wrong footing.
    FAIL() << "no exception";
  } catch (const GenICam::TimeoutException& e) {
    EXPECT_STREQ(e.GetDescription(), "camera did not answer");
  }
  port.failWith = [] { throw std::runtime_error("not a GenICam failure"); };
  EXPECT_THROW(Node<IInteger>(map, "R").SetValue(1), std::runtime_error);
  // A failed write leaves nothing cached: the next read goes to the port.
  port.failWith = nullptr;
  // The memory never received the 1, so it still holds 0; a result of 1 would mean that the value
  // of the failed write was cached.
  EXPECT_EQ(Node<IInteger>(map, "R").GetValue(), 0);
  // Counts only the read just made. The first read, which threw, is not in the count.
  EXPECT_EQ(port.Reads(), 1);
}

// The map is loaded but never connected. The register declares RW, yet without a port its mode is
// NA and a read throws instead of returning a made-up value.
TEST(NodePort, UnconnectedPortMakesRegistersUnavailable) {
  CNodeMapRef map;
  map.LoadXMLFromString(lmvx::test::DescriptionWith(IntReg("R", "0x10", 4)));
  EXPECT_EQ(Node<IInteger>(map, "R").GetAccessMode(), NA);
  EXPECT_THROW(Node<IInteger>(map, "R").GetValue(), GenICam::AccessException);
}

// Both registers use address 0x10 and the two ports hold different bytes there, so the value read
// tells which port served it.
TEST(NodePort, ConnectByPortName) {
  CMemoryPort first, second;
  CNodeMapRef map;
  // B is written out because the IntReg helper ties its registers to Device.
  map.LoadXMLFromString(lmvx::test::DescriptionWith(
      IntReg("A", "0x10", 1) +
      "<IntReg Name=\"B\"><Address>0x10</Address><Length>1</Length><AccessMode>RO</AccessMode><pPort>Other</pPort>"
      "</IntReg><Port Name=\"Other\"/>"));
  first.Poke(0x10, {1});
  second.Poke(0x10, {2});
  EXPECT_TRUE(map.Connect(&first, "Device"));
  EXPECT_TRUE(map.Connect(&second, "Other"));
  // An unknown port name is reported by the return value, not by an exception, and the reads below
  // show that the connections already made still hold.
  EXPECT_FALSE(map.Connect(&second, "Nowhere"));
  EXPECT_EQ(Node<IInteger>(map, "A").GetValue(), 1);
  EXPECT_EQ(Node<IInteger>(map, "B").GetValue(), 2);
}

TEST(NodeKinds, InterfaceLookupAgreesWithDynamicCast) {
  CMemoryPort port;
  CNodeMapRef map;
  // One node of each kind. No value is read, so it does not matter that the registers overlap at
  // address 0 or that several nodes share Int.
  lmvx::test::LoadConnected(
      map,
      "<Node Name=\"Plain\"/><Category Name=\"Cat\"/><Integer Name=\"Int\"><Value>1</Value></Integer>" +
          IntReg("IntReg", "0", 4) +
          "<MaskedIntReg Name=\"Masked\"><Address>0</Address><Length>4</Length><Bit>3</Bit><pPort>Device</pPort>"
          "</MaskedIntReg><Float Name=\"Flt\"><Value>1</Value></Float>"
          "<FloatReg Name=\"FltReg\"><Address>0</Address><Length>4</Length><pPort>Device</pPort></FloatReg>"
          "<Boolean Name=\"Bool\"><pValue>Int</pValue></Boolean><String Name=\"Str\"><Value>x</Value></String>"
          "<StringReg Name=\"StrReg\"><Address>0</Address><Length>4</Length><pPort>Device</pPort></StringReg>"
          "<Register Name=\"Reg\"><Address>0</Address><Length>4</Length><pPort>Device</pPort></Register>"
          "<Enumeration Name=\"Enum\"><EnumEntry Name=\"A\"><Value>1</Value></EnumEntry><pValue>Int</pValue>"
          "</Enumeration><Command Name=\"Cmd\"><pValue>Int</pValue><CommandValue>1</CommandValue></Command>"
          "<SwissKnife Name=\"Knife\"><Formula>1</Formula></SwissKnife>"
          "<IntSwissKnife Name=\"IntKnife\"><Formula>1</Formula></IntSwissKnife>"
          "<Converter Name=\"Conv\"><FormulaTo>FROM</FormulaTo><FormulaFrom>TO</FormulaFrom><pValue>Int</pValue>"
          "</Converter><IntConverter Name=\"IntConv\"><FormulaTo>FROM</FormulaTo><FormulaFrom>TO</FormulaFrom>"
          "<pValue>Int</pValue></IntConverter><Port Name=\"Chunk\"><ChunkID>1</ChunkID></Port>"
          "<StructReg><Address>0</Address><Length>4</Length><pPort>Device</pPort>"
          "<StructEntry Name=\"Entry\"><Bit>1</Bit></StructEntry></StructReg>",
      port);
  node_vector nodes;
  map.GetNodes(nodes);
  // The fragment gives 20 nodes and the port Device is the 21st. The StructReg itself adds none,
  // only its entry does. A new kind added above must raise this number.
  EXPECT_EQ(nodes.size(), 21u);  // every node kind, an entry and the port included
  for (INode* node : nodes) EXPECT_TRUE(lmvx::test::NodeCastAgrees(node)) << node->GetName();
  // A null node gives null back, so a caller can cast the result of a lookup first and test it
  // once.
  EXPECT_EQ(NodeCast<IInteger>(nullptr), nullptr);
}

// Checks the typed getters against the raw properties, which give back the text of the
// description.
TEST(NodeProperties, RawPropertiesAndDescriptiveTexts) {
  CMemoryPort port;
  CNodeMapRef map;
  lmvx::test::LoadConnected(
      map,
      "<IntSwissKnife Name=\"K\" NameSpace=\"Standard\"><ToolTip>tip</ToolTip><Description>about</Description>"
      "<DisplayName>Kay</DisplayName><Visibility>Expert</Visibility><EventID>0x9001</EventID>"
      "<pVariable Name=\"A\">One</pVariable><pVariable Name=\"B\">One</pVariable><Formula>A+B</Formula>"
      "</IntSwissKnife><Integer Name=\"One\"><Value>1</Value></Integer>",
      port);
  INode* k = map.GetNode("K");
  ASSERT_NE(k, nullptr);
  // The qualified name shortens the namespace to Std, while the raw property further down keeps
  // the word Standard.
  EXPECT_EQ(k->GetName(true), "Std::K");
  EXPECT_EQ(k->GetToolTip(), "tip");
  EXPECT_EQ(k->GetDescription(), "about");
  EXPECT_EQ(k->GetDisplayName(), "Kay");
  EXPECT_EQ(k->GetVisibility(), Expert);
  EXPECT_EQ(k->GetEventID(), "0x9001");
  gcstring value, attribute;
  ASSERT_TRUE(k->GetProperty("pVariable", value, attribute));
  // An element that occurs twice gives one property with its values joined by tabs. The attributes
  // are joined in the same order, so the parts at one position belong together: A and One, then B
  // and One.
  EXPECT_EQ(value, "One\tOne");
  EXPECT_EQ(attribute, "Name=A\tName=B");
  ASSERT_TRUE(k->GetProperty("NameSpace", value, attribute));
  EXPECT_EQ(value, "Standard");
  // An unknown property is an ordinary answer of false, not an exception.
  EXPECT_FALSE(k->GetProperty("Nothing", value, attribute));
  gcstring_vector names;
  k->GetPropertyNames(names);
  // The attributes of the node come first, then its elements in document order. pVariable is
  // listed once although it occurs twice.
  EXPECT_EQ(names, (gcstring_vector{"Name", "NameSpace", "ToolTip", "Description", "DisplayName", "Visibility",
                                    "EventID", "pVariable", "Formula"}));
  node_vector children;
  k->GetChildren(children);
  // One child per link, not per node: both variables point to One, so it appears twice.
  EXPECT_EQ(children, (node_vector{map.GetNode("One"), map.GetNode("One")}));
}

}  // namespace
