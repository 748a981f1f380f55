// The test camera streams as a camera does once the library has connected it: frames on
// AcquisitionStart, paced by the packet delay in ticks of its timestamp clock, at the packet
// size set by name, chunk frames in chunk mode, and nothing after AcquisitionStop, a
// disconnect or a loss of control. Frames are read at engine level.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "device/device.h"
#include "device/device_test_util.h"
#include "stream_fixture.h"
#include "support/camera/camera_description.h"
#include "support/camera/gvsp_sender.h"
#include "support/camera_rig.h"

namespace lmvx {
namespace {

using namespace streamtest;
using test::CameraDescription;
using test::TestCamera;

constexpr uint32_t kWidth = 640, kHeight = 480;
constexpr uint32_t kImageBytes = kWidth * kHeight;

uint64_t BigEndianAt(const std::vector<uint8_t>& bytes, size_t at, size_t count) {
  uint64_t value = 0;
  for (size_t i = 0; i < count; ++i) value = (value << 8) | bytes.at(at + i);
  return value;
}

// A leader declaring a frame and its trailer at once: two tiny datagrams.
bool SendLeaderAndTrailerBy(test::GvspSender& sender, uint16_t block, uint32_t pixelType, uint32_t width,
                            uint32_t height) {
  test::GvspImage image;
  image.blockId = block;
  image.pixelType = pixelType;
  image.width = width;
  image.height = height;
  const test::Datagram packets[] = {test::GvspLeader(image), test::GvspTrailer(image, 2)};
  return sender.SendPackets(packets, 2);
}

class CameraStreaming : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig_.Ok()) << rig_.Error();
    device_ = rig_.ConnectFull(0);
    ASSERT_NE(device_, nullptr);
    engine_ = rig_.Api().GigeEngine().get();
    ASSERT_NE(engine_, nullptr);
  }
  TestCamera& camera() { return rig_.Camera(0); }
  uint32_t channel() { return rig_.Host(0).CameraAddress(); }

  // The next frame of the channel sent since the last stop (waits at most five seconds a
  // frame): packets still on their way at a stop may complete a frame after it.
  Taken Next() {
    for (;;) {
      if (!test::WaitUntil([&] { return !engine_->IsBufferEmpty(channel()); })) return {};
      Taken taken = TakeFrame(*engine_, channel());
      if (!taken.got || taken.record.blockId > stoppedAt_) return taken;
    }
  }
  // Starts acquisition by name, as an application does.
  void Start() { ASSERT_TRUE(device_->CommandNodeExecute("AcquisitionStart")); }
  // Stops by name and drops what the engine still holds.
  void StopAndDrain() {
    EXPECT_TRUE(device_->CommandNodeExecute("AcquisitionStop"));
    EXPECT_TRUE(camera().WaitStreamIdle());
    stoppedAt_ = camera().LastBlockStreamed();
    engine_->ClearImageBuffer(channel());
  }
  // Frames as a receiver must show them: the pattern with the block id in it.
  static void ExpectPatterned(const Taken& taken) {
    ASSERT_TRUE(taken.got);
    EXPECT_EQ(taken.record.payloadType, kPayloadTypeImage);
    EXPECT_EQ(taken.record.sizeX, kWidth);
    EXPECT_EQ(taken.record.sizeY, kHeight);
    EXPECT_EQ(taken.record.pixelType, kMono8);
    EXPECT_EQ(taken.record.missingPackets, 0u);
    const auto expected = test::PatternImage(static_cast<uint16_t>(taken.record.blockId), kMono8, kWidth, kHeight);
    EXPECT_TRUE(taken.bytes == expected.data) << "block " << taken.record.blockId;
  }

  test::CameraRig rig_{1, true, CameraDescription()};
  CDevice* device_ = nullptr;
  IImageEngine* engine_ = nullptr;
  uint32_t stoppedAt_ = 0;  // last block sent before the latest stop
};

TEST_F(CameraStreaming, StreamsPatternedFramesFromAcquisitionStartUntilStop) {
  EXPECT_EQ(camera().FramesStreamed(), 0u) << "connected but not acquiring: nothing sent";
  ASSERT_TRUE(device_->SetIntegerNodeValue("GevSCPD", 0));
  camera().SetFrameRate(200);
  Start();
  uint32_t last = 0;
  for (int i = 0; i < 5; ++i) {
    const Taken taken = Next();
    ExpectPatterned(taken);
    EXPECT_GT(taken.record.blockId, last);
    last = taken.record.blockId;
  }
  StopAndDrain();
  // A second start goes on with the block ids.
  Start();
  const Taken again = Next();
  ExpectPatterned(again);
  EXPECT_GT(again.record.blockId, last);
}

TEST_F(CameraStreaming, PacketDelayPacesThePacketsInTimestampTicks) {
  // 640 x 480 Mono8 at the negotiated 1472-byte packets: 214 payload packets a frame.
  const uint64_t packets = (kImageBytes + 1435) / 1436;
  const uint64_t connectDelay = 300000;  // what connect writes: 0.3 ms at the camera's 1 GHz clock
  ASSERT_EQ(camera().Register(0x0D08), connectDelay);
  const struct {
    const char* name;
    int64_t delay;
    bool slow;
  } rows[] = {{"as connect leaves it", static_cast<int64_t>(connectDelay), true}, {"zero", 0, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(device_->SetIntegerNodeValue("GevSCPD", row.delay));
    Start();
    // Frames the pool dropped leave gaps: the interval is taken per block.
    const Taken first = Next();
    Taken later = Next();
    for (int i = 0; i < 3 && later.got; ++i) later = Next();
    ASSERT_TRUE(first.got && later.got);
    ASSERT_GT(later.record.blockId, first.record.blockId);
    const uint64_t perFrame = (later.record.cameraTimestamp - first.record.cameraTimestamp) /
                              (later.record.blockId - first.record.blockId);
    const uint64_t paced = packets * connectDelay;  // ticks a paced frame needs at least
    if (row.slow) {
      EXPECT_GE(perFrame, paced);
    } else {
      EXPECT_LT(perFrame, paced);
    }
    StopAndDrain();
  }
}

TEST_F(CameraStreaming, FramesArriveWholeAtEveryPacketSize) {
  ASSERT_TRUE(device_->SetIntegerNodeValue("GevSCPD", 0));
  camera().SetFrameRate(200);
  for (int64_t size : {576, 1000, 1500}) {
    SCOPED_TRACE(size);
    ASSERT_TRUE(device_->SetIntegerNodeValue("GevSCPSPacketSize", size));
    EXPECT_EQ(camera().Register(0x0D04) & 0xFFFF, static_cast<uint32_t>(size));
    Start();
    for (int i = 0; i < 2; ++i) ExpectPatterned(Next());
    StopAndDrain();
  }
}

TEST_F(CameraStreaming, StopsOnStopDisconnectAndLossOfControl) {
  const struct {
    const char* name;
    std::function<void(CDevice&, TestCamera&)> end;
  } rows[] = {
      {"AcquisitionStop", [](CDevice& d, TestCamera&) { EXPECT_TRUE(d.CommandNodeExecute("AcquisitionStop")); }},
      {"disconnect", [](CDevice& d, TestCamera&) { d.Disconnect(); }},
      {"loss of control",
       [](CDevice&, TestCamera& c) {
         // The camera hears nothing more from its controller and its heartbeat runs out.
         c.SetAnswering(false);
         c.SetRegister(gvcp::reg::kHeartbeatTimeout, 50);
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    camera().SetAnswering(true);
    if (!device_->IsConnected()) {
      camera().SetRegister(gvcp::reg::kHeartbeatTimeout, 3000);
      device_ = rig_.ConnectFull(0);
      ASSERT_NE(device_, nullptr);
    }
    ASSERT_TRUE(device_->SetIntegerNodeValue("GevSCPD", 0));
    camera().SetFrameRate(100);
    Start();
    ASSERT_TRUE(Next().got);
    row.end(*device_, camera());
    ASSERT_TRUE(test::WaitUntil([&] { return !camera().Acquiring(); }));
    ASSERT_TRUE(camera().WaitStreamIdle());
    const uint64_t sent = camera().FramesStreamed();
    EXPECT_FALSE(camera().Acquiring());
    EXPECT_EQ(camera().FramesStreamed(), sent);
    camera().SetAnswering(true);
    if (device_->IsConnected()) engine_->ClearImageBuffer(channel());
  }
}

TEST_F(CameraStreaming, SingleFrameModeSendsOneFrame) {
  ASSERT_TRUE(device_->SetIntegerNodeValue("GevSCPD", 0));
  ASSERT_TRUE(device_->SetStringNodeValue("AcquisitionMode", "SingleFrame"));
  Start();
  ExpectPatterned(Next());
  ASSERT_TRUE(test::WaitUntil([&] { return !camera().Acquiring(); }));
  ASSERT_TRUE(camera().WaitStreamIdle());
  EXPECT_EQ(camera().FramesStreamed(), 1u);
  EXPECT_TRUE(engine_->IsBufferEmpty(channel()));
}

TEST_F(CameraStreaming, ChunkModeSendsTheImageAndTheEnabledChunks) {
  ASSERT_TRUE(device_->SetIntegerNodeValue("GevSCPD", 0));
  camera().SetFrameRate(100);
  ASSERT_TRUE(device_->SetBooleanNodeValue("ChunkModeActive", true));
  for (const char* selector : {"Timestamp", "FrameID"}) {
    ASSERT_TRUE(device_->SetStringNodeValue("ChunkSelector", selector));
    ASSERT_TRUE(device_->SetBooleanNodeValue("ChunkEnable", true));
  }
  int64_t payload = 0;
  ASSERT_TRUE(device_->GetIntegerNodeValue("PayloadSize", payload));
  const uint64_t tag = 8, value = 8, geometry = 24;
  EXPECT_EQ(payload, static_cast<int64_t>(kImageBytes + tag + geometry + tag + 2 * (value + tag)));
  Start();
  const Taken taken = Next();
  ASSERT_TRUE(taken.got);
  EXPECT_EQ(taken.record.payloadType, kPayloadTypeChunk);
  EXPECT_EQ(taken.record.missingPackets, 0u);
  ASSERT_EQ(taken.bytes.size(), static_cast<size_t>(payload));
  const std::vector<uint8_t>& b = taken.bytes;
  // Walked from the end, as a chunk reader does: frame id, timestamp, geometry, image.
  size_t end = b.size();
  EXPECT_EQ(BigEndianAt(b, end - 8, 4), test::chunk::kFrameIdId);
  EXPECT_EQ(BigEndianAt(b, end - 4, 4), value);
  EXPECT_EQ(BigEndianAt(b, end - 16, 8), taken.record.blockId);
  end -= tag + value;
  EXPECT_EQ(BigEndianAt(b, end - 8, 4), test::chunk::kTimestampId);
  EXPECT_EQ(BigEndianAt(b, end - 16, 8), taken.record.cameraTimestamp);
  end -= tag + value;
  EXPECT_EQ(BigEndianAt(b, end - 8, 4), test::chunk::kGeometryId);
  EXPECT_EQ(BigEndianAt(b, end - 4, 4), geometry);
  const size_t info = end - 8 - geometry;
  const uint64_t fields[] = {kWidth, kHeight, 0, 0, kWidth, kMono8};  // w, h, x, y, pitch, format
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(BigEndianAt(b, info + 4 * i, 4), fields[i]) << "geometry field " << i;
  end -= tag + geometry;
  EXPECT_EQ(BigEndianAt(b, end - 8, 4), test::chunk::kImageId);
  EXPECT_EQ(BigEndianAt(b, end - 4, 4), kImageBytes);
  const auto image = test::PatternImage(static_cast<uint16_t>(taken.record.blockId), kMono8, kWidth, kHeight);
  EXPECT_TRUE(std::equal(image.data.begin(), image.data.end(), b.begin()));
  StopAndDrain();
  // One chunk off: the frame shrinks by its value and tag.
  ASSERT_TRUE(device_->SetStringNodeValue("ChunkSelector", "Timestamp"));
  ASSERT_TRUE(device_->SetBooleanNodeValue("ChunkEnable", false));
  ASSERT_TRUE(device_->GetIntegerNodeValue("PayloadSize", payload));
  Start();
  const Taken smaller = Next();
  ASSERT_TRUE(smaller.got);
  EXPECT_EQ(smaller.bytes.size(), static_cast<size_t>(payload));
  EXPECT_EQ(smaller.bytes.size(), kImageBytes + tag + geometry + tag + value + tag);
  EXPECT_EQ(BigEndianAt(smaller.bytes, smaller.bytes.size() - 16, 8), smaller.record.blockId);
}

// A handler on the library's worker gets a chunk frame and keeps it, as an application
// thread's get would: the image calls read only the library's own state (the connection
// gave the image objects their chunk maps), never a feature, which fails at once there.
TEST_F(CameraStreaming, HandlerOnTheWorkerKeepsTheChunkFrameItGets) {
  CLumivexAPI& api = rig_.Api();
  ASSERT_TRUE(device_->SetIntegerNodeValue("GevSCPD", 0));
  camera().SetFrameRate(100);
  ASSERT_TRUE(device_->SetBooleanNodeValue("ChunkModeActive", true));
  Start();
  ASSERT_TRUE(device_->WaitForImage(5.0));
  test::RecordingEvents events;
  std::atomic<bool> done{false}, onWorker{false}, got{false};
  std::atomic<IImageInfo*> image{nullptr};
  events.onLog = [&](IDevice*, const LogEventRecord& record) {
    if (record.text.find("get on the worker") == std::string::npos || done) return;
    onWorker = api.IsWorkerThread();
    IImageInfo* taken = nullptr;
    got = device_->GetImageInfo(&taken);
    image = taken;
    done = true;
  };
  api.RegisterCallback(&events);
  api.PostLog(device_, 1, 0, 0, "get on the worker");
  ASSERT_TRUE(test::WaitUntil([&] { return done.load(); })) << "the record came";
  api.UnregisterCallback();
  EXPECT_TRUE(onWorker);
  EXPECT_TRUE(got) << "the frame was thrown away";
  IImageInfo* kept = image.load();
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->GetWidth(), kWidth);
  EXPECT_TRUE(kept->GetChunkNode("ChunkWidth").IsValid()) << "its chunk data is readable";
  EXPECT_TRUE(device_->PopImage(kept));
  StopAndDrain();
}

// Another thread connects again and reads the description slowly, with the node map held
// for its replacement. A handler on the library's worker gets a chunk frame and holds it
// meanwhile: the new image object's chunk map comes from the library's own copy of the
// description, so the hold waits for nothing (it used to wait until the description was
// read: the worker, every heartbeat and event with it, stood still for that long).
TEST_F(CameraStreaming, HandlerOnTheWorkerHoldsWithoutWaitingForAnotherThreadsConnect) {
  CLumivexAPI& api = rig_.Api();
  ASSERT_TRUE(device_->SetIntegerNodeValue("GevSCPD", 0));
  camera().SetFrameRate(100);
  ASSERT_TRUE(device_->SetBooleanNodeValue("ChunkModeActive", true));
  Start();
  ASSERT_TRUE(device_->WaitForImage(5.0));
  // The description under another name: Connect reads it again.
  std::string url = camera().DescriptionUrl();
  url.replace(url.find("lmvx_test_camera"), 16, "lmvx_test_camerb");
  camera().PutMemory(gvcp::reg::kFirstUrl, url);
  constexpr size_t kSlowReads = 5;
  camera().AddFault(gvcp::kReadMemCmd, {test::FaultKind::kDelay, 200, static_cast<int>(kSlowReads)});
  camera().ClearCommands();
  test::RecordingEvents events;
  std::atomic<bool> done{false}, held{false};
  std::atomic<size_t> readsWhenHeld{0};
  events.onLog = [&](IDevice*, const LogEventRecord& record) {
    if (record.text.find("hold on the worker") == std::string::npos || done) return;
    IImageInfo* image = nullptr;
    held = device_->GetImageInfo(&image) && device_->HoldImage(image);
    readsWhenHeld = camera().CountOf(gvcp::kReadMemCmd);
    done = true;
  };
  api.RegisterCallback(&events);
  bool reconnected = false;
  std::thread connecting([&] { reconnected = device_->Connect(); });
  ASSERT_TRUE(test::WaitUntil([&] { return camera().CountOf(gvcp::kReadMemCmd) > 0; }));
  api.PostLog(device_, 1, 0, 0, "hold on the worker");
  const bool handled = test::WaitUntil([&] { return done.load(); });
  connecting.join();
  api.UnregisterCallback();
  ASSERT_TRUE(handled) << "the record came";
  EXPECT_TRUE(reconnected);
  EXPECT_TRUE(held);
  EXPECT_LT(readsWhenHeld.load(), kSlowReads) << "the hold waited for the description";
  StopAndDrain();
}

// Frames that grew after the connection arrive however the application grows them and starts
// the stream: the channel's limit follows PayloadSize. A change through the node tree lifts
// the limit before the start, so no frame is lost; a register written by address is seen at
// the first frame dropped, and the frames after it arrive.
TEST_F(CameraStreaming, GrownFramesArriveHoweverTheStreamStarts) {
  constexpr uint32_t kTall = 2 * kHeight;
  const auto byDevice = [](CDevice* d) { ASSERT_TRUE(d->SetIntegerNodeValue("Height", kTall)); };
  const auto byNode = [](CDevice* d) { ASSERT_TRUE(d->GetNode("Height").SetIntegerNodeValue(kTall)); };
  const auto byRegister = [](CDevice* d) {
    ASSERT_TRUE(d->SetRegister(test::camera_reg::kHeight, kTall, nullptr, 0.0, true));
  };
  const auto startByDevice = [](CDevice* d) { ASSERT_TRUE(d->CommandNodeExecute("AcquisitionStart")); };
  const auto startByNode = [](CDevice* d) { ASSERT_TRUE(d->GetNode("AcquisitionStart").CommandNodeExecute()); };
  const auto startByText = [](CDevice* d) { ASSERT_TRUE(d->SetStringNodeValue("AcquisitionStart", "1")); };
  const auto startByRegister = [](CDevice* d) {
    ASSERT_TRUE(d->SetRegister(test::camera_reg::kAcquisitionStart, 1, nullptr, 0.0, true));
  };
  const struct {
    const char* name;
    std::function<void(CDevice*)> grow, start;
    bool growWhileAcquiring;
    bool lossless;
  } rows[] = {
      {"device feature, then the device's command", byDevice, startByDevice, false, true},
      {"device feature, then the command's node handle", byDevice, startByNode, false, true},
      {"device feature, then the command set by text", byDevice, startByText, false, true},
      {"node of the tree, then its node handle", byNode, startByNode, false, true},
      {"register by address, then the command's register", byRegister, startByRegister, false, false},
      {"register by address, then the command's node handle", byRegister, startByNode, false, false},
      {"device feature while acquiring", byDevice, startByDevice, true, false},
  };
  ASSERT_TRUE(device_->SetIntegerNodeValue("GevSCPD", 0));
  camera().SetFrameRate(100);
  // The next image of `height` lines taken through the device, checked byte for byte.
  const auto arrives = [&](uint32_t height) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < giveUp) {
      IImageInfo* image = nullptr;
      if (!device_->WaitForImage(0.5) || !device_->GetImageInfo(&image)) continue;
      const bool tall = image->GetHeight() == height;
      const auto expected = test::PatternImage(static_cast<uint16_t>(image->GetImageID()), kMono8, kWidth, height);
      const bool same = tall && image->GetRawDataSize() == expected.data.size() &&
                        std::equal(expected.data.begin(), expected.data.end(), image->GetRawData(0));
      EXPECT_TRUE(device_->PopImage(image));
      if (tall) return same;
    }
    return false;
  };
  const auto overLimit = [&] { return engine_->GetStatistic(channel(), kStatisticFramesOverLimit); };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // From frames of the connection's size, with the limit read at a start.
    ASSERT_TRUE(device_->SetIntegerNodeValue("Height", kHeight));
    Start();
    ASSERT_TRUE(arrives(kHeight));
    if (!row.growWhileAcquiring) StopAndDrain();
    const uint64_t droppedBefore = overLimit();
    test::RecordingEvents events;
    rig_.Api().RegisterCallback(&events);
    row.grow(device_);
    if (!row.growWhileAcquiring) row.start(device_);
    EXPECT_TRUE(arrives(kTall)) << "frames of the new size arrive whole";
    rig_.Api().UnregisterCallback();
    const std::vector<std::string> texts = events.LogTexts();
    const bool followed = std::any_of(texts.begin(), texts.end(), [](const std::string& text) {
      return text.find("PayloadSize read again (" + std::to_string(kWidth * kTall) + " bytes)") != std::string::npos;
    });
    if (row.lossless) {
      EXPECT_EQ(overLimit(), droppedBefore) << "no frame was dropped";
      EXPECT_FALSE(followed);
    } else if (overLimit() != droppedBefore) {
      EXPECT_TRUE(followed) << "the log says the limit followed PayloadSize";
    }
    StopAndDrain();
  }
  ASSERT_TRUE(device_->SetIntegerNodeValue("Height", kHeight));
}

// Frames dropped for being over the stream's size limit (the frame grew through a register
// written by address): the record that says so reaches the application on the library's
// worker, never on a stream receive thread, and the image calls that follow return at once
// while PayloadSize is read again beside them, even from a camera that answers late.
class OverLimitStream : public CameraStreaming {
 protected:
  void SetUp() override {
    CameraStreaming::SetUp();
    ASSERT_TRUE(device_->SetIntegerNodeValue("GevSCPD", 0));
    camera().SetFrameRate(100);
    Start();
    ASSERT_TRUE(Arrives(kHeight));
  }
  void TearDown() override { rig_.Api().UnregisterCallback(); }

  uint64_t OverLimit() { return engine_->GetStatistic(channel(), kStatisticFramesOverLimit); }
  // Returns once the stream upkeep has run every task queued before the call: a PayloadSize
  // re-read still under way could read the size grown next, before a frame of it comes, and
  // let every frame of it in (nothing would drop).
  void UpkeepDone() {
    auto ran = std::make_shared<std::atomic<bool>>(false);
    ASSERT_TRUE(rig_.Api().QueueStreamUpkeep([ran] { *ran = true; }));
    ASSERT_TRUE(test::WaitUntil([&] { return ran->load(); }, std::chrono::seconds(20))) << "the upkeep ran";
  }
  // Grows the frame behind the library's back, while acquiring: frames are dropped. Queued
  // frames are popped meanwhile: with every buffer taken, a frame is dropped for want of one
  // before its size is seen. On a loaded machine the camera, streaming at full rate, may leave
  // a write unanswered: the write is tried again and the drops get a generous bound.
  void GrowByRegister(uint32_t height) {
    UpkeepDone();
    if (HasFatalFailure()) return;
    const uint64_t before = OverLimit();
    bool written = false;
    for (int attempt = 0; attempt < 3 && !written; ++attempt) {
      written = device_->SetRegister(test::camera_reg::kHeight, height, nullptr, 0.0, true);
    }
    ASSERT_TRUE(written);
    const bool dropped = test::WaitUntil(
        [&] {
          IImageInfo* image = nullptr;
          if (device_->GetImageInfo(&image)) device_->PopImage(image);
          return OverLimit() > before;
        },
        std::chrono::seconds(20));
    ASSERT_TRUE(dropped) << "frames over the limit were dropped";
  }
  // An image of `height` lines comes through the device within a bound.
  bool Arrives(uint32_t height) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < giveUp) {
      IImageInfo* image = nullptr;
      if (!device_->WaitForImage(0.5) || !device_->GetImageInfo(&image)) continue;
      const bool tall = image->GetHeight() == height;
      device_->PopImage(image);
      if (tall) return true;
    }
    return false;
  }
};

// A handler's Disconnect on the over-limit record fails at once (last error 10, as on the
// worker), instead of running its exchange on the receive thread that carries the stream.
TEST_F(OverLimitStream, RecordComesOnTheWorker) {
  CLumivexAPI& api = rig_.Api();
  test::RecordingEvents events;
  std::atomic<bool> fired{false}, done{false}, connectedAfter{false};
  std::atomic<uint32_t> lastError{0};
  events.onLog = [&](IDevice*, const LogEventRecord& record) {
    if (record.text.find("over the channel's limit") == std::string::npos || fired.exchange(true)) return;
    device_->Disconnect();
    lastError = api.GetLastError(false);
    connectedAfter = device_->IsConnected();
    done = true;
  };
  api.GetLastError(true);
  api.RegisterCallback(&events);
  GrowByRegister(2 * kHeight);
  ASSERT_TRUE(test::WaitUntil([&] { return done.load(); })) << "the record came";
  api.UnregisterCallback();
  EXPECT_EQ(lastError, kLastErrorOnLibraryThread);
  EXPECT_TRUE(connectedAfter);
  EXPECT_TRUE(device_->IsConnected());
}

// PayloadSize read again beside the image calls (on the library's own thread for that) and
// refused as unbelievable: the record that says so reaches the handler on the worker, where
// its Disconnect is refused (last error 10), never on the thread that read it.
TEST_F(OverLimitStream, RefusedPayloadSizeRecordOfTheRereadComesOnTheWorker) {
  CLumivexAPI& api = rig_.Api();
  test::RecordingEvents events;
  std::atomic<bool> fired{false}, done{false}, onWorker{false}, connectedAfter{false};
  std::atomic<uint32_t> lastError{0};
  events.onLog = [&](IDevice*, const LogEventRecord& record) {
    if (record.text.find("refused: no stream buffer") == std::string::npos || fired.exchange(true)) return;
    onWorker = api.IsWorkerThread();
    device_->Disconnect();
    lastError = api.GetLastError(false);
    connectedAfter = device_->IsConnected();
    done = true;
  };
  GrowByRegister(2 * kHeight);
  // Nothing more is sent, and the re-read of the grow's drops has ended (it may have run
  // already, and seen every drop): the size the camera declares next is beyond any buffer.
  camera().SetManualStream(true);
  ASSERT_TRUE(camera().WaitStreamIdle());
  UpkeepDone();
  camera().SetRegister(test::camera_reg::kWidth, 40000);
  camera().SetRegister(test::camera_reg::kHeight, 40000);
  // One frame more over any limit, sent by hand: a drop the image calls have not seen yet.
  test::GvspSender sender(camera(), rig_.Host(0).NamespaceFd(), rig_.Host(0).CameraInterface());
  ASSERT_TRUE(sender.Ok());
  const uint64_t before = OverLimit();
  const uint16_t block = static_cast<uint16_t>(camera().LastBlockStreamed() + 1);
  ASSERT_TRUE(SendLeaderAndTrailerBy(sender, block == 0 ? 1 : block, kMono8, 60000, 60000));
  ASSERT_TRUE(test::WaitUntil([&] { return OverLimit() > before; })) << "the hand-sent frame was dropped";
  api.GetLastError(true);
  api.RegisterCallback(&events);
  IImageInfo* image = nullptr;
  if (device_->GetImageInfo(&image)) device_->PopImage(image);  // the drop sends PayloadSize to be read
  ASSERT_TRUE(test::WaitUntil([&] { return done.load(); })) << "the record came";
  api.UnregisterCallback();
  EXPECT_TRUE(onWorker);
  EXPECT_EQ(lastError, kLastErrorOnLibraryThread);
  EXPECT_TRUE(connectedAfter);
  EXPECT_TRUE(device_->IsConnected());
}

// After drops, with a camera that answers every read 400 ms late, an image call returns
// at once and WaitForImage within about its time-out; frames of the new size come after.
// The bounds are generous: reading PayloadSize inside the call takes seconds.
TEST_F(OverLimitStream, ImageCallsAfterDropsDoNotWaitForTheCamera) {
  const struct {
    const char* name;
    std::function<void(CDevice*)> call;
  } rows[] = {
      {"GetImageInfo",
       [](CDevice* device) {
         IImageInfo* image = nullptr;
         if (device->GetImageInfo(&image)) device->PopImage(image);
       }},
      {"WaitForImage(0.1)", [](CDevice* device) { device->WaitForImage(0.1); }},
  };
  bool first = true;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row from the frame size the library knows, restarted, so that the start sets the
    // limit from PayloadSize (the re-read of the row before may have gone unanswered, which
    // leaves the limit of an undeclared size). The frame shrinks back before the stop: a
    // tall frame still on its way at the stop would be dropped over the new start's limit,
    // and that drop would send PayloadSize to be read again just as the next grow is written.
    if (!std::exchange(first, false)) {
      ASSERT_TRUE(device_->SetIntegerNodeValue("Height", kHeight));
      ASSERT_TRUE(Arrives(kHeight));  // every tall frame sent before it is in
      StopAndDrain();
      Start();
      ASSERT_TRUE(Arrives(kHeight));
    }
    const uint32_t height = 2 * kHeight;
    GrowByRegister(height);
    camera().AddFault(gvcp::kReadRegCmd, {test::FaultKind::kDelay, 400, -1});
    const auto start = std::chrono::steady_clock::now();
    row.call(device_);
    const auto took = std::chrono::steady_clock::now() - start;
    camera().ClearFaults();
    EXPECT_LT(took, std::chrono::seconds(1)) << std::chrono::duration<double>(took).count() << " s";
    EXPECT_TRUE(Arrives(height)) << "frames of the new size come";
  }
}

// Sends frames as the camera's own stream does, but only those the test builds.
class HandSentStream : public CameraStreaming {
 protected:
  void SetUp() override {
    CameraStreaming::SetUp();
    if (HasFatalFailure()) return;
    camera().SetManualStream(true);
    sender_ = std::make_unique<test::GvspSender>(camera(), rig_.Host(0).NamespaceFd(), rig_.Host(0).CameraInterface());
    ASSERT_TRUE(sender_->Ok());
  }
  // A real frame, and that it arrives byte for byte.
  void ExpectWhole(uint16_t block, uint32_t height = kHeight) {
    const auto image = test::PatternImage(block, kMono8, kWidth, height);
    ASSERT_TRUE(sender_->Send(image));
    const Taken taken = Next();
    ASSERT_TRUE(taken.got) << "block " << block;
    EXPECT_EQ(taken.record.blockId, block);
    EXPECT_EQ(taken.record.missingPackets, 0u);
    EXPECT_TRUE(taken.bytes == image.data) << "block " << block;
  }
  // A leader declaring a frame and its trailer at once: two tiny datagrams.
  bool SendLeaderAndTrailer(uint16_t block, uint32_t pixelType, uint32_t width, uint32_t height) {
    return SendLeaderAndTrailerBy(*sender_, block, pixelType, width, height);
  }
  // The device's statistics feature, as an application reads it.
  int64_t FramesOverLimit() {
    int64_t value = -1;
    EXPECT_TRUE(device_->GetStatisticsNode("StatisticsImagesOverSizeLimit").GetIntegerNodeValue(value));
    return value;
  }
  std::unique_ptr<test::GvspSender> sender_;
};

TEST_F(HandSentStream, FramesOverWhatThePayloadSizeAllowsAreDroppedFromTheConnectionOn) {
  // Not started: the connection set the limit from PayloadSize (640 x 480 Mono8, plus a
  // quarter). Twice the declared frame is over it, yet far below what a camera that declared
  // nothing is allowed.
  ExpectWhole(1);
  ASSERT_TRUE(SendLeaderAndTrailer(2, kMono8, kWidth, 2 * kHeight));
  ExpectWhole(3);
  EXPECT_EQ(FramesOverLimit(), 1);
  // The application raises the limit; it applies from the next AcquisitionStart.
  INodeInterface raise = rig_.Api().GetApiParametersNode("StreamFrameSizeLimit");
  ASSERT_TRUE(raise.SetIntegerNodeValue(2 * kImageBytes));
  Start();
  ExpectWhole(4, 2 * kHeight);
  EXPECT_EQ(FramesOverLimit(), 1);
  ASSERT_TRUE(raise.SetIntegerNodeValue(0));
}

TEST_F(HandSentStream, GiantLeadersBetweenRealFramesAreCountedLoggedOncePerBurstAndNeverStallTheStream) {
  test::RecordingEvents events;
  rig_.Api().RegisterCallback(&events);
  Start();
  constexpr int kRounds = 5;
  uint16_t block = 1;
  for (int round = 0; round < kRounds; ++round) {
    ExpectWhole(block++);
    ASSERT_TRUE(SendLeaderAndTrailer(block++, kMono8, 60000, 60000));
    ASSERT_TRUE(SendLeaderAndTrailer(block++, 0x01100007, 65535, 65535));  // Mono16
    ExpectWhole(block++);
  }
  rig_.Api().UnregisterCallback();
  EXPECT_EQ(FramesOverLimit(), 2 * kRounds);
  size_t logged = 0;
  for (const std::string& text : events.LogTexts()) logged += text.find("dropped, over the channel's limit") != std::string::npos;
  EXPECT_EQ(logged, static_cast<size_t>(kRounds)) << "one record per burst";
}

TEST_F(CameraStreaming, AnUnbelievablePayloadSizeIsRefusedWithALogRecord) {
  const struct {
    const char* name;
    uint32_t width, height, pixelType;
    const char* size;
  } rows[] = {
      {"beyond 32 bits", 100000, 100000, 0x01100007, "20000000000"},
      {"beyond 1 GiB", 40000, 40000, kMono8, "1600000000"},
  };
  camera().SetManualStream(true);  // were the start accepted, the camera sends no such frames
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    camera().SetRegister(test::camera_reg::kWidth, row.width);
    camera().SetRegister(test::camera_reg::kHeight, row.height);
    camera().SetRegister(test::camera_reg::kPixelFormat, row.pixelType);
    test::RecordingEvents events;
    rig_.Api().RegisterCallback(&events);
    EXPECT_FALSE(device_->CommandNodeExecute("AcquisitionStart"));
    rig_.Api().UnregisterCallback();
    EXPECT_FALSE(camera().Acquiring());
    // Log texts carry their source before the message.
    const auto logged = [&](const std::string& message) {
      const std::vector<std::string> texts = events.LogTexts();
      return std::any_of(texts.begin(), texts.end(), [&](const std::string& text) {
        return text.size() >= message.size() && text.compare(text.size() - message.size(), message.size(), message) == 0;
      });
    };
    EXPECT_TRUE(logged(std::string("PayloadSize ") + row.size + " refused: no stream buffer is made of that size."));
    EXPECT_TRUE(logged("Unable to allocate image buffers."));
  }
}

TEST(StreamAtTheLargestPacketSize, NegotiatedOnA65535ByteLinkAndReceivedWhole) {
  test::CameraRig rig{1, true, CameraDescription()};
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  ASSERT_TRUE(rig.Host(0).SetMtu(65535));
  rig.Camera(0).SetRegister(test::camera_reg::kPacketSizeMax, 65535);
  rig.Camera(0).SetTestPackets(65535, test::TestPacketMode::kNormal);
  CDevice* device = rig.ConnectFull(0);
  ASSERT_NE(device, nullptr);
  // Candidates step by 6552 from 576 up to the maximum, which the link carries whole.
  ASSERT_EQ(rig.Camera(0).Register(0x0D04) & 0xFFFF, 65535u);
  IImageEngine* engine = rig.Api().GigeEngine().get();
  const uint32_t channel = rig.Host(0).CameraAddress();
  ASSERT_TRUE(device->SetIntegerNodeValue("GevSCPD", 0));
  rig.Camera(0).SetFrameRate(100);
  ASSERT_TRUE(device->CommandNodeExecute("AcquisitionStart"));
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(test::WaitUntil([&] { return !engine->IsBufferEmpty(channel); }));
    const Taken taken = TakeFrame(*engine, channel);
    ASSERT_TRUE(taken.got);
    EXPECT_EQ(taken.record.missingPackets, 0u);
    const auto expected = test::PatternImage(static_cast<uint16_t>(taken.record.blockId), kMono8, kWidth, kHeight);
    EXPECT_TRUE(taken.bytes == expected.data) << "block " << taken.record.blockId;
  }
  EXPECT_TRUE(device->CommandNodeExecute("AcquisitionStop"));
}

}  // namespace
}  // namespace lmvx
