// The test camera streams over the veth pair into the socket engine: patterned frames
// arrive byte for byte at standard and jumbo packet sizes, injected faults give the
// missing packets they must, and two cameras stream at once.
#include <gtest/gtest.h>

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>

#include "stream_fixture.h"
#include "support/camera/test_camera.h"
#include "support/camera_rig.h"

namespace lmvx {
namespace {

using namespace streamtest;
using test::StreamFault;
using K = test::StreamFaultKind;

constexpr uint32_t kBayerRG8 = 0x01080009;

class StreamOverVeth : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig_.Ok()) << rig_.Error();
    engine_ = std::make_unique<CSocketImageEngine>();
    engine_->SetFrameListener([this] {
      std::lock_guard<std::mutex> lock(mutex_);
      announced_ = true;
      arrived_.notify_all();
    });
    ASSERT_TRUE(engine_->Open());
    for (int i = 0; i < 2; ++i) {
      test::CameraHost& host = rig_.Host(i);
      engine_->SetHostAddress(host.HostAddress());
      const uint16_t port = engine_->GetStreamPort();
      ASSERT_NE(port, 0);
      ASSERT_TRUE(engine_->OpenChannel(host.CameraAddress(), host.HostAddress(), 8));
      rig_.Camera(i).SetRegister(0x0D18, host.HostAddress());
      rig_.Camera(i).SetRegister(0x0D00, port);
      rig_.Camera(i).SetRegister(0x0D04, 1500);
      senders_.push_back(std::make_unique<test::GvspSender>(rig_.Camera(i), host.NamespaceFd(), host.CameraInterface()));
      ASSERT_TRUE(senders_.back()->Ok());
    }
  }
  uint32_t Channel(int i) { return rig_.Host(i).CameraAddress(); }
  // Waits (bounded) until the channel has a frame the listener announced, then takes it.
  Taken Next(int camera) {
    std::unique_lock<std::mutex> lock(mutex_);
    EXPECT_TRUE(arrived_.wait_for(lock, std::chrono::seconds(5),
                                  [&] { return announced_ && !engine_->IsBufferEmpty(Channel(camera)); }))
        << "no frame announced by the listener";
    lock.unlock();
    Taken taken = TakeFrame(*engine_, Channel(camera));
    // One announcement may cover several frames; once every channel is seen empty, each frame
    // still to come owes its own.
    lock.lock();
    if (engine_->IsBufferEmpty(Channel(0)) && engine_->IsBufferEmpty(Channel(1))) announced_ = false;
    return taken;
  }

  test::CameraRig rig_{2, false};
  // Declared before the engine: its receive thread signals them until the engine is gone.
  std::mutex mutex_;
  std::condition_variable arrived_;
  bool announced_ = false;
  std::unique_ptr<CSocketImageEngine> engine_;
  std::vector<std::unique_ptr<test::GvspSender>> senders_;
};

// The link's MTU of the host side (ioctl: sysfs shows the namespace it was mounted in).
int LinkMtu(const std::string& interfaceName) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  ifreq request{};
  std::snprintf(request.ifr_name, sizeof request.ifr_name, "%s", interfaceName.c_str());
  const int mtu = ioctl(fd, SIOCGIFMTU, &request) == 0 ? request.ifr_mtu : -1;
  close(fd);
  return mtu;
}

TEST_F(StreamOverVeth, PatternedFramesArriveByteForByteAtStandardAndJumboSizes) {
  // Jumbo packets cross the link whole, as on a camera's jumbo-frame link, not fragmented.
  ASSERT_EQ(LinkMtu(rig_.Host(0).HostInterface()), 9000);
  uint16_t block = 1;
  for (uint32_t packetSize : {1500u, 9000u}) {
    rig_.Camera(0).SetRegister(0x0D04, packetSize);
    for (int i = 0; i < 4; ++i, block = test::NextBlockId(block)) {
      const auto image = test::PatternImage(block, kBayerRG8, 1024, 768);
      ASSERT_TRUE(senders_[0]->Send(image));
      const Taken taken = Next(0);
      ASSERT_TRUE(taken.got) << packetSize;
      EXPECT_EQ(taken.record.blockId, block);
      EXPECT_EQ(taken.record.missingPackets, 0u);
      EXPECT_EQ(taken.record.pixelType, kBayerRG8);
      EXPECT_TRUE(taken.bytes == image.data) << packetSize << " frame " << block;
    }
  }
}

TEST_F(StreamOverVeth, TwoCamerasStreamAtOnce) {
  for (uint16_t block = 1; block <= 3; ++block) {
    const auto a = test::PatternImage(block, kMono8, 800, 600), b = test::PatternImage(block, kBayerRG8, 640, 480);
    ASSERT_TRUE(senders_[0]->Send(a));
    ASSERT_TRUE(senders_[1]->Send(b));
    const Taken ta = Next(0), tb = Next(1);
    ASSERT_TRUE(ta.got && tb.got);
    EXPECT_TRUE(ta.bytes == a.data);
    EXPECT_TRUE(tb.bytes == b.data);
  }
}

struct Injection {
  const char* name;
  std::vector<StreamFault> faults;
  bool delivered;
  uint32_t missing;
  std::vector<uint32_t> zeroed;
};

TEST_F(StreamOverVeth, InjectedFaultsGiveTheirMissingPackets) {
  // 640 x 480 Mono8 in packets of 1464 bytes: 210 packets.
  const std::vector<Injection> table = {
      {"drop", {{K::kDropPayload, 5}}, true, 1, {5}},
      {"drop two", {{K::kDropPayload, 1}, {K::kDropPayload, 210}}, true, 2, {1, 210}},
      {"duplicate", {{K::kDuplicate, 7}}, true, 0, {}},
      {"reorder", {{K::kSwapWithNext, 64}, {K::kSwapWithNext, 100}}, true, 0, {}},
      {"truncated", {{K::kTruncate, 9, 100}}, true, 1, {9}},
      {"bad status", {{K::kBadStatus, 3, 0x8001}}, true, 1, {3}},
      {"extended format", {{K::kExtendedFormat, 4}}, true, 1, {4}},
      {"id zero", {{K::kIdZero, 6}}, true, 1, {6}},
      {"id past the end", {{K::kIdPastEnd, 8}}, true, 1, {8}},
      {"trailer lost", {{K::kDropTrailer}}, true, 1, {}},
      {"leader lost", {{K::kDropLeader}}, false, 0, {}},
      {"short leader", {{K::kShortLeader, 0, 40}}, false, 0, {}},
  };
  uint16_t block = 1;
  for (const Injection& row : table) {
    const auto image = test::PatternImage(block, kMono8, 640, 480);
    ASSERT_TRUE(senders_[0]->Send(image, row.faults));
    // A frame without its trailer is delivered when the next frame completes.
    const bool trailerLost = row.faults.front().kind == K::kDropTrailer;
    const auto next = test::PatternImage(test::NextBlockId(block), kMono8, 640, 480);
    if (trailerLost || !row.delivered) {
      ASSERT_TRUE(senders_[0]->Send(next));
    }
    const Taken taken = Next(0);
    ASSERT_TRUE(taken.got) << row.name;
    if (!row.delivered) {
      EXPECT_EQ(taken.record.blockId, test::NextBlockId(block)) << row.name;  // a gap in the ids
    } else {
      EXPECT_EQ(taken.record.blockId, block) << row.name;
      EXPECT_EQ(taken.record.missingPackets, row.missing) << row.name;
      EXPECT_TRUE(taken.bytes == WithHoles(image, 1464, row.zeroed)) << row.name;
    }
    if (trailerLost) {
      EXPECT_EQ(Next(0).record.blockId, test::NextBlockId(block)) << row.name;
    }
    block = test::NextBlockId(test::NextBlockId(block));
  }
}

TEST(StreamSender, RefusesDestinationsOutsideTheTestNetwork) {
  for (uint32_t address : {0x08080808u, 0x0A000001u, 0xC0A80001u, 0xFFFFFFFFu, 0u}) {
    EXPECT_FALSE(test::GvspSender::DestinationAllowed(address)) << std::hex << address;
  }
  EXPECT_TRUE(test::GvspSender::DestinationAllowed(0x7F000001u));
  EXPECT_TRUE(test::GvspSender::DestinationAllowed(0xA9FE0101u));
}

}  // namespace
}  // namespace lmvx
