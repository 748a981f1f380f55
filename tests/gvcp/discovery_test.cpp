// Discovery against test cameras on two adapters: broadcast and unicast, answers that must be
// ignored, FORCEIP, and the lookups of the device list.
#include <gtest/gtest.h>

#include "support/camera_rig.h"

namespace lmvx::test {
namespace {

TEST(Discovery, UnicastFindsCameraWithItsIdentity) {
  CameraRig rig(1);
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  CDevice* device = rig.Discover(0);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->GetSerialNumber(), "SN0");
  EXPECT_EQ(device->GetManufacturerName(), "Lumivex Test");
  EXPECT_EQ(device->GetModelName(), "TC-1");
  EXPECT_EQ(device->GetIpAddress(), rig.Host(0).CameraAddress());
  EXPECT_EQ(device->GetMacAddress(), 0x00AABB000001ull);
  EXPECT_EQ(device->GetDeviceType(), kDeviceTypeGev);
  EXPECT_TRUE(device->IsOnNetwork());
}

}  // namespace
}  // namespace lmvx::test
