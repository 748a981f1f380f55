// Streaming from an independent implementation, the Aravis fake camera: connected by the
// library, started by name, its frames read at engine level. Without loss every frame
// arrives whole; with its packet loss (-r) frames arrive flagged with missing packets.
#include <gtest/gtest.h>

#include <chrono>

#include "device/device_test_util.h"
#include "stream_fixture.h"
#include "support/aravis_fake_camera.h"
#include "support/camera_rig.h"

namespace lmvx {
namespace {

using namespace streamtest;

constexpr uint32_t kSide = 512;  // the fake camera's 512 x 512 Mono8

struct Received {
  int frames = 0;
  int withMissing = 0;
  int blockGaps = 0;  // frames lost whole (leader lost or pool full)
  int wrongGeometry = 0;
};

class AravisStream {
 public:
  explicit AravisStream(const std::vector<std::string>& options) : aravis_(0, options) {}

  // Connects, starts acquisition and reads `count` frames (bounded by a minute).
  void Receive(int count, Received& out) {
    if (!test::AravisFakeCameraInstalled()) GTEST_SKIP() << test::kAravisFakeCamera << " is not installed";
    ASSERT_TRUE(rig_.Ok()) << rig_.Error();
    ASSERT_TRUE(aravis_.Ok()) << aravis_.Error();
    rig_.StartApi();
    // Its heartbeat counts only reads of the control register: a long timeout, and the
    // reads below, keep it streaming.
    ASSERT_TRUE(rig_.Api().SetHeartbeatTime(10.0));
    CDevice* device = aravis_.Discover(rig_.Api());
    ASSERT_NE(device, nullptr) << "the Aravis camera never answered";
    ASSERT_TRUE(device->Connect()) << "last error " << rig_.Api().GetLastError(false);
    IImageEngine* engine = rig_.Api().GigeEngine().get();
    ASSERT_NE(engine, nullptr);
    const uint32_t channel = aravis_.Host().CameraAddress();
    ASSERT_TRUE(device->CommandNodeExecute("AcquisitionStart"));
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    auto nextRead = std::chrono::steady_clock::now();
    uint32_t last = 0;
    while (out.frames < count && std::chrono::steady_clock::now() < end) {
      if (std::chrono::steady_clock::now() >= nextRead) {
        uint32_t privilege = 0;
        device->GetRegister(gvcp::reg::kControlChannelPrivilege, &privilege, nullptr, 0.0, true);
        nextRead += std::chrono::milliseconds(500);
      }
      if (!test::WaitUntil([&] { return !engine->IsBufferEmpty(channel); })) continue;
      const Taken taken = TakeFrame(*engine, channel);
      if (!taken.got) continue;
      ++out.frames;
      out.withMissing += taken.record.missingPackets > 0;
      out.wrongGeometry += taken.record.sizeX != kSide || taken.record.sizeY != kSide ||
                           taken.record.pixelType != kMono8 || taken.bytes.size() != size_t{kSide} * kSide;
      // Block ids skip 0 when they wrap.
      if (last != 0 && taken.record.blockId > last + 1) out.blockGaps += static_cast<int>(taken.record.blockId - last - 1);
      last = taken.record.blockId;
    }
    EXPECT_TRUE(device->CommandNodeExecute("AcquisitionStop"));
    device->Disconnect();
  }

 private:
  test::CameraRig rig_{0, false};
  test::AravisFakeCamera aravis_;
};

TEST(AravisStreaming, HundredFramesArriveWholeWithTheirGeometry) {
  AravisStream stream({});
  Received got;
  stream.Receive(100, got);
  if (::testing::Test::IsSkipped()) return;
  EXPECT_EQ(got.frames, 100);
  EXPECT_EQ(got.withMissing, 0);
  EXPECT_EQ(got.blockGaps, 0);
  EXPECT_EQ(got.wrongGeometry, 0);
}

TEST(AravisStreaming, ItsPacketLossIsFlaggedAsMissingPackets) {
  // 20 of every thousand packets dropped: nearly every frame of ~190 packets loses some.
  AravisStream stream({"-r", "20"});
  Received got;
  stream.Receive(20, got);
  if (::testing::Test::IsSkipped()) return;
  EXPECT_EQ(got.frames, 20);
  EXPECT_GT(got.withMissing, 0);
  EXPECT_EQ(got.wrongGeometry, 0);
}

}  // namespace
}  // namespace lmvx
