// Threads sharing one node map: reads, writes, invalidation and chunk attachment at the
// same time must neither race (run under ThreadSanitizer) nor mix values up.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "genapi_test_util.h"

namespace {

using namespace GenApi;
using lmvx::test::Node;

std::string Nodes() {
  std::string nodes;
  for (int i = 0; i < 4; ++i) {
    std::string n = std::to_string(i);
    nodes += "<IntReg Name=\"R" + n + "\"><Address>" + std::to_string(0x100 + 8 * i) +
             "</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>"
             "<Integer Name=\"I" + n + "\"><pValue>R" + n + "</pValue></Integer>";
  }
  nodes += "<IntSwissKnife Name=\"Sum\"><pVariable Name=\"A\">I0</pVariable><pVariable Name=\"B\">I1</pVariable>"
           "<pVariable Name=\"C\">I2</pVariable><pVariable Name=\"D\">I3</pVariable><Formula>A+B+C+D</Formula>"
           "</IntSwissKnife>";
  return nodes;
}

TEST(SharedNodeMap, ThreadsReadAndWriteWithoutMixingValues) {
  lmvx::test::CMemoryPort port;
  port.record = false;
  CNodeMapRef map;
  lmvx::test::LoadConnected(map, Nodes(), port);
  std::atomic<bool> failed{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      auto& own = Node<IInteger>(map, "I" + std::to_string(t));
      auto& sum = Node<IInteger>(map, "Sum");
      for (int k = 0; k < 2000; ++k) {
        own.SetValue(k);
        if (own.GetValue() != k) failed = true;  // nobody else writes this feature
        sum.GetValue();
        if (k % 100 == 0) map.InvalidateNodes();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(failed);
  EXPECT_EQ(Node<IInteger>(map, "Sum").GetValue(), 4 * 1999);
}

// Registers longer than eight bytes take their cache from the map's memory on their first
// read: threads doing that at once, each with registers of its own, get their own bytes.
TEST(SharedNodeMap, FirstReadsOfLongRegistersAtOnce) {
  lmvx::test::CMemoryPort port;
  port.record = false;
  std::string nodes;
  for (int i = 0; i < 32; ++i) {
    nodes += "<Register Name=\"L" + std::to_string(i) + "\"><Address>" + std::to_string(0x100 + 64 * i) +
             "</Address><Length>" + std::to_string(9 + i) + "</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>"
             "</Register>";
    port.Poke(0x100 + 64 * i, std::vector<uint8_t>(static_cast<size_t>(9 + i), static_cast<uint8_t>(i + 1)));
  }
  CNodeMapRef map;
  lmvx::test::LoadConnected(map, nodes, port);
  std::atomic<bool> wrong{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        for (int i = t; i < 32; i += 4) {
          auto& reg = Node<IRegister>(map, "L" + std::to_string(i));
          std::vector<uint8_t> bytes(static_cast<size_t>(9 + i));
          reg.Get(bytes.data(), static_cast<int64_t>(bytes.size()));
          if (bytes != std::vector<uint8_t>(bytes.size(), static_cast<uint8_t>(i + 1))) wrong = true;
        }
        if (round % 10 == 0) map.InvalidateNodes();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(wrong);
}

TEST(SharedNodeMap, ChunkAttachWhileReading) {
  CNodeMapRef map;
  map.LoadXMLFromString(lmvx::test::DescriptionWith(
      "<Port Name=\"ChunkPort\"><ChunkID>7</ChunkID></Port>"
      "<IntReg Name=\"ChunkValue\"><Address>0</Address><Length>4</Length><AccessMode>RO</AccessMode>"
      "<pPort>ChunkPort</pPort><Endianess>BigEndian</Endianess></IntReg>"));
  std::vector<uint8_t> frame = {0, 0, 0, 42, 0, 0, 0, 7, 0, 0, 0, 4};
  CChunkAdapterGEV adapter(map.GetNodeMap());
  std::atomic<bool> stop{false};
  std::atomic<bool> wrong{false};
  std::atomic<int> valuesRead{0};
  std::thread reader([&] {
    auto& value = Node<IInteger>(map, "ChunkValue");
    while (!stop) {
      try {
        if (value.GetValue() != 42) wrong = true;
        ++valuesRead;
      } catch (const GenICam::AccessException&) {
        // detached at that moment: not available
      }
    }
  });
  // At least 2000 rounds, and on until the reader has met the buffer attached: a reader that
  // only ever met it detached proves nothing.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (int k = 0; k < 2000 || (valuesRead == 0 && std::chrono::steady_clock::now() < deadline); ++k) {
    adapter.AttachBuffer(frame.data(), static_cast<int64_t>(frame.size()));
    adapter.DetachBuffer();
  }
  stop = true;
  reader.join();
  EXPECT_FALSE(wrong);
  EXPECT_GT(valuesRead, 0) << "no read found the buffer attached";
}

}  // namespace
