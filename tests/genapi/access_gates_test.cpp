// pIsImplemented, pIsAvailable and pIsLocked gates that cannot be read: the access mode
// answers (never raises), an enumeration keeps its available entries, and a formula that
// does not parse leaves its node (not the description) unusable, saying why.
#include <gtest/gtest.h>

#include "node/node_interface.h"
#include "genapi_test_util.h"

namespace {

using namespace GenApi;
using lmvx::INodeInterface;
using lmvx::test::CMemoryPort;
using lmvx::test::Node;

// Loads small node descriptions over a memory port and checks what a node answers when something
// it depends on cannot be evaluated. The first three tests share one description through Env but
// each builds its own map and port, so a write or a failing port in one does not reach the next.
// The last test has its own description with broken formulas and follows the error from the
// formula to the nodes that read it.
const std::string kGateNodes = R"(
<Integer Name="Off"><Value>0</Value></Integer>
<Integer Name="On"><Value>1</Value></Integer>
<Integer Name="NotImplemented"><Value>1</Value><pIsImplemented>Off</pIsImplemented></Integer>
<Integer Name="NotAvailable"><Value>1</Value><pIsAvailable>Off</pIsAvailable></Integer>
<Integer Name="GateOfGate"><Value>1</Value><pIsImplemented>NotAvailable</pIsImplemented></Integer>
<IntSwissKnife Name="Broken"><Formula>1 +</Formula></IntSwissKnife>
<IntReg Name="PortGate"><Address>0x10</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
  <Cachable>NoCache</Cachable></IntReg>
<Integer Name="Selector"><Value>7</Value></Integer>
<Integer Name="ChosenBySelector"><pIndex>Selector</pIndex><ValueIndexed Index="0">1</ValueIndexed></Integer>

<Integer Name="ImplementedByNI"><Value>5</Value><pIsImplemented>NotImplemented</pIsImplemented></Integer>
<Integer Name="ImplementedByNA"><Value>5</Value><pIsImplemented>NotAvailable</pIsImplemented></Integer>
<Integer Name="AvailableByNI"><Value>5</Value><pIsAvailable>NotImplemented</pIsAvailable></Integer>
<Integer Name="AvailableByNA"><Value>5</Value><pIsAvailable>NotAvailable</pIsAvailable></Integer>
<Integer Name="LockedByNA"><Value>5</Value><pIsLocked>NotAvailable</pIsLocked></Integer>
<Integer Name="UnlockedByOff"><Value>5</Value><pIsLocked>Off</pIsLocked></Integer>
<Integer Name="ByGateOfGate"><Value>5</Value><pIsAvailable>GateOfGate</pIsAvailable></Integer>
<Integer Name="ThirdInChain"><Value>5</Value><pIsImplemented>ByGateOfGate</pIsImplemented></Integer>
<Integer Name="ImplementedByBroken"><Value>5</Value><pIsImplemented>Broken</pIsImplemented></Integer>
<Integer Name="AvailableByBroken"><Value>5</Value><pIsAvailable>Broken</pIsAvailable></Integer>
<Integer Name="AvailableByPort"><Value>5</Value><pIsAvailable>PortGate</pIsAvailable></Integer>
<Integer Name="AvailableBySelectorChoice"><Value>5</Value><pIsAvailable>ChosenBySelector</pIsAvailable></Integer>
<Integer Name="OnBothGates"><Value>5</Value><pIsImplemented>On</pIsImplemented><pIsAvailable>On</pIsAvailable></Integer>

<Enumeration Name="Mode"><Value>0</Value>
  <EnumEntry Name="Plain"><Value>0</Value></EnumEntry>
  <EnumEntry Name="GatedNI"><Value>1</Value><pIsImplemented>NotImplemented</pIsImplemented></EnumEntry>
  <EnumEntry Name="GatedNA"><Value>2</Value><pIsAvailable>NotAvailable</pIsAvailable></EnumEntry>
  <EnumEntry Name="GatedBroken"><Value>3</Value><pIsAvailable>Broken</pIsAvailable></EnumEntry>
  <EnumEntry Name="Open"><Value>4</Value><pIsAvailable>On</pIsAvailable></EnumEntry>
</Enumeration>
)";

struct Env {
  CMemoryPort port;
  CNodeMapRef map;
  // The port is declared before the map, so it exists when the map connects to it and is destroyed
  // after the map.
  Env() { lmvx::test::LoadConnected(map, kGateNodes, port); }
};

// The kind of link decides the answer, not the reason the gate is unreadable: NotAvailable gives
// NI through pIsImplemented, NA through pIsAvailable and RO through pIsLocked. Chains follow the
// same rule step by step: NotAvailable makes GateOfGate NI, which makes ByGateOfGate NA, which
// makes ThirdInChain NI.
TEST(AccessGates, UnreadableGatesAnswerInsteadOfRaising) {
  struct {
    const char* node;
    EAccessMode mode;
  } rows[] = {
      {"NotImplemented", NI},         {"NotAvailable", NA},           {"GateOfGate", NI},
      {"ImplementedByNI", NI},        {"ImplementedByNA", NI},        {"AvailableByNI", NA},
      {"AvailableByNA", NA},          {"LockedByNA", RO},             {"UnlockedByOff", RW},
      {"ByGateOfGate", NA},           {"ThirdInChain", NI},           {"ImplementedByBroken", NI},
      {"AvailableByBroken", NA},      {"AvailableBySelectorChoice", NA}, {"ChosenBySelector", NA},
      {"OnBothGates", RW},            {"Broken", NA},
  };
  Env e;
  for (const auto& row : rows) {
    EXPECT_EQ(Node<INode>(e.map, row.node).GetAccessMode(), row.mode) << row.node;
    // The wrapper returns the mode as a plain number that must equal the GenApi enumerator, so
    // both interfaces are held to the same row.
    EXPECT_EQ(INodeInterface(e.map.GetNode(row.node)).GetAccessMode(), static_cast<uint32_t>(row.mode)) << row.node;
  }
  // Reading through a closed gate raises an access error, never something else.
  EXPECT_THROW(Node<IInteger>(e.map, "ImplementedByNA").GetValue(), GenICam::AccessException);
  // A lock that cannot be read counts as locked, which blocks writing but leaves the value
  // readable.
  EXPECT_EQ(Node<IInteger>(e.map, "LockedByNA").GetValue(), 5);
  EXPECT_THROW(Node<IInteger>(e.map, "LockedByNA").SetValue(6), GenICam::AccessException);
  // The selector gets a value: the gate opens (the unsure answer was not kept).
  Node<IInteger>(e.map, "Selector").SetValue(0);
  // Selector starts at 7, for which ChosenBySelector has neither an entry nor a default, hence NA
  // in the loop above. At 0 it yields 1, so the mode asked for earlier must be worked out again.
  EXPECT_EQ(Node<INode>(e.map, "AvailableBySelectorChoice").GetAccessMode(), RW);
}

TEST(AccessGates, AGateBehindAFailingPortAnswersUntilThePortRecovers) {
  Env e;
  // The register already holds 1, so the failing port is the sole reason for the NA below.
  e.port.Poke(0x10, {1, 0, 0, 0});
  // The port raises a RuntimeException, not an access error. The mode query has to turn it into an
  // answer instead of letting it through.
  e.port.failWith = [] { GENICAM_THROW(GenICam::RuntimeException, "link down"); };
  EXPECT_EQ(Node<INode>(e.map, "AvailableByPort").GetAccessMode(), NA);
  e.port.failWith = nullptr;
  // Nothing is invalidated between the two queries, so the NA from the failed read must not have
  // been cached.
  EXPECT_EQ(Node<INode>(e.map, "AvailableByPort").GetAccessMode(), RW);
}

TEST(AccessGates, EnumerationListsItsAvailableEntries) {
  Env e;
  gcstring_vector symbolics;
  Node<IEnumeration>(e.map, "Mode").GetSymbolics(symbolics);
  // Three of the five entries are gated shut, by a gate that is NI, one that is NA and one whose
  // formula is broken. The size is asserted because the lines below index the vector.
  ASSERT_EQ(symbolics.size(), 2u);
  EXPECT_EQ(symbolics[0], "Plain");
  EXPECT_EQ(symbolics[1], "Open");
  std::vector<std::string> listed;
  EXPECT_TRUE(INodeInterface(e.map.GetNode("Mode")).GetEnumNodeValuesList(listed));
  // The wrapper's list must match the GenApi one, in the order of declaration.
  EXPECT_EQ(listed, (std::vector<std::string>{"Plain", "Open"}));
  EXPECT_NO_THROW(Node<IEnumeration>(e.map, "Mode").FromString("Open"));
  EXPECT_EQ(Node<IEnumeration>(e.map, "Mode").GetIntValue(), 4);
  // A closed entry cannot be selected by name either. The exception type is left open here, since
  // the base class is accepted.
  EXPECT_THROW(Node<IEnumeration>(e.map, "Mode").FromString("GatedNA"), GenICam::GenericException);
}

// A formula that does not parse: the description loads, the node and what stands on it
// are not available, and an access names the node and the formula.
TEST(BrokenFormulas, LeaveTheirNodeNotAvailable) {
  // The formulas fail in different ways: an unfinished expression, a name with no pVariable behind
  // it, and a converter with one good and one bad direction. OnUnparsable and
  // AddressedByUnparsable have no fault of their own and depend on Unparsable for their value or
  // address.
  const std::string nodes = R"(
<IntSwissKnife Name="Unparsable"><pVariable Name="W">Width</pVariable><Formula>W * (2 + </Formula></IntSwissKnife>
<IntSwissKnife Name="UnknownName"><Formula>Nowhere + 1</Formula></IntSwissKnife>
<Converter Name="HalfBroken"><FormulaTo>FROM * 2</FormulaTo><FormulaFrom>TO ** </FormulaFrom><pValue>Width</pValue>
  </Converter>
<Integer Name="Width"><Value>640</Value></Integer>
<Integer Name="OnUnparsable"><pValue>Unparsable</pValue></Integer>
<IntReg Name="AddressedByUnparsable"><pAddress>Unparsable</pAddress><Length>4</Length><AccessMode>RW</AccessMode>
  <pPort>Device</pPort></IntReg>
<IntSwissKnife Name="Fine"><pVariable Name="W">Width</pVariable><Formula>W * (2 + 1)</Formula></IntSwissKnife>
)";
  CMemoryPort port;
  CNodeMapRef map;
  ASSERT_NO_THROW(lmvx::test::LoadConnected(map, nodes, port));
  // 640 * (2 + 1) = 1920: a sound formula works beside the broken ones.
  EXPECT_EQ(Node<IInteger>(map, "Fine").GetValue(), 1920);
  struct {
    const char* node;
    // Fragments that must all appear in the error text. OnUnparsable has to name itself, the node
    // that caused the failure and the formula, so the cause can be found from the dependent node.
    std::vector<std::string> mentions;
  } rows[] = {
      {"Unparsable", {"'Unparsable'", "W * (2 +"}},
      {"UnknownName", {"'UnknownName'", "Nowhere"}},
      {"HalfBroken", {"'HalfBroken'", "TO **"}},
      {"OnUnparsable", {"'OnUnparsable'", "'Unparsable'", "W * (2 +"}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(Node<INode>(map, row.node).GetAccessMode(), NA) << row.node;
    EXPECT_EQ(INodeInterface(map.GetNode(row.node)).GetAccessMode(), static_cast<uint32_t>(NA)) << row.node;
    try {
      // Reaching the line after this call means nothing was raised, which is reported as a
      // failure. An exception of another type is not caught here and fails the test as well.
      Node<IValue>(map, row.node).ToString();
      ADD_FAILURE() << row.node << " read";
    } catch (const GenICam::AccessException& e) {
      std::string what = e.GetDescription();
      for (const std::string& part : row.mentions) EXPECT_NE(what.find(part), std::string::npos) << what;
    }
  }
  try {
    Node<IInteger>(map, "AddressedByUnparsable").GetValue();
    ADD_FAILURE() << "read";
  } catch (const GenICam::GenericException& e) {
    // For a register whose address cannot be computed only the formula text is required; the
    // exception type is not pinned.
    EXPECT_NE(std::string(e.GetDescription()).find("W * (2 +"), std::string::npos) << e.GetDescription();
  }
  // FormulaTo parses, yet writing is refused too: one bad direction makes the whole converter
  // unusable.
  EXPECT_THROW(Node<IFloat>(map, "HalfBroken").SetValue(1), GenICam::AccessException);
  int64_t value = 0;
  // The wrapper reports the failed read by returning false, where the GenApi call raises.
  EXPECT_FALSE(INodeInterface(map.GetNode("OnUnparsable")).GetIntegerNodeValue(value));
}

}  // namespace
