// Frames assembled from datagrams fed straight into the engine's receive path: the same
// batch scatter the sockets use, without sockets.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "stream_fixture.h"

namespace lmvx {
namespace {

using namespace streamtest;
using test::Datagram;
using test::GvspImage;

// A 40 x 45 Mono8 frame in two packets: 1000 bytes, then 800.
GvspImage SmallImage(uint16_t block = 1) { return test::PatternImage(block, kMono8, 40, 45); }

struct Case {
  std::string name;
  // Datagrams to feed: built from the frame's normal packets (leader, 1, 2, trailer).
  std::function<std::vector<Datagram>(std::vector<Datagram>)> mangle;
  bool delivered;
  uint32_t missing;
  std::vector<uint32_t> zeroed;  // packets whose bytes must read as zero
};

std::vector<Datagram> Pick(const std::vector<Datagram>& p, std::initializer_list<size_t> order) {
  std::vector<Datagram> out;
  for (size_t i : order) out.push_back(p[i]);
  return out;
}

class FrameCases : public ::testing::TestWithParam<Case> {};

TEST_P(FrameCases, DeliversWhatArrivedAndCountsWhatDidNot) {
  const Case& c = GetParam();
  CSocketImageEngine engine{CSocketImageEngine::NoSockets{}};
  ASSERT_TRUE(engine.OpenChannel(kCamera, 0, 4));
  const GvspImage image = SmallImage();
  Feed(engine, c.mangle(test::GvspFrame(image, 1000)));
  const Taken taken = TakeFrame(engine);
  ASSERT_EQ(taken.got, c.delivered);
  if (!c.delivered) return;
  EXPECT_EQ(taken.record.size, 1800u);
  EXPECT_EQ(taken.record.missingPackets, c.missing);
  EXPECT_EQ(taken.record.blockId, 1u);
  EXPECT_EQ(taken.record.sizeX, 40u);
  EXPECT_EQ(taken.record.sizeY, 45u);
  EXPECT_EQ(taken.record.lineSize, 40u);
  EXPECT_EQ(taken.record.pixelType, kMono8);
  EXPECT_EQ(taken.record.cameraTimestamp, image.timestamp);
  EXPECT_EQ(taken.record.payloadType, kPayloadTypeImage);
  EXPECT_NE(taken.record.hostTimestamp, 0u);
  EXPECT_TRUE(taken.bytes == WithHoles(image, 1000, c.zeroed));
}

Datagram Patched(Datagram d, size_t at, uint8_t value) {
  d[at] = value;
  return d;
}
Datagram Resized(Datagram d, size_t size) {
  d.resize(size, 0xEE);
  return d;
}

INSTANTIATE_TEST_SUITE_P(
    Stream, FrameCases,
    ::testing::Values(
        Case{"whole", [](auto p) { return p; }, true, 0, {}},
        Case{"duplicated", [](auto p) { return Pick(p, {0, 1, 1, 2, 2, 3}); }, true, 0, {}},
        Case{"repeated leader keeps the frame", [](auto p) { return Pick(p, {0, 1, 0, 2, 3}); }, true, 0, {}},
        Case{"first packet lost on a new channel", [](auto p) { return Pick(p, {0, 2, 3}); }, true, 2, {1, 2}},
        // Without packet 1 and with no earlier frame, the packet size is unknown: packet 2
        // cannot be placed and must not land at offset 0 of a frame reported whole.
        Case{"packet 1 late on a new channel", [](auto p) { return Pick(p, {0, 2, 1, 3}); }, true, 1, {2}},
        Case{"packet 2 lost", [](auto p) { return Pick(p, {0, 1, 3}); }, true, 1, {2}},
        Case{"all payload lost", [](auto p) { return Pick(p, {0, 3}); }, true, 2, {1, 2}},
        Case{"last packet longer than the frame is cut",
             [](auto p) { p[2] = Resized(p[2], 8 + 1000); return p; }, true, 0, {}},
        Case{"payload longer than packet 1 is lost",
             [](auto p) { p[2] = Resized(p[2], 8 + 1001); return p; }, true, 1, {2}},
        Case{"payload cut short is lost", [](auto p) { p[2] = Resized(p[2], 8 + 799); return p; }, true, 1, {2}},
        Case{"payload with bad status is lost", [](auto p) { p[2] = Patched(p[2], 1, 1); return p; }, true, 1, {2}},
        Case{"payload id 0 and past the frame are dropped",
             [](auto p) {
               Datagram zero = p[1], past = p[1];
               zero[7] = 0;
               past[7] = 3;
               return std::vector<Datagram>{p[0], zero, p[1], past, p[2], p[3]};
             },
             true, 0, {}},
        Case{"truncated datagram is dropped",
             [](auto p) { p[2] = Resized(p[2], 8 + CGvspBatch::kMaxPayload + 1); return p; }, true, 1, {2}},
        Case{"header-only and empty datagrams are ignored",
             [](auto p) { return std::vector<Datagram>{p[0], Datagram{}, Datagram(5, 3), p[1], p[2], p[3]}; }, true,
             0, {}},
        Case{"leader with error status", [](auto p) { p[0] = Patched(p[0], 0, 0x80); p[0][1] = 1; return p; }, false,
             0, {}},
        Case{"leader with extended id flag", [](auto p) { p[0] = Patched(p[0], 4, 0x81); return p; }, false, 0, {}},
        Case{"short image leader", [](auto p) { p[0] = Resized(p[0], 43); return p; }, false, 0, {}},
        Case{"leader of unknown payload type", [](auto p) { p[0] = Patched(p[0], 11, 7); return p; }, false, 0, {}},
        Case{"geometry past 32 bits",
             [](auto p) {
               p[0][24] = p[0][28] = 1;  // 16 M x 16 M pixels
               return p;
             },
             false, 0, {}},
        Case{"leader lost", [](auto p) { return Pick(p, {1, 2, 3}); }, false, 0, {}}),
    [](const auto& info) {
      std::string name = info.param.name;
      std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
      return name;
    });

TEST(StreamAssembly, LatePacketOnePlacedByTheChannelsEarlierPacketSize) {
  // The first frame teaches the channel its packet size; in the second, packet 2 before
  // packet 1 goes to its own place.
  CSocketImageEngine engine{CSocketImageEngine::NoSockets{}};
  ASSERT_TRUE(engine.OpenChannel(kCamera, 0, 4));
  const GvspImage first = SmallImage(1), second = SmallImage(2);
  Feed(engine, test::GvspFrame(first, 1000));
  Feed(engine, Pick(test::GvspFrame(second, 1000), {0, 2, 1, 3}));
  EXPECT_TRUE(TakeFrame(engine).got);
  const Taken taken = TakeFrame(engine);
  ASSERT_TRUE(taken.got);
  EXPECT_EQ(taken.record.missingPackets, 0u);
  EXPECT_TRUE(taken.bytes == second.data);
}

TEST(StreamAssembly, FrameWithLostTrailerIsDeliveredBeforeTheNextOne) {
  CSocketImageEngine engine{CSocketImageEngine::NoSockets{}};
  ASSERT_TRUE(engine.OpenChannel(kCamera, 0, 4));
  const GvspImage first = SmallImage(1), second = SmallImage(2);
  auto packets = test::GvspFrame(first, 1000);
  packets.pop_back();
  Feed(engine, packets);
  EXPECT_EQ(engine.GetPendingImagesCount(kCamera), 0u);
  EXPECT_EQ(Feed(engine, test::GvspFrame(second, 1000)), 2u);
  const Taken a = TakeFrame(engine), b = TakeFrame(engine);
  ASSERT_TRUE(a.got && b.got);
  EXPECT_EQ(a.record.blockId, 1u);
  EXPECT_EQ(a.record.missingPackets, 1u);  // the trailer
  EXPECT_TRUE(a.bytes == first.data);
  EXPECT_EQ(b.record.blockId, 2u);
  EXPECT_EQ(b.record.missingPackets, 0u);
}

TEST(StreamAssembly, LargeFramesLandInPlaceAcrossBatchesWithLossAndReorder) {
  // Frames of several hundred packets span many receive batches, so most packets are
  // written by the scatter straight to their place; loss and reordering inside and across
  // batch boundaries must still give exact bytes.
  CSocketImageEngine engine{CSocketImageEngine::NoSockets{}};
  ASSERT_TRUE(engine.OpenChannel(kCamera, 0, 8));
  constexpr size_t kPacket = 1400;
  struct Mangling {
    std::vector<uint32_t> lost;
    std::vector<std::pair<uint32_t, uint32_t>> swaps;  // packet ids exchanged in the sequence
  };
  const std::vector<Mangling> manglings = {
      {{}, {}},
      {{3, 64, 65, 130, 220}, {}},
      {{}, {{63, 66}, {127, 129}, {200, 201}}},
      {{1}, {{2, 70}}},
  };
  uint16_t block = 1;
  for (const Mangling& m : manglings) {
    const GvspImage image = test::PatternImage(block, kMono8, 640, 480);
    std::vector<Datagram> packets = test::GvspFrame(image, kPacket);
    for (auto [a, b] : m.swaps) std::swap(packets[a], packets[b]);
    std::vector<Datagram> sent;
    for (size_t i = 0; i < packets.size(); ++i) {
      const uint32_t id = packets[i][5] << 16 | packets[i][6] << 8 | packets[i][7];
      const bool payload = packets[i][4] == 3;
      if (payload && std::find(m.lost.begin(), m.lost.end(), id) != m.lost.end()) continue;
      sent.push_back(packets[i]);
    }
    Feed(engine, sent);
    const Taken taken = TakeFrame(engine);
    ASSERT_TRUE(taken.got) << block;
    EXPECT_EQ(taken.record.blockId, block);
    EXPECT_EQ(taken.record.missingPackets, m.lost.size()) << block;
    EXPECT_TRUE(taken.bytes == WithHoles(image, kPacket, m.lost)) << block;
    block = test::NextBlockId(block);
  }
  EXPECT_GT(engine.PlacedPackets(), 0u);  // the in-place path was taken, not only the copies
}

TEST(StreamAssembly, TwoCamerasInterleavedKeepTheirOwnFrames) {
  CSocketImageEngine engine{CSocketImageEngine::NoSockets{}};
  ASSERT_TRUE(engine.OpenChannel(kCamera, 0, 4));
  ASSERT_TRUE(engine.OpenChannel(kOtherCamera, 0, 4));
  const GvspImage a = test::PatternImage(7, kMono8, 320, 240), b = test::PatternImage(7, kMono8, 200, 100);
  const auto pa = test::GvspFrame(a, 1000), pb = test::GvspFrame(b, 900);
  std::vector<GvspDatagram> mixed;
  for (size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
    if (i < pa.size()) mixed.push_back({kCamera, pa[i].data(), pa[i].size()});
    if (i < pb.size()) mixed.push_back({kOtherCamera, pb[i].data(), pb[i].size()});
  }
  mixed.push_back({0x0A000001, pa[1].data(), pa[1].size()});  // no channel: ignored
  engine.InjectDatagrams(mixed);
  const Taken ta = TakeFrame(engine, kCamera), tb = TakeFrame(engine, kOtherCamera);
  ASSERT_TRUE(ta.got && tb.got);
  EXPECT_TRUE(ta.bytes == a.data);
  EXPECT_TRUE(tb.bytes == b.data);
  EXPECT_EQ(ta.record.missingPackets + tb.record.missingPackets, 0u);
}

TEST(StreamAssembly, ChunkFrameIsAsLongAsWhatArrived) {
  CSocketImageEngine engine{CSocketImageEngine::NoSockets{}};
  ASSERT_TRUE(engine.OpenChannel(kCamera, 0, 2));
  ASSERT_TRUE(engine.SetPayloadSize(kCamera, 4096));
  GvspImage chunk;
  chunk.blockId = 3;
  chunk.payloadType = kPayloadTypeChunk;
  chunk.data = test::ChunkLayout({{1, std::vector<uint8_t>(1500, 9)}, {0xA5, {1, 2, 3, 4}}});
  Feed(engine, test::GvspFrame(chunk, 1000));
  const Taken taken = TakeFrame(engine);
  ASSERT_TRUE(taken.got);
  EXPECT_EQ(taken.record.payloadType, kPayloadTypeChunk);
  EXPECT_EQ(taken.record.size, chunk.data.size());
  EXPECT_TRUE(taken.bytes == chunk.data);

  // A short chunk leader is dropped.
  auto packets = test::GvspFrame(chunk, 1000);
  packets[0].resize(19);
  Feed(engine, packets);
  EXPECT_FALSE(TakeFrame(engine).got);
  // A chunk frame without a payload size has no buffer to be received into: none declared,
  // or the declared one cleared (buffers of the cleared size hold nothing).
  ASSERT_TRUE(engine.OpenChannel(kOtherCamera, 0, 2));
  ASSERT_TRUE(engine.SetPayloadSize(kCamera, 0));
  for (uint32_t channel : {kOtherCamera, kCamera}) {
    Feed(engine, test::GvspFrame(chunk, 1000), channel);
    EXPECT_FALSE(TakeFrame(engine, channel).got) << std::hex << channel;
  }
  // Given a payload size again, the same frame is received.
  ASSERT_TRUE(engine.SetPayloadSize(kCamera, 4096));
  Feed(engine, test::GvspFrame(chunk, 1000));
  EXPECT_TRUE(TakeFrame(engine).bytes == chunk.data);
}

// A chunk frame's packet shorter than its place but not its last: the rest of the place reads
// as zero, never as the bytes the record's buffer held from the frame before.
TEST(StreamAssembly, ChunkFramesShortPacketLeavesZeroesNotTheFrameBefore) {
  CSocketImageEngine engine{CSocketImageEngine::NoSockets{}};
  ASSERT_TRUE(engine.OpenChannel(kCamera, 0, 1));  // one record: the second frame reuses its buffer
  ASSERT_TRUE(engine.SetPayloadSize(kCamera, 4096));
  GvspImage before;
  before.blockId = 1;
  before.payloadType = kPayloadTypeChunk;
  before.data.assign(3000, 0xEE);
  Feed(engine, test::GvspFrame(before, 1000));
  ASSERT_TRUE(TakeFrame(engine).bytes == before.data);

  GvspImage chunk;
  chunk.blockId = 2;
  chunk.payloadType = kPayloadTypeChunk;
  chunk.data = test::ChunkLayout({{1, std::vector<uint8_t>(2700, 9)}, {0xA5, {1, 2, 3, 4}}});
  ASSERT_GT(chunk.data.size(), 2000u);
  auto packets = test::GvspFrame(chunk, 1000);  // leader, three payload packets, trailer
  packets[2].resize(8 + 600);                   // packet 2 of 3 lost its last 400 bytes
  Feed(engine, packets);
  const Taken taken = TakeFrame(engine);
  ASSERT_TRUE(taken.got);
  std::vector<uint8_t> expected = chunk.data;
  std::fill(expected.begin() + 1600, expected.begin() + 2000, 0);
  EXPECT_TRUE(taken.bytes == expected);
  EXPECT_EQ(std::count(taken.bytes.begin(), taken.bytes.end(), 0xEE), 0);
}

// A leader repeated inside its frame neither restarts it nor leaves a second, phantom frame:
// the frame after it is taken whole and nothing else is pending.
TEST(StreamAssembly, RepeatedLeaderLeavesNoPhantomFrame) {
  CSocketImageEngine engine{CSocketImageEngine::NoSockets{}};
  ASSERT_TRUE(engine.OpenChannel(kCamera, 0, 4));
  const GvspImage first = SmallImage(1), second = SmallImage(2);
  Feed(engine, Pick(test::GvspFrame(first, 1000), {0, 1, 0, 2, 3}));
  Feed(engine, test::GvspFrame(second, 1000));
  EXPECT_EQ(engine.GetPendingImagesCount(kCamera), 2u);
  const Taken a = TakeFrame(engine), b = TakeFrame(engine);
  ASSERT_TRUE(a.got && b.got);
  EXPECT_EQ(a.record.blockId, 1u);
  EXPECT_TRUE(a.bytes == first.data);
  EXPECT_EQ(b.record.blockId, 2u);
  EXPECT_EQ(b.record.missingPackets, 0u);
  EXPECT_TRUE(b.bytes == second.data);
  EXPECT_EQ(engine.GetPendingImagesCount(kCamera), 0u);
  EXPECT_TRUE(engine.IsBufferEmpty(kCamera));
  EXPECT_FALSE(TakeFrame(engine).got);
}

TEST(StreamAssembly, ChunkFrameInARecordThatHeldAnImageHasNoGeometry) {
  CSocketImageEngine engine{CSocketImageEngine::NoSockets{}};
  ASSERT_TRUE(engine.OpenChannel(kCamera, 0, 1));  // one record: the chunk frame reuses it
  ASSERT_TRUE(engine.SetPayloadSize(kCamera, 4096));
  GvspImage image = test::PatternImage(1, kMono8, 40, 45, 2, 6);
  image.offsetX = 8;
  image.offsetY = 4;
  Feed(engine, test::GvspFrame(image, 1000));
  const Taken first = TakeFrame(engine);
  ASSERT_TRUE(first.got);
  ASSERT_EQ(first.record.sizeX, 40u);

  GvspImage chunk;
  chunk.blockId = 2;
  chunk.payloadType = kPayloadTypeChunk;
  chunk.data = test::ChunkLayout({{0xA5, {1, 2, 3, 4}}});
  Feed(engine, test::GvspFrame(chunk, 1000));
  const Taken taken = TakeFrame(engine);
  ASSERT_TRUE(taken.got);
  EXPECT_EQ(taken.record.index, first.record.index);
  EXPECT_EQ(taken.record.payloadType, kPayloadTypeChunk);
  EXPECT_TRUE(taken.bytes == chunk.data) << "its chunks are delivered";
  const FrameRecord& r = taken.record;
  EXPECT_EQ(std::vector<uint32_t>({r.sizeX, r.sizeY, r.pixelType, r.lineSize, r.offsetX, r.offsetY, r.paddingX, r.paddingY}),
            std::vector<uint32_t>(8, 0u));
}

TEST(StreamAssembly, PacketsOfEverySizeACameraCanBeSetToArriveWhole) {
  // GVSP payload bytes per packet, up to what one IPv4 datagram can carry (packet size 65535).
  for (size_t payload : {size_t{1464}, size_t{8964}, size_t{16384}, size_t{16385}, size_t{32768}, size_t{65499}}) {
    SCOPED_TRACE(payload);
    CSocketImageEngine engine{CSocketImageEngine::NoSockets{}};
    ASSERT_TRUE(engine.OpenChannel(kCamera, 0, 2));
    const GvspImage image = test::PatternImage(1, kMono8, 512, 300);  // 153600 bytes: 3 to 105 packets
    Feed(engine, test::GvspFrame(image, payload));
    const Taken taken = TakeFrame(engine);
    ASSERT_TRUE(taken.got);
    EXPECT_EQ(taken.record.missingPackets, 0u);
    EXPECT_TRUE(taken.bytes == image.data);
  }
}

TEST(StreamAssembly, FullPoolDropsTheNewFrame) {
  CSocketImageEngine engine{CSocketImageEngine::NoSockets{}};
  ASSERT_TRUE(engine.OpenChannel(kCamera, 0, 2));
  for (uint16_t block = 1; block <= 3; ++block) Feed(engine, test::GvspFrame(SmallImage(block), 1000));
  EXPECT_TRUE(engine.IsBufferFull(kCamera));
  EXPECT_EQ(TakeFrame(engine).record.blockId, 1u);
  EXPECT_EQ(TakeFrame(engine).record.blockId, 2u);
  EXPECT_FALSE(TakeFrame(engine).got);
}

TEST(StreamAssembly, BlockIdsWrapPastZero) {
  CSocketImageEngine engine{CSocketImageEngine::NoSockets{}};
  ASSERT_TRUE(engine.OpenChannel(kCamera, 0, 4));
  uint16_t block = 0xFFFF;
  for (int i = 0; i < 2; ++i, block = test::NextBlockId(block)) Feed(engine, test::GvspFrame(SmallImage(block), 1000));
  EXPECT_EQ(TakeFrame(engine).record.blockId, 0xFFFFu);
  EXPECT_EQ(TakeFrame(engine).record.blockId, 1u);
}

}  // namespace
}  // namespace lmvx
