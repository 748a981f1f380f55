// The GEV chunk adapter: layout walk, binding of chunk ports, absent chunks, hostile lengths.
#include <gtest/gtest.h>

#include <cstring>

#include "genapi_test_util.h"

namespace {

using namespace GenApi;
using lmvx::test::Node;
using Bytes = std::vector<uint8_t>;

// Builds frames in memory and checks how the chunk adapter finds the chunks in them and binds them
// to the ports of a node map. Each chunk is its data followed by an eight-byte big-endian tag, id
// first and then length, so a frame is walked from its end towards its start. Attaching a map and
// then a buffer makes the registers behind the ports readable, and updating or detaching the
// buffer changes what they answer. Broken layouts, cached chunk copies and the written forms of
// chunk ids are covered as well.
void AppendChunk(Bytes& buffer, uint32_t id, const Bytes& data) {
  buffer.insert(buffer.end(), data.begin(), data.end());
  for (uint32_t v : {id, static_cast<uint32_t>(data.size())})
    for (int shift = 24; shift >= 0; shift -= 8) buffer.push_back(static_cast<uint8_t>(v >> shift));
}

// InfoPort's chunk holds eight bytes: the width at 0 and the gain at 4. ChunkBeyond asks for bytes
// 6 to 9 and so runs two past the end, while no frame here carries the id of MissingPort.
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

// Gives 28 bytes: 4 + 8 for the image chunk and 8 + 8 for the info chunk.
Bytes Frame(uint32_t width, uint32_t gain) {
  Bytes frame;
  AppendChunk(frame, 0x1, {9, 8, 7, 6});
  AppendChunk(frame, 0xA0000001, {uint8_t(width >> 24), uint8_t(width >> 16), uint8_t(width >> 8), uint8_t(width),
                                   uint8_t(gain >> 24), uint8_t(gain >> 16), uint8_t(gain >> 8), uint8_t(gain)});
  return frame;
}

class ChunkAdapter : public ::testing::Test {
 protected:
  // The map is loaded but never connected to a port. The chunk ports get their bytes from the
  // adapter alone.
  void SetUp() override { map_.LoadXMLFromString(lmvx::test::DescriptionWith(kChunkNodes)); }
  CNodeMapRef map_;
};

TEST_F(ChunkAdapter, BindsChunkPortsToTheirChunks) {
  Bytes frame = Frame(640, 3);
  // Created without a node map, which is attached in a separate step and must be there before the
  // buffer can bind to its ports.
  CChunkAdapterGEV adapter(nullptr, -1);
  adapter.AttachNodeMap(map_.GetNodeMap());
  EXPECT_TRUE(CChunkAdapterGEV::CheckBufferLayout(frame.data(), static_cast<int64_t>(frame.size())));
  AttachStatistics_t stats;
  adapter.AttachBuffer(frame.data(), static_cast<int64_t>(frame.size()), &stats);
  // MissingPort counts as a chunk port although nothing is bound to it, so there are three ports
  // for two attached chunks.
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
  // Only a pointer is passed, without a size, so the new frame must have the layout of the
  // attached one. The width of 640 read earlier must not survive in the cache.
  adapter.UpdateBuffer(next.data());
  EXPECT_EQ(Node<IInteger>(map_, "ChunkWidth").GetValue(), 800);

  adapter.DetachBuffer();
  // The same node was readable a moment ago: once the buffer is gone its port has no data, and the
  // feature becomes unavailable.
  EXPECT_EQ(Node<INode>(map_, "ChunkWidth").GetAccessMode(), NA);
  adapter.DetachNodeMap();
}

TEST_F(ChunkAdapter, ConstructedWithANodeMap) {
  Bytes frame = Frame(1, 2);
  // The adapter is declared after the frame and is destroyed first, so the buffer stays valid for
  // as long as it is attached.
  CChunkAdapterGEV adapter(map_.GetNodeMap());
  adapter.AttachBuffer(frame.data(), static_cast<int64_t>(frame.size()));
  EXPECT_EQ(Node<IInteger>(map_, "ChunkGain").GetValue(), 2);
}

// wellFormed is the expected answer of CheckBufferLayout; chunksFound is how many chunks the walk
// counts before it stops, which can be above zero for a malformed buffer.
struct LayoutCase {
  const char* name;
  Bytes buffer;
  bool wellFormed;
  int chunksFound;
};

// A tag on its own, unlike AppendChunk, so its length can disagree with the bytes in front of it.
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
  // Attaching a malformed buffer does not raise. It keeps the chunks found up to the fault, and
  // the statistics show how many.
  adapter.AttachBuffer(c.buffer.data(), static_cast<int64_t>(c.buffer.size()), &stats);
  EXPECT_EQ(stats.NumChunks, c.chunksFound);
}

// A length of 8 with eight bytes in front fits exactly, and 9 is one too many, so no chunk is
// counted. 0xFFFFFFFF must not pass as a small or negative number. With 11 leading bytes the last
// chunk takes 8 and leaves 3, too few for another tag: one chunk is found, but the layout is not
// well formed.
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

// ChunkID is hexadecimal digits, usually without a prefix, as cameras write it.
TEST(ChunkIdForms, ReadAsHexadecimal) {
  // Covers upper and lower case digits, leading zeros, surrounding white space, a 0x prefix and an
  // XML comment before the digits. "10" tells the bases apart, since it must give 16.
  struct {
    const char* text;
    uint64_t id;
  } rows[] = {{"9efc2cdb", 0x9efc2cdb},  {"0504000D", 0x0504000D}, {"8000", 0x8000},
              {"10", 0x10},              {"a", 0xA},               {" \n 1234ABCD\t", 0x1234ABCD},
              {"0x41424344", 0x41424344}, {"<!-- id -->00000001", 0x1}};
  for (const auto& row : rows) {
    CNodeMapRef map;
    map.LoadXMLFromString(lmvx::test::DescriptionWith(std::string("<Port Name=\"P\"><ChunkID>") + row.text +
                                                      "</ChunkID></Port>"));
    EXPECT_EQ(Node<IChunkPort>(map, "P").GetChunkID(), row.id) << row.text;
  }
}

// Ports as cameras write them: ids with letter digits and leading zeros, one given by a
// node (pChunkID), one that keeps its own copy of the chunk (CacheChunkData).
const std::string kCameraChunkNodes =
    "<Port Name=\"TimestampPort\"><ChunkID>0504000D</ChunkID></Port>"
    "<Port Name=\"CounterPort\">\n  <ChunkID>\n    8000\n  </ChunkID>\n</Port>"
    "<Integer Name=\"CrcId\"><Value>0x9efc2cdb</Value></Integer>"
    "<Port Name=\"CrcPort\"><pChunkID>CrcId</pChunkID><CacheChunkData>Yes</CacheChunkData></Port>"
    "<Port Name=\"UnusedPort\"><ChunkID>10</ChunkID><CacheChunkData/><SwapEndianess>No</SwapEndianess></Port>"
    "<IntReg Name=\"ChunkTimestamp\"><Address>0</Address><Length>8</Length><AccessMode>RO</AccessMode>"
    "<pPort>TimestampPort</pPort><Endianess>LittleEndian</Endianess></IntReg>"
    "<IntReg Name=\"ChunkCounter\"><Address>0</Address><Length>4</Length><AccessMode>RO</AccessMode>"
    "<pPort>CounterPort</pPort><Cachable>NoCache</Cachable><Endianess>BigEndian</Endianess></IntReg>"
    "<IntReg Name=\"ChunkCrc\"><Address>0</Address><Length>4</Length><AccessMode>RO</AccessMode>"
    "<pPort>CrcPort</pPort><Cachable>NoCache</Cachable><Endianess>BigEndian</Endianess></IntReg>"
    "<IntReg Name=\"ChunkUnused\"><Address>0</Address><Length>4</Length><AccessMode>RO</AccessMode>"
    "<pPort>UnusedPort</pPort></IntReg>";

TEST(ChunkIdForms, PortsBindAsCamerasWriteThem) {
  CNodeMapRef map;
  map.LoadXMLFromString(lmvx::test::DescriptionWith(kCameraChunkNodes));
  // The walk reaches these bytes last and reads a tag from them whose length, 0xEEEEEEEE, is far
  // beyond what remains. It stops there, and the chunks already found still bind.
  Bytes frame(16, 0xEE);  // image bytes before the chunks
  // ChunkTimestamp is little-endian, so these bytes read as 0x1122334455667788.
  AppendChunk(frame, 0x0504000D, {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11});
  AppendChunk(frame, 0x8000, {0, 0, 0x01, 0x02});
  AppendChunk(frame, 0x9efc2cdb, {0xCA, 0xFE, 0xBA, 0xBE});
  // A decimal reading would look for ids 8000 and 10 (0x1F40, 0xA): put decoys there.
  AppendChunk(frame, 8000, {9, 9, 9, 9});
  AppendChunk(frame, 10, {9, 9, 9, 9});
  CChunkAdapterGEV adapter(map.GetNodeMap());
  AttachStatistics_t stats;
  adapter.AttachBuffer(frame.data(), static_cast<int64_t>(frame.size()), &stats);
  EXPECT_EQ(stats.NumChunkPorts, 4);
  // UnusedPort looks for id 0x10, which is not in the frame, so three of the four ports are bound.
  // Taking the decoy with id 10 would make it four.
  EXPECT_EQ(stats.NumAttachedChunks, 3);
  EXPECT_EQ(Node<IChunkPort>(map, "CrcPort").GetChunkID(), 0x9efc2cdbu);
  EXPECT_EQ(Node<IInteger>(map, "ChunkTimestamp").GetValue(), 0x1122334455667788);
  EXPECT_EQ(Node<IInteger>(map, "ChunkCounter").GetValue(), 0x0102);
  EXPECT_EQ(Node<IInteger>(map, "ChunkCrc").GetValue(), 0xCAFEBABE);
  EXPECT_EQ(Node<INode>(map, "ChunkUnused").GetAccessMode(), NA);

  // The buffer is written over in place: the cached port keeps the bytes it was given.
  size_t crcAt = 16 + 16 + 12 + 0;
  // The counter's data starts at 32, after the image and the 16-byte timestamp chunk, and 3 more
  // is its lowest byte. The CRC data at 44 lies a further 12 bytes on, past the counter's data and
  // tag.
  size_t counterAt = 16 + 16 + 3;
  frame[crcAt] = 0x00;
  frame[counterAt] = 0x05;
  // The register is NoCache and its port keeps no copy, so the new byte shows at once: 0x0102
  // becomes 0x0105.
  EXPECT_EQ(Node<IInteger>(map, "ChunkCounter").GetValue(), 0x0105);
  // ChunkCrc is NoCache too, so the old value can only come from the copy its port holds.
  EXPECT_EQ(Node<IInteger>(map, "ChunkCrc").GetValue(), 0xCAFEBABE);
  adapter.UpdateBuffer(frame.data());
  // UpdateBuffer renews that copy even though the pointer is the same as before.
  EXPECT_EQ(Node<IInteger>(map, "ChunkCrc").GetValue(), 0x00FEBABE);

  // The id node changes: the next attach binds the port to the other chunk.
  Node<IInteger>(map, "CrcId").SetValue(0x8000);
  adapter.AttachBuffer(frame.data(), static_cast<int64_t>(frame.size()));
  // CrcPort now reads the counter's chunk, which still holds the 0x05 written above. CounterPort
  // uses the same id, so two ports can share one chunk.
  EXPECT_EQ(Node<IInteger>(map, "ChunkCrc").GetValue(), 0x0105);
}

TEST(ChunkAdapterNull, NullBufferAndForeignMap) {
  // A null buffer is refused even when the size given with it is not zero.
  EXPECT_FALSE(CChunkAdapterGEV::CheckBufferLayout(nullptr, 16));
  CChunkAdapterGEV adapter;
  // There is no expectation on this call: the test fails if it raises or crashes.
  adapter.AttachBuffer(nullptr, 100);
  // A complete INodeMap that is not the library's own class. The adapter must reject it by type,
  // because the interface offers nothing to bind a chunk with.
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

namespace {

TEST_F(ChunkAdapter, ManyEmptyTagsAreWalkedOnceAndKeepNothing) {
  // A frame padded with zero bytes reads as a long run of empty chunks of id 0 at its end:
  // the walk passes them once and binds the real chunks before them.
  Bytes frame = Frame(800, 5);
  // Adds 1048576 zero bytes, which read as 131072 tags of eight bytes, each with id 0 and length
  // 0.
  frame.resize(frame.size() + (1 << 20), 0);
  CChunkAdapterGEV adapter(nullptr, -1);
  adapter.AttachNodeMap(map_.GetNodeMap());
  AttachStatistics_t stats;
  adapter.AttachBuffer(frame.data(), static_cast<int64_t>(frame.size()), &stats);
  // The empty tags count as chunks, giving 131074 in total, but no port has id 0, so the number of
  // attached chunks stays at two.
  EXPECT_EQ(stats.NumChunks, 2 + (1 << 20) / 8);
  EXPECT_EQ(stats.NumAttachedChunks, 2);
  EXPECT_EQ(Node<IInteger>(map_, "ChunkWidth").GetValue(), 800);
  EXPECT_EQ(Node<IInteger>(map_, "ChunkGain").GetValue(), 5);
}

}  // namespace
