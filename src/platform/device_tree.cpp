/*
 * Keeps a table of devices and driver files in memory and answers device queries from it.
 * AddDevice fills the table; GetClassDevs or GetInterfaceSet then records the numbers of matching
 * devices in a set and returns its handle. Callers walk the set by index until false, ask for
 * details with the data they got, and end with DestroyDeviceInfoList. One non-recursive mutex
 * guards the shared state, so the public methods must not call each other, and Find and FindSet
 * expect the lock to be held. FailCall makes a chosen query fail.
 */
#include "platform/device_tree.h"

namespace lmvx::platform {

DeviceTree& DeviceTree::Instance() {
  static DeviceTree tree;
  return tree;
}

std::string DeviceTree::AddDevice(const TreeDevice& device) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& [devInst, existing] : devices_) {
    if (existing.instanceId == device.instanceId) {
      // A known instance id keeps its device number, so sets that already hold the number see the
      // new data. A device that was removed and added again gets a new number.
      existing = device;
      return device.instanceId;
    }
  }
  devices_[nextDevInst_++] = device;
  return device.instanceId;
}

bool DeviceTree::SetPresent(const std::string& instanceId, bool present) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& [devInst, device] : devices_) {
    if (device.instanceId == instanceId) {
      // Presence is tested only when a set is built: a device switched off now still shows up in
      // sets opened earlier.
      device.present = present;
      return true;
    }
  }
  return false;
}

void DeviceTree::RemoveDevice(const std::string& instanceId) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Open sets keep the number of a removed device. EnumDeviceInfo then returns false at that
  // index, while EnumDeviceInterfaces skips it.
  std::erase_if(devices_, [&](const auto& entry) { return entry.second.instanceId == instanceId; });
}

void DeviceTree::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Open sets survive, as OpenSetCount shows, and the device numbers keep counting, so an old set
  // does not pick up devices added later.
  devices_.clear();
  driverFiles_.clear();
  failing_.clear();
}

void DeviceTree::InstallDriverFile(const std::string& file, const std::string& version) {
  std::lock_guard<std::mutex> lock(mutex_);
  driverFiles_[file] = version;
}

void DeviceTree::RemoveDriverFile(const std::string& file) {
  std::lock_guard<std::mutex> lock(mutex_);
  driverFiles_.erase(file);
}

bool DeviceTree::GetDriverFileVersion(const std::string& file, std::string& version) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = driverFiles_.find(file);
  if (it == driverFiles_.end()) return false;
  version = it->second;
  return true;
}

void DeviceTree::FailCall(TreeCall call, bool fail) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fail) {
    failing_.insert(call);
  } else {
    failing_.erase(call);
  }
}

// The pointer leads into devices_, so it may be used only while the caller holds the lock; a
// removal afterwards would leave it dangling.
const TreeDevice* DeviceTree::Find(uint32_t devInst) const {
  auto it = devices_.find(devInst);
  return it == devices_.end() ? nullptr : &it->second;
}

const DeviceTree::DeviceSet* DeviceTree::FindSet(DeviceSetHandle set) const {
  auto it = sets_.find(set);
  return it == sets_.end() ? nullptr : &it->second;
}

DeviceSetHandle DeviceTree::GetClassDevs(const std::string& enumerator) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (Failing(TreeCall::kGetClassDevs)) return kInvalidDeviceSet;
  DeviceSet set;
  for (const auto& [devInst, device] : devices_) {
    if (device.present && device.enumerator == enumerator) set.members.push_back(devInst);
  }
  // No match still gives a valid handle to an empty set, unlike GetInterfaceSet. The set is stored
  // under the current number before the counter moves on, so a handle is not reused after its set
  // is destroyed.
  sets_[nextSet_] = std::move(set);
  return nextSet_++;
}

DeviceSetHandle DeviceTree::GetInterfaceSet(const std::string& instanceId) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (Failing(TreeCall::kGetInterfaceSet)) return kInvalidDeviceSet;
  DeviceSet set;
  for (const auto& [devInst, device] : devices_) {
    if (device.present && device.instanceId == instanceId) set.members.push_back(devInst);
  }
  // The platform refuses an enumerator that names no present device.
  if (set.members.empty()) return kInvalidDeviceSet;
  sets_[nextSet_] = std::move(set);
  return nextSet_++;
}

void DeviceTree::DestroyDeviceInfoList(DeviceSetHandle set) {
  std::lock_guard<std::mutex> lock(mutex_);
  sets_.erase(set);
}

bool DeviceTree::EnumDeviceInfo(DeviceSetHandle set, uint32_t index, DeviceInfoData& info) {
  std::lock_guard<std::mutex> lock(mutex_);
  const DeviceSet* members = FindSet(set);
  // The end of the set, an unknown handle and a forced failure all return false with info
  // untouched.
  if (members == nullptr || Failing(TreeCall::kEnumDeviceInfo) || index >= members->members.size()) return false;
  const TreeDevice* device = Find(members->members[index]);
  if (device == nullptr) return false;
  info.devInst = members->members[index];
  info.classGuid = device->setupClass;
  return true;
}

namespace {
// Each entry ends with a NUL and one more closes the list: "A" and "BC" become A, NUL, B, C, NUL,
// NUL, six characters. Readers must go by size(), since c_str() would appear to end after "A".
std::string MultiString(const std::vector<std::string>& entries) {
  std::string value;
  for (const auto& entry : entries) {
    value += entry;
    value.push_back('\0');
  }
  value.push_back('\0');
  return value;
}
}  // namespace

bool DeviceTree::GetRegistryProperty(DeviceSetHandle set, const DeviceInfoData& info, TreeProperty property,
                                     std::string& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  const TreeDevice* device = Find(info.devInst);
  // The handle only has to name an open set; whether the device belongs to it is not checked.
  if (FindSet(set) == nullptr || device == nullptr || Failing(TreeCall::kGetRegistryProperty)) return false;
  switch (property) {
    case TreeProperty::kHardwareIds:
      // An empty list counts as a missing property, so the caller gets false and not a lone
      // terminator.
      if (device->hardwareIds.empty()) return false;
      value = MultiString(device->hardwareIds);
      return true;
    case TreeProperty::kCompatibleIds:
      if (device->compatibleIds.empty()) return false;
      value = MultiString(device->compatibleIds);
      return true;
    case TreeProperty::kService:
      if (device->serviceName.empty()) return false;
      value = device->serviceName;
      return true;
  }
  return false;
}

bool DeviceTree::GetDriverVersionProperty(DeviceSetHandle set, const DeviceInfoData& info, std::string& version) {
  std::lock_guard<std::mutex> lock(mutex_);
  const TreeDevice* device = Find(info.devInst);
  if (FindSet(set) == nullptr || device == nullptr || Failing(TreeCall::kGetDriverVersion)) return false;
  if (device->driverVersion.empty()) return false;
  version = device->driverVersion;
  return true;
}

bool DeviceTree::GetDeviceId(uint32_t devInst, std::string& instanceId) {
  std::lock_guard<std::mutex> lock(mutex_);
  const TreeDevice* device = Find(devInst);
  if (device == nullptr || Failing(TreeCall::kGetDeviceId)) return false;
  instanceId = device->instanceId;
  return true;
}

bool DeviceTree::EnumDeviceInterfaces(DeviceSetHandle set, const std::string& classGuid, uint32_t index,
                                      InterfaceData& data) {
  std::lock_guard<std::mutex> lock(mutex_);
  const DeviceSet* members = FindSet(set);
  if (members == nullptr || Failing(TreeCall::kEnumDeviceInterfaces)) return false;
  uint32_t seen = 0;
  for (uint32_t devInst : members->members) {
    const TreeDevice* device = Find(devInst);
    if (device == nullptr) continue;
    for (uint32_t i = 0; i < device->interfaces.size(); ++i) {
      if (device->interfaces[i].classGuid != classGuid) continue;
      // Only matching interfaces are counted, across all devices of the set. With interfaces X, G
      // on the first device and G on the second, index 1 for G passes the first G (seen is 0) and
      // stops at the second. The i stored in data is the position in that device's own list, here
      // 0, which GetInterfaceDetail needs.
      if (seen++ == index) {
        data = InterfaceData{devInst, i, classGuid};
        return true;
      }
    }
  }
  return false;
}

bool DeviceTree::GetInterfaceDetail(DeviceSetHandle set, const InterfaceData& data, std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  const TreeDevice* device = Find(data.devInst);
  if (FindSet(set) == nullptr || device == nullptr || Failing(TreeCall::kGetInterfaceDetail)) return false;
  // The device may have been replaced by AddDevice since the enumeration, with fewer interfaces
  // than before, so the stored position is checked again.
  if (data.index >= device->interfaces.size()) return false;
  path = device->interfaces[data.index].path;
  return true;
}

// Counts sets not yet destroyed; a number that stays above zero after a walk means a missing
// DestroyDeviceInfoList.
size_t DeviceTree::OpenSetCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sets_.size();
}

}  // namespace lmvx::platform
