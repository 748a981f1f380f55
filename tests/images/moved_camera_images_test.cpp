// Images the application has (one held, one current) when its camera takes another address,
// by FORCEIP before or during the connection or found again at a new one by discovery, with
// or without a connection at the new address: their pops give the frames back to the channel
// that lent them, which then goes. On both GigE engines: the socket engine, and the
// filter-driver engine over the simulated driver taking the stream off the network.
#include <optional>
#include <string>

#include "acquisition/kernel_image_engine.h"
#include "acquisition/socket_image_engine.h"
#include "control/gvcp_packets.h"
#include "image_queue_fixture.h"
#include "support/drivers/sim_filter_driver.h"

namespace lmvx::imagetest {
namespace {

enum class Move { kForceIp, kForceIpWhileConnected, kRediscovery };

struct MoveCase {
  const char* name;
  bool filterDriver;
  Move move;
  bool reconnect;  // Connect at the new address before the pops
};

void PrintTo(const MoveCase& c, std::ostream* out) { *out << c.name; }

class MovedCamera : public ::testing::TestWithParam<MoveCase> {
 protected:
  void SetUp() override {
    if (GetParam().filterDriver) {
      driver_.emplace();
      std::string error;
      ASSERT_TRUE((*driver_)->ReceiveFromNetwork(&error)) << error;
    }
    rig_ = std::make_unique<test::CameraRig>(1, false, test::CameraDescription());
    ASSERT_TRUE(rig_->Ok()) << rig_->Error();
    rig_->StartApi();
    ASSERT_EQ(dynamic_cast<CKernelImageEngine*>(rig_->Api().GigeEngine().get()) != nullptr, GetParam().filterDriver);
    device_ = rig_->ConnectFull(0);
    ASSERT_NE(device_, nullptr);
    rig_->Camera(0).SetManualStream(true);
    test::CameraHost& host = rig_->Host(0);
    sender_ = std::make_unique<test::GvspSender>(rig_->Camera(0), host.NamespaceFd(), host.CameraInterface());
    ASSERT_TRUE(sender_->Ok());
  }
  void TearDown() override {
    // A disconnected camera at an address it does not answer at would leave the release unanswered.
    if (device_ != nullptr && device_->IsConnected()) device_->Disconnect();
  }

  // Whether the GigE engine still keeps a channel for the address.
  bool EngineHasChannel(uint32_t address) {
    const std::shared_ptr<IImageEngine> engine = rig_->Api().GigeEngine();
    if (auto* kernel = dynamic_cast<CKernelImageEngine*>(engine.get())) return kernel->RecordCount(address) != 0;
    auto* sockets = dynamic_cast<CSocketImageEngine*>(engine.get());
    return sockets != nullptr && sockets->WithPool(address, [](FrameBufferPool&) {});
  }

  void MoveTo(uint32_t address) {
    const uint32_t mask = 0xFFFF0000u;
    switch (GetParam().move) {
      case Move::kForceIpWhileConnected:
        // The camera answers at its new address too, so the release is answered.
        ASSERT_TRUE(rig_->Host(0).AddCameraAddress(address));
        ASSERT_TRUE(device_->ForceIpAddress(address, mask, 0, nullptr, 0.0, true));
        device_->Disconnect();
        break;
      case Move::kForceIp:
        device_->Disconnect();
        ASSERT_TRUE(device_->ForceIpAddress(address, mask, 0, nullptr, 0.0, true));
        break;
      case Move::kRediscovery:
        device_->Disconnect();
        rig_->Camera(0).AddFault(gvcp::kDiscoveryCmd, {test::FaultKind::kReportAddress, address, -1});
        ASSERT_TRUE(rig_->Api().FindAllDevices(test::kRigAttemptSeconds, 0x01, 0));
        break;
    }
    ASSERT_FALSE(device_->IsConnected());
    ASSERT_EQ(device_->GetIpAddress(), address) << "the same device object, by its MAC";
    if (GetParam().reconnect) {
      if (GetParam().move != Move::kForceIpWhileConnected) {
        ASSERT_TRUE(rig_->Host(0).AddCameraAddress(address));
      }
      ASSERT_TRUE(device_->Connect());
    }
  }

  std::optional<sim::SimFilterDriverInstall> driver_;  // outlives the camera API object
  std::unique_ptr<test::CameraRig> rig_;
  CDevice* device_ = nullptr;
  std::unique_ptr<test::GvspSender> sender_;
};

TEST_P(MovedCamera, HeldAndCurrentImagesGoBackToTheChannelThatLentThem) {
  const uint32_t oldAddress = device_->GetIpAddress();
  const uint32_t newAddress = oldAddress + 100;
  for (uint16_t id = 1; id <= 2; ++id) ASSERT_TRUE(sender_->Send(test::PatternImage(id, kMono8, kWidth, kHeight)));
  ASSERT_TRUE(WaitUntil([&] { return device_->GetPendingImagesCount() >= 2; }));
  IImageInfo* held = nullptr;
  ASSERT_TRUE(device_->GetImageInfo(&held));
  ASSERT_TRUE(device_->HoldImage(held));
  IImageInfo* current = nullptr;
  ASSERT_TRUE(device_->GetImageInfo(&current));
  ASSERT_NE(current, held);

  ASSERT_NO_FATAL_FAILURE(MoveTo(newAddress));
  EXPECT_EQ(held->GetImageID(), 1u) << "the held image keeps its frame";
  EXPECT_TRUE(device_->PopImage(held));
  EXPECT_TRUE(device_->PopImage(current));
  EXPECT_EQ(device_->ImageObjectCount(), 1u) << "the held image object went with its pop";
  EXPECT_FALSE(EngineHasChannel(oldAddress)) << "the lending channel went after its last pop";
  EXPECT_EQ(EngineHasChannel(newAddress), GetParam().reconnect);
  if (driver_) {
    EXPECT_FALSE((*driver_)->HasChannel(oldAddress)) << "closed in the driver too";
    EXPECT_EQ((*driver_)->StrandedFrames(), 0u) << "every frame went back to the driver";
  }
}

constexpr MoveCase kMoves[] = {
    {"SocketsForceIp", false, Move::kForceIp, false},
    {"SocketsForceIpThenConnect", false, Move::kForceIp, true},
    {"SocketsForceIpWhileConnected", false, Move::kForceIpWhileConnected, false},
    {"SocketsRediscovery", false, Move::kRediscovery, false},
    {"SocketsRediscoveryThenConnect", false, Move::kRediscovery, true},
    {"FilterDriverForceIp", true, Move::kForceIp, false},
    {"FilterDriverForceIpThenConnect", true, Move::kForceIp, true},
    {"FilterDriverForceIpWhileConnected", true, Move::kForceIpWhileConnected, false},
    {"FilterDriverForceIpWhileConnectedThenConnect", true, Move::kForceIpWhileConnected, true},
    {"FilterDriverRediscovery", true, Move::kRediscovery, false},
    {"FilterDriverRediscoveryThenConnect", true, Move::kRediscovery, true},
};
INSTANTIATE_TEST_SUITE_P(Moves, MovedCamera, ::testing::ValuesIn(kMoves),
                         [](const ::testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lmvx::imagetest
