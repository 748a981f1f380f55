// Discovery against test cameras on two adapters: broadcast and unicast, answers that must be
// ignored, FORCEIP, and the lookups of the device list.
#include <gtest/gtest.h>

#include "lumivex/lmvx.h"
#include "support/camera_rig.h"

namespace lmvx::test {
namespace {

// Each test sends discovery to simulated cameras and checks the answers against the device list
// and the socket map, which records the host address each camera was heard through. Later answers
// update the listed objects, so pointers are compared to show that a device was recognised and not
// listed twice. Faults set on a camera alter its answers before discovery is sent. The closing
// tests cover an API object with no adapters and the same lookups through the exported C
// functions.
constexpr double kOneCycle = kRigAttemptSeconds;  // one discovery cycle

// Two cameras, each on its own adapter, with the API already running. Nothing is discovered yet,
// so each test chooses how its cameras are found.
class Discovery : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(rig_.Ok()) << rig_.Error(); }
  // Looks only in the list and sends nothing. An unknown serial number gives null, which the cast
  // keeps.
  CDevice* BySerial(const std::string& serial) {
    return static_cast<CDevice*>(rig_.Api().GetDeviceBySerialNumber(serial));
  }
  CameraRig rig_{2};
};

TEST_F(Discovery, UnicastFindsCameraWithItsIdentity) {
  CDevice* device = rig_.Discover(0);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->GetSerialNumber(), "SN0");
  EXPECT_EQ(device->GetManufacturerName(), "Lumivex Test");
  EXPECT_EQ(device->GetModelName(), "TC-1");
  EXPECT_EQ(device->GetDeviceVersion(), "1.0");
  EXPECT_EQ(device->GetManufacturerSpecificInfo(), "scriptable test camera");
  EXPECT_EQ(device->GetUserDefinedName(), "cam-SN0");
  EXPECT_EQ(device->GetIpAddress(), rig_.Host(0).CameraAddress());
  EXPECT_EQ(device->GetSubnetMask(), 0xFFFF0000u);
  EXPECT_EQ(device->GetMacAddress(), 0x00AABB000001ull);
  // The major version is in the upper 16 bits and the minor in the lower, so this is 2.0.
  EXPECT_EQ(device->GetVersion(), 0x00020000u);
  EXPECT_TRUE(device->IsBigEndianDevice());
  EXPECT_EQ(device->GetCharacterSet(), 1u);
  EXPECT_EQ(device->GetDeviceType(), kDeviceTypeGev);
  EXPECT_FALSE(device->IsU3VDevice());
  EXPECT_TRUE(device->IsOnNetwork());
  EXPECT_TRUE(device->IsSameSubnet());
  EXPECT_EQ(rig_.Api().FindHostAddress(*device), rig_.Host(0).HostAddress());
  // The address lies in the adapter's own subnet but has no camera, so the search ends unanswered
  // and returns false.
  EXPECT_FALSE(rig_.Api().FindGevDevice(rig_.Host(0).CameraAddress() + 50, kOneCycle)) << "nobody there";
}

TEST_F(Discovery, BroadcastFindsBothCamerasOnTheirAdapters) {
  EXPECT_TRUE(rig_.Api().FindAllDevices(kOneCycle, 0x01, 0));
  for (int i = 0; i < 2; ++i) {
    CDevice* device = BySerial("SN" + std::to_string(i));
    ASSERT_NE(device, nullptr) << i;
    EXPECT_EQ(device->GetIpAddress(), rig_.Host(i).CameraAddress());
    // Exactly one host address per camera: an answer heard through the other adapter as well would
    // add a second and fail here.
    EXPECT_EQ(rig_.Api().SocketMapEntry(device->GetIpAddress()), std::vector<uint32_t>{rig_.Host(i).HostAddress()});
    EXPECT_EQ(rig_.Api().FindHostAddress(*device), rig_.Host(i).HostAddress());
  }
  // A second round updates the same objects.
  const auto before = rig_.Api().GetAllDevices();
  EXPECT_TRUE(rig_.Api().FindAllDevices(kOneCycle, 0x01, 0));
  // Compares pointers, so the second round must keep the same objects in the same order and add
  // none.
  EXPECT_EQ(rig_.Api().GetAllDevices(), before);
}

TEST_F(Discovery, BroadcastAnswersAreTaken) {
  // Camera 0 answers by broadcast because the flags allow it, camera 1 because it must.
  rig_.Camera(1).AddFault(gvcp::kDiscoveryCmd, {FaultKind::kBroadcast, 0, -1});
  EXPECT_TRUE(rig_.Api().FindAllDevices(kOneCycle, 0x11, 0));  // 0x10: broadcast answers allowed
  ASSERT_NE(BySerial("SN0"), nullptr);
  ASSERT_NE(BySerial("SN1"), nullptr);
  // At least one, not exactly one, so the test does not depend on how often a cycle repeats the
  // command.
  EXPECT_GE(rig_.Camera(0).CountOf(gvcp::kDiscoveryCmd), 1u);
}

TEST_F(Discovery, ForeignSubnetCameraIsFoundButNotInOurSubnet) {
  CameraHost host(5);
  ASSERT_TRUE(host.Ok()) << host.Error();
  TestCameraConfig config;
  config.identity = TestCamera::MakeIdentity("FOREIGN", 0x00AABB0000F0ull, 0xA9FE4D07u /*169.254.77.7*/, 0xFFFFFF00u);
  config.namespaceFd = host.NamespaceFd();
  config.interfaceName = host.CameraInterface();
  TestCamera camera(config);
  ASSERT_TRUE(camera.Ok());
  camera.AddFault(gvcp::kDiscoveryCmd, {FaultKind::kBroadcast, 0, -1});
  // The result is not checked, since the rig's two cameras answer this broadcast as well. What
  // counts is whether the foreign camera is listed.
  rig_.Api().FindAllDevices(kOneCycle, 0x01, 0);
  CDevice* device = BySerial("FOREIGN");
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->GetIpAddress(), 0xA9FE4D07u);
  EXPECT_FALSE(device->IsSameSubnet());
  EXPECT_EQ(device->IsValidIpMaskGw(host.CameraAddress() + 50, 0xFFFF0000u, 0, 0), kIpConfigNoAdapterInSubnet)
      << "never heard from its reported address";
  // The device and mask are as in the call before and only the address differs, so an address in
  // use is reported ahead of the missing adapter.
  EXPECT_EQ(device->IsValidIpMaskGw(host.CameraAddress(), 0xFFFF0000u, 0, 0), kIpConfigAddressInUse)
      << "its real address was heard";
}

// The name becomes part of the test's name, so it must be unique in the table and made of letters,
// digits or underscores.
struct IgnoredCase {
  const char* name;
  Fault fault;
};

class IgnoredDiscoveryAck : public Discovery, public testing::WithParamInterface<IgnoredCase> {};

// Checks the list by address and by serial number besides the return value, so a rejected answer
// that still left a device behind would be caught.
TEST_P(IgnoredDiscoveryAck, LeavesNoDevice) {
  rig_.Camera(0).AddFault(gvcp::kDiscoveryCmd, GetParam().fault);
  EXPECT_FALSE(rig_.Api().FindGevDevice(rig_.Host(0).CameraAddress(), kOneCycle));
  EXPECT_TRUE(rig_.Api().GetDeviceByIp(rig_.Host(0).CameraAddress()).empty());
  EXPECT_EQ(BySerial("SN0"), nullptr);
}

// The first three answers are too short, each in another way. The last fails on its id, which ties
// an answer to the request it belongs to.
INSTANTIATE_TEST_SUITE_P(Table, IgnoredDiscoveryAck,
                         testing::Values(IgnoredCase{"ShortRecord", {FaultKind::kWrongLength, 100, -1}},
                                         IgnoredCase{"CutDatagram", {FaultKind::kShort, 120, -1}},
                                         IgnoredCase{"HeaderOnly", {FaultKind::kHeaderOnly, 0, -1}},
                                         IgnoredCase{"WrongId", {FaultKind::kWrongId, 0, -1}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Discovery, MacZeroAckStaysAGigEDeviceKeyedByAddress) {
  // Without a MAC the device can be recognised only by its address. The zero must not make it pass
  // for a USB3 Vision device either.
  rig_.Camera(0).AddFault(gvcp::kDiscoveryCmd, {FaultKind::kMacZero, 0, -1});
  CDevice* device = rig_.Discover(0);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->GetMacAddress(), 0u);
  EXPECT_EQ(device->GetDeviceType(), kDeviceTypeGev);
  EXPECT_FALSE(device->IsU3VDevice());
  EXPECT_EQ(rig_.Discover(0), device) << "found again by its address, not duplicated";
  EXPECT_EQ(rig_.Api().GetAllDevices().size(), 1u);
}

TEST_F(Discovery, ForceIpMovesDeviceAndSocketMapEntry) {
  CDevice* device = rig_.Discover(0);
  ASSERT_NE(device, nullptr);
  // Camera 1 has to be heard first, or its address would not count as in use in the check further
  // down.
  ASSERT_NE(rig_.Discover(1), nullptr);
  const uint32_t oldIp = device->GetIpAddress();
  // A copy taken before the move, to compare with the entry found under the new address.
  const auto entry = rig_.Api().SocketMapEntry(oldIp);
  ASSERT_FALSE(entry.empty());
  const uint32_t newIp = oldIp + 100;  // 169.254.1.102
  EXPECT_EQ(device->IsValidIpMaskGw(newIp, 0xFFFF0000u, 0, 0), kIpConfigValid);
  EXPECT_EQ(device->IsValidIpMaskGw(newIp, 0xFFFF0000u, 0x0A000001u, 0), kIpConfigGatewayOutsideSubnet);
  EXPECT_EQ(device->IsValidIpMaskGw(rig_.Host(1).CameraAddress(), 0xFFFF0000u, 0, 0), kIpConfigAddressInUse)
      << "camera 1's address, once heard";
  uint32_t status = 0x1234;
  // After success the device object, the camera and the socket map must all show the new address.
  // The checks that follow take them in turn, and the old address must have no entry left.
  ASSERT_TRUE(device->ForceIpAddress(newIp, 0xFFFF0000u, 0, &status, 0.0, true));
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(device->GetIpAddress(), newIp);
  EXPECT_EQ(rig_.Camera(0).Identity().ip, newIp);
  EXPECT_EQ(rig_.Api().SocketMapEntry(newIp), entry);
  EXPECT_TRUE(rig_.Api().SocketMapEntry(oldIp).empty());
  // FORCEIP changed only the address the test camera reports. Its interface needs the new address
  // as well, or the unicast discovery on the next line could not reach it.
  ASSERT_TRUE(rig_.Host(0).AddCameraAddress(newIp));
  ASSERT_TRUE(rig_.Api().FindGevDevice(newIp, 0.0));
  EXPECT_EQ(rig_.Api().GetDeviceByIp(newIp), std::vector<IDevice*>{device}) << "same object, by its MAC";
}

TEST_F(Discovery, LookupsAndTypeFilter) {
  ASSERT_TRUE(rig_.Api().FindAllDevices(kOneCycle, 0x01, 0));
  CLumivexAPI& api = rig_.Api();
  IDevice* first = api.GetDeviceBySerialNumber("SN0");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(api.GetDeviceByMac(0x00AABB000001ull), first);
  EXPECT_EQ(api.GetDeviceByMac(0x00AABB000099ull), nullptr);
  EXPECT_EQ(api.GetDeviceBySerialNumber("SN"), nullptr) << "a prefix is not a match";
  EXPECT_EQ(api.GetDeviceByIp(rig_.Host(0).CameraAddress()), std::vector<IDevice*>{first});
  EXPECT_TRUE(api.GetDeviceByIp(0x01020304).empty());
  // The filter leaves GigE Vision devices in the list and only marks them as off the network, so
  // the pointer stays valid. The later call with 2 marks them as present again.
  EXPECT_TRUE(api.FindAllDevices(kOneCycle, 0x01, 1));  // USB3 Vision only
  EXPECT_FALSE(first->IsOnNetwork()) << "filtered out";
  EXPECT_TRUE(api.FindAllDevices(kOneCycle, 0x01, 2));
  EXPECT_TRUE(first->IsOnNetwork());
  // Clears the recorded host addresses only; the device stays listed and can still be asked for
  // its address.
  api.ClearSocketMap();
  EXPECT_TRUE(api.SocketMapEntry(first->GetIpAddress()).empty());

  // Deleting is for USB3 Vision devices only: a GigE Vision device, null and a pointer that
  // is not one of the object's devices are all left alone.
  int notADevice = 0;
  // The third candidate is the address of a local int. It may only be compared with the listed
  // devices, since reading it as a device would be undefined.
  for (IDevice* candidate : {first, static_cast<IDevice*>(nullptr), reinterpret_cast<IDevice*>(&notADevice)}) {
    lmvx_ICameraAPI_DeleteU3VDevice(&api, candidate);
    EXPECT_EQ(api.GetDeviceBySerialNumber("SN0"), first);
  }
  // The same device classified as a USB3 Vision device without a usable driver goes.
  static_cast<CDevice*>(first)->SetDeviceType(kDeviceTypeU3VUnusable);
  lmvx_ICameraAPI_DeleteU3VDevice(&api, first);
  // The old pointer must not be used after the deletion, so the check goes by serial number.
  EXPECT_EQ(api.GetDeviceBySerialNumber("SN0"), nullptr);
}

// Needs no rig: the adapter source passed to the constructor returns an empty list, so there is
// nothing to send through. The cycle must still end, and report false.
TEST(DiscoveryWithoutAdapters, CycleSendsNothingAndFindsNothing) {
  CLumivexAPI api([] { return std::vector<AdapterAddress>{}; });
  api.SetExchangeTimes(kRigTotalSeconds, kRigAttemptSeconds);
  api.Start();
  EXPECT_FALSE(api.FindAllDevices(kOneCycle, 0x01, 0));
  EXPECT_TRUE(api.GetAllDevices().empty());
}

}  // namespace
}  // namespace lmvx::test

namespace lmvx::test {
namespace {

TEST(DiscoveryExports, ListsAndIdentityThroughTheCInterface) {
  CameraRig rig(1);
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  LmvxCameraAPI api = &rig.Api();
  // Both outputs start with values that cannot be right, so the null and 0 below show that the
  // call writes them even when there is nothing to list.
  LmvxDevice* list = reinterpret_cast<LmvxDevice*>(0x1);
  uint32_t count = 99;
  lmvx_ICameraAPI_GetAllDevices(api, &list, &count);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(count, 0u);
  ASSERT_TRUE(lmvx_ICameraAPI_FindGevDevice(api, rig.Host(0).CameraAddress(), 0.0));
  lmvx_ICameraAPI_GetDeviceByIp(api, rig.Host(0).CameraAddress(), &list, &count);
  ASSERT_EQ(count, 1u);
  EXPECT_STREQ(lmvx_IDevice_GetSerialNumber(list[0]), "SN0");
  EXPECT_STREQ(lmvx_IDevice_GetModelName(list[0]), "TC-1");
  // Handles can be compared directly: lookups by address, serial number and MAC all give the same
  // one for a device.
  EXPECT_EQ(lmvx_ICameraAPI_GetDeviceBySerialNumber(api, "SN0"), list[0]);
  EXPECT_EQ(lmvx_ICameraAPI_GetDeviceByMac(api, 0x00AABB000001ull), list[0]);
  lmvx_ICameraAPI_GetDeviceByIp(api, 0x01020304, &list, &count);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(count, 0u);
  uint32_t value = 0;
  // Looks the device up again because the failed search above has set list to null. The register
  // access must return false without a connection, here with no status pointer given.
  EXPECT_FALSE(lmvx_IDevice_GetRegister(lmvx_ICameraAPI_GetDeviceBySerialNumber(api, "SN0"), 0, &value, nullptr, 0.0, true))
      << "not connected";
}

}  // namespace
}  // namespace lmvx::test
