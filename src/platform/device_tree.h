// A device tree standing in for the platform's setup interface and configuration manager:
// the "USB" devices the USB3 Vision enumeration walks, with their ids, driver service,
// driver version and device interfaces (paths opened through the driver registry). It also
// keeps the installed driver files and their versions. Nothing is registered by default, so
// enumeration finds no device; tests and simulated drivers add devices. Every call can be
// told to fail, so that each failure path of the enumeration can be exercised.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace lmvx::platform {

struct TreeInterface {
  std::string classGuid;  // the interface class
  std::string path;       // opened through the driver registry
};

struct TreeDevice {
  std::string instanceId;  // e.g. USB\VID_1234&PID_5678\SERIAL
  std::string enumerator = "USB";
  bool present = true;
  std::string setupClass;  // class GUID of the device
  std::vector<std::string> compatibleIds;
  std::vector<std::string> hardwareIds;
  std::string serviceName;    // empty: no driver service
  std::string driverVersion;  // empty: property absent
  std::vector<TreeInterface> interfaces;
};

// Registry properties of a device, as the setup interface numbers them.
enum class TreeProperty : uint32_t { kHardwareIds = 1, kCompatibleIds = 2, kService = 4 };

// The calls that can be made to fail.
enum class TreeCall {
  kGetClassDevs,
  kGetInterfaceSet,
  kEnumDeviceInfo,
  kGetRegistryProperty,
  kGetDriverVersion,
  kGetDeviceId,
  kEnumDeviceInterfaces,
  kGetInterfaceDetail,
};

using DeviceSetHandle = uint64_t;
inline constexpr DeviceSetHandle kInvalidDeviceSet = 0;

struct DeviceInfoData {
  uint32_t devInst = 0;  // configuration-manager instance
  std::string classGuid;
};

struct InterfaceData {
  uint32_t devInst = 0;
  uint32_t index = 0;  // among the instance's interfaces
  std::string classGuid;
};

class DeviceTree {
 public:
  static DeviceTree& Instance();

  // Adds or replaces (same instance id) a device; returns its instance id.
  std::string AddDevice(const TreeDevice& device);
  bool SetPresent(const std::string& instanceId, bool present);
  void RemoveDevice(const std::string& instanceId);
  // Removes every device, driver file and failure.
  void Clear();

  void InstallDriverFile(const std::string& file, const std::string& version);
  void RemoveDriverFile(const std::string& file);
  // False when the file is not installed.
  bool GetDriverFileVersion(const std::string& file, std::string& version) const;

  void FailCall(TreeCall call, bool fail = true);

  // Present devices of every class from the enumerator: a set, or kInvalidDeviceSet.
  DeviceSetHandle GetClassDevs(const std::string& enumerator);
  // The present device interfaces of one instance id.
  DeviceSetHandle GetInterfaceSet(const std::string& instanceId);
  void DestroyDeviceInfoList(DeviceSetHandle set);
  // False when there is no such member (or the call fails).
  bool EnumDeviceInfo(DeviceSetHandle set, uint32_t index, DeviceInfoData& info);
  // A string property (service) whole, or ids as entries each ended by a zero byte, then a
  // final zero byte.
  bool GetRegistryProperty(DeviceSetHandle set, const DeviceInfoData& info, TreeProperty property,
                           std::string& value);
  bool GetDriverVersionProperty(DeviceSetHandle set, const DeviceInfoData& info, std::string& version);
  bool GetDeviceId(uint32_t devInst, std::string& instanceId);
  bool EnumDeviceInterfaces(DeviceSetHandle set, const std::string& classGuid, uint32_t index,
                            InterfaceData& data);
  bool GetInterfaceDetail(DeviceSetHandle set, const InterfaceData& data, std::string& path);

  // Sets not destroyed yet, for leak checks.
  size_t OpenSetCount() const;

 private:
  struct DeviceSet {
    std::vector<uint32_t> members;  // devInst of each member, in tree order
  };
  const TreeDevice* Find(uint32_t devInst) const;
  const DeviceSet* FindSet(DeviceSetHandle set) const;
  bool Failing(TreeCall call) const { return failing_.count(call) != 0; }

  mutable std::mutex mutex_;
  std::map<uint32_t, TreeDevice> devices_;  // by devInst, in order of addition
  uint32_t nextDevInst_ = 1;
  std::map<DeviceSetHandle, DeviceSet> sets_;
  DeviceSetHandle nextSet_ = 1;
  std::map<std::string, std::string> driverFiles_;
  std::set<TreeCall> failing_;
};

}  // namespace lmvx::platform
