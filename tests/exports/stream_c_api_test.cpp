// One C program streams from our test camera and from the Aravis fake camera, an independent
// implementation, through the dlopen'ed library: frames through the device queue, every
// byte of each checked against the camera's pattern.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "c_stream_run.h"
#include "support/aravis_fake_camera.h"
#include "support/camera/camera_description.h"
#include "support/camera_rig.h"

namespace lmvx::test {
namespace {

constexpr uint32_t kMono8 = 0x01080001;

// Runs the C program; false (with the reason) when it could not run to its end.
testing::AssertionResult RunC(const LmvxCStreamRun& run, LmvxCStreamTally& tally) {
  void* lib = dlopen(LMVX_BINARY_DIR "/libLumivex.so", RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) return testing::AssertionFailure() << dlerror();
  char error[256] = "";
  const int ran = lmvx_c_stream_run(lib, &run, &tally, error, sizeof error);
  dlclose(lib);
  if (ran != 1) return testing::AssertionFailure() << error;
  return testing::AssertionSuccess();
}

// What no camera may cause: frames of the wrong shape, bytes off the pattern (outside the
// holes of lost packets), a lost packet not counted (or counted without its hole),
// timestamps out of order, chunks that are not the frame's, a held frame overwritten.
void ExpectSound(const LmvxCStreamTally& t) {
  EXPECT_EQ(t.wrongGeometry, 0);
  EXPECT_EQ(t.wrongPixels, 0);
  EXPECT_EQ(t.wrongTimestamps, 0);
  EXPECT_EQ(t.wrongChunks, 0);
  EXPECT_EQ(t.wrongMissing, 0);
  EXPECT_EQ(t.wrongBitmaps, 0);
  EXPECT_EQ(t.outsideBuffers, 0);
  EXPECT_EQ(t.wrongHeld, 0);
  EXPECT_GE(t.heldChecked, t.frames / 10 - 1);
}

LmvxCStreamRun TestCameraRun(uint32_t address) {
  LmvxCStreamRun run{};
  run.cameraAddress = address;
  run.width = 320;
  run.height = 240;
  run.pixelType = kMono8;
  run.pattern = LMVX_PATTERN_TEST_CAMERA;
  run.seconds = 60;
  run.bufferCount = 32;  // slack for a loaded machine: a full queue would drop frames whole
  run.fullRate = 1;
  run.setSize = 1;
  run.frameRate = 25;  // with 32 buffers, frames wait up to 1.28 s for a busy reader
  return run;
}

struct TestCameraRow {
  const char* name;
  int64_t packetSize;
  bool chunks;
  int frames;
  uint32_t userBuffers = 0;
};

void PrintTo(const TestCameraRow& row, std::ostream* out) { *out << row.name; }

class StreamCApiTestCamera : public testing::TestWithParam<TestCameraRow> {};

TEST_P(StreamCApiTestCamera, FramesArriveWholeThroughTheDeviceQueue) {
  const TestCameraRow& row = GetParam();
  CameraRig rig{1, false, CameraDescription()};
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  LmvxCStreamRun run = TestCameraRun(rig.Host(0).CameraAddress());
  run.packetSize = row.packetSize;
  run.chunks = row.chunks;
  run.frames = row.frames;
  run.userBuffers = row.userBuffers;
  LmvxCStreamTally tally{};
  ASSERT_TRUE(RunC(run, tally));
  EXPECT_EQ(tally.frames, row.frames);
  EXPECT_EQ(tally.withMissing, 0);
  EXPECT_EQ(tally.missingPackets, 0u);
  EXPECT_EQ(tally.idGaps, 0);
  EXPECT_EQ(tally.firstId, 1u) << "the camera numbers its frames from 1";
  ExpectSound(tally);
  EXPECT_EQ(rig.Camera(0).Register(0x0D04) & 0xFFFF, static_cast<uint32_t>(row.packetSize));
  EXPECT_EQ(rig.Camera(0).ControllerAddress(), 0u) << "the program released control";
}

INSTANTIATE_TEST_SUITE_P(PacketSizes, StreamCApiTestCamera,
                         testing::Values(TestCameraRow{"Standard", 1500, false, 100},
                                         TestCameraRow{"StandardChunks", 1500, true, 60},
                                         TestCameraRow{"Jumbo8192", 8192, false, 40},
                                         TestCameraRow{"Jumbo9000Chunks", 9000, true, 40},
                                         TestCameraRow{"ApplicationBuffers", 1500, false, 40, 16},
                                         TestCameraRow{"ApplicationBuffersJumboChunks", 9000, true, 40, 16}),
                         [](const testing::TestParamInfo<TestCameraRow>& info) { return std::string(info.param.name); });

LmvxCStreamRun AravisRun(uint32_t address, int frames) {
  LmvxCStreamRun run{};
  run.cameraAddress = address;
  run.width = 512;  // what the fake camera sends
  run.height = 512;
  run.pixelType = kMono8;
  run.pattern = LMVX_PATTERN_ARAVIS;
  run.frames = frames;
  run.seconds = 60;
  // It sends 25 fps whatever the reader does; under ThreadSanitizer on a loaded machine the
  // reader took 100 frames at about 15 fps, 32 buffers filled and frames were dropped whole.
  // 128 keep every frame of a reader down to about 11 fps.
  run.bufferCount = 128;
  // Its heartbeat counts only reads of the control register (the program makes them each
  // half second): a long time-out covers the connect.
  run.heartbeatSeconds = 10.0;
  return run;
}

TEST(StreamCApiAravis, HundredFramesWholeWithTheirGeometry) {
  if (!AravisFakeCameraInstalled()) GTEST_SKIP() << kAravisFakeCamera << " is not installed";
  AravisFakeCamera aravis;
  ASSERT_TRUE(aravis.Ok()) << aravis.Error();
  LmvxCStreamTally tally{};
  ASSERT_TRUE(RunC(AravisRun(aravis.Host().CameraAddress(), 100), tally));
  EXPECT_EQ(tally.frames, 100);
  EXPECT_EQ(tally.withMissing, 0);
  EXPECT_EQ(tally.idGaps, 0);
  ExpectSound(tally);
}

TEST(StreamCApiAravis, ItsPacketLossIsFlaggedAndTheFramesStillDelivered) {
  if (!AravisFakeCameraInstalled()) GTEST_SKIP() << kAravisFakeCamera << " is not installed";
  // 20 of every thousand packets dropped: most frames of ~190 packets lose some; a lost
  // leader drops its frame whole (a gap in the ids).
  AravisFakeCamera aravis(0, {"-r", "20"});
  ASSERT_TRUE(aravis.Ok()) << aravis.Error();
  LmvxCStreamTally tally{};
  ASSERT_TRUE(RunC(AravisRun(aravis.Host().CameraAddress(), 20), tally));
  EXPECT_EQ(tally.frames, 20);
  EXPECT_GT(tally.withMissing, 0);
  EXPECT_GE(tally.missingPackets, static_cast<uint64_t>(tally.withMissing));
  ExpectSound(tally);
}

TEST(StreamCApiAravis, ItsLossyStreamStaysInsideTheApplicationsBuffers) {
  if (!AravisFakeCameraInstalled()) GTEST_SKIP() << kAravisFakeCamera << " is not installed";
  AravisFakeCamera aravis(0, {"-r", "20"});
  ASSERT_TRUE(aravis.Ok()) << aravis.Error();
  LmvxCStreamRun run = AravisRun(aravis.Host().CameraAddress(), 20);
  run.userBuffers = 16;
  LmvxCStreamTally tally{};
  ASSERT_TRUE(RunC(run, tally));
  EXPECT_EQ(tally.frames, 20);
  EXPECT_GT(tally.withMissing, 0);
  ExpectSound(tally);
}

}  // namespace
}  // namespace lmvx::test
