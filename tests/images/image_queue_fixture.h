// A connected test camera whose stream sender the test drives, and helpers to send patterned
// frames and compare what the device hands out.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <memory>
#include <vector>

#include "chunk_fixture.h"
#include "device/device.h"
#include "device/device_test_util.h"
#include "support/camera/gvsp_sender.h"
#include "support/camera/test_camera.h"
#include "support/camera_rig.h"
#include "support/camera/camera_description.h"

namespace lmvx::imagetest {

// A Mono8 frame of this size is 3072 bytes. The lost-packet test needs it to span more than one
// payload packet, so check that before making it smaller.
inline constexpr uint32_t kWidth = 64;
inline constexpr uint32_t kHeight = 48;

using test::WaitUntil;

// The image's rows against the frame that was sent.
inline bool SameBytes(const IImageInfo& image, const test::GvspImage& sent) {
  uint32_t width = 0, height = 0;
  if (!image.GetSize(&width, &height) || width != sent.width || height != sent.height) return false;
  // The image's own line size also steps through the sent data, and `width` bytes are compared per
  // row, so this suits formats of one byte per pixel.
  const uint32_t line = image.GetLineSize();
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = image.GetRawData(y);
    if (row == nullptr || std::memcmp(row, sent.data.data() + size_t{y} * line, width) != 0) return false;
  }
  return true;
}

// SetUp leaves a connected device and a sender, but no frame: each test sends its own.
class ImageQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig_.Ok()) << rig_.Error();
    device_ = rig_.ConnectFull(0);
    ASSERT_NE(device_, nullptr);
    rig_.Camera(0).SetManualStream(true);  // the test sends every frame itself
    test::CameraHost& host = rig_.Host(0);
    sender_ = std::make_unique<test::GvspSender>(rig_.Camera(0), host.NamespaceFd(), host.CameraInterface());
    ASSERT_TRUE(sender_->Ok());
  }
  // TearDown also runs when an assertion in SetUp failed, so there may be no device yet.
  void TearDown() override {
    if (device_ != nullptr) device_->Disconnect();
  }
  CLumivexAPI& api() { return rig_.Api(); }

  // `blockId` selects the pattern and is the image id the tests expect back.
  bool SendPattern(uint16_t blockId, const std::vector<test::StreamFault>& faults = {}) {
    return sender_->Send(test::PatternImage(blockId, kMono8, kWidth, kHeight), faults);
  }
  // At least `count`, not exactly, so frames beyond it do not make the wait fail.
  bool WaitPending(uint32_t count) {
    return WaitUntil([&] { return device_->GetPendingImagesCount() >= count; });
  }
  // GetImageInfo gives the same image until its pop, so the loop advances only through PopImage.
  void DrainAll() {
    IImageInfo* image = nullptr;
    while (device_->GetImageInfo(&image)) device_->PopImage(image);
  }

  // Members are destroyed in reverse order: the sender, built on the rig's camera, has to go
  // before the rig.
  test::CameraRig rig_{1, true, test::CameraDescription()};
  CDevice* device_ = nullptr;
  std::unique_ptr<test::GvspSender> sender_;
};

}  // namespace lmvx::imagetest
