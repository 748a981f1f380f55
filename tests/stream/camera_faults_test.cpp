// The test camera's own stream, connected and started by the library, read through the
// device queue as an application reads it: faults the camera injects into a frame give the
// missing packets and zeroed holes they must (or drop the frame whole), block ids wrap, and
// two cameras stream into one camera API at once, every frame checked byte for byte.
#include <gtest/gtest.h>

#include <thread>

#include "device/device.h"
#include "device/device_test_util.h"
#include "stream_fixture.h"
#include "support/camera/camera_description.h"
#include "support/camera_rig.h"

namespace lmvx {
namespace {

using namespace streamtest;
using test::StreamFault;
using K = test::StreamFaultKind;

constexpr uint32_t kWidth = 640, kHeight = 480;  // the camera's default geometry
constexpr uint32_t kBayerRG8 = 0x01080009;

// A frame as the application saw it, popped.
struct Seen {
  bool got = false;
  uint64_t id = 0;
  uint32_t missing = 0;
  uint32_t width = 0, height = 0, pixelType = 0;
  std::vector<uint8_t> bytes;
};

// Waits (bounded) for the device's next frame, copies it and pops it.
Seen NextFrame(CDevice& device) {
  Seen seen;
  IImageInfo* image = nullptr;
  if (!device.WaitForImage(5.0) || !device.GetImageInfo(&image) || image == nullptr) return seen;
  seen.got = true;
  seen.id = image->GetImageID();
  seen.missing = image->GetMissingPackets();
  image->GetSize(&seen.width, &seen.height);
  image->GetPixelType(&seen.pixelType);
  const uint8_t* data = image->GetRawData(0);
  if (data != nullptr) seen.bytes.assign(data, data + image->GetRawDataSize());
  EXPECT_TRUE(device.PopImage(image));
  return seen;
}

// Connects camera `i` of the rig with `buffers` frame buffers and full-rate, 1500-byte
// packets (1464 payload bytes each).
CDevice* ConnectForStreaming(test::CameraRig& rig, int i, uint32_t buffers = 10) {
  CDevice* device = rig.Discover(i);
  if (device == nullptr || !device->SetImageBufferFrameCount(buffers) || !device->Connect()) return nullptr;
  if (!device->SetIntegerNodeValue("GevSCPD", 0) || !device->SetIntegerNodeValue("GevSCPSPacketSize", 1500))
    return nullptr;
  return device;
}

constexpr size_t kPayloadBytes = 1500 - 20 - 8 - 8;  // IP, UDP and GVSP headers

class CameraFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig_.Ok()) << rig_.Error();
    device_ = ConnectForStreaming(rig_, 0);
    ASSERT_NE(device_, nullptr);
    // One frame per start: each frame carries exactly the faults set before its start.
    ASSERT_TRUE(device_->SetStringNodeValue("AcquisitionMode", "SingleFrame"));
  }
  test::TestCamera& camera() { return rig_.Camera(0); }

  // Starts acquisition by name with `faults` in the camera; returns once the frame is sent.
  void SendOne(const std::vector<StreamFault>& faults) {
    camera().SetStreamFaults(faults);
    const uint64_t before = camera().FramesStreamed();
    ASSERT_TRUE(device_->CommandNodeExecute("AcquisitionStart"));
    ASSERT_TRUE(test::WaitUntil([&] { return camera().FramesStreamed() > before && !camera().Acquiring(); }));
    ASSERT_TRUE(camera().WaitStreamIdle());
  }

  // The pattern frame the camera sends as block `id`.
  static test::GvspImage Expected(uint64_t id) {
    return test::PatternImage(static_cast<uint16_t>(id), kMono8, kWidth, kHeight);
  }

  test::CameraRig rig_{1, true, test::CameraDescription()};
  CDevice* device_ = nullptr;
};

struct Injection {
  const char* name;
  std::vector<StreamFault> faults;
  bool delivered;
  uint32_t missing;
  std::vector<uint32_t> zeroed;  // payload packets whose place reads zero
};

TEST_F(CameraFaults, InjectedFaultsGiveTheirMissingPacketsThroughTheDeviceQueue) {
  // 640 x 480 Mono8 in 1464-byte payloads: 210 packets, the last one shorter.
  const std::vector<Injection> table = {
      {"none", {}, true, 0, {}},
      {"drop", {{K::kDropPayload, 5}}, true, 1, {5}},
      {"drop first and last", {{K::kDropPayload, 1}, {K::kDropPayload, 210}}, true, 2, {1, 210}},
      {"drop a run", {{K::kDropPayload, 100}, {K::kDropPayload, 101}, {K::kDropPayload, 102}}, true, 3, {100, 101, 102}},
      {"duplicate", {{K::kDuplicate, 7}}, true, 0, {}},
      {"reorder", {{K::kSwapWithNext, 1}, {K::kSwapWithNext, 100}}, true, 0, {}},
      {"reorder and drop", {{K::kSwapWithNext, 20}, {K::kDropPayload, 21}}, true, 1, {21}},
      {"truncated", {{K::kTruncate, 9, 100}}, true, 1, {9}},
      {"bad status", {{K::kBadStatus, 3, 0x8001}}, true, 1, {3}},
      {"extended format", {{K::kExtendedFormat, 4}}, true, 1, {4}},
      {"packet id zero", {{K::kIdZero, 6}}, true, 1, {6}},
      {"packet id past the end", {{K::kIdPastEnd, 8}}, true, 1, {8}},
      {"trailer lost", {{K::kDropTrailer}}, true, 1, {}},
      {"trailer and a packet lost", {{K::kDropTrailer}, {K::kDropPayload, 50}}, true, 2, {50}},
      {"leader lost", {{K::kDropLeader}}, false, 0, {}},
      {"short leader", {{K::kShortLeader, 0, 40}}, false, 0, {}},
  };
  for (const Injection& row : table) {
    SCOPED_TRACE(row.name);
    // The faulted frame, then a clean one: it completes a frame that lost its trailer and
    // shows where a frame lost whole would have been.
    SendOne(row.faults);
    const uint64_t faulted = camera().LastBlockStreamed();
    SendOne({});
    const uint64_t clean = camera().LastBlockStreamed();
    if (row.delivered) {
      const Seen seen = NextFrame(*device_);
      ASSERT_TRUE(seen.got);
      EXPECT_EQ(seen.id, faulted);
      EXPECT_EQ(seen.missing, row.missing);
      EXPECT_EQ(seen.width, kWidth);
      EXPECT_EQ(seen.height, kHeight);
      EXPECT_TRUE(seen.bytes == WithHoles(Expected(faulted), kPayloadBytes, row.zeroed));
    }
    const Seen next = NextFrame(*device_);
    ASSERT_TRUE(next.got);
    EXPECT_EQ(next.id, clean) << "a frame lost whole leaves a gap in the ids";
    EXPECT_EQ(next.missing, 0u);
    EXPECT_TRUE(next.bytes == Expected(clean).data);
    EXPECT_TRUE(device_->IsBufferEmpty());
  }
}

TEST_F(CameraFaults, BlockIdsWrapPastZeroInOrder) {
  // The second frame loses its trailer right at the wrap: it is still delivered before the
  // frame after the wrap that completes it.
  camera().SetNextStreamBlock(0xFFFE);
  SendOne({});
  SendOne({{K::kDropTrailer}});
  SendOne({});
  SendOne({});
  const struct {
    uint64_t id;
    uint32_t missing;
  } expected[] = {{0xFFFE, 0}, {0xFFFF, 1}, {1, 0}, {2, 0}};
  for (const auto& e : expected) {
    const Seen seen = NextFrame(*device_);
    ASSERT_TRUE(seen.got) << e.id;
    EXPECT_EQ(seen.id, e.id);
    EXPECT_EQ(seen.missing, e.missing) << e.id;
    EXPECT_TRUE(seen.bytes == Expected(e.id).data) << e.id;
  }
}

TEST(CameraStreamsAtOnce, TwoCamerasIntoOneApiByteForByte) {
  test::CameraRig rig{2, true, test::CameraDescription()};
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  struct Shape {
    uint32_t width, height, pixelType;
    const char* format;
  };
  // Different shapes, so a frame delivered to the wrong device cannot pass.
  const Shape shapes[2] = {{640, 480, kMono8, "Mono8"}, {320, 240, kBayerRG8, "BayerRG8"}};
  CDevice* devices[2] = {};
  for (int i = 0; i < 2; ++i) {
    // Slack for a loaded machine: a full queue would drop frames whole.
    devices[i] = ConnectForStreaming(rig, i, 32);
    ASSERT_NE(devices[i], nullptr) << i;
    ASSERT_TRUE(devices[i]->SetIntegerNodeValue("Width", shapes[i].width));
    ASSERT_TRUE(devices[i]->SetIntegerNodeValue("Height", shapes[i].height));
    ASSERT_TRUE(devices[i]->SetStringNodeValue("PixelFormat", shapes[i].format));
    rig.Camera(i).SetFrameRate(25);
  }
  constexpr int kFrames = 30;
  int whole[2] = {0, 0};
  std::thread readers[2];
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(devices[i]->CommandNodeExecute("AcquisitionStart"));
    readers[i] = std::thread([&, i] {
      uint64_t last = 0;
      for (int n = 0; n < kFrames; ++n) {
        const Seen seen = NextFrame(*devices[i]);
        if (!seen.got) return;
        const Shape& s = shapes[i];
        const bool right = seen.width == s.width && seen.height == s.height && seen.pixelType == s.pixelType &&
                           seen.missing == 0 && seen.id == last + 1 &&
                           seen.bytes == test::PatternImage(static_cast<uint16_t>(seen.id), s.pixelType, s.width,
                                                            s.height).data;
        whole[i] += right;
        last = seen.id;
      }
    });
  }
  for (std::thread& reader : readers) reader.join();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(whole[i], kFrames) << "camera " << i;
    EXPECT_TRUE(devices[i]->CommandNodeExecute("AcquisitionStop"));
  }
}

}  // namespace
}  // namespace lmvx
