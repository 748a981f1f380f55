// The engine's channel operations as the device's image queue uses them: handing frames
// out, holding, popping, clearing, closing, and the two buffer modes.
#include <gtest/gtest.h>

#include <vector>

#include "stream_fixture.h"

namespace lmvx {
namespace {

using namespace streamtest;

class EngineChannel : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(engine.OpenChannel(kCamera, 0, 3)); }
  void Send(uint16_t block, uint32_t width = 40) {
    Feed(engine, test::GvspFrame(test::PatternImage(block, kMono8, width, 10), 1000));
  }
  FrameRecord* Get() {
    FrameRecord* record = nullptr;
    engine.GetImageInfo(kCamera, &record);
    return record;
  }
  CSocketImageEngine engine{CSocketImageEngine::NoSockets{}};
};

TEST_F(EngineChannel, OpeningNeedsRecordsAndKeepsAnOpenPool) {
  EXPECT_FALSE(engine.OpenChannel(kOtherCamera, 0, 0));
  EXPECT_TRUE(engine.IsBufferEmpty(kOtherCamera));
  Send(1);
  EXPECT_TRUE(engine.OpenChannel(kCamera, 0, 5));  // the same camera again: same pool
  EXPECT_EQ(engine.GetPendingImagesCount(kCamera), 1u);
  uint32_t records = 0;
  engine.WithPool(kCamera, [&](FrameBufferPool& pool) { records = pool.RecordCount(); });
  EXPECT_EQ(records, 3u);
}

TEST_F(EngineChannel, OldestFrameIsHandedOutUntilPopped) {
  Send(1);
  Send(2);
  FrameRecord* first = Get();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->blockId, 1u);
  EXPECT_EQ(first->delivered, 1u);
  EXPECT_EQ(Get(), first);
  EXPECT_TRUE(engine.PopImage(kCamera, first));
  EXPECT_EQ(first->delivered, 0u);
  EXPECT_FALSE(engine.PopImage(kCamera, first));  // popped already
  EXPECT_EQ(Get()->blockId, 2u);
  FrameRecord stranger{};
  EXPECT_FALSE(engine.PopImage(kCamera, &stranger));
  stranger.index = 99;
  EXPECT_FALSE(engine.PopImage(kCamera, &stranger));
  EXPECT_FALSE(engine.PopImage(kCamera, nullptr));
  // The channel a pop names does not matter: the frame goes back to the one that lent it.
  FrameRecord* second = Get();
  EXPECT_TRUE(engine.PopImage(kOtherCamera, second));
  EXPECT_EQ(second->delivered, 0u);
  EXPECT_EQ(Get(), nullptr);
}

TEST_F(EngineChannel, HeldFramesStayAsideUntilPopped) {
  Send(1);
  Send(2);
  FrameRecord* held = Get();
  ASSERT_TRUE(engine.HoldImage(kCamera, held));
  EXPECT_EQ(held->held, 1u);
  EXPECT_FALSE(engine.HoldImage(kCamera, held));  // no longer ready
  EXPECT_EQ(Get()->blockId, 2u);
  Send(3);
  Send(4);  // pool full: one held, two ready
  EXPECT_TRUE(engine.IsBufferFull(kCamera));
  EXPECT_EQ(held->blockId, 1u);  // a held frame is never refilled
  EXPECT_TRUE(engine.PopImage(kCamera, held));
  EXPECT_EQ(held->held, 0u);
}

TEST_F(EngineChannel, ClearingSparesTheFrameBeingRead) {
  Send(1);
  Send(2);
  FrameRecord* reading = Get();
  const std::vector<uint8_t> before(reading->Data(), reading->Data() + reading->size);
  engine.ClearImageBuffer(kCamera);
  EXPECT_EQ(engine.GetPendingImagesCount(kCamera), 1u);
  Send(3);
  Send(4);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), reading->Data()));
  EXPECT_TRUE(engine.PopImage(kCamera, reading));
}

TEST_F(EngineChannel, ClosedChannelLivesUntilItsLastImageReturns) {
  Send(1);
  Send(2);
  FrameRecord* out = Get();
  ASSERT_TRUE(engine.HoldImage(kCamera, out));
  FrameRecord* second = Get();
  engine.CloseChannel(kCamera);
  EXPECT_TRUE(engine.IsBufferEmpty(kCamera));
  EXPECT_FALSE(engine.GetImageInfo(kCamera, &out));
  EXPECT_FALSE(engine.HoldImage(kCamera, second));
  Send(3);  // not received while closed
  EXPECT_TRUE(engine.PopImage(kCamera, second));
  EXPECT_TRUE(engine.WithPool(kCamera, [](FrameBufferPool&) {}));
  FrameRecord* held = nullptr;
  engine.WithPool(kCamera, [&](FrameBufferPool& pool) { held = pool.RecordAt(0); });
  EXPECT_EQ(held->blockId, 1u);
  EXPECT_TRUE(engine.PopImage(kCamera, held));
  EXPECT_FALSE(engine.WithPool(kCamera, [](FrameBufferPool&) {}));
}

TEST_F(EngineChannel, ChannelClosedWithAnImageOutCanBeReopened) {
  Send(1);
  FrameRecord* out = Get();
  engine.CloseChannel(kCamera);
  ASSERT_TRUE(engine.OpenChannel(kCamera, 0, 3));
  Send(2);
  EXPECT_EQ(engine.GetPendingImagesCount(kCamera), 2u);
  EXPECT_TRUE(engine.PopImage(kCamera, out));
  EXPECT_EQ(Get()->blockId, 2u);
}

TEST_F(EngineChannel, QueueIsRebuiltOnlyWhileNoImageIsOut) {
  Send(1);
  FrameRecord* out = Get();
  EXPECT_FALSE(engine.ResetImageQueue(kCamera));
  EXPECT_FALSE(engine.InitImageQueue(kCamera, 4, true));
  EXPECT_EQ(out->blockId, 1u);
  ASSERT_TRUE(engine.PopImage(kCamera, out));
  ASSERT_TRUE(engine.ResetImageQueue(kCamera));
  Send(2);
  EXPECT_TRUE(engine.IsBufferEmpty(kCamera));  // no buffer mode: nothing is received
  EXPECT_FALSE(engine.InitImageQueue(kCamera, 0, true));
  EXPECT_FALSE(engine.InitImageQueue(kOtherCamera, 2, true));
  ASSERT_TRUE(engine.InitImageQueue(kCamera, 2, true));
  Send(3);
  EXPECT_EQ(Get()->blockId, 3u);
}

TEST_F(EngineChannel, ApplicationBuffersAreCheckedOneByOne) {
  ASSERT_TRUE(engine.ResetImageQueue(kCamera));
  ASSERT_TRUE(engine.InitImageQueue(kCamera, 2, false));
  EXPECT_FALSE(engine.SetPayloadSize(kCamera, 400));  // buffers still missing
  std::vector<uint8_t> big(400 + 16, 0xCC), small(200 + 16, 0xCC);
  EXPECT_FALSE(engine.AddToUserImageQueue(kCamera, nullptr, 400));
  ASSERT_TRUE(engine.AddToUserImageQueue(kCamera, small.data(), 200));
  ASSERT_TRUE(engine.AddToUserImageQueue(kCamera, big.data(), 400));
  EXPECT_FALSE(engine.AddToUserImageQueue(kCamera, big.data(), 400));  // every record has one
  EXPECT_FALSE(engine.SetPayloadSize(kCamera, 400));  // the small buffer cannot hold it
  EXPECT_TRUE(engine.SetPayloadSize(kCamera, 200));

  // Record 0 has the 200-byte buffer: a 400-byte frame is refused there, a 200-byte one
  // fits; the next 400-byte frame goes to record 1.
  Send(1, 40);
  EXPECT_FALSE(Get());
  Send(2, 20);
  Send(3, 40);
  FrameRecord* record = Get();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->blockId, 2u);
  EXPECT_EQ(record->Data(), small.data());
  ASSERT_TRUE(engine.PopImage(kCamera, record));
  record = Get();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->blockId, 3u);
  EXPECT_EQ(record->Data(), big.data());
  for (size_t i = 200; i < small.size(); ++i) EXPECT_EQ(small[i], 0xCC);
  for (size_t i = 400; i < big.size(); ++i) EXPECT_EQ(big[i], 0xCC);
}

// The channel's frame-size limit bounds what the pool allocates: a frame that fits the
// application's own buffer arrives whatever the limit, image or chunk data alike.
TEST(EngineLimits, ApplicationBuffersBoundTheirOwnFrames) {
  CSocketImageEngine engine{CSocketImageEngine::NoSockets{}};
  engine.SetDefaultFrameSizeLimit(400);
  ASSERT_TRUE(engine.OpenChannel(kCamera, 0, 2));
  ASSERT_TRUE(engine.ResetImageQueue(kCamera));
  ASSERT_TRUE(engine.InitImageQueue(kCamera, 2, false));
  std::vector<uint8_t> first(1000), second(1000);
  ASSERT_TRUE(engine.AddToUserImageQueue(kCamera, first.data(), 1000));
  ASSERT_TRUE(engine.AddToUserImageQueue(kCamera, second.data(), 1000));
  ASSERT_TRUE(engine.SetPayloadSize(kCamera, 1000));

  test::GvspImage image = test::PatternImage(1, kMono8, 40, 20);  // 800 bytes
  test::GvspImage chunk;
  chunk.blockId = 2;
  chunk.payloadType = kPayloadTypeChunk;
  chunk.data = test::ChunkLayout({{1, std::vector<uint8_t>(700, 7)}});
  for (const test::GvspImage* frame : {&image, &chunk}) {
    SCOPED_TRACE(frame->payloadType == kPayloadTypeChunk ? "chunk data" : "image");
    ASSERT_GT(frame->data.size(), 400u);
    Feed(engine, test::GvspFrame(*frame, 300));
    const Taken taken = TakeFrame(engine);
    ASSERT_TRUE(taken.got);
    EXPECT_EQ(taken.record.blockId, frame->blockId);
    EXPECT_EQ(taken.record.missingPackets, 0u);
    EXPECT_TRUE(taken.bytes == frame->data);
  }
  EXPECT_EQ(engine.GetStatistic(kCamera, kStatisticFramesOverLimit), 0u);
}

TEST(EngineLimits, FramesBeyondTheSizeLimitAreDroppedAtTheLeader) {
  CSocketImageEngine engine{CSocketImageEngine::NoSockets{}};
  engine.SetDefaultFrameSizeLimit(400);
  ASSERT_TRUE(engine.OpenChannel(kCamera, 0, 2));
  Feed(engine, test::GvspFrame(test::PatternImage(1, kMono8, 41, 10), 1000));
  Feed(engine, test::GvspFrame(test::PatternImage(2, kMono8, 40, 10), 1000));
  EXPECT_EQ(TakeFrame(engine).record.blockId, 2u);
  EXPECT_FALSE(TakeFrame(engine).got);
}

TEST_F(EngineChannel, PayloadSizeSparesRecordsTheApplicationHas) {
  Send(1);
  FrameRecord* out = Get();
  uint8_t* before = out->Data();
  EXPECT_TRUE(engine.SetPayloadSize(kCamera, 1 << 20));
  EXPECT_EQ(out->Data(), before);
  EXPECT_EQ(out->blockId, 1u);
}

TEST_F(EngineChannel, PoolBuffersAreReusedMostRecentlyFreedFirstApplicationBuffersInQueueOrder) {
  // Three records; frames 1 and 2 fill records 0 and 1 and are popped in that order. A pool
  // buffer the library owns is taken again while it is still in the caches (record 1, the
  // last popped); the application's buffers keep their queue order (record 2, never used).
  struct Case {
    bool poolAllocates;
    uint32_t recordOfFrame3;
  };
  for (const Case c : {Case{true, 1}, Case{false, 2}}) {
    SCOPED_TRACE(c.poolAllocates ? "pool buffers" : "application buffers");
    std::vector<std::vector<uint8_t>> buffers(3, std::vector<uint8_t>(400));
    ASSERT_TRUE(engine.ResetImageQueue(kCamera));
    ASSERT_TRUE(engine.InitImageQueue(kCamera, 3, c.poolAllocates));
    if (!c.poolAllocates) {
      for (auto& buffer : buffers) ASSERT_TRUE(engine.AddToUserImageQueue(kCamera, buffer.data(), 400));
    }
    Send(1);
    Send(2);
    const Taken first = TakeFrame(engine), second = TakeFrame(engine);
    ASSERT_EQ(first.record.index, 0u);
    ASSERT_EQ(second.record.index, 1u);
    Send(3);
    FrameRecord* third = Get();
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->blockId, 3u);
    EXPECT_EQ(third->index, c.recordOfFrame3);
    EXPECT_TRUE(engine.PopImage(kCamera, third));
  }
}

}  // namespace
}  // namespace lmvx
