// USB3 Vision images through the device: get, hold and pop reach the camera's driver queue
// through the device's link, two cameras stream on two threads into their own images, and
// one camera's disconnect leaves the other's stream alone.
#include <thread>

#include "acquisition/image_info.h"
#include "u3v/u3v_rig.h"

namespace lmvx::test {
namespace {

using U3vDeviceStream = U3vRig;

sim::SimU3vFrame Frame(uint32_t blockId) {
  sim::SimU3vFrame frame;
  frame.blockId = blockId;
  return frame;
}

// The image's id and its first pixel, which the simulated driver stamps with the block id.
void ExpectFrame(IImageInfo* image, uint32_t id) {
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetImageID(), id);
  ASSERT_NE(image->GetRawData(0), nullptr);
  EXPECT_EQ(image->GetRawData(0)[0], static_cast<uint8_t>(id));
}

TEST_F(U3vDeviceStream, ImagesComeFromTheCamerasQueueAndAHeldOneKeepsItsFrame) {
  sim::SimU3vCamera& camera = AddCamera("IMG");
  CDevice* device = Connected("IMG");
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(camera.Stream().Initialised()) << "connect set up the driver's queue";
  EXPECT_TRUE(device->IsBufferEmpty());
  for (uint32_t id = 1; id <= 3; ++id) ASSERT_TRUE(camera.Stream().Deliver(Frame(id)));
  EXPECT_FALSE(device->IsBufferEmpty());
  EXPECT_EQ(device->GetPendingImagesCount(), 3u);

  IImageInfo* first = nullptr;
  ASSERT_TRUE(device->GetImageInfo(&first));
  ExpectFrame(first, 1);
  EXPECT_EQ(first->GetWidth(), 8u);
  ASSERT_TRUE(device->HoldImage(first));
  IImageInfo* second = nullptr;
  ASSERT_TRUE(device->GetImageInfo(&second));
  ExpectFrame(second, 2);
  ExpectFrame(first, 1);  // not overwritten by the next get
  EXPECT_EQ(camera.Stream().Held(), 1u);

  ASSERT_TRUE(device->PopImage(first));
  EXPECT_EQ(camera.Stream().Held(), 0u) << "the held frame itself went back";
  EXPECT_EQ(camera.Stream().Outstanding(), 1u);
  ASSERT_TRUE(device->PopImage(second));
  EXPECT_EQ(camera.Stream().Outstanding(), 0u);
  IImageInfo* third = nullptr;
  ASSERT_TRUE(device->GetImageInfo(&third));
  ExpectFrame(third, 3);
  ASSERT_TRUE(device->PopImage(third));
}

TEST_F(U3vDeviceStream, DisconnectingOneCameraLeavesTheOtherStreaming) {
  sim::SimU3vCamera& one = AddCamera("ONE");
  sim::SimU3vCamera& two = AddCamera("TWO");
  CDevice* first = Connected("ONE");
  CDevice* second = Connected("TWO");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(one.Stream().Deliver(Frame(1)));
  ASSERT_TRUE(two.Stream().Deliver(Frame(50)));
  second->Disconnect();
  EXPECT_FALSE(two.Stream().Initialised());
  EXPECT_TRUE(one.Stream().Initialised());
  IImageInfo* image = nullptr;
  ASSERT_TRUE(first->GetImageInfo(&image));
  ExpectFrame(image, 1);
  ASSERT_TRUE(first->PopImage(image));
}

TEST_F(U3vDeviceStream, TwoCamerasOnTwoThreadsGetOnlyTheirOwnFrames) {
  sim::SimU3vCamera& one = AddCamera("LEFT");
  sim::SimU3vCamera& two = AddCamera("RIGHT");
  CDevice* left = Connected("LEFT");
  CDevice* right = Connected("RIGHT");
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  auto stream = [](sim::SimU3vCamera* camera, CDevice* device, uint32_t firstId) {
    for (uint32_t n = 0; n < 500; ++n) {
      const uint32_t id = firstId + n;
      ASSERT_TRUE(camera->Stream().Deliver(Frame(id)));
      IImageInfo* image = nullptr;
      ASSERT_TRUE(device->GetImageInfo(&image));
      ExpectFrame(image, id);
      ASSERT_TRUE(device->PopImage(image));
    }
  };
  std::thread a(stream, &one, left, 1);
  std::thread b(stream, &two, right, 700001);
  a.join();
  b.join();
  EXPECT_EQ(one.Stream().Outstanding(), 0u);
  EXPECT_EQ(two.Stream().Outstanding(), 0u);
}

}  // namespace
}  // namespace lmvx::test
