// Register and memory access of a connected GigE Vision device at its edges: memory lengths
// the wire cannot carry, partial register writes to registers that cannot be read, commands
// by node, the connection's own log texts and the IP configuration registers.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "device/device_test_util.h"
#include "support/camera/camera_description.h"
#include "support/camera_rig.h"

namespace lmvx::test {
namespace {

constexpr uint32_t kUntouched = 0x1234;
constexpr uint32_t kScratchMemory = 0x8000;  // free memory of the test camera

class RegisterMemory : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig_.Ok()) << rig_.Error();
    rig_.Api().RegisterCallback(&events_);
    device_ = rig_.ConnectFull(0);
    ASSERT_NE(device_, nullptr);
    camera().ClearCommands();
  }
  void TearDown() override {
    if (rig_.Ok()) rig_.Api().UnregisterCallback();
  }
  TestCamera& camera() { return rig_.Camera(0); }
  // The lengths of the READMEMs the camera received.
  std::vector<uint16_t> ReadMemLengths() {
    std::vector<uint16_t> lengths;
    for (const auto& c : camera().Commands())
      if (c.command == gvcp::kReadMemCmd) lengths.push_back(gvcp::Get16(&c.bytes[14]));
    return lengths;
  }
  size_t LogsWith(const std::string& text) {
    size_t count = 0;
    for (const auto& t : events_.LogTexts()) count += t == "LumivexAPI: " + text ? 1 : 0;
    return count;
  }

  RecordingEvents events_;
  CameraRig rig_{1, true, CameraDescription()};
  CDevice* device_ = nullptr;
};

struct LengthCase {
  const char* name;
  bool write;
  uint16_t length;
  bool ok;
  uint32_t status;                // kUntouched: left as it was
  std::vector<uint16_t> onWire;   // READMEM lengths sent (reads)
  size_t writeMems;               // WRITEMEMs sent (writes)
};

class MemoryLength : public RegisterMemory, public testing::WithParamInterface<LengthCase> {};

TEST_P(MemoryLength, RefusedOrRoundedAsTheWireCarriesIt) {
  const LengthCase& c = GetParam();
  std::vector<uint8_t> pattern(600);
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i * 13 + 1);
  camera().PutMemory(kScratchMemory, std::string(pattern.begin(), pattern.end()));
  camera().ClearCommands();
  uint32_t status = kUntouched;
  std::vector<uint8_t> buffer(600, 0xEE);
  if (c.write) {
    EXPECT_EQ(device_->SetMemory(kScratchMemory, c.length, pattern.data(), &status, 0.0, true), c.ok);
  } else {
    EXPECT_EQ(device_->GetMemory(kScratchMemory, c.length, buffer.data(), &status, 0.0, true), c.ok);
  }
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(ReadMemLengths(), c.onWire);
  EXPECT_EQ(camera().CountOf(gvcp::kWriteMemCmd), c.writeMems);
  if (!c.write && c.ok) {
    EXPECT_TRUE(std::equal(pattern.begin(), pattern.begin() + c.length, buffer.begin()));
    EXPECT_EQ(buffer[c.length], 0xEE) << "nothing beyond the length asked for";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, MemoryLength,
    testing::Values(LengthCase{"Read535SendsOne536", false, 535, true, 0, {536}, 0},
                    LengthCase{"Read6SendsOne8", false, 6, true, 0, {8}, 0},
                    LengthCase{"Read537IsRefused", false, 537, false, gvcp::kStatusInvalidParameter, {}, 0},
                    LengthCase{"Write6IsRefused", true, 6, false, gvcp::kStatusInvalidParameter, {}, 0},
                    LengthCase{"Write536IsSent", true, 536, true, 0, {}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A 2-byte node register written through the port: read-modify-write where the register
// reads, the zero-filled word (as the plain protocol has it) where its read is refused.
TEST_F(RegisterMemory, PartialRegisterWriteFallsBackToZerosWhenTheReadIsRefused) {
  struct Row {
    const char* name;
    bool readRefused;
    uint32_t written;
  };
  const uint8_t bytes[2] = {0xAB, 0xCD};
  for (const Row& row : {Row{"readable", false, 0xABCD5678u}, Row{"read refused", true, 0xABCD0000u}}) {
    SCOPED_TRACE(row.name);
    camera().SetRegister(camera_reg::kTwoByteRegister, 0x12345678);
    camera().ClearFaults();
    if (row.readRefused)
      camera().AddFault(gvcp::kReadRegCmd, Fault{FaultKind::kWrongStatus, gvcp::kStatusInvalidAddress, -1});
    camera().ClearCommands();
    EXPECT_NO_THROW(device_->Write(bytes, camera_reg::kTwoByteRegister, 2));
    EXPECT_EQ(camera().Register(camera_reg::kTwoByteRegister), row.written);
    EXPECT_EQ(WritesTo(camera(), camera_reg::kTwoByteRegister), std::vector<uint32_t>{row.written});
  }
}

TEST_F(RegisterMemory, CommandOfAMissingNodeDoesNothingOnTheWay) {
  const size_t logs = events_.LogTexts().size();
  EXPECT_FALSE(device_->CommandNodeExecute("NoSuchCommand"));
  EXPECT_EQ(events_.LogTexts().size(), logs);
  EXPECT_TRUE(camera().Commands().empty());
}

TEST_F(RegisterMemory, AcquisitionStartWithoutBuffersFailsWithItsRecordAndStartsNothing) {
  // Without its stream channel the engine cannot size the device's buffers.
  rig_.Api().GigeEngine()->CloseChannel(device_->GetIpAddress());
  camera().ClearCommands();
  EXPECT_FALSE(device_->CommandNodeExecute("AcquisitionStart"));
  EXPECT_EQ(LogsWith("Unable to allocate image buffers."), 1u);
  EXPECT_TRUE(WritesTo(camera(), camera_reg::kAcquisitionStart).empty());
  EXPECT_FALSE(camera().Acquiring());
}

TEST_F(RegisterMemory, ConnectionRecordsCarryTheirExactTexts) {
  EXPECT_EQ(LogsWith("Connected to device."), 1u) << "the fixture's connect";
  device_->Disconnect();
  EXPECT_EQ(LogsWith("Disconnected from device."), 1u);
  ASSERT_TRUE(device_->Connect());
  EXPECT_EQ(LogsWith("Connected to device."), 2u);
}

TEST_F(RegisterMemory, IpConfigurationRegistersAndGetters) {
  camera().ClearCommands();
  ASSERT_TRUE(device_->SetIpConfiguration(0x05));  // persistent and LLA
  EXPECT_EQ(WritesTo(camera(), gvcp::reg::kIpConfigCurrent), std::vector<uint32_t>{0x05});
  const gvcp::DiscoveryInfo identity = camera().Identity();
  EXPECT_EQ(device_->GetIpAddress(), identity.ip);
  EXPECT_EQ(device_->GetSubnetMask(), identity.subnetMask);
  EXPECT_EQ(device_->GetGateway(), identity.gateway);
}

// FORCEIP without the acknowledge bit, and to 0.0.0.0 (which no camera answers), returns at
// once with status 0; the packet still goes out by broadcast.
TEST_F(RegisterMemory, ForceIpThatWaitsForNoAnswer) {
  struct Row {
    const char* name;
    uint32_t ip;
    bool ack;
  };
  const uint32_t address = device_->GetIpAddress();
  for (const Row& row : {Row{"no acknowledge bit", address, false}, Row{"to 0.0.0.0", 0, true}}) {
    SCOPED_TRACE(row.name);
    camera().ClearCommands();
    uint32_t status = kUntouched;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(device_->ForceIpAddress(row.ip, 0xFFFF0000u, 0, &status, 0.0, row.ack));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::duration<double>(kRigAttemptSeconds));
    EXPECT_EQ(status, 0u);
    EXPECT_TRUE(WaitUntil([&] { return camera().CountOf(gvcp::kForceIpCmd) == 1; }));
    for (const auto& c : camera().Commands()) {
      if (c.command == gvcp::kForceIpCmd) {
        EXPECT_EQ(c.flags & gvcp::kFlagAckRequested, row.ack ? 1 : 0);
      }
    }
  }
}

}  // namespace
}  // namespace lmvx::test
