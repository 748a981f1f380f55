// USB3 Vision enumeration over the device tree: statuses, names, handles, and every tree call
// failing in turn.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/device_tree.h"
#include "platform/driver.h"
#include "platform/u3v_enumeration.h"

namespace lmvx::platform {
namespace {

constexpr const char* kUsbClass = "{88BAE032-5A81-49F0-BC3D-A4FF138216D6}";
// Stands first among Camera's interfaces, so taking the first interface instead of the one of the
// device's own class would give the wrong path.
constexpr const char* kOtherClass = "{36FC9E60-C465-11CF-8056-444553540000}";

// Enough for a path to open. It refuses every request, so the listing cannot depend on what a
// driver answers.
class NullDriver : public IDriverDevice {
 public:
  bool Control(DriverRequest&) override { return false; }
};

// A camera that is listed as usable once it has the expected service name, a 3.x version and a
// registered path; BuildTree varies these and other properties to reach the other outcomes. The
// matching compatible id stands in the middle of its list, so a look at the first or last id alone
// would miss it.
TreeDevice Camera(const std::string& serial, const std::string& service, const std::string& version) {
  TreeDevice device;
  device.instanceId = "USB\\VID_1234&PID_5678\\" + serial;
  device.setupClass = kUsbClass;
  device.compatibleIds = {"USB\\Class_ef&SubClass_02&Prot_01", kUsb3VisionCompatibleId, "USB\\COMPOSITE"};
  device.hardwareIds = {"USB\\VID_1234&PID_5678&REV_0100", "USB\\VID_1234&PID_5678"};
  device.serviceName = service;
  device.driverVersion = version;
  device.interfaces = {{kOtherClass, "\\\\?\\usb#other#" + serial}, {kUsbClass, "\\\\?\\usb#u3v#" + serial}};
  return device;
}

// Each present device in tree order, and how the enumeration lists it.
void BuildTree() {
  DeviceTree& tree = DeviceTree::Instance();
  tree.AddDevice(Camera("usable", kUsb3VisionServiceName, "3.0.1.7"));
  tree.AddDevice(Camera("old", kUsb3VisionServiceName, "2.9.0.0"));
  TreeDevice foreign = Camera("foreign", "a_vendor_service_name_of_forty_characte", "1.0.0.0");
  // The first hardware id has no VID or PID, so the name must come from the second: PID_00F9
  // VID_04B4.
  foreign.hardwareIds = {"USB\\ROOT_HUB", "USB\\VID_04B4&PID_00F9&REV_0000"};
  tree.AddDevice(foreign);
  tree.AddDevice(Camera("noservice", "", ""));
  // Status 3 despite the matching version: a service name that merely begins with the expected one
  // does not count, and neither does the short name on the next device.
  tree.AddDevice(Camera("longer", std::string(kUsb3VisionServiceName) + "x", "3.0.0.0"));
  tree.AddDevice(Camera("prefix", "u3v", "3.0.0.0"));
  TreeDevice lookalike = Camera("lookalike", kUsb3VisionServiceName, "3.0.0.0");
  // The compatible id must match whole. With &X added the device is left out, not listed as
  // unusable.
  lookalike.compatibleIds = {std::string(kUsb3VisionCompatibleId) + "&X"};
  tree.AddDevice(lookalike);
  TreeDevice absent = Camera("absent", kUsb3VisionServiceName, "3.0.0.0");
  absent.present = false;
  tree.AddDevice(absent);
  TreeDevice other = Camera("otherbus", kUsb3VisionServiceName, "3.0.0.0");
  other.enumerator = "PCI";
  tree.AddDevice(other);
  // The paths of the absent and the PCI device can be opened too, so their absence from the list
  // comes from the filters and not from a failed open.
  for (const char* serial : {"usable", "absent", "otherbus"}) {
    DriverRegistry::Instance().Register(std::string("\\\\?\\usb#u3v#") + serial, std::make_shared<NullDriver>());
  }
}

// The status, then the path of a usable record or the name of an unusable one. Six of the nine
// devices appear: the lookalike, the absent and the PCI device are left out.
const std::vector<std::string> kAllListed = {
    "0 \\\\?\\usb#u3v#usable", "2 PID_5678 VID_1234", "3 PID_00F9 VID_04B4",
    "4 PID_5678 VID_1234",     "3 PID_5678 VID_1234", "3 PID_5678 VID_1234",
};
// When a step towards opening the usable camera fails, it drops out of the list altogether instead
// of getting a status of its own; the other five entries stay as they were.
const std::vector<std::string> kAllButUsable(kAllListed.begin() + 1, kAllListed.end());

struct EnumerationCase {
  const char* name;
  std::function<void()> change;
  std::vector<std::string> listed;
};

class EnumerationTest : public testing::TestWithParam<EnumerationCase> {
 protected:
  // The tree and the registry are process-wide, so devices left behind by one case would change
  // the next one's list.
  void TearDown() override {
    DeviceTree::Instance().Clear();
    DriverRegistry::Instance().UnregisterAll();
  }
};

std::string Describe(const Usb3VisionDeviceRecord& record) {
  if (record.status == kU3vUsable) return "0 " + record.path;
  return std::to_string(record.status) + " " + Usb3VisionUnusableName(record);
}

TEST_P(EnumerationTest, ListsRecordsAndLeaksNothing) {
  BuildTree();
  GetParam().change();
  auto records = EnumerateUsb3VisionDevices(kUsb3VisionVersionPattern);

  std::vector<std::string> listed;
  size_t usable = 0;
  for (const auto& record : records) {
    listed.push_back(Describe(record));
    if (record.status == kU3vUsable) {
      ++usable;
      EXPECT_TRUE(IsDriverHandleValid(record.handle));
      EXPECT_TRUE(record.vid.empty() && record.pid.empty());
    } else {
      EXPECT_FALSE(IsDriverHandleValid(record.handle));
      EXPECT_TRUE(record.path.empty());
    }
  }
  EXPECT_EQ(listed, GetParam().listed);
  EXPECT_EQ(DriverRegistry::Instance().OpenHandleCount(), usable) << "only listed devices hold a handle";
  EXPECT_EQ(DeviceTree::Instance().OpenSetCount(), 0u) << "every device set destroyed";
  // The test claims no handle, so this must close the one a usable record still holds.
  CloseUnclaimedHandles(records);
  EXPECT_EQ(DriverRegistry::Instance().OpenHandleCount(), 0u);
}

void Fail(TreeCall call) { DeviceTree::Instance().FailCall(call); }

// Each change runs after BuildTree and before the enumeration. An unreadable driver version turns
// the usable camera into an outdated one (status 0 becomes 2), while unreadable properties empty
// the list.
INSTANTIATE_TEST_SUITE_P(
    DeviceTree, EnumerationTest,
    testing::Values(
        EnumerationCase{"AllCallsSucceed", [] {}, kAllListed},
        EnumerationCase{"ClassDevsFail", [] { Fail(TreeCall::kGetClassDevs); }, {}},
        EnumerationCase{"EnumDeviceInfoFails", [] { Fail(TreeCall::kEnumDeviceInfo); }, {}},
        EnumerationCase{"PropertiesUnreadable", [] { Fail(TreeCall::kGetRegistryProperty); }, {}},
        EnumerationCase{"DriverVersionUnreadable", [] { Fail(TreeCall::kGetDriverVersion); },
                        {"2 PID_5678 VID_1234", "2 PID_5678 VID_1234", "3 PID_00F9 VID_04B4", "4 PID_5678 VID_1234",
                         "3 PID_5678 VID_1234", "3 PID_5678 VID_1234"}},
        EnumerationCase{"InstanceIdFails", [] { Fail(TreeCall::kGetDeviceId); }, kAllButUsable},
        EnumerationCase{"InterfaceSetFails", [] { Fail(TreeCall::kGetInterfaceSet); }, kAllButUsable},
        EnumerationCase{"EnumInterfacesFails", [] { Fail(TreeCall::kEnumDeviceInterfaces); }, kAllButUsable},
        EnumerationCase{"InterfaceDetailFails", [] { Fail(TreeCall::kGetInterfaceDetail); }, kAllButUsable},
        EnumerationCase{"InterfacePathNotOpenable",
                        [] { DriverRegistry::Instance().Unregister("\\\\?\\usb#u3v#usable"); }, kAllButUsable},
        EnumerationCase{"NoInterfaceOfTheDeviceClass",
                        [] {
                          auto device = Camera("usable", kUsb3VisionServiceName, "3.0.1.7");
                          // This path is the registered one and could be opened; its interface
                          // class alone rules it out. Adding the same instance id again has to
                          // replace the first device, or that one would still be listed.
                          device.interfaces = {{kOtherClass, "\\\\?\\usb#u3v#usable"}};
                          DeviceTree::Instance().AddDevice(device);
                        },
                        kAllButUsable},
        EnumerationCase{"NoDevices", [] { DeviceTree::Instance().Clear(); }, {}}),
    [](const testing::TestParamInfo<EnumerationCase>& info) { return std::string(info.param.name); });

TEST(VersionPattern, MatchesPartByPart) {
  struct Row {
    const char* version;
    const char* pattern;
    bool match;
  };
  // Whole parts are compared, so 30 does not match 3, and X accepts what stands in its place. A
  // missing or extra part at the end is no mismatch: 3.0.0 and 3.0.0.0.9 both match four parts. An
  // empty version fails.
  const Row rows[] = {
      {"3.2.0.1", "3.X.X.X", true},   {"3.0.1.7", "3.X.X.X", true},  {"4.0.0.0", "3.X.X.X", false},
      {"2.9.0.0", "3.X.X.X", false},  {"30.0.0.0", "3.X.X.X", false}, {"3.0.0", "3.X.X.X", true},
      {"3.0.0.0.9", "3.X.X.X", true}, {"", "3.X.X.X", false},        {"3.1.2.3", "3.1.X.3", true},
      {"3.1.2.4", "3.1.X.3", false},
  };
  for (const auto& row : rows) EXPECT_EQ(MatchVersionPattern(row.version, row.pattern), row.match) << row.version;
}

TEST(DeviceTreeDrivers, KeepsInstalledFileVersions) {
  DeviceTree& tree = DeviceTree::Instance();
  std::string version;
  EXPECT_FALSE(tree.GetDriverFileVersion("u3vDruvelo.sys", version)) << "nothing installed by default";
  tree.InstallDriverFile("u3vDruvelo.sys", "3.0.1.7");
  ASSERT_TRUE(tree.GetDriverFileVersion("u3vDruvelo.sys", version));
  EXPECT_EQ(version, "3.0.1.7");
  // Leaves the shared tree without the file, which the first check relies on when the test is
  // repeated in one process.
  tree.RemoveDriverFile("u3vDruvelo.sys");
  EXPECT_FALSE(tree.GetDriverFileVersion("u3vDruvelo.sys", version));
}

}  // namespace
}  // namespace lmvx::platform
