// Description retrieval over the network: the test camera publishes its own description,
// plain or zipped, and the device reads it through READMEM and loads it.
#include <gtest/gtest.h>

#include "device/device.h"
#include "support/camera/camera_description.h"
#include "support/camera_rig.h"

namespace lmvx::test {
namespace {

TEST(CameraDescriptionOverTheNetwork, PlainAndZipped) {
  const struct {
    const char* name;
    bool zipped;
    uint16_t schemaMinor;
  } rows[] = {{"plain", false, 0}, {"zipped", true, 1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets its own rig, so nothing published or loaded for the plain row can reach the
    // zipped one.
    CameraRig rig(1);
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    TestCamera& camera = rig.Camera(0);
    const MemoryWriter put = [&camera](uint32_t address, const std::string& bytes) { camera.PutMemory(address, bytes); };
    PutCameraRegisters(put);
    // The URL carries the length of what is served, so the bytes are made first. For the zipped
    // row that is the length of the archive, not of the text.
    const std::string bytes = ServedBytes(CameraDescription({row.schemaMinor}), row.zipped, "TC-1.xml");
    const std::string url = LocalUrlText(row.zipped ? "TC-1.Zip" : "TC-1.Xml", 0x100000, bytes.size(), "Local:");
    // Registers and description are in the camera's memory before the device connects.
    PublishDescription(put, 0x100000, bytes, url, "");
    CDevice* device = rig.Connect(0);
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->LoadGenICamXml());
    // The URL is expected back exactly as published, with the capitals of its scheme and
    // extension.
    EXPECT_EQ(device->Description().currentUrl, url);
    EXPECT_EQ(device->GetXmlSchemaVersion(), 10 + row.schemaMinor);
    device->SetSchemaVersion(device->GetXmlSchemaVersion());
    // The cast gives null for a missing node and for one of another type, so the assertion below
    // covers both.
    auto* width = dynamic_cast<GenApi::IInteger*>(device->DeviceNodeMap().GetNode("Width"));
    ASSERT_NE(width, nullptr);
    EXPECT_EQ(width->GetValue(), 640);
    auto* format = dynamic_cast<GenApi::IEnumeration*>(device->DeviceNodeMap().GetNode("PixelFormat"));
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->ToString(), "Mono8");
  }
}

}  // namespace
}  // namespace lmvx::test
