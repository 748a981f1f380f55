// The device as the GenApi port of its node map: register-sized accesses by READREG and
// WRITEREG, longer ones by READMEM and WRITEMEM, failures as GenICam exceptions.
#include <gtest/gtest.h>

#include "support/camera_rig.h"
#include "support/genapi_memory_port.h"

namespace lmvx::test {
namespace {

// The tests drive the device's Read and Write directly, then through a node map, and judge them by
// what the camera received and what its memory holds. SetUp connects, places a known value at the
// scratch address and empties the command record, so the counts in each test cover its own
// accesses only. Schema version and WRITEMEM support are set on the device by hand to steer which
// command is chosen.
constexpr uint32_t kScratch = 0x1000;

class DevicePort : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig_.Ok()) << rig_.Error();
    device_ = rig_.Connect(0);
    ASSERT_NE(device_, nullptr);
    // Written straight into the camera's memory, not over the wire. The record is cleared last
    // because connecting sends commands of its own.
    camera().SetRegister(kScratch, 0x11223344);
    camera().ClearCommands();
  }
  TestCamera& camera() { return rig_.Camera(0); }
  std::vector<ReceivedCommand> Commands(uint16_t code) {
    std::vector<ReceivedCommand> out;
    for (const auto& c : camera().Commands())
      if (c.command == code) out.push_back(c);
    return out;
  }

  CameraRig rig_{1};
  CDevice* device_ = nullptr;
};

// A READREG fetches all four bytes, 0x11223344, and the two bytes asked for are the leading ones,
// 0x11 and 0x22.
TEST_F(DevicePort, ShortReadGoesByReadRegMostSignificantBytesFirst) {
  uint8_t buffer[2] = {};
  device_->Read(buffer, kScratch, 2);
  EXPECT_EQ(buffer[0], 0x11);
  EXPECT_EQ(buffer[1], 0x22);
  EXPECT_EQ(Commands(gvcp::kReadRegCmd).size(), 1u);
  EXPECT_TRUE(Commands(gvcp::kReadMemCmd).empty());
}

TEST_F(DevicePort, SchemaElevenAndLongReadsGoByReadMem) {
  device_->SetSchemaVersion(11);
  uint8_t buffer[4] = {};
  device_->Read(buffer, kScratch, 4);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 4), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
  // Back at schema 10 a four-byte read would go by READREG, so the next read uses READMEM because
  // of its length alone.
  device_->SetSchemaVersion(10);
  std::vector<uint8_t> text(6);
  device_->Read(text.data(), gvcp::reg::kModelName, 6);  // rounded up to 8 on the wire
  EXPECT_EQ(std::string(text.begin(), text.begin() + 4), "TC-1");
  const auto reads = Commands(gvcp::kReadMemCmd);
  ASSERT_EQ(reads.size(), 2u);
  // The byte count sits at offset 14: 8 bytes of header, 4 of address and 2 reserved come before
  // it.
  EXPECT_EQ(gvcp::Get16(&reads[1].bytes[14]), 8);
  EXPECT_TRUE(Commands(gvcp::kReadRegCmd).empty());
}

TEST_F(DevicePort, LongWriteWithoutWriteMemGoesAsRegisterSteps) {
  const uint8_t data[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  device_->Write(data, kScratch, 12);
  const auto writes = Commands(gvcp::kWriteRegCmd);
  ASSERT_EQ(writes.size(), 3u);
  // The address follows the 8-byte header. Twelve bytes become three writes, to 0x1000, 0x1004 and
  // 0x1008, in rising order.
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(gvcp::Get32(&writes[i].bytes[8]), kScratch + 4 * i);
  EXPECT_EQ(camera().Memory(kScratch, 12), std::vector<uint8_t>(data, data + 12));
  device_->SetWriteMemSupported(true);
  // A separate address, 0x1020, keeps the bytes left by the first write from satisfying the check
  // on this one.
  device_->Write(data, kScratch + 0x20, 12);
  EXPECT_EQ(Commands(gvcp::kWriteMemCmd).size(), 1u);
  EXPECT_EQ(camera().Memory(kScratch + 0x20, 12), std::vector<uint8_t>(data, data + 12));
}

TEST_F(DevicePort, FailingRegisterAccessRaisesRuntimeException) {
  uint8_t buffer[4] = {};
  // Caught by hand because the message is checked too: it names the address in lower-case hex
  // without leading zeros.
  try {
    device_->Read(buffer, 0x00FFFFFD, 4);
    FAIL() << "no exception";
  } catch (const GenICam::RuntimeException& error) {
    EXPECT_NE(std::string(error.what()).find("GetRegister(fffffd, 0) failed"), std::string::npos) << error.what();
  }
  EXPECT_THROW(device_->Write(buffer, 0x00FFFFFD, 4), GenICam::RuntimeException);
}

TEST_F(DevicePort, NodeMapReadsAndWritesTheCameraThroughTheDevice) {
  GenApi::CNodeMapRef& map = device_->DeviceNodeMap();
  // NoCache makes each access to the node go to the camera, so GetValue returns the value SetUp
  // placed there and not a stored copy.
  map.LoadXMLFromString(DescriptionWith(
      "<IntReg Name=\"Scratch\"><Address>0x1000</Address><Length>4</Length><AccessMode>RW</AccessMode>"
      "<pPort>Device</pPort><Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>"
      "</IntReg>"));
  // The map needs its nodes loaded and the device attached as port before a value can be read or
  // written.
  ASSERT_TRUE(map.Connect(device_));
  auto* scratch = dynamic_cast<GenApi::IInteger*>(map.GetNode("Scratch"));
  ASSERT_NE(scratch, nullptr);
  EXPECT_EQ(scratch->GetValue(), 0x11223344);
  scratch->SetValue(0x0A0B0C0D);
  // Checked in the camera's own memory, so a value held only by the node would not pass.
  EXPECT_EQ(camera().Register(kScratch), 0x0A0B0C0Du);
}

}  // namespace
}  // namespace lmvx::test
