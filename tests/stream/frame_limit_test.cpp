// A channel's memory follows what its camera declared, not what its leaders claim: frames
// over the channel's frame-size limit are dropped at their leader, counted and logged once
// per burst, real frames between them arrive whole, and buffers grown for a larger frame
// shrink back when the limit comes down or the payload size is set again.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "acquisition/frame_size_limit.h"
#include "stream_fixture.h"
#include "support/process_memory.h"

namespace lmvx {
namespace {

using namespace streamtest;

constexpr uint32_t kMono16 = 0x01100007;
constexpr uint32_t kRecords = 10;
constexpr uint32_t kWidth = 640, kHeight = 480, kPayload = kWidth * kHeight;

// Sanitizers keep freed memory in quarantine, so resident memory grows with every frame
// allocated: there the deterministic check of the pool's bytes stands alone.
constexpr bool kPeakComparable = LMVX_TEST_RESIDENT_MEMORY_COMPARABLE;

// Peak resident memory of the process (kB), and a reset of it; -1 / false where the system
// does not offer them.
long PeakRssKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}
bool ResetPeakRss() {
  std::ofstream refs("/proc/self/clear_refs");
  refs << "5";
  refs.flush();
  return static_cast<bool>(refs);
}

class DeclaredChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(engine.OpenChannel(kCamera, 0, kRecords));
    Declare(kPayload);
  }
  // What a connection and AcquisitionStart do with the camera's PayloadSize.
  void Declare(uint32_t payload) {
    ASSERT_TRUE(engine.SetFrameSizeLimit(kCamera, FrameSizeLimitFor(payload, 0)));
    ASSERT_TRUE(engine.SetPayloadSize(kCamera, payload));
  }
  uint64_t PoolBytes() {
    uint64_t bytes = 0;
    engine.WithPool(kCamera, [&](FrameBufferPool& pool) { bytes = pool.PoolBufferBytes(); });
    return bytes;
  }
  uint64_t Capacity(uint32_t index) {
    uint64_t bytes = 0;
    engine.WithPool(kCamera, [&](FrameBufferPool& pool) { bytes = pool.Capacity(index); });
    return bytes;
  }
  // Sends a real frame and checks it arrives byte for byte.
  void ExpectWhole(uint16_t block, uint32_t width = kWidth) {
    const auto image = test::PatternImage(block, kMono8, width, kHeight);
    Feed(engine, test::GvspFrame(image, 1464));
    const Taken taken = TakeFrame(engine);
    ASSERT_TRUE(taken.got) << "block " << block;
    EXPECT_EQ(taken.record.blockId, block);
    EXPECT_EQ(taken.record.missingPackets, 0u);
    EXPECT_TRUE(taken.bytes == image.data) << "block " << block;
  }

  std::vector<std::string> logs;  // before the engine, which logs into it
  CSocketImageEngine engine{CSocketImageEngine::NoSockets{}, [this](const std::string& text) { logs.push_back(text); }};
};

TEST_F(DeclaredChannel, GiantLeadersBetweenRealFramesTakeNoMemoryAndRealFramesArriveWhole) {
  // The quiet run: real frames only.
  const bool peakMeasured = kPeakComparable && ResetPeakRss();
  uint16_t block = 1;
  for (int i = 0; i < 20; ++i) ExpectWhole(block++);
  const long quietPeak = PeakRssKb();

  // Leaders that declare 3.6 GB (60000 x 60000 Mono8) and 8.6 GB (65535 x 65535 Mono16),
  // each followed at once by its trailer: two tiny datagrams per giant.
  ASSERT_TRUE(!peakMeasured || ResetPeakRss());
  const uint64_t bound = uint64_t{kRecords} * FrameSizeLimitFor(kPayload, 0);
  constexpr int kRounds = 10;
  for (int round = 0; round < kRounds; ++round) {
    ExpectWhole(block++);
    for (const auto& [pixelType, side] : {std::pair{kMono8, 60000u}, std::pair{kMono16, 65535u}}) {
      test::GvspImage giant;
      giant.blockId = block++;
      giant.pixelType = pixelType;
      giant.width = giant.height = side;
      Feed(engine, {test::GvspLeader(giant)});
      ASSERT_LE(PoolBytes(), bound) << "round " << round << ": the leader was given memory";
      Feed(engine, {test::GvspTrailer(giant, 2)});
      EXPECT_FALSE(TakeFrame(engine).got) << "round " << round;
    }
    ExpectWhole(block++);
  }
  EXPECT_EQ(engine.GetStatistic(kCamera, kStatisticFramesOverLimit), 2u * kRounds);
  // One record per burst (the two giants of a round), naming the first giant and the limit.
  ASSERT_EQ(logs.size(), static_cast<size_t>(kRounds));
  EXPECT_EQ(logs[0], "stream from 169.254.1.2: frame of 3600000000 bytes dropped, over the channel's limit of " +
                         std::to_string(FrameSizeLimitFor(kPayload, 0)) +
                         " bytes (later ones are counted, not logged, until a frame fits)");
  if (peakMeasured && quietPeak > 0) {
    const long hostilePeak = PeakRssKb();
    RecordProperty("quiet_peak_rss_kb", std::to_string(quietPeak));
    RecordProperty("hostile_peak_rss_kb", std::to_string(hostilePeak));
    EXPECT_LE(hostilePeak, quietPeak + 8 * 1024) << "peak resident memory grew past a quiet run's";
  }
}

TEST_F(DeclaredChannel, FramesOverTheLimitAreDroppedWhateverTheirPayloadType) {
  const uint64_t limit = FrameSizeLimitFor(kPayload, 0);
  // An image just over the limit, and a chunk frame received into a payload size over it.
  const uint32_t overWidth = static_cast<uint32_t>(limit / kHeight) + 1;
  Feed(engine, test::GvspFrame(test::PatternImage(1, kMono8, overWidth, kHeight), 1464));
  EXPECT_FALSE(TakeFrame(engine).got);
  ExpectWhole(2, static_cast<uint32_t>(limit / kHeight));  // at the limit: received
  ASSERT_TRUE(engine.SetPayloadSize(kCamera, static_cast<uint32_t>(limit) + 1));
  test::GvspImage chunk;
  chunk.blockId = 3;
  chunk.payloadType = kPayloadTypeChunk;
  chunk.data = test::ChunkLayout({{1, std::vector<uint8_t>(100, 7)}});
  Feed(engine, test::GvspFrame(chunk, 1464));
  EXPECT_FALSE(TakeFrame(engine).got);
  EXPECT_EQ(engine.GetStatistic(kCamera, kStatisticFramesOverLimit), 2u);
  EXPECT_EQ(logs.size(), 2u) << "a frame that fit ended the first burst";
  EXPECT_EQ(engine.GetStatistic(kOtherCamera, kStatisticFramesOverLimit), 0u);
}

// A camera that reports a PayloadSize of 0 declares nothing: its channel keeps the limit of
// an undeclared one, and frames of a real size arrive.
TEST_F(DeclaredChannel, APayloadSizeOf0DeclaresNothing) {
  EXPECT_EQ(FrameSizeLimitFor(0, 0), kUndeclaredFrameSizeLimit);
  EXPECT_EQ(FrameSizeLimitFor(0, kUndeclaredFrameSizeLimit * 2), kUndeclaredFrameSizeLimit * 2);
  Declare(0);
  ExpectWhole(1);
  EXPECT_EQ(engine.GetStatistic(kCamera, kStatisticFramesOverLimit), 0u);
}

TEST_F(DeclaredChannel, BuffersGrownForALargerFrameShrinkBack) {
  // 100 lines more than declared: within the margin, so records grow for such frames.
  const uint32_t grownBytes = kWidth * (kHeight + 100);
  ASSERT_LE(grownBytes, FrameSizeLimitFor(kPayload, 0));
  const struct {
    const char* name;
    std::function<void()> lower;
    bool outShrinksWithItsNextFrame;  // else it keeps its buffer until the next payload size
  } rows[] = {
      {"the limit comes down", [this] { ASSERT_TRUE(engine.SetFrameSizeLimit(kCamera, kPayload)); }, true},
      {"the payload size is set again (AcquisitionStart)", [this] { Declare(kPayload); }, false},
  };
  uint16_t block = 1;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Declare(kPayload);
    // Two grown records: one the application has, one back in the free list.
    const auto big = test::PatternImage(block++, kMono8, kWidth, kHeight + 100);
    Feed(engine, test::GvspFrame(big, 1464));
    Feed(engine, test::GvspFrame(test::PatternImage(block++, kMono8, kWidth, kHeight + 100), 1464));
    FrameRecord* out = nullptr;
    ASSERT_TRUE(engine.GetImageInfo(kCamera, &out));
    ASSERT_EQ(out->size, grownBytes);
    const uint32_t kept = out->index;
    engine.ClearImageBuffer(kCamera);  // the second frame was not handed out: back to free
    ASSERT_EQ(PoolBytes(), uint64_t{kRecords - 2} * kPayload + 2 * grownBytes);

    row.lower();
    // The record the application has keeps its buffer and its bytes; every other shrank.
    EXPECT_EQ(Capacity(kept), grownBytes);
    EXPECT_TRUE(std::equal(big.data.begin(), big.data.end(), out->Data()));
    for (uint32_t i = 0; i < kRecords; ++i) EXPECT_TRUE(i == kept || Capacity(i) <= kPayload) << "record " << i;

    ASSERT_TRUE(engine.PopImage(kCamera, out));
    for (uint32_t i = 0; i < kRecords; ++i) ExpectWhole(block++);
    EXPECT_EQ(Capacity(kept), row.outShrinksWithItsNextFrame ? kPayload : grownBytes);
    for (uint32_t i = 0; i < kRecords; ++i) EXPECT_TRUE(i == kept || Capacity(i) <= kPayload) << "record " << i;
  }
}

}  // namespace
}  // namespace lmvx
