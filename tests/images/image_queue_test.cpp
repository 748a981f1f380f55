// The device's image queue against the test camera over the veth pair: wait, get, hold and
// pop, time-outs, waking waiters, user buffers, queue set-up refused while images are out,
// and chunk frames whose chunks cannot be read handed out as no image.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "image_queue_fixture.h"

namespace lmvx {
namespace {

using namespace imagetest;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

TEST_F(ImageQueue, GetGivesTheOldestFrameByteForByteUntilItsPop) {
  ASSERT_TRUE(SendPattern(1));
  ASSERT_TRUE(SendPattern(2));
  ASSERT_TRUE(WaitPending(2));
  IImageInfo* image = nullptr;
  ASSERT_TRUE(device_->GetImageInfo(&image));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetImageID(), 1u);
  EXPECT_EQ(image->GetMissingPackets(), 0u);
  EXPECT_TRUE(SameBytes(*image, test::PatternImage(1, kMono8, kWidth, kHeight)));
  EXPECT_GT(image->GetTimestamp(), 0u);
  IImageInfo* again = nullptr;
  ASSERT_TRUE(device_->GetImageInfo(&again));
  EXPECT_EQ(again, image);
  EXPECT_EQ(again->GetImageID(), 1u) << "one frame until its pop";
  ASSERT_TRUE(device_->PopImage(image));
  // The popped image forgets its frame: null and 0, never the freed buffer.
  EXPECT_EQ(image->GetRawData(0), nullptr);
  EXPECT_EQ(image->GetImageID(), 0u);
  EXPECT_FALSE(device_->PopImage(image)) << "pop after pop";
  ASSERT_TRUE(device_->GetImageInfo(&image));
  EXPECT_EQ(image->GetImageID(), 2u);
  EXPECT_TRUE(device_->PopImage(image));
  EXPECT_TRUE(device_->IsBufferEmpty());
}

TEST_F(ImageQueue, HeldImagesStayUntilTheirPopWhileGetMovesOn) {
  for (uint16_t id = 1; id <= 3; ++id) ASSERT_TRUE(SendPattern(id));
  ASSERT_TRUE(WaitPending(3));
  IImageInfo* first = nullptr;
  ASSERT_TRUE(device_->GetImageInfo(&first));
  ASSERT_TRUE(device_->HoldImage(first));
  EXPECT_EQ(device_->ImageObjectCount(), 2u);
  IImageInfo* second = nullptr;
  ASSERT_TRUE(device_->GetImageInfo(&second));
  EXPECT_NE(second, first);
  EXPECT_EQ(second->GetImageID(), 2u);
  EXPECT_EQ(first->GetImageID(), 1u);
  EXPECT_TRUE(SameBytes(*first, test::PatternImage(1, kMono8, kWidth, kHeight))) << "a held frame is not reused";
  EXPECT_FALSE(device_->HoldImage(first)) << "only the current image is held";
  CImageInfo stranger;
  EXPECT_FALSE(device_->PopImage(&stranger)) << "neither current nor held";
  ASSERT_TRUE(device_->PopImage(first));  // destroys the held object
  EXPECT_EQ(device_->ImageObjectCount(), 1u);
  EXPECT_EQ(second->GetImageID(), 2u) << "the current image is untouched";
  ASSERT_TRUE(device_->PopImage(second));
  ASSERT_TRUE(device_->GetImageInfo(&second));
  EXPECT_EQ(second->GetImageID(), 3u);
  EXPECT_TRUE(device_->PopImage(second));
}

TEST_F(ImageQueue, LostPacketsAreCountedAndTheirBytesZeroed) {
  // One record only, so the damaged frame lands in the buffer a whole frame filled before:
  // a hole left as it was would still hold that frame's bytes.
  ASSERT_TRUE(device_->InitKernelImageQueue(1));
  ASSERT_TRUE(SendPattern(1));
  ASSERT_TRUE(device_->WaitForImage(2.0));
  IImageInfo* image = nullptr;
  ASSERT_TRUE(device_->GetImageInfo(&image));
  ASSERT_TRUE(SameBytes(*image, test::PatternImage(1, kMono8, kWidth, kHeight)));
  const uint8_t* firstBuffer = image->GetRawData(0);
  ASSERT_TRUE(device_->PopImage(image));

  ASSERT_TRUE(SendPattern(2, {{test::StreamFaultKind::kDropPayload, 2, 0}}));
  ASSERT_TRUE(device_->WaitForImage(2.0));
  ASSERT_TRUE(device_->GetImageInfo(&image));
  EXPECT_EQ(image->GetMissingPackets(), 1u);
  const uint8_t* bytes = image->GetRawData(0);
  ASSERT_EQ(bytes, firstBuffer) << "the record was reused";
  // The second payload packet's place is zeroed; everything around it is the frame sent.
  const size_t payload = sender_->PayloadBytes();
  const std::vector<uint8_t> sent = test::PatternImage(2, kMono8, kWidth, kHeight).data;
  ASSERT_LT(payload, sent.size());
  const size_t holeEnd = std::min(2 * payload, sent.size());
  std::vector<uint8_t> expected = sent;
  std::fill(expected.begin() + static_cast<std::ptrdiff_t>(payload),
            expected.begin() + static_cast<std::ptrdiff_t>(holeEnd), 0);
  const size_t firstWrong =
      static_cast<size_t>(std::mismatch(expected.begin(), expected.end(), bytes).first - expected.begin());
  EXPECT_EQ(firstWrong, expected.size()) << "the first wrong byte; the hole is bytes " << payload << ".." << holeEnd;
  EXPECT_TRUE(device_->PopImage(image));
}

struct TimeoutCase {
  const char* name;
  double timeout;
  double atLeast, below;  // seconds, tolerant of a loaded machine
};

TEST_F(ImageQueue, WaitWithoutFramesEndsAtItsTimeOut) {
  api().SetExchangeTimes(0.3, 0.1);  // the default wait (0.0, NaN) follows the total time-out
  const TimeoutCase cases[] = {
      {"short", 0.05, 0.04, 2.0},
      {"default for 0.0", 0.0, 0.25, 3.0},
      {"default for NaN", std::nan(""), 0.25, 3.0},
      {"negative looks once", -1.0, 0.0, 1.0},
  };
  for (const auto& c : cases) {
    const auto start = Clock::now();
    EXPECT_FALSE(device_->WaitForImage(c.timeout)) << c.name;
    const double took = SecondsSince(start);
    EXPECT_GE(took, c.atLeast) << c.name;
    EXPECT_LT(took, c.below) << c.name;
  }
  EXPECT_EQ(api().ImageWaiterCount(), 0u);
}

TEST_F(ImageQueue, QueuedFrameAnswersAtOnceAndHugeTimeOutsStillWake) {
  ASSERT_TRUE(SendPattern(1));
  ASSERT_TRUE(WaitPending(1));
  const auto start = Clock::now();
  EXPECT_TRUE(device_->WaitForImage(100.0));
  EXPECT_LT(SecondsSince(start), 1.0);
  DrainAll();
  for (double huge : {std::numeric_limits<double>::infinity(), 1e300}) {
    auto waiter = std::async(std::launch::async, [&] { return device_->WaitForImage(huge); });
    ASSERT_TRUE(WaitUntil([&] { return api().ImageWaiterCount() == 1; }));
    ASSERT_TRUE(SendPattern(2));
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(5)), std::future_status::ready) << huge;
    EXPECT_TRUE(waiter.get());
    DrainAll();
  }
}

TEST_F(ImageQueue, AFrameWakesEveryWaiterAndThePollStopsAfterThem) {
  auto a = std::async(std::launch::async, [&] { return device_->WaitForImage(10.0); });
  auto b = std::async(std::launch::async, [&] { return device_->WaitForImage(10.0); });
  ASSERT_TRUE(WaitUntil([&] { return api().ImageWaiterCount() == 2; }));
  EXPECT_TRUE(api().ImageWaitPollRunning());
  const auto sent = Clock::now();
  ASSERT_TRUE(SendPattern(1));
  ASSERT_EQ(a.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  ASSERT_EQ(b.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(a.get());
  EXPECT_TRUE(b.get());
  EXPECT_LT(SecondsSince(sent), 2.0);
  EXPECT_EQ(api().ImageWaiterCount(), 0u);
  EXPECT_TRUE(WaitUntil([&] { return !api().ImageWaitPollRunning(); }));
}

TEST_F(ImageQueue, QueueSetUpIsRefusedWhileAnImageIsOut) {
  ASSERT_TRUE(SendPattern(1));
  ASSERT_TRUE(WaitPending(1));
  IImageInfo* image = nullptr;
  ASSERT_TRUE(device_->GetImageInfo(&image));
  EXPECT_FALSE(device_->ResetImageQueue());
  EXPECT_FALSE(device_->InitKernelImageQueue(4));
  EXPECT_EQ(image->GetImageID(), 1u) << "the frame survived";
  ASSERT_TRUE(device_->PopImage(image));
  EXPECT_TRUE(device_->InitKernelImageQueue(4));
  ASSERT_TRUE(SendPattern(2));
  ASSERT_TRUE(device_->WaitForImage(2.0));
  ASSERT_TRUE(device_->GetImageInfo(&image));
  EXPECT_EQ(image->GetImageID(), 2u);
  EXPECT_TRUE(device_->PopImage(image));
}

TEST_F(ImageQueue, UserBuffersReceiveTheFrames) {
  const uint32_t frameBytes = kWidth * kHeight;
  std::vector<std::vector<uint8_t>> buffers(3, std::vector<uint8_t>(frameBytes));
  ASSERT_TRUE(device_->InitUserImageQueue(3));
  for (auto& buffer : buffers) ASSERT_TRUE(device_->AddToUserImageQueue(buffer.data(), frameBytes));
  rig_.Camera(0).SetRegister(test::camera_reg::kWidth, kWidth);  // PayloadSize follows the geometry
  rig_.Camera(0).SetRegister(test::camera_reg::kHeight, kHeight);
  ASSERT_TRUE(api().UpdatePayloadSize(device_));
  ASSERT_TRUE(SendPattern(1));
  ASSERT_TRUE(device_->WaitForImage(2.0));
  IImageInfo* image = nullptr;
  ASSERT_TRUE(device_->GetImageInfo(&image));
  const uint8_t* row = image->GetRawData(0);
  bool inUserBuffer = false;
  for (auto& buffer : buffers) inUserBuffer |= row == buffer.data();
  EXPECT_TRUE(inUserBuffer);
  EXPECT_TRUE(SameBytes(*image, test::PatternImage(1, kMono8, kWidth, kHeight)));
  EXPECT_TRUE(device_->PopImage(image));
}

TEST_F(ImageQueue, AChunkFrameWhoseChunksCannotBeReadIsHandedOutAsNoImage) {
  // A get that finds a frame hands it out: a chunk frame whose chunks cannot be read comes as
  // no image (0 x 0, no rows, no chunk feature readable), and pops as any other.
  ASSERT_TRUE(api().UpdatePayloadSize(device_));  // chunk buffers are sized by the payload size
  int64_t payload = 0;
  ASSERT_TRUE(device_->GetIntegerNodeValue("PayloadSize", payload));
  Bytes badTag = ChunkFrame({}, 8);
  badTag[badTag.size() - 2] = 0x7F;  // the geometry chunk's length: far beyond the frame
  const struct {
    const char* name;
    Bytes data;
  } rows[] = {
      {"a last tag that claims more than the frame holds", badTag},
      {"a frame larger than the payload size, cut short", ChunkFrame({}, static_cast<uint32_t>(payload) + 4096)},
  };
  uint16_t block = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    test::GvspImage chunk;
    chunk.blockId = ++block;
    chunk.payloadType = kPayloadTypeChunk;
    chunk.data = row.data;
    ASSERT_TRUE(sender_->Send(chunk));
    ASSERT_TRUE(SendPattern(++block));
    ASSERT_TRUE(WaitPending(2));
    IImageInfo* image = nullptr;
    ASSERT_TRUE(device_->GetImageInfo(&image)) << "the frame was thrown away";
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetImageID(), block - 1u);
    uint32_t width = 1, height = 1;
    image->GetSize(&width, &height);
    EXPECT_EQ(width, 0u);
    EXPECT_EQ(height, 0u);
    EXPECT_EQ(image->GetRawData(0), nullptr);
    EXPECT_EQ(image->GetRawDataSize(), 0u);
    EXPECT_FALSE(image->IsReadable("ChunkWidth"));
    ASSERT_TRUE(device_->PopImage(image));
    ASSERT_TRUE(device_->GetImageInfo(&image));
    EXPECT_EQ(image->GetImageID(), block);
    EXPECT_TRUE(SameBytes(*image, test::PatternImage(block, kMono8, kWidth, kHeight)));
    ASSERT_TRUE(device_->PopImage(image));
    EXPECT_TRUE(device_->IsBufferEmpty());
  }
}

TEST_F(ImageQueue, AChunkMapThatCannotBeLoadedLeavesTheHoldItsResult) {
  // What the next image's chunk map is built from: the description as the connection has it.
  device_->Description().text = "<RegisterDescription";
  ASSERT_TRUE(device_->Connect());
  test::RecordingEvents events;
  api().RegisterCallback(&events);
  ASSERT_TRUE(SendPattern(1));
  ASSERT_TRUE(WaitPending(1));
  IImageInfo* image = nullptr;
  ASSERT_TRUE(device_->GetImageInfo(&image));
  EXPECT_TRUE(device_->HoldImage(image));
  api().UnregisterCallback();
  bool logged = false;
  for (const std::string& text : events.LogTexts()) logged |= text.find("chunk node map") != std::string::npos;
  EXPECT_TRUE(logged);
  EXPECT_EQ(device_->ImageObjectCount(), 2u);
  EXPECT_TRUE(device_->PopImage(image));
}

TEST_F(ImageQueue, EverythingRefusesWithoutAConnection) {
  device_->Disconnect();
  IImageInfo* image = reinterpret_cast<IImageInfo*>(this);
  EXPECT_FALSE(device_->GetImageInfo(&image));
  EXPECT_EQ(image, nullptr);
  EXPECT_FALSE(device_->WaitForImage(0.05));
  EXPECT_FALSE(device_->IsBufferEmpty());
  EXPECT_FALSE(device_->IsBufferFull());
  EXPECT_FALSE(device_->ClearImageBuffer());
  EXPECT_EQ(device_->GetPendingImagesCount(), 0u);
  EXPECT_TRUE(device_->SetImageBufferFrameCount(4));
}

TEST_F(ImageQueue, AWaitEndsFalseWhenTheDeviceDisconnectsMeanwhile) {
  // The disconnect wakes nobody: the wait ends false when its time passes, neither with a
  // frame nor never, and leaves the waiter list and its poll behind.
  constexpr double kWait = 3.0;
  const auto start = Clock::now();
  auto waiter = std::async(std::launch::async, [&] { return device_->WaitForImage(kWait); });
  ASSERT_TRUE(WaitUntil([&] { return api().ImageWaiterCount() == 1; }));
  device_->Disconnect();
  ASSERT_EQ(waiter.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
      << "the disconnect did not land while the wait ran";
  ASSERT_EQ(waiter.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_FALSE(waiter.get());
  const double took = SecondsSince(start);
  EXPECT_GE(took, kWait * 0.9) << "the wait ended before its time";
  EXPECT_EQ(api().ImageWaiterCount(), 0u);
  EXPECT_TRUE(WaitUntil([&] { return !api().ImageWaitPollRunning(); }));
}

}  // namespace
}  // namespace lmvx

namespace lmvx {
namespace {

// The receive thread fills the queue while the application gets, holds, pops, clears,
// changes the payload size and resets, and a second thread waits; run under ThreadSanitizer.
TEST_F(ImageQueue, ReceiveThreadAgainstEveryQueueOperation) {
  constexpr int kFrames = 120;
  std::atomic<bool> done{false};
  std::atomic<uint32_t> seen{0};
  std::thread camera([&] {
    // The application's clears and resets may drop every frame of a burst: the camera goes on
    // until one has been seen (or a generous bound has passed), so the check below waits for
    // what it asserts.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    uint16_t id = 1;
    for (int i = 0; i < kFrames || (seen == 0 && std::chrono::steady_clock::now() < giveUp);
         ++i, id = test::NextBlockId(id)) {
      SendPattern(id);
      if (i % 8 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    done = true;
  });
  std::thread waiter([&] {
    while (!done) device_->WaitForImage(0.02);
  });
  uint32_t wrong = 0;
  for (int round = 0; !done || round < 4; ++round) {
    IImageInfo* image = nullptr;
    if (device_->GetImageInfo(&image)) {
      ++seen;
      if (!SameBytes(*image, test::PatternImage(static_cast<uint16_t>(image->GetImageID()), kMono8, kWidth, kHeight)))
        ++wrong;
      if (round % 3 == 0 && device_->HoldImage(image)) {
        IImageInfo* next = nullptr;
        if (device_->GetImageInfo(&next)) device_->PopImage(next);
      }
      device_->PopImage(image);
    }
    switch (round % 5) {
      case 1: device_->ClearImageBuffer(); break;
      case 2: api().UpdatePayloadSize(device_); break;
      case 3:
        if (device_->ResetImageQueue()) {
          EXPECT_TRUE(device_->InitKernelImageQueue(8));
        }
        break;
      default: device_->IsBufferFull(); break;
    }
  }
  camera.join();
  waiter.join();
  EXPECT_GT(seen, 0u);
  EXPECT_EQ(wrong, 0u) << "a frame handed out was overwritten";
  DrainAll();
  EXPECT_EQ(device_->ImageObjectCount(), 1u) << "every held image was popped";
}

}  // namespace
}  // namespace lmvx
