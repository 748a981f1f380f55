// The simulated filter driver taking a camera's stream off the network, as the kernel driver
// does from the adapter: the test camera sends GVSP over the veth to the stream port, the
// driver assembles the frames of the channel's camera into its own or the application's
// buffers, and the filter-driver engine fetches them.
#include <gtest/gtest.h>

#include <vector>

#include "acquisition/kernel_image_engine.h"
#include "device/device_test_util.h"  // WaitUntil
#include "support/camera/gvsp_sender.h"
#include "support/camera_rig.h"
#include "support/drivers/sim_filter_driver.h"

namespace lmvx::test {
namespace {

// The packet size register counts headers too: 500 payload bytes plus 36 for IPv4 (20), UDP (8)
// and GVSP (8). A frame is then six packets of 500 bytes and a seventh of 72.
constexpr uint32_t kPortRegister = 0x0D00, kPacketSizeRegister = 0x0D04, kDestinationRegister = 0x0D18;
constexpr uint32_t kMono8 = 0x01080001;
constexpr uint32_t kWidth = 64, kHeight = 48;  // 3072 bytes in packets of 500

// Each test sends frames with Send, waits on the driver's own count with WaitReceived, then takes
// them through the engine with Get and returns them with PopImage. Waiting first matters because
// the packets cross a network and are assembled asynchronously.
class FilterDriverNetwork : public ::testing::Test {
 protected:
  // A failed ASSERT here skips the test body, but TearDown still runs. The engine must be open
  // before Aim, which needs the stream port it is bound to.
  void SetUp() override {
    ASSERT_TRUE(rig_.Ok()) << rig_.Error();
    ASSERT_TRUE(sender_.Ok());
    std::string error;
    ASSERT_TRUE(driver_->ReceiveFromNetwork(&error)) << error;
    camera_ = rig_.Host(0).CameraAddress();
    host_ = rig_.Host(0).HostAddress();
    ASSERT_TRUE(engine_.Open());
    ASSERT_TRUE(engine_.OpenChannel(camera_, host_, 4));
    rig_.Camera(0).SetManualStream(true);
    rig_.Camera(0).SetRegister(kPacketSizeRegister, 500 + 36);
    Aim(host_, engine_.GetStreamPort());
  }
  void TearDown() override { engine_.Close(); }

  // Affects only frames sent afterwards, so a test can redirect the stream between two Send calls.
  void Aim(uint32_t address, uint16_t port) {
    rig_.Camera(0).SetRegister(kDestinationRegister, address);
    rig_.Camera(0).SetRegister(kPortRegister, port);
  }
  // Packets in `faults` are numbered from 1 for payload, so packet n starts at byte (n - 1) * 500.
  // True means sent, not received.
  bool Send(uint16_t blockId, const std::vector<StreamFault>& faults = {}) {
    return sender_.Send(PatternImage(blockId, kMono8, kWidth, kHeight), faults);
  }
  // The count is cumulative and does not fall when frames are popped, so later waits in a test ask
  // for higher totals.
  bool WaitReceived(size_t frames) {
    return WaitUntil([&] { return driver_->Received(camera_) >= frames; });
  }
  // Null when no frame is ready. The caller has to hand the record back with PopImage.
  FrameRecord* Get() {
    FrameRecord* record = nullptr;
    return engine_.GetImageInfo(camera_, &record) ? record : nullptr;
  }

  // Declaration order matters: sender_ is built from rig_, and engine_ is destroyed before the
  // driver it talks to.
  CameraRig rig_{1, false};
  sim::SimFilterDriverInstall driver_;
  CKernelImageEngine engine_;
  GvspSender sender_{rig_.Camera(0), rig_.Host(0).NamespaceFd(), rig_.Host(0).CameraInterface()};
  uint32_t camera_ = 0;
  uint32_t host_ = 0;
};

TEST_F(FilterDriverNetwork, CameraFramesReachTheEngineWithTheirPixelsAndMissingPackets) {
  ASSERT_TRUE(Send(1));
  ASSERT_TRUE(Send(2, {{StreamFaultKind::kDropPayload, 3, 0}}));  // bytes 1000..1499 never arrive
  // Bytes 500..999 arrive before 0..499, and 1500..1999 arrive twice. Neither may count as
  // missing, since packets are placed by their id.
  ASSERT_TRUE(Send(3, {{StreamFaultKind::kSwapWithNext, 1, 0}, {StreamFaultKind::kDuplicate, 4, 0}}));
  // All three frames are queued before the first Get, so the loop also checks that they come out
  // oldest first.
  ASSERT_TRUE(WaitReceived(3));
  for (uint16_t id = 1; id <= 3; ++id) {
    SCOPED_TRACE(id);
    FrameRecord* record = Get();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->blockId, id);
    EXPECT_EQ(record->pixelType, kMono8);
    EXPECT_EQ(record->sizeX, kWidth);
    EXPECT_EQ(record->sizeY, kHeight);
    EXPECT_EQ(record->missingPackets, id == 2 ? 1u : 0u);
    EXPECT_EQ(record->payloadType, kPayloadTypeImage);
    const std::vector<uint8_t> sent = PatternImage(id, kMono8, kWidth, kHeight).data;
    // The lost packet does not shrink the frame: block 2 still has 3072 bytes, with zeros in the
    // gap.
    ASSERT_EQ(record->size, sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
      const bool lost = id == 2 && i >= 1000 && i < 1500;
      ASSERT_EQ(record->Data()[i], lost ? 0 : sent[i]) << "byte " << i;
    }
    ASSERT_TRUE(engine_.PopImage(camera_, record));
  }
  EXPECT_TRUE(engine_.IsBufferEmpty(camera_));
  EXPECT_EQ(driver_->Outstanding(camera_), 0u);
}

TEST_F(FilterDriverNetwork, OnlyTheStreamPortAndTheChannelsOwnCameraAreTaken) {
  const uint16_t port = engine_.GetStreamPort();
  // Stays in range at the top: 65535 would wrap to port 0, so 65534 is taken instead.
  Aim(host_, static_cast<uint16_t>(port == 65535 ? port - 1 : port + 1));
  ASSERT_TRUE(Send(1));  // to another port: the driver leaves it alone
  Aim(host_, port);
  ASSERT_TRUE(Send(2));
  // One, although two frames were sent: block 1 must not be counted.
  ASSERT_TRUE(WaitReceived(1));
  FrameRecord* record = Get();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->blockId, 2u);
  ASSERT_TRUE(engine_.PopImage(camera_, record));

  // The port the engine moves to is the one the driver watches from then on.
  engine_.RebindStreamPort(false, 0, 0);
  const uint16_t moved = engine_.GetStreamPort();
  // If the port had not changed, block 3 would be aimed at the watched port and the check below
  // would prove nothing.
  ASSERT_NE(moved, port);
  EXPECT_EQ(driver_->StreamPort(), moved);
  ASSERT_TRUE(Send(3));  // still aimed at the old port
  Aim(host_, moved);
  ASSERT_TRUE(Send(4));
  // The total of two stands for blocks 2 and 4.
  ASSERT_TRUE(WaitReceived(2));
  record = Get();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->blockId, 4u);
  ASSERT_TRUE(engine_.PopImage(camera_, record));

  // Another camera's channel takes nothing of this camera's stream.
  ASSERT_TRUE(engine_.OpenChannel(0xA9FE0909, host_, 4));
  ASSERT_TRUE(Send(5));
  // Waiting for block 5 on its own channel first gives meaning to the zero below: the frame has
  // arrived and was not given to the other camera.
  ASSERT_TRUE(WaitReceived(3));
  EXPECT_EQ(driver_->Received(0xA9FE0909), 0u);
  EXPECT_TRUE(engine_.IsBufferEmpty(0xA9FE0909));
  record = Get();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->blockId, 5u);
  ASSERT_TRUE(engine_.PopImage(camera_, record));
}

TEST_F(FilterDriverNetwork, FramesFillTheApplicationsBuffersAndATooSmallOneDropsTheFrame) {
  std::vector<uint8_t> first(kWidth * kHeight), second(kWidth * kHeight);
  // The queue is set up for two buffers before they are added, one for each of the two frames sent
  // next.
  ASSERT_TRUE(engine_.InitImageQueue(camera_, 2, 0));
  ASSERT_TRUE(engine_.AddToUserImageQueue(camera_, first.data(), static_cast<uint32_t>(first.size())));
  ASSERT_TRUE(engine_.AddToUserImageQueue(camera_, second.data(), static_cast<uint32_t>(second.size())));
  ASSERT_TRUE(Send(10));
  ASSERT_TRUE(Send(11));
  ASSERT_TRUE(WaitReceived(2));
  for (uint16_t id = 10; id <= 11; ++id) {
    FrameRecord* record = Get();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->blockId, id);
    // The record points straight into the application's memory. Which buffer is filled first is
    // left open.
    EXPECT_TRUE(record->Data() == first.data() || record->Data() == second.data());
    EXPECT_EQ(std::vector<uint8_t>(record->Data(), record->Data() + record->size),
              PatternImage(id, kMono8, kWidth, kHeight).data);
    ASSERT_TRUE(engine_.PopImage(camera_, record));
  }

  std::vector<uint8_t> small(100);
  // The old queue is reset before a new one is set up, leaving the 100-byte buffer as the only
  // place for a 3072-byte frame.
  ASSERT_TRUE(engine_.ResetImageQueue(camera_));
  ASSERT_TRUE(engine_.InitImageQueue(camera_, 1, 0));
  ASSERT_TRUE(engine_.AddToUserImageQueue(camera_, small.data(), static_cast<uint32_t>(small.size())));
  ASSERT_TRUE(Send(12));
  // Waits on the drop counter because this frame never becomes available through Get.
  ASSERT_TRUE(WaitUntil([&] { return driver_->Dropped(camera_) == 1; }));
  EXPECT_TRUE(engine_.IsBufferEmpty(camera_));
  EXPECT_EQ(small, std::vector<uint8_t>(100, 0)) << "nothing written into a buffer too small";
}

}  // namespace
}  // namespace lmvx::test
