// The GEV chunk adapter: layout walk, binding of chunk ports, absent chunks, hostile lengths.
#include <gtest/gtest.h>

#include <cstring>

#include "genapi_test_util.h"

namespace {

using namespace GenApi;
using lmvx::test::Node;
using Bytes = std::vector<uint8_t>;

void AppendChunk(Bytes& buffer, uint32_t id, const Bytes& data) {
  buffer.insert(buffer.end(), data.begin(), data.end());
  for (uint32_t v : {id, static_cast<uint32_t>(data.size())})
    for (int shift = 24; shift >= 0; shift -= 8) buffer.push_back(static_cast<uint8_t>(v >> shift));
}

const std::string kChunkNodes =
    "<Category Name=\"ChunkData\"><pFeature>ChunkWidth</pFeature><pFeature>ChunkGain</pFeature></Category>"
    "<Port Name=\"ImagePort\"><ChunkID>1</ChunkID></Port>"
    "<Port Name=\"InfoPort\"><ChunkID>A0000001</ChunkID></Port>"
    "<Port Name=\"MissingPort\"><ChunkID>77</ChunkID></Port>"
    "<IntReg Name=\"ChunkWidth\"><Address>0</Address><Length>4</Length><AccessMode>RO</AccessMode>"
    "<pPort>InfoPort</pPort><Endianess>BigEndian</Endianess></IntReg>"
    "<IntReg Name=\"ChunkGain\"><Address>4</Address><Length>4</Length><AccessMode>RO</AccessMode>"
    "<pPort>InfoPort</pPort><Endianess>BigEndian</Endianess></IntReg>"
    "<IntReg Name=\"ChunkBeyond\"><Address>6</Address><Length>4</Length><AccessMode>RO</AccessMode>"
    "<pPort>InfoPort</pPort></IntReg>"
    "<IntReg Name=\"ChunkAbsent\"><Address>0</Address><Length>4</Length><AccessMode>RO</AccessMode>"
    "<pPort>MissingPort</pPort></IntReg>"
    "<Register Name=\"ChunkImage\"><Address>0</Address><Length>4</Length><AccessMode>RO</AccessMode>"
    "<pPort>ImagePort</pPort></Register>";

Bytes Frame(uint32_t width, uint32_t gain) {
  Bytes frame;
  AppendChunk(frame, 0x1, {9, 8, 7, 6});
  AppendChunk(frame, 0xA0000001, {uint8_t(width >> 24), uint8_t(width >> 16), uint8_t(width >> 8), uint8_t(width),
                                   uint8_t(gain >> 24), uint8_t(gain >> 16), uint8_t(gain >> 8), uint8_t(gain)});
  return frame;
}

class ChunkAdapter : public ::testing::Test {
 protected:
  void SetUp() override { map_.LoadXMLFromString(lmvx::test::DescriptionWith(kChunkNodes)); }
  CNodeMapRef map_;
};

TEST_F(ChunkAdapter, BindsChunkPortsToTheirChunks) {
  Bytes frame = Frame(640, 3);
  CChunkAdapterGEV adapter(nullptr, -1);
  adapter.AttachNodeMap(map_.GetNodeMap());
  EXPECT_TRUE(CChunkAdapterGEV::CheckBufferLayout(frame.data(), static_cast<int64_t>(frame.size())));
  AttachStatistics_t stats;
  adapter.AttachBuffer(frame.data(), static_cast<int64_t>(frame.size()), &stats);
  EXPECT_EQ(stats.NumChunkPorts, 3);
  EXPECT_EQ(stats.NumChunks, 2);
  EXPECT_EQ(stats.NumAttachedChunks, 2);
  EXPECT_EQ(Node<IInteger>(map_, "ChunkWidth").GetValue(), 640);
  EXPECT_EQ(Node<IInteger>(map_, "ChunkGain").GetValue(), 3);
  uint8_t image[4];
  Node<IRegister>(map_, "ChunkImage").Get(image, 4);
  EXPECT_EQ(Bytes(image, image + 4), (Bytes{9, 8, 7, 6}));
  EXPECT_EQ(Node<IChunkPort>(map_, "InfoPort").GetChunkLength(), 8);

  // Absent chunk: its features are not available.
  EXPECT_EQ(Node<INode>(map_, "ChunkAbsent").GetAccessMode(), NA);
  EXPECT_THROW(Node<IInteger>(map_, "ChunkAbsent").GetValue(), GenICam::AccessException);
  // A read outside the chunk raises.
  EXPECT_THROW(Node<IInteger>(map_, "ChunkBeyond").GetValue(), GenICam::OutOfRangeException);

  // A new frame of the same layout: the cached values go.
  Bytes next = Frame(800, 5);
  adapter.UpdateBuffer(next.data());
  EXPECT_EQ(Node<IInteger>(map_, "ChunkWidth").GetValue(), 800);

  adapter.DetachBuffer();
  EXPECT_EQ(Node<INode>(map_, "ChunkWidth").GetAccessMode(), NA);
  adapter.DetachNodeMap();
}

TEST_F(ChunkAdapter, ConstructedWithANodeMap) {
  Bytes frame = Frame(1, 2);
  CChunkAdapterGEV adapter(map_.GetNodeMap());
  adapter.AttachBuffer(frame.data(), static_cast<int64_t>(frame.size()));
  EXPECT_EQ(Node<IInteger>(map_, "ChunkGain").GetValue(), 2);
}

struct LayoutCase {
  const char* name;
  Bytes buffer;
  bool wellFormed;
  int chunksFound;
};

Bytes Tag(uint32_t id, uint32_t length) {
  return {uint8_t(id >> 24), uint8_t(id >> 16), uint8_t(id >> 8), uint8_t(id),
          uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length)};
}
Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class ChunkLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ChunkLayout, WalkStopsSafely) {
  const LayoutCase& c = GetParam();
  EXPECT_EQ(CChunkAdapterGEV::CheckBufferLayout(c.buffer.data(), static_cast<int64_t>(c.buffer.size())),
            c.wellFormed);
  CNodeMapRef map;
  map.LoadXMLFromString(lmvx::test::DescriptionWith(kChunkNodes));
  CChunkAdapterGEV adapter;
  adapter.AttachNodeMap(map.GetNodeMap());
  AttachStatistics_t stats;
  adapter.AttachBuffer(c.buffer.data(), static_cast<int64_t>(c.buffer.size()), &stats);
  EXPECT_EQ(stats.NumChunks, c.chunksFound);
}

INSTANTIATE_TEST_SUITE_P(
    Buffers, ChunkLayout,
    ::testing::Values(LayoutCase{"OneChunk", Concat(Bytes(8, 0), Tag(1, 8)), true, 1},
                      LayoutCase{"EmptyChunkOnly", Tag(1, 0), true, 1},
                      LayoutCase{"LengthBeyondBuffer", Concat(Bytes(8, 0), Tag(1, 9)), false, 0},
                      LayoutCase{"HugeLength", Concat(Bytes(8, 0), Tag(1, 0xFFFFFFFF)), false, 0},
                      LayoutCase{"LeadingBytesWithoutTag", Concat(Bytes(11, 0), Tag(1, 8)), false, 1},
                      LayoutCase{"TooShort", Bytes(7, 0), false, 0},
                      LayoutCase{"Empty", Bytes{}, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChunkAdapterNull, NullBufferAndForeignMap) {
  EXPECT_FALSE(CChunkAdapterGEV::CheckBufferLayout(nullptr, 16));
  CChunkAdapterGEV adapter;
  adapter.AttachBuffer(nullptr, 100);
  struct Foreign : INodeMap {
    void GetNodes(node_vector&) const override {}
    INode* GetNode(const gcstring&) const override { return nullptr; }
    void InvalidateNodes() const override {}
    bool Connect(IPort*, const gcstring&) const override { return false; }
    bool Connect(IPort*) const override { return false; }
    gcstring GetDeviceName() const override { return "Device"; }
    void Poll(int64_t) override {}
  } foreign;
  EXPECT_THROW(adapter.AttachNodeMap(&foreign), GenICam::InvalidArgumentException);
}

}  // namespace
