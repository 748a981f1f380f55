// GigE Vision images the application has (got or held) keep their bytes where they are, and
// unchanged, and their chunk data readable, until their pop: across Disconnect and Connect,
// while another thread reads them, and past a get that finds nothing.
#include "image_queue_fixture.h"
#include "support/camera/camera_streamer.h"
#include "support/looping_reader.h"

namespace lmvx::imagetest {
namespace {

using GigeImagesOut = ImageQueue;

// A copy of the image's bytes, row by row, and the address of its first row.
struct Snapshot {
  const uint8_t* first = nullptr;
  std::vector<uint8_t> bytes;
};

Snapshot Take(const IImageInfo& image) {
  Snapshot s;
  s.first = image.GetRawData(0);
  if (s.first != nullptr) s.bytes.assign(s.first, s.first + image.GetRawDataSize());
  return s;
}

bool Unchanged(const IImageInfo& image, const Snapshot& s) {
  return !s.bytes.empty() && image.GetRawData(0) == s.first && image.GetRawDataSize() == s.bytes.size() &&
         std::memcmp(s.first, s.bytes.data(), s.bytes.size()) == 0;
}

// With no new frame pending, the get after the reconnect finds the same frame (the channel kept
// it for the image), as every get does until its pop.
TEST_F(GigeImagesOut, AnImageGotAndNotPoppedKeepsItsBytesAcrossAReconnectAndTheGetAfterIt) {
  ASSERT_TRUE(SendPattern(1));
  ASSERT_TRUE(WaitPending(1));
  IImageInfo* image = nullptr;
  ASSERT_TRUE(device_->GetImageInfo(&image));
  const Snapshot before = Take(*image);
  ASSERT_FALSE(before.bytes.empty());

  device_->Disconnect();
  ASSERT_TRUE(device_->Connect());
  IImageInfo* again = nullptr;
  ASSERT_TRUE(device_->GetImageInfo(&again));
  EXPECT_EQ(again, image);
  EXPECT_EQ(again->GetImageID(), 1u) << "the same frame until its pop";
  EXPECT_TRUE(std::memcmp(before.first, before.bytes.data(), before.bytes.size()) == 0)
      << "through the pointer taken before";
  EXPECT_TRUE(Unchanged(*image, before)) << "through a fresh GetRawData";
  EXPECT_TRUE(SameBytes(*image, test::PatternImage(1, kMono8, kWidth, kHeight)));
  EXPECT_TRUE(device_->PopImage(image));
  ASSERT_TRUE(SendPattern(2));
  ASSERT_TRUE(WaitPending(1));
  ASSERT_TRUE(device_->GetImageInfo(&image));
  EXPECT_EQ(image->GetImageID(), 2u);
  EXPECT_TRUE(device_->PopImage(image));
}

// A held chunk frame: a second thread reads its bytes in a loop while the first reconnects and
// takes four new frames; afterwards its chunk features still read its own values.
TEST_F(GigeImagesOut, AHeldChunkImageStaysPutAndReadableWhileAnotherThreadReconnectsAndTakesFourFrames) {
  ASSERT_TRUE(device_->SetBooleanNodeValue("ChunkModeActive", true));
  ASSERT_TRUE(api().UpdatePayloadSize(device_));
  test::StreamSettings settings;
  settings.width = kWidth;
  settings.height = kHeight;
  settings.pixelType = kMono8;
  settings.chunkMode = true;
  ASSERT_TRUE(sender_->Send(test::StreamFrame(settings, 1, 1000)));
  ASSERT_TRUE(SendPattern(2));  // a hold needs a frame after it
  ASSERT_TRUE(WaitPending(2));
  IImageInfo* held = nullptr;
  ASSERT_TRUE(device_->GetImageInfo(&held));
  ASSERT_TRUE(held->IsReadable("ChunkWidth"));
  ASSERT_TRUE(device_->HoldImage(held));
  const Snapshot before = Take(*held);
  ASSERT_EQ(before.bytes.size(), size_t{kWidth} * kHeight);

  test::LoopingReader reader([&] { return Unchanged(*held, before); });
  device_->Disconnect();
  ASSERT_TRUE(device_->Connect());
  for (uint16_t id = 10; id < 14; ++id) {
    ASSERT_TRUE(SendPattern(id));
    ASSERT_TRUE(WaitPending(1));
    IImageInfo* image = nullptr;
    ASSERT_TRUE(device_->GetImageInfo(&image));
    EXPECT_EQ(image->GetImageID(), id);
    ASSERT_TRUE(device_->PopImage(image));
  }
  EXPECT_TRUE(reader.Finish());
  EXPECT_EQ(reader.Failed(), 0u) << "every pass read the same bytes at the same address";

  int64_t width = 0;
  EXPECT_TRUE(held->IsReadable("ChunkWidth")) << "the chunk data of a held image outlives the reconnect";
  EXPECT_TRUE(held->GetChunkNode("ChunkWidth").GetIntegerNodeValue(width));
  EXPECT_EQ(width, kWidth);
  EXPECT_TRUE(device_->PopImage(held));
  EXPECT_EQ(device_->ImageObjectCount(), 1u);
}

}  // namespace
}  // namespace lmvx::imagetest
