// The receive path against the application's calls on other threads: frames keep arriving
// while images are taken, held, popped, cleared, and the queue is rebuilt or closed.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "stream_fixture.h"

namespace lmvx {
namespace {

using namespace streamtest;

TEST(StreamThreads, ReceiveRacesEveryQueueOperation) {
  CSocketImageEngine engine{CSocketImageEngine::NoSockets{}};
  ASSERT_TRUE(engine.OpenChannel(kCamera, 0, 4));
  std::atomic<bool> done{false};
  std::thread receiver([&] {
    uint16_t block = 1;
    while (!done) {
      const auto image = test::PatternImage(block, kMono8, 64 + block % 3, 40);
      Feed(engine, test::GvspFrame(image, 512));
      block = test::NextBlockId(block);
    }
  });
  uint64_t seen = 0;
  // Enough rounds to see frames however the two threads are scheduled (bounded all the same).
  for (int round = 0; round < 3000 || (seen < 20 && round < 50'000'000); ++round) {
    FrameRecord* record = nullptr;
    if (engine.GetImageInfo(kCamera, &record)) {
      // The record is ours while handed out: its bytes must stay the frame's own.
      const uint32_t block = record->blockId;
      const uint8_t* data = record->Data();
      EXPECT_EQ(uint32_t{data[2]} << 8 | data[3], block);
      ++seen;
      if (round % 5 == 0 && engine.HoldImage(kCamera, record)) {
        engine.ClearImageBuffer(kCamera);
        EXPECT_EQ(record->blockId, block);
      }
      EXPECT_TRUE(engine.PopImage(kCamera, record));
    }
    switch (round % 50) {
      case 10:
        engine.ClearImageBuffer(kCamera);
        break;
      case 20:
        if (engine.ResetImageQueue(kCamera)) {
          EXPECT_TRUE(engine.InitImageQueue(kCamera, 3 + round % 4, true));
        }
        break;
      case 30:
        engine.SetPayloadSize(kCamera, 4096 + round);
        break;
      case 40:
        engine.CloseChannel(kCamera);
        EXPECT_TRUE(engine.OpenChannel(kCamera, 0, 4));
        break;
      default:
        (void)engine.IsBufferFull(kCamera);
        (void)engine.GetPendingImagesCount(kCamera);
    }
  }
  done = true;
  receiver.join();
  EXPECT_GT(seen, 0u);
}

}  // namespace
}  // namespace lmvx
