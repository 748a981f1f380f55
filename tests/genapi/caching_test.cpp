// Caching modes and invalidation, counted in port reads.
#include <gtest/gtest.h>

#include <functional>

#include "genapi/node_map.h"
#include "genapi_test_util.h"

namespace {

using namespace GenApi;
using lmvx::test::CMemoryPort;
using lmvx::test::Node;

std::string Reg(const std::string& name, const std::string& address, const std::string& cachable = "") {
  return "<IntReg Name=\"" + name + "\"><Address>" + address +
         "</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>" +
         (cachable.empty() ? "" : "<Cachable>" + cachable + "</Cachable>") + "</IntReg>";
}

struct CacheCase {
  const char* name;
  const char* mode;  // Cachable element, "" for the default
  int readsAfterTwoReads;
  int readsAfterWriteThenRead;
};

class CachingMode : public ::testing::TestWithParam<CacheCase> {};

TEST_P(CachingMode, PortReadsFollowTheMode) {
  const CacheCase& c = GetParam();
  CMemoryPort port;
  CNodeMapRef map;
  lmvx::test::LoadConnected(map, Reg("R", "0x10", c.mode), port);
  auto& r = Node<IInteger>(map, "R");
  r.GetValue();
  r.GetValue();
  EXPECT_EQ(port.Reads(), c.readsAfterTwoReads);
  port.log.clear();
  r.SetValue(5);
  EXPECT_EQ(r.GetValue(), 5);
  EXPECT_EQ(port.Reads(), c.readsAfterWriteThenRead);
  // IgnoreCache always goes to the port.
  port.log.clear();
  r.GetValue(false, true);
  EXPECT_EQ(port.Reads(), 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, CachingMode,
                         ::testing::Values(CacheCase{"Default", "", 1, 0}, CacheCase{"WriteThrough", "WriteThrough", 1, 0},
                                           CacheCase{"WriteAround", "WriteAround", 1, 1},
                                           CacheCase{"NoCache", "NoCache", 2, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

const std::string kPayload =
    Reg("WidthReg", "0x10") + Reg("HeightReg", "0x14") +
    "<Integer Name=\"Width\"><pValue>WidthReg</pValue></Integer>"
    "<Integer Name=\"Height\"><pValue>HeightReg</pValue></Integer>"
    "<IntSwissKnife Name=\"PayloadSize\"><pVariable Name=\"W\">Width</pVariable><pVariable Name=\"H\">Height</pVariable>"
    "<Formula>W*H</Formula></IntSwissKnife>"
    "<Integer Name=\"Counter\"><pValue>CounterReg</pValue></Integer>" +
    Reg("CounterReg", "0x20") + Reg("Trigger", "0x24") +
    "<IntReg Name=\"Status\"><Address>0x28</Address><Length>4</Length><AccessMode>RO</AccessMode>"
    "<pPort>Device</pPort><pInvalidator>Trigger</pInvalidator></IntReg>"
    "<IntReg Name=\"Live\"><Address>0x2C</Address><Length>4</Length><AccessMode>RO</AccessMode>"
    "<pPort>Device</pPort><Cachable>NoCache</Cachable></IntReg>"
    "<IntSwissKnife Name=\"LiveTwice\"><pVariable Name=\"L\">Live</pVariable><Formula>L*2</Formula></IntSwissKnife>";

TEST(Invalidation, WritingWidthMakesPayloadSizeReRead) {
  CMemoryPort port;
  port.Poke(0x10, {4, 0, 0, 0});
  port.Poke(0x14, {3, 0, 0, 0});
  CNodeMapRef map;
  lmvx::test::LoadConnected(map, kPayload, port);
  auto& payload = Node<IInteger>(map, "PayloadSize");
  EXPECT_EQ(payload.GetValue(), 12);
  EXPECT_EQ(payload.GetValue(), 12);
  EXPECT_EQ(port.Reads(), 2);  // Width and Height once each
  EXPECT_TRUE(payload.IsValueCacheValid());

  Node<IInteger>(map, "Width").SetValue(10);
  EXPECT_FALSE(payload.IsValueCacheValid());
  EXPECT_EQ(payload.GetValue(), 30);
  EXPECT_EQ(port.Reads(), 2);  // Width was written through, Height still cached

  Node<IInteger>(map, "Counter").SetValue(1);  // unrelated: PayloadSize stays cached
  EXPECT_TRUE(payload.IsValueCacheValid());
}

// A watch on a node hears every change that invalidates it, whichever node was written, and
// nothing else: not unrelated writes, not a map-wide forgetting of caches.
TEST(Invalidation, AWatchedNodeIsToldOfEveryChangeItDependsOn) {
  CMemoryPort port;
  CNodeMapRef map;
  lmvx::test::LoadConnected(map, kPayload, port);
  auto* nodes = dynamic_cast<CNodeMap*>(map.GetNodeMap());
  ASSERT_NE(nodes, nullptr);
  int told = 0;
  nodes->WatchInvalidation(nodes->Find("PayloadSize"), [&] { ++told; });
  const struct {
    const char* what;
    std::function<void()> change;
    bool tells;
  } rows[] = {
      {"Width written", [&] { Node<IInteger>(map, "Width").SetValue(10); }, true},
      {"its register written", [&] { Node<IInteger>(map, "HeightReg").SetValue(7); }, true},
      {"the node itself invalidated", [&] { Node<INode>(map, "PayloadSize").InvalidateNode(); }, true},
      {"an unrelated write", [&] { Node<IInteger>(map, "Counter").SetValue(1); }, false},
      {"every cache forgotten", [&] { map.InvalidateNodes(); }, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    told = 0;
    row.change();
    EXPECT_EQ(told > 0, row.tells);
  }
  nodes->WatchInvalidation(nullptr, nullptr);
  Node<IInteger>(map, "Width").SetValue(11);
  EXPECT_EQ(told, 0) << "the watch ended";
}

TEST(Invalidation, InvalidateNodesAndInvalidateNodeClearCaches) {
  CMemoryPort port;
  CNodeMapRef map;
  lmvx::test::LoadConnected(map, kPayload, port);
  auto& payload = Node<IInteger>(map, "PayloadSize");
  payload.GetValue();
  map.InvalidateNodes();
  payload.GetValue();
  EXPECT_EQ(port.Reads(), 4);
  Node<INode>(map, "HeightReg").InvalidateNode();  // dependents follow
  payload.GetValue();
  EXPECT_EQ(port.Reads(), 5);
}

TEST(Invalidation, InvalidatorLinkDropsTheCache) {
  CMemoryPort port;
  CNodeMapRef map;
  lmvx::test::LoadConnected(map, kPayload, port);
  auto& status = Node<IInteger>(map, "Status");
  status.GetValue();
  status.GetValue();
  EXPECT_EQ(port.Reads(), 1);
  Node<IInteger>(map, "Trigger").SetValue(1);
  status.GetValue();
  EXPECT_EQ(port.Reads(), 2);
}

TEST(Invalidation, NodesReadingAnUncachedNodeAreNotCachedEither) {
  CMemoryPort port;
  CNodeMapRef map;
  lmvx::test::LoadConnected(map, kPayload, port);
  auto& twice = Node<IInteger>(map, "LiveTwice");
  EXPECT_FALSE(twice.GetNode()->IsCachable());
  port.Poke(0x2C, {1, 0, 0, 0});
  EXPECT_EQ(twice.GetValue(), 2);
  port.Poke(0x2C, {2, 0, 0, 0});
  EXPECT_EQ(twice.GetValue(), 4);
  EXPECT_TRUE(Node<INode>(map, "PayloadSize").IsCachable());
}

TEST(Invalidation, AccessFollowingAnUncachedValueIsReevaluated) {
  CMemoryPort port;
  CNodeMapRef map;
  lmvx::test::LoadConnected(map,
                            "<IntReg Name=\"Gate\"><Address>0x30</Address><Length>1</Length><AccessMode>RO</AccessMode>"
                            "<pPort>Device</pPort><Cachable>NoCache</Cachable></IntReg>"
                            "<Integer Name=\"X\"><pIsAvailable>Gate</pIsAvailable><Value>3</Value></Integer>" +
                                Reg("Plain", "0x34", "NoCache") +
                                "<Integer Name=\"Y\"><pValue>Plain</pValue></Integer>",
                            port);
  auto& x = Node<IInteger>(map, "X");
  port.Poke(0x30, {1});
  EXPECT_EQ(x.GetAccessMode(), RW);
  port.Poke(0x30, {0});
  EXPECT_EQ(x.GetAccessMode(), NA);  // no invalidation needed: the gate is read each time
  // A value that is not cached does not make a static access mode uncached.
  auto& y = Node<IInteger>(map, "Y");
  y.GetAccessMode();
  port.log.clear();
  y.GetAccessMode();
  EXPECT_EQ(port.Reads(), 0);
}

// Registers at the same address of the same port hold the same bytes: a write through any
// of them drops the others' cached values, and only theirs. A, C and E share 0x40 (listed
// apart, in load order A, B, C, D, E, F); B overlaps them at 0x41, D sits at 0x44, F at 0x40
// behind an index (no fixed place).
TEST(Invalidation, RegistersAtTheSamePlaceInvalidateEachOther) {
  const std::string kRegs = Reg("A", "0x40") + Reg("B", "0x41") + Reg("C", "0x40") + Reg("D", "0x44") +
                            Reg("E", "0x40") + Reg("Index", "0x50") +
                            "<IntReg Name=\"F\"><Address>0x40</Address><pIndex Offset=\"4\">Index</pIndex>"
                            "<Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>";
  struct Row {
    const char* written;
    const char* droppedCaches;  // the registers whose cached value a write drops
  };
  const Row rows[] = {{"A", "CE"}, {"C", "AE"}, {"E", "AC"}, {"B", ""}, {"D", ""}, {"F", ""}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.written);
    CMemoryPort port;
    CNodeMapRef map;
    lmvx::test::LoadConnected(map, kRegs, port);
    for (const char* name : {"A", "B", "C", "D", "E", "F"}) Node<IInteger>(map, name).GetValue();
    Node<IInteger>(map, row.written).SetValue(7);
    for (const char* name : {"A", "B", "C", "D", "E", "F"}) {
      SCOPED_TRACE(name);
      bool dropped = std::string(row.droppedCaches).find(name[0]) != std::string::npos;
      EXPECT_EQ(Node<IInteger>(map, name).IsValueCacheValid(), !dropped);
      if (dropped) {
        EXPECT_EQ(Node<IInteger>(map, name).GetValue(), 7);  // read again from the port
      }
    }
  }
}

}  // namespace
