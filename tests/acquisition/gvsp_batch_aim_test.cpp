// Receive batches end at a frame's boundary: once a frame is aimed at, the batch stops after
// its trailer and the next frame's leader, so every later frame's packets are booked where
// they belong instead of being copied from the spill area. Datagrams go through the same
// batch path the sockets use (as the kernel would fill it), frames are checked byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "acquisition/socket_image_engine.h"
#include "support/camera/gvsp_sender.h"

namespace lmvx {
namespace {

constexpr uint32_t kCamera = 0xA9FE0102;  // 169.254.1.2
constexpr uint32_t kMono8 = 0x01080001;
constexpr size_t kPayloadBytes = 1000;

struct FrameRun {
  const char* name;
  std::vector<uint32_t> heights;  // one frame each, rows of 1000 bytes: one packet a row
};

class BatchAim : public testing::TestWithParam<FrameRun> {};

TEST_P(BatchAim, LaterFramesAreBookedInPlaceAndArriveWhole) {
  CSocketImageEngine engine{CSocketImageEngine::NoSockets{}};
  ASSERT_TRUE(engine.OpenChannel(kCamera, 0, 32));  // room for every frame of a row
  std::vector<test::GvspImage> images;
  std::vector<test::Datagram> stream;
  uint64_t payloadPackets = 0;
  uint16_t block = 1;
  for (uint32_t height : GetParam().heights) {
    images.push_back(test::PatternImage(block, kMono8, kPayloadBytes, height));
    for (test::Datagram& d : test::GvspFrame(images.back(), kPayloadBytes)) stream.push_back(std::move(d));
    payloadPackets += height;
    block = test::NextBlockId(block);
  }
  std::vector<GvspDatagram> in;
  for (const test::Datagram& d : stream) in.push_back({kCamera, d.data(), d.size()});
  ASSERT_EQ(engine.InjectDatagrams(in), images.size());

  for (const test::GvspImage& image : images) {
    FrameRecord* record = nullptr;
    ASSERT_TRUE(engine.GetImageInfo(kCamera, &record)) << image.blockId;
    EXPECT_EQ(record->blockId, image.blockId);
    EXPECT_EQ(record->missingPackets, 0u) << image.blockId;
    EXPECT_TRUE(std::equal(image.data.begin(), image.data.end(), record->Data(), record->Data() + record->size))
        << image.blockId;
    EXPECT_TRUE(engine.PopImage(kCamera, record));
  }
  // Nothing is aimed at before the first leader: the payload packets among the first batch's
  // 64 datagrams are copied; every payload packet after them lands in place.
  const uint64_t firstBatch = static_cast<uint64_t>(
      std::count_if(stream.begin(), stream.begin() + std::min<long>(64, static_cast<long>(stream.size())),
                    [](const test::Datagram& d) { return d[4] == 3; }));
  EXPECT_EQ(engine.PlacedPackets(), payloadPackets - firstBatch);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, BatchAim,
    testing::Values(FrameRun{"SmallFrames", std::vector<uint32_t>(20, 5)},  // several frames a batch
                    FrameRun{"FrameFillsABatch", {62, 62, 62}},  // leader, 62 packets, trailer: 64
                    FrameRun{"TrailerOneOverABatch", {63, 63, 63}},
                    FrameRun{"SeveralBatchesAFrame", {200, 150, 300}},
                    FrameRun{"ShortFramesAfterALongOne", {130, 1, 2, 5, 130}}),
    [](const testing::TestParamInfo<FrameRun>& info) { return info.param.name; });

}  // namespace
}  // namespace lmvx
