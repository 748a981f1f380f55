// USB3 Vision images through the device: get, hold and pop reach the camera's driver queue
// through the device's link, two cameras stream on two threads into their own images, and
// one camera's disconnect leaves the other's stream alone.
#include <algorithm>
#include <thread>
#include <vector>

#include "acquisition/image_info.h"
#include "acquisition/u3v_frame_record.h"
#include "acquisition/u3v_image_engine.h"
#include "u3v/u3v_rig.h"

namespace lmvx::test {
namespace {

using U3vDeviceStream = U3vRig;

// Only the block id is set. The other fields keep the simulated frame's defaults, which is where
// the width of 8 checked in the first test comes from.
sim::SimU3vFrame Frame(uint32_t blockId) {
  sim::SimU3vFrame frame;
  frame.blockId = blockId;
  return frame;
}

// The image's id and its first pixel, which the simulated driver stamps with the block id.
void ExpectFrame(IImageInfo* image, uint32_t id) {
  // A fatal assertion here ends this helper but not the calling test, so the callers assert the
  // get itself before they come here.
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetImageID(), id);
  ASSERT_NE(image->GetRawData(0), nullptr);
  // The stamp is the low byte of the id: 700001 is stamped 97. Ids 256 apart share a stamp, so the
  // full id is compared as well.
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
  // The three frames wait in the driver; a get takes them one at a time, in the order they were
  // delivered.
  EXPECT_EQ(device->GetPendingImagesCount(), 3u);

  IImageInfo* first = nullptr;
  ASSERT_TRUE(device->GetImageInfo(&first));
  ExpectFrame(first, 1);
  EXPECT_EQ(first->GetWidth(), 8u);
  // The hold is what lets the next get move on to frame 2. Without a hold or a pop, a repeated get
  // returns the same image.
  ASSERT_TRUE(device->HoldImage(first));
  IImageInfo* second = nullptr;
  ASSERT_TRUE(device->GetImageInfo(&second));
  ExpectFrame(second, 2);
  ExpectFrame(first, 1);  // not overwritten by the next get
  // Two frames are out at this point, but frame 2 was fetched without a hold and does not count as
  // held.
  EXPECT_EQ(camera.Stream().Held(), 1u);

  // The older, held image is popped while the newer one is still out, so the pop has to find its
  // frame by the image passed in and not by the order of the gets.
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

// Counts the link's records that still carry a delivered image. It looks at the device's side,
// while Outstanding() counts on the driver's side, so a test can check that both agree.
size_t RecordsInUse(CDevice* device) {
  const auto& records = device->Link()->FrameRecords();
  return static_cast<size_t>(
      std::count_if(records.begin(), records.end(), [](const FrameRecord& r) { return r.delivered != 0; }));
}

// A repeated get hands out the same image until its pop; an image left out when the camera is
// disconnected, or unplugged and re-attached, comes back by itself. More such rounds than the
// device has records leave it streaming, its records and the driver's buffers free.
TEST_F(U3vDeviceStream, ImagesOutAcrossRepeatedGetsDisconnectsAndReattachesNeverStopTheStream) {
  // The order matters: round % 3 is cast to this type, so round 0 pops, round 1 disconnects and
  // round 2 unplugs. A new event needs a new divisor too.
  enum class Event { kPop, kDisconnect, kUnplug };
  sim::SimU3vCamera& camera = AddCamera("LOOP");
  CDevice* device = Connected("LOOP");
  ASSERT_NE(device, nullptr);
  const size_t records = device->Link()->FrameRecords().size();
  // The wait below takes the running total of unplugs, so the second unplug waits for 2
  // notifications and not for 1 again.
  size_t unplugs = 0;
  uint32_t id = 0;
  for (size_t round = 0; round <= records; ++round) {
    const Event event = static_cast<Event>(round % 3);
    ASSERT_TRUE(camera.Stream().Deliver(Frame(++id))) << "round " << round;
    IImageInfo* image = nullptr;
    ASSERT_TRUE(device->GetImageInfo(&image)) << "round " << round;
    ExpectFrame(image, id);
    IImageInfo* again = nullptr;
    ASSERT_TRUE(device->GetImageInfo(&again)) << "round " << round;
    EXPECT_EQ(again, image);
    ExpectFrame(again, id);
    // One frame out after two gets shows that the second get fetched nothing from the driver.
    EXPECT_EQ(camera.Stream().Outstanding(), 1u) << "round " << round;
    if (event == Event::kPop) {
      ASSERT_TRUE(device->PopImage(image)) << "round " << round;
    } else if (event == Event::kDisconnect) {
      // The image is left out on purpose here and in the unplug branch. Its pointer is not used
      // again in this round, and the next round expects a new frame and not this one.
      device->Disconnect();
      ASSERT_TRUE(device->Connect()) << "round " << round;
    } else if (event == Event::kUnplug) {
      driver.Unplug("LOOP");
      ASSERT_TRUE(sink.WaitForNotifications(++unplugs)) << "round " << round;
      driver.Replug("LOOP");
      // The re-attached camera must be found as the same CDevice, because the loop goes on using
      // this pointer.
      ASSERT_EQ(Find("LOOP"), device) << "round " << round;
      ASSERT_TRUE(device->Connect()) << "round " << round;
    }
    // After a pop no record is in use; after the other two events the image left out may still
    // occupy one. A second would mean that an earlier round's record was not freed.
    EXPECT_LE(RecordsInUse(device), 1u) << "round " << round;
  }
  ASSERT_TRUE(camera.Stream().Deliver(Frame(++id)));
  IImageInfo* last = nullptr;
  ASSERT_TRUE(device->GetImageInfo(&last));
  ExpectFrame(last, id);
  ASSERT_TRUE(device->PopImage(last));
  // The last get and pop must also clear up whatever the final round left out, so the count is now
  // exactly zero.
  EXPECT_EQ(RecordsInUse(device), 0u);
  EXPECT_EQ(camera.Stream().Outstanding(), 0u);
}

// Images out when the camera goes: popping them works while it is away and after it is
// re-attached; their frames go back on the handle they were lent on, never to the new queue,
// and that handle closes with the last of them.
TEST_F(U3vDeviceStream, APopAfterUnplugAndReattachWorks) {
  struct Case {
    const char* what;
    bool popWhileAway;
  };
  // Both cases run on one camera and one device, so the zero counts that end the first case are
  // also the starting state of the second.
  const Case cases[] = {{"popped while unplugged", true}, {"popped after the re-attach", false}};
  sim::SimU3vCamera& camera = AddCamera("AWAY");
  CDevice* device = Connected("AWAY");
  ASSERT_NE(device, nullptr);
  uint32_t id = 0;
  size_t unplugs = 0;
  for (const Case& c : cases) {
    // Two frames are needed, one to hold and one to be current. The first case uses ids 1 and 2
    // and then 3 after the re-attach; the second uses 4, 5 and 6.
    ASSERT_TRUE(camera.Stream().Deliver(Frame(++id))) << c.what;
    ASSERT_TRUE(camera.Stream().Deliver(Frame(++id))) << c.what;
    IImageInfo* held = nullptr;
    ASSERT_TRUE(device->GetImageInfo(&held)) << c.what;
    ASSERT_TRUE(device->HoldImage(held)) << c.what;
    IImageInfo* current = nullptr;
    ASSERT_TRUE(device->GetImageInfo(&current)) << c.what;
    ExpectFrame(current, id);
    driver.Unplug("AWAY");
    ASSERT_TRUE(sink.WaitForNotifications(++unplugs)) << c.what;
    ASSERT_FALSE(device->IsConnected()) << c.what;
    if (c.popWhileAway) {
      EXPECT_TRUE(device->PopImage(held)) << c.what;
      EXPECT_TRUE(device->PopImage(current)) << c.what;
    }
    driver.Replug("AWAY");
    ASSERT_EQ(Find("AWAY"), device) << c.what;
    ASSERT_TRUE(device->Connect()) << c.what;
    // Clearing the log after the connect limits the check below to pops sent once the new queue
    // exists.
    driver.ClearLog();
    // Taken before the pops, this count includes the old handle, which the two frames still keep
    // open. Popping both must lower it by exactly one.
    const size_t handlesAfterReattach = OpenHandles();
    if (!c.popWhileAway) {
      EXPECT_TRUE(device->PopImage(held)) << c.what;
      EXPECT_TRUE(device->PopImage(current)) << c.what;
      EXPECT_EQ(OpenHandles(), handlesAfterReattach - 1) << c.what << ": the old handle closed with its last frame";
    }
    for (const auto& entry : driver.Log()) {
      if (entry.code == u3v::kPopImage) {
        EXPECT_NE(entry.handle, device->Link()->ControlHandle()) << c.what << ": those frames are not the new queue's";
      }
    }
    EXPECT_EQ(camera.Stream().Outstanding(), 0u) << c.what << ": the driver has them back";
    EXPECT_EQ(device->ImageObjectCount(), 1u) << c.what << ": the held image went";
    EXPECT_EQ(RecordsInUse(device), 0u) << c.what;
    ASSERT_TRUE(camera.Stream().Deliver(Frame(++id))) << c.what;
    IImageInfo* next = nullptr;
    ASSERT_TRUE(device->GetImageInfo(&next)) << c.what;
    ExpectFrame(next, id);
    ASSERT_TRUE(device->PopImage(next)) << c.what;
    EXPECT_EQ(camera.Stream().Outstanding(), 0u) << c.what;
  }
}

// A held image keeps its pixels across a reconnect, however it comes: its frame stays lent by
// the driver through the new queue (and the re-attach), until the pop gives it back.
TEST_F(U3vDeviceStream, AHeldImageKeepsEveryByteAcrossAReconnect) {
  enum class Reconnect { kDisconnect, kUnplug };
  struct Case {
    const char* what;
    Reconnect how;
  };
  const Case cases[] = {{"disconnect and connect", Reconnect::kDisconnect},
                        {"unplug, re-attach and connect", Reconnect::kUnplug}};
  sim::SimU3vCamera& camera = AddCamera("KEEP");
  CDevice* device = Connected("KEEP");
  ASSERT_NE(device, nullptr);
  auto* engine = dynamic_cast<CU3VKernelImageEngine*>(api.U3vEngine().get());
  ASSERT_NE(engine, nullptr);
  sim::SimU3vFrame frame;
  frame.sizeX = 256;
  frame.sizeY = 64;
  size_t unplugs = 0;
  for (const Case& c : cases) {
    // The id is saved before the increment below. With a first id of s, the held image is s, frame
    // s+1 stays unfetched in the old queue, and the new queue delivers s+2, s+3 and s+4.
    const uint32_t heldId = frame.blockId;
    ASSERT_TRUE(camera.Stream().Deliver(frame)) << c.what;
    ++frame.blockId;
    ASSERT_TRUE(camera.Stream().Deliver(frame)) << c.what;  // a hold needs a frame after it
    IImageInfo* held = nullptr;
    ASSERT_TRUE(device->GetImageInfo(&held)) << c.what;
    ExpectFrame(held, heldId);
    ASSERT_TRUE(device->HoldImage(held)) << c.what;
    const uint8_t* pixels = held->GetRawData(0);
    ASSERT_NE(pixels, nullptr) << c.what;
    // The copy is taken before the reconnect, so the later comparison does not rely on the
    // driver's buffer for its expected bytes.
    const std::vector<uint8_t> bytes(pixels, pixels + held->GetRawDataSize());
    ASSERT_EQ(bytes.size(), size_t{256} * 64) << c.what;

    if (c.how == Reconnect::kDisconnect) {
      device->Disconnect();
    } else {
      driver.Unplug("KEEP");
      ASSERT_TRUE(sink.WaitForNotifications(++unplugs)) << c.what;
      driver.Replug("KEEP");
      ASSERT_EQ(Find("KEEP"), device) << c.what;
    }
    ASSERT_TRUE(device->Connect()) << c.what;
    // Several frames pass through the new queue to give it the chance to write over the held
    // frame's buffer if that had been returned too early. The first get must also skip the frame
    // left in the old queue.
    for (int n = 0; n < 3; ++n) {
      ++frame.blockId;
      ASSERT_TRUE(camera.Stream().Deliver(frame)) << c.what;
      IImageInfo* next = nullptr;
      ASSERT_TRUE(device->GetImageInfo(&next)) << c.what;
      ExpectFrame(next, frame.blockId);
      ASSERT_TRUE(device->PopImage(next)) << c.what;
    }

    // The size is asserted first because std::equal reads bytes.size() bytes from the kept
    // pointer.
    ASSERT_EQ(held->GetRawDataSize(), bytes.size()) << c.what;
    const uint8_t* kept = held->GetRawData(0);
    ASSERT_NE(kept, nullptr) << c.what;
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), kept)) << c.what;
    ASSERT_TRUE(device->PopImage(held)) << c.what;
    EXPECT_EQ(device->ImageObjectCount(), 1u) << c.what;
    EXPECT_EQ(engine->LentFrames(), 0u) << c.what << ": the pop gave the frame back";
    EXPECT_EQ(camera.Stream().Outstanding(), 0u) << c.what;
    // The next case starts with an id that has not been used yet.
    ++frame.blockId;
  }
}

TEST_F(U3vDeviceStream, DisconnectingOneCameraLeavesTheOtherStreaming) {
  sim::SimU3vCamera& one = AddCamera("ONE");
  sim::SimU3vCamera& two = AddCamera("TWO");
  CDevice* first = Connected("ONE");
  CDevice* second = Connected("TWO");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(one.Stream().Deliver(Frame(1)));
  // This frame is not fetched, so the second camera is disconnected with an image still waiting in
  // its queue.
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
  // Each thread gets its own camera, device and id range: 1 to 500 and 700001 to 700500. The
  // ranges do not overlap, so a frame from the other camera fails the id check.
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
  // Both threads must end before the counts are read, since a frame is out between each get and
  // its pop.
  a.join();
  b.join();
  EXPECT_EQ(one.Stream().Outstanding(), 0u);
  EXPECT_EQ(two.Stream().Outstanding(), 0u);
}

}  // namespace
}  // namespace lmvx::test
