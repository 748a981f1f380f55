// The device as its node map's port, where the plain protocol falls short: long registers go
// in pieces, failures raise naming the access, partial words keep their neighbours, and
// addresses beyond 32 bits are refused.
#include <gtest/gtest.h>

#include <cstring>

#include "device/device_test_util.h"
#include "support/camera_rig.h"
#include "support/camera/camera_description.h"

namespace lmvx::test {
namespace {

class Port : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig_.Ok()) << rig_.Error();
    device_ = rig_.ConnectFull(0);
    ASSERT_NE(device_, nullptr);
    // Connecting sends commands of its own; dropping them lets the tests compare exact lists, such
    // as the empty one for refused addresses.
    camera().ClearCommands();
  }
  TestCamera& camera() { return rig_.Camera(0); }
  // Byte counts of the memory commands, in order. A READMEM request states its count at byte 14,
  // after 8 header, 4 address and 2 reserved bytes; a WRITEMEM carries the data itself, so its
  // count is the command's size less 12 bytes of header and address.
  std::vector<uint16_t> MemoryLengths(uint16_t command) {
    std::vector<uint16_t> lengths;
    for (const auto& c : camera().Commands()) {
      if (c.command != command) continue;
      lengths.push_back(command == gvcp::kReadMemCmd ? gvcp::Get16(&c.bytes[14])
                                                     : static_cast<uint16_t>(c.bytes.size() - 12));
    }
    return lengths;
  }

  CameraRig rig_{1, true, CameraDescription()};
  CDevice* device_ = nullptr;
};

TEST_F(Port, LongRegisterIsReadAndWrittenInPiecesOfOneMemoryAccess) {
  std::vector<uint8_t> pattern(camera_reg::kLongRegisterBytes);
  // The pattern repeats every 256 bytes and the second piece starts at 536, not a multiple of 256,
  // so sending the first bytes again in its place would show.
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i * 7);
  INodeInterface node = device_->GetNode("LongRegister");
  ASSERT_TRUE(node.SetRegisterNodeValue(pattern.data(), static_cast<int64_t>(pattern.size())));
  EXPECT_EQ(MemoryLengths(gvcp::kWriteMemCmd), (std::vector<uint16_t>{536, 464}));
  EXPECT_EQ(camera().Memory(camera_reg::kLongRegister, pattern.size()), pattern);
  std::vector<uint8_t> back(pattern.size());
  ASSERT_TRUE(node.GetRegisterNodeValue(back.data(), static_cast<int64_t>(back.size())));
  EXPECT_EQ(back, pattern);
  EXPECT_EQ(MemoryLengths(gvcp::kReadMemCmd), (std::vector<uint16_t>{536, 464}));
}

TEST_F(Port, FailedMemoryAccessRaisesNamingAddressAndLength) {
  camera().AddFault(gvcp::kReadMemCmd, Fault{FaultKind::kWrongStatus, gvcp::kStatusInvalidAddress, -1});
  std::vector<uint8_t> buffer(600, 0xEE);
  try {
    // The read goes in pieces and the first one already fails, so the message gives that piece's
    // length in hex, 218 for 536, not the 600 asked for.
    device_->Read(buffer.data(), camera_reg::kLongRegister, 600);
    FAIL() << "no exception";
  } catch (const GenICam::RuntimeException& e) {
    EXPECT_NE(std::string(e.GetDescription()).find("GetMemory(b000, 218) failed"), std::string::npos)
        << e.GetDescription();
  }
  camera().ClearFaults();
  camera().AddFault(gvcp::kWriteMemCmd, Fault{FaultKind::kWrongStatus, gvcp::kStatusInvalidAddress, -1});
  EXPECT_THROW(device_->Write(buffer.data(), camera_reg::kLongRegister, 8), GenICam::RuntimeException);
}

TEST_F(Port, AddressesBeyondThirtyTwoBitsRaise) {
  uint8_t buffer[8] = {};
  EXPECT_THROW(device_->Read(buffer, int64_t{1} << 32, 4), GenICam::RuntimeException);
  // The start fits in 32 bits but the last of the 8 bytes lies at 0x100000003, so the end of the
  // access counts too.
  EXPECT_THROW(device_->Write(buffer, 0xFFFFFFFC, 8), GenICam::RuntimeException);
  EXPECT_TRUE(camera().Commands().empty()) << "nothing sent";
}

TEST_F(Port, PartialLastWordKeepsItsNeighbours) {
  // By WRITEMEM: 6 bytes, the last word read first.
  camera().SetRegister(0x9000, 0x11223344);
  camera().SetRegister(0x9004, 0x55667788);
  // The first four bytes fill 0x9000; the last two replace the high half of 0x9004, since
  // registers are big-endian, and 0x7788 stays.
  const uint8_t six[6] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
  device_->Write(six, 0x9000, 6);
  EXPECT_EQ(camera().Register(0x9000), 0xA0A1A2A3u);
  EXPECT_EQ(camera().Register(0x9004), 0xA4A57788u);
  // By WRITEREG (the 2-byte register, schema 1.0): the register's low bytes stay.
  camera().SetRegister(camera_reg::kTwoByteRegister, 0x12345678);
  int64_t value = 0;
  ASSERT_TRUE(device_->GetNode("TwoByteRegister").GetIntegerNodeValue(value));
  EXPECT_EQ(value, 0x1234);
  // The node covers just the high half, read above as 0x1234, so the write must put 0x5678 back
  // unchanged.
  ASSERT_TRUE(device_->SetIntegerNodeValue("TwoByteRegister", 0xBEEF));
  EXPECT_EQ(camera().Register(camera_reg::kTwoByteRegister), 0xBEEF5678u);
}

}  // namespace
}  // namespace lmvx::test
