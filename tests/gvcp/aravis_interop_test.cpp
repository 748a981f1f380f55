// Interop with an independent GigE Vision implementation: the Aravis fake camera, run in a
// camera namespace. Its gaps: MAC and subnet mask 0, no FORCEIP, multi-register accesses
// answered for the first entry only.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "acquisition/pixel_type.h"
#include "support/aravis_fake_camera.h"
#include "support/camera_rig.h"

namespace lmvx::test {
namespace {

// Each test starts from an API object that has already found one fake camera: the rig brings no
// cameras of its own, and SetUp starts the API only once the camera's host exists. The tests then
// go from identity, through ExecuteConnect with raw register and memory reads and writes, to
// Connect, which also loads the description into the node map. Register access needs a connection,
// so each test that touches registers connects first. The last test pins down how a partial answer
// to a two-register command is reported.
class Aravis : public testing::Test {
 protected:
  // The members are built before this runs, even where the fake camera is missing. The skip
  // returns from SetUp and keeps the test body from running with a null device_.
  void SetUp() override {
    if (!AravisFakeCameraInstalled()) GTEST_SKIP() << kAravisFakeCamera << " is not installed";
    ASSERT_TRUE(rig_.Ok()) << rig_.Error();
    ASSERT_TRUE(aravis_.Ok()) << aravis_.Error();
    rig_.StartApi();
    device_ = aravis_.Discover(rig_.Api());
    ASSERT_NE(device_, nullptr) << "the Aravis camera never answered";
  }

  // Order matters here: host_ refers into aravis_ and must follow it, and destruction in reverse
  // ends the camera before the rig. device_ is a borrowed pointer that the tests never delete.
  CameraRig rig_{0, false};
  AravisFakeCamera aravis_{0};
  CameraHost& host_ = aravis_.Host();
  CDevice* device_ = nullptr;
};

TEST_F(Aravis, DiscoveredWithItsIdentityByUnicastAndBroadcast) {
  EXPECT_EQ(device_->GetManufacturerName(), "Aravis");
  EXPECT_EQ(device_->GetModelName(), "Fake");
  EXPECT_EQ(device_->GetSerialNumber(), "GV01");
  EXPECT_EQ(device_->GetIpAddress(), host_.CameraAddress());
  EXPECT_EQ(device_->GetMacAddress(), 0u) << "the fake camera reports no MAC";
  EXPECT_EQ(device_->GetDeviceType(), kDeviceTypeGev) << "a GVCP answer is a GigE Vision device";
  EXPECT_FALSE(device_->IsU3VDevice());
  // SetUp has already listed this camera, so the broadcast has to match an existing entry. With
  // MAC 0 the address is what is left to match it by.
  EXPECT_TRUE(rig_.Api().FindAllDevices(0.5, 0x01, 0));
  EXPECT_EQ(rig_.Api().GetAllDevices().size(), 1u) << "known by its address, not duplicated";
  EXPECT_EQ(rig_.Api().FindHostAddress(*device_), host_.HostAddress());
}

TEST_F(Aravis, BootstrapRegistersAndDescriptionRead) {
  ASSERT_TRUE(rig_.Api().ExecuteConnect(device_)) << "exclusive control acknowledged";
  ASSERT_TRUE(device_->IsConnected());
  // The odd start value shows that the call really writes the status: a 0 afterwards cannot be
  // left over from initialisation.
  uint32_t status = 0x1234;
  uint32_t value = 0;
  ASSERT_TRUE(device_->GetRegister(gvcp::reg::kControlChannelPrivilege, &value, &status, 0.0, true));
  EXPECT_EQ(status, 0u);
  EXPECT_NE(value & 1u, 0u);
  // The first URL register names the description in the camera's memory.
  std::vector<uint8_t> url(512);
  ASSERT_TRUE(device_->GetMemory(gvcp::reg::kFirstUrl, 512, url.data(), &status, 0.0, true));
  const std::string text(reinterpret_cast<const char*>(url.data()));
  // rfind with position 0 can match only at the start, so this is a prefix test.
  ASSERT_EQ(text.rfind("Local:", 0), 0u) << text;
  // The text has the form Local:name;address;length with both numbers in hex. For
  // "Local:a.xml;10000;1F4" the semicolons are at 11 and 17, which gives address 0x10000 and
  // length 0x1F4, or 500 bytes.
  const size_t first = text.find(';');
  const size_t second = text.find(';', first + 1);
  // This covers a missing first semicolon too: npos + 1 wraps to 0, and the second search then
  // finds nothing either.
  ASSERT_NE(second, std::string::npos);
  const uint32_t address = static_cast<uint32_t>(std::stoul(text.substr(first + 1, second - first - 1), nullptr, 16));
  // stoul stops at the first character that is not a hex digit, so anything following the length
  // is ignored.
  const size_t length = std::stoul(text.substr(second + 1), nullptr, 16);
  ASSERT_GT(length, 100u);
  std::string description;
  // Reads in pieces of at most 512 bytes, appended in address order. A length of 1100 takes reads
  // of 512, 512 and 76.
  for (size_t offset = 0; offset < length; offset += 512) {
    const auto chunk = static_cast<uint16_t>(std::min<size_t>(512, length - offset));
    std::vector<uint8_t> bytes(chunk);
    ASSERT_TRUE(device_->GetMemory(address + static_cast<uint32_t>(offset), chunk, bytes.data(), &status, 0.0, true));
    description.append(bytes.begin(), bytes.end());
  }
  EXPECT_EQ(description.rfind("<?xml", 0), 0u);
  EXPECT_NE(description.find("RegisterDescription"), std::string::npos);
}

TEST_F(Aravis, WriteRegisterAcknowledged) {
  ASSERT_TRUE(rig_.Api().ExecuteConnect(device_));
  uint32_t status = 0x1234;
  EXPECT_TRUE(device_->SetRegister(gvcp::reg::kHeartbeatTimeout, 5000, &status, 0.0, true));
  EXPECT_EQ(status, 0u);
  uint32_t value = 0;
  // Reading the register back shows that the camera took the value, which the acknowledge alone
  // does not.
  ASSERT_TRUE(device_->GetRegister(gvcp::reg::kHeartbeatTimeout, &value, &status, 0.0, true));
  EXPECT_EQ(value, 5000u);
  rig_.Api().ExecuteDisconnect(device_);
  EXPECT_FALSE(device_->IsConnected());
}

TEST_F(Aravis, ConnectLoadsItsDescriptionAndLeavesThePacketSizeAlone) {
  uint32_t packetSize = 0;
  ASSERT_TRUE(rig_.Api().ExecuteConnect(device_));
  // Registers can be read only while connected, so a first short session notes the packet size
  // before Connect has had a chance to change it.
  ASSERT_TRUE(device_->GetRegister(gvcp::reg::kStreamChannelPacketSize, &packetSize, nullptr, 0.0, true));
  rig_.Api().ExecuteDisconnect(device_);

  ASSERT_TRUE(device_->Connect()) << "last error " << rig_.Api().GetLastError(false);
  EXPECT_TRUE(device_->IsConnected());
  EXPECT_EQ(device_->GetSchemaVersion(), 10);
  // Its fixed defaults: 512 x 512 Mono8, one byte a pixel.
  int64_t width = 0, height = 0, payload = 0;
  EXPECT_TRUE(device_->GetIntegerNodeValue("Width", width));
  EXPECT_EQ(width, 512);
  EXPECT_TRUE(device_->GetIntegerNodeValue("Height", height));
  EXPECT_EQ(height, 512);
  EXPECT_TRUE(device_->GetIntegerNodeValue("PayloadSize", payload));
  EXPECT_EQ(payload, 512 * 512);
  std::string format;
  EXPECT_TRUE(device_->GetStringNodeValue("PixelFormat", format));
  EXPECT_EQ(format, "Mono8");
  int64_t formatCode = 0;
  // The same enumeration node gives its symbolic name when read as a string and its pixel format
  // code when read as an integer.
  EXPECT_TRUE(device_->GetIntegerNodeValue("PixelFormat", formatCode));
  EXPECT_EQ(formatCode, int64_t{pfnc::Mono8});
  std::vector<std::string> formats;
  EXPECT_TRUE(device_->GetEnumNodeValuesList("PixelFormat", formats));
  EXPECT_NE(std::find(formats.begin(), formats.end(), "Mono8"), formats.end());
  std::string vendor;
  EXPECT_TRUE(device_->GetStringNodeValue("DeviceVendorName", vendor));
  EXPECT_EQ(vendor, "Aravis");
  // It has no GevSCPSPacketSize: the packet size it had stays.
  uint32_t after = 0;
  ASSERT_TRUE(device_->GetRegister(gvcp::reg::kStreamChannelPacketSize, &after, nullptr, 0.0, true));
  EXPECT_EQ(after, packetSize);
  device_->Disconnect();
  EXPECT_FALSE(device_->IsConnected());
}

TEST_F(Aravis, TwoRegisterAccessAnsweredForTheFirstOnlyIsAMismatch) {
  // The fake camera answers a multi-register READREG or WRITEREG for its first entry only.
  ASSERT_TRUE(rig_.Api().ExecuteConnect(device_));
  const uint32_t addresses[] = {gvcp::reg::kHeartbeatTimeout, gvcp::reg::kControlChannelPrivilege};
  uint32_t values[2] = {};
  uint32_t status = 0x1234;
  EXPECT_FALSE(device_->GetRegisterMulti(2, addresses, values, nullptr, &status, 0.3, true));
  EXPECT_EQ(status, 0xFFFFu) << "one value for two registers";
  const uint32_t written[] = {4000, 1};
  uint16_t index = 77;
  // Set back so that the 0xFFFF left by the failed read cannot pass for the result of the write.
  status = 0x1234;
  EXPECT_FALSE(device_->SetRegisterMulti(2, addresses, written, &index, &status, 0.3, true));
  EXPECT_EQ(status, 0xFFFFu) << "the index falls short of the pairs";
  rig_.Api().ExecuteDisconnect(device_);
}

}  // namespace
}  // namespace lmvx::test
