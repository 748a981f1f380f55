// USB3 Vision images the application has (got or held) keep their bytes where they are, and
// unchanged, until their pop, whatever happens meanwhile: a reconnect (disconnect and connect,
// or unplug, replug and the worker's re-attach), a get that finds nothing, the pop of another
// image with the same driver index. Deleting the device frees all they held at once.
#include "acquisition/image_info.h"
#include "acquisition/u3v_image_engine.h"
#include "support/looping_reader.h"
#include "support/process_memory.h"
#include "u3v/u3v_rig.h"

namespace lmvx::test {
namespace {

enum class Reconnect { kDisconnectConnect, kUnplugReplugReattach };

std::string ReconnectName(const testing::TestParamInfo<Reconnect>& info) {
  return info.param == Reconnect::kDisconnectConnect ? "DisconnectConnect" : "UnplugReplugReattach";
}

// Frames large enough that a freed buffer is not silently reused whole.
sim::SimU3vFrame Frame(uint32_t blockId, uint32_t width = 256, uint32_t height = 64) {
  sim::SimU3vFrame frame;
  frame.blockId = blockId;
  frame.sizeX = width;
  frame.sizeY = height;
  return frame;
}

// The simulated driver stamps the block id into every byte of a frame.
bool EveryByteIs(const uint8_t* bytes, size_t size, uint32_t blockId) {
  if (bytes == nullptr || size == 0) return false;
  for (size_t i = 0; i < size; ++i)
    if (bytes[i] != static_cast<uint8_t>(blockId)) return false;
  return true;
}

FrameRecord* RecordOf(IImageInfo* image) { return static_cast<CImageInfo*>(image)->GetFrameRecord(); }

constexpr const char* kSerial = "OUT";

class U3vImagesOut : public U3vRig, public testing::WithParamInterface<Reconnect> {
 protected:
  void SetUp() override {
    U3vRig::SetUp();
    camera_ = &AddCamera(kSerial);
    device_ = Connected(kSerial);
    ASSERT_NE(device_, nullptr);
    engine_ = dynamic_cast<CU3VKernelImageEngine*>(api.U3vEngine().get());
    ASSERT_NE(engine_, nullptr);
  }

  void ReconnectCamera() {
    if (GetParam() == Reconnect::kDisconnectConnect) {
      device_->Disconnect();
    } else {
      driver.Unplug(kSerial);
      ASSERT_TRUE(sink.WaitForNotifications(++unplugs_));
      ASSERT_FALSE(device_->IsConnected());
      driver.Replug(kSerial);
      ASSERT_EQ(Find(kSerial), device_) << "the worker re-attached the same device";
    }
    ASSERT_TRUE(device_->Connect());
  }

  // Delivers a frame and gets it; `pop` gives it back at once.
  IImageInfo* Take(uint32_t blockId, bool pop) {
    EXPECT_TRUE(camera_->Stream().Deliver(Frame(blockId)));
    IImageInfo* image = nullptr;
    EXPECT_TRUE(device_->GetImageInfo(&image));
    if (image == nullptr) return nullptr;
    EXPECT_EQ(image->GetImageID(), blockId);
    EXPECT_TRUE(EveryByteIs(image->GetRawData(0), image->GetRawDataSize(), blockId));
    if (pop) {
      EXPECT_TRUE(device_->PopImage(image));
    }
    return image;
  }

  // Nothing is lent any more: the driver has every frame back, the handles given up closed.
  void ExpectAllBack() {
    EXPECT_EQ(camera_->Stream().Outstanding(), 0u);
    EXPECT_EQ(engine_->LentFrames(), 0u);
    EXPECT_EQ(engine_->ReleasedHandlesOpen(), 0u);
  }

  sim::SimU3vCamera* camera_ = nullptr;
  CDevice* device_ = nullptr;
  CU3VKernelImageEngine* engine_ = nullptr;
  size_t unplugs_ = 0;
};

TEST_P(U3vImagesOut, AnImageGotAndNotPoppedKeepsItsBytesAcrossAReconnectAndAGetThatFindsNothing) {
  IImageInfo* image = Take(7, false);
  ASSERT_NE(image, nullptr);
  const uint8_t* pixels = image->GetRawData(0);
  const size_t size = image->GetRawDataSize();
  ASSERT_EQ(size, size_t{256} * 64);

  ReconnectCamera();
  IImageInfo* none = nullptr;
  EXPECT_FALSE(device_->GetImageInfo(&none)) << "no frame pending in the new queue";
  EXPECT_EQ(none, nullptr);

  EXPECT_TRUE(EveryByteIs(pixels, size, 7)) << "through the pointer taken before";
  EXPECT_EQ(image->GetRawData(0), pixels) << "the bytes did not move";
  ASSERT_EQ(image->GetRawDataSize(), size);
  EXPECT_TRUE(EveryByteIs(image->GetRawData(0), size, 7)) << "through a fresh GetRawData";
  EXPECT_TRUE(device_->PopImage(image));
  ExpectAllBack();
  Take(8, true);  // the new queue streams
  ExpectAllBack();
}

TEST_P(U3vImagesOut, AHeldImageReadOnAnotherThreadStaysPutWhileTheFirstReconnectsAndTakesFourFrames) {
  ASSERT_TRUE(camera_->Stream().Deliver(Frame(1)));
  ASSERT_TRUE(camera_->Stream().Deliver(Frame(2)));  // a hold needs a frame after it
  IImageInfo* held = nullptr;
  ASSERT_TRUE(device_->GetImageInfo(&held));
  ASSERT_TRUE(device_->HoldImage(held));
  const uint8_t* pixels = held->GetRawData(0);
  const size_t size = held->GetRawDataSize();
  ASSERT_TRUE(EveryByteIs(pixels, size, 1));

  test::LoopingReader reader([&] {
    const uint8_t* now = held->GetRawData(0);
    return now == pixels && held->GetRawDataSize() == size && EveryByteIs(now, size, 1);
  });
  ReconnectCamera();
  for (uint32_t id = 10; id < 14; ++id) Take(id, true);
  EXPECT_TRUE(reader.Finish());
  EXPECT_EQ(reader.Failed(), 0u) << "every pass read the same bytes at the same address";

  EXPECT_TRUE(device_->PopImage(held));
  EXPECT_EQ(device_->ImageObjectCount(), 1u) << "only the current image is left";
  ExpectAllBack();
}

TEST_P(U3vImagesOut, PoppingANewerHeldImageWithTheSameDriverIndexLeavesTheOlderOne) {
  ASSERT_TRUE(camera_->Stream().Deliver(Frame(1)));
  ASSERT_TRUE(camera_->Stream().Deliver(Frame(2)));
  IImageInfo* older = nullptr;
  ASSERT_TRUE(device_->GetImageInfo(&older));
  ASSERT_TRUE(device_->HoldImage(older));
  Take(2, true);

  ReconnectCamera();
  ASSERT_TRUE(camera_->Stream().Deliver(Frame(3)));
  ASSERT_TRUE(camera_->Stream().Deliver(Frame(4)));
  IImageInfo* newer = nullptr;
  ASSERT_TRUE(device_->GetImageInfo(&newer));
  ASSERT_TRUE(device_->HoldImage(newer));
  ASSERT_NE(newer, older);
  ASSERT_EQ(RecordOf(newer)->index, RecordOf(older)->index) << "the new queue's driver index starts again";

  ASSERT_TRUE(device_->PopImage(newer));
  EXPECT_EQ(device_->ImageObjectCount(), 2u) << "the older held image and the current one";
  EXPECT_EQ(older->GetImageID(), 1u);
  EXPECT_TRUE(EveryByteIs(older->GetRawData(0), older->GetRawDataSize(), 1));
  EXPECT_EQ(camera_->Stream().Held(), 0u) << "the newer frame itself went back";
  EXPECT_EQ(camera_->Stream().LentFromEndedQueues(), 1u) << "the older one is still lent";
  ASSERT_TRUE(device_->PopImage(older));
  IImageInfo* current = nullptr;
  ASSERT_TRUE(device_->GetImageInfo(&current));
  EXPECT_EQ(current->GetImageID(), 4u);
  ASSERT_TRUE(device_->PopImage(current));
  EXPECT_EQ(device_->ImageObjectCount(), 1u);
  ExpectAllBack();
}

INSTANTIATE_TEST_SUITE_P(Reconnects, U3vImagesOut,
                         testing::Values(Reconnect::kDisconnectConnect, Reconnect::kUnplugReplugReattach),
                         ReconnectName);

// Connect, hold one image, leave one current, delete the device: the driver has every frame
// back at once, and round after round the process holds no more memory than after the first.
using U3vDeleteWithImagesOut = U3vRig;

TEST_F(U3vDeleteWithImagesOut, FreesEverythingItsImagesHeldRoundAfterRound) {
  constexpr int kRounds = 4;
  constexpr size_t kSlack = 256 * 1024;  // a frame is 512 KiB: two left behind per round show
  sim::SimU3vCamera& camera = AddCamera("DEL");
  size_t allocated[kRounds] = {};
  uint32_t id = 0;
  for (int round = 0; round < kRounds; ++round) {
    CDevice* device = Connected("DEL");
    ASSERT_NE(device, nullptr) << "round " << round;
    ASSERT_TRUE(camera.Stream().Deliver(Frame(++id, 1024, 512))) << "round " << round;
    ASSERT_TRUE(camera.Stream().Deliver(Frame(++id, 1024, 512))) << "round " << round;
    IImageInfo* held = nullptr;
    ASSERT_TRUE(device->GetImageInfo(&held)) << "round " << round;
    ASSERT_TRUE(device->HoldImage(held)) << "round " << round;
    IImageInfo* current = nullptr;
    ASSERT_TRUE(device->GetImageInfo(&current)) << "round " << round;
    ASSERT_TRUE(EveryByteIs(current->GetRawData(0), current->GetRawDataSize(), id)) << "round " << round;
    api.DeleteU3VDevice(device);
    EXPECT_EQ(api.GetDeviceBySerialNumber("DEL"), nullptr) << "round " << round;
    EXPECT_EQ(camera.Stream().Outstanding(), 0u) << "round " << round << ": the driver has both frames back";
    allocated[round] = AllocatedBytes();
  }
  for (int round = 1; round < kRounds; ++round)
    EXPECT_LE(allocated[round], allocated[0] + kSlack) << "round " << round << " against the first";
}

}  // namespace
}  // namespace lmvx::test
