/*
 * Walks the present USB devices of the device tree, keeps those with the USB3 Vision compatible
 * id, and grades each by its driver service and driver version. A device graded usable is opened
 * through its first interface and recorded with path and handle; the others are recorded with
 * their vendor and product ids instead. Failed property reads turn into empty strings, which the
 * grading then treats as a missing service or version. The handles in the returned records belong
 * to the caller, who closes the leftover ones with CloseUnclaimedHandles.
 */
#include "platform/u3v_enumeration.h"

#include <array>

namespace lmvx::platform {

namespace {

// Splits a zero-separated list of entries; an empty entry ends it.
std::vector<std::string> SplitEntries(const std::string& value) {
  std::vector<std::string> entries;
  size_t start = 0;
  while (start < value.size()) {
    const size_t end = value.find('\0', start);
    // A last entry without its zero byte runs to the end of the value.
    const size_t stop = end == std::string::npos ? value.size() : end;
    if (stop == start) break;
    entries.push_back(value.substr(start, stop - start));
    start = stop + 1;
  }
  return entries;
}

// Takes eight characters from where the tag starts, in the first entry that contains it:
// "USB\VID_1234&PID_5678" with tag "VID" gives "VID_1234". Empty when the read fails or no entry
// has the tag.
std::string HardwareIdPart(DeviceSetHandle set, const DeviceInfoData& info, const char* tag) {
  std::string value;
  if (!DeviceTree::Instance().GetRegistryProperty(set, info, TreeProperty::kHardwareIds, value)) return {};
  for (const auto& entry : SplitEntries(value)) {
    const size_t at = entry.find(tag);
    if (at != std::string::npos) return entry.substr(at, 8);
  }
  return {};
}

// Four parts split at the first three dots; the last part keeps any further dots.
std::array<std::string, 4> VersionParts(const std::string& text) {
  std::array<std::string, 4> parts;
  size_t start = 0;
  for (size_t i = 0; i < 3; ++i) {
    const size_t dot = text.find('.', start);
    if (dot == std::string::npos) {
      // Too few dots leave the remaining parts empty: "3.1" gives "3", "1", "" and "".
      parts[i] = text.substr(start);
      return parts;
    }
    parts[i] = text.substr(start, dot - start);
    start = dot + 1;
  }
  parts[3] = text.substr(start);
  return parts;
}

// The order matters: the version is compared only once the service is known to be the expected
// one, so a foreign driver is reported as such whatever its version. An absent version is an empty
// string and fails a pattern such as "3.X.X.X".
uint32_t StatusOf(const std::string& service, const std::string& version, const std::string& pattern) {
  if (service.empty()) return kU3vNoDriverService;
  if (service != kUsb3VisionServiceName) return kU3vForeignDriver;
  return MatchVersionPattern(version, pattern) ? kU3vUsable : kU3vDriverVersionMismatch;
}

// Opens the first interface of the device's own class; invalid when any step fails.
DriverHandle OpenUsableDevice(const DeviceInfoData& info, std::string& path) {
  DeviceTree& tree = DeviceTree::Instance();
  const DeviceSetHandle interfaces = tree.GetInterfaceSet(GetDeviceInstanceId(info));
  if (interfaces == kInvalidDeviceSet) return kInvalidDriverHandle;
  DriverHandle handle = kInvalidDriverHandle;
  InterfaceData data;
  if (tree.EnumDeviceInterfaces(interfaces, info.classGuid, 0, data)) handle = OpenDeviceInterface(interfaces, data, path);
  // Reached whether or not the open succeeded, so the interface set is released on both paths.
  tree.DestroyDeviceInfoList(interfaces);
  return handle;
}

}  // namespace

// The id must equal a whole entry, case included. A device whose ids cannot be read counts as not
// being USB3 Vision.
bool IsUsb3VisionDevice(DeviceSetHandle set, const DeviceInfoData& info) {
  std::string value;
  if (!DeviceTree::Instance().GetRegistryProperty(set, info, TreeProperty::kCompatibleIds, value)) return false;
  for (const auto& entry : SplitEntries(value)) {
    if (entry == kUsb3VisionCompatibleId) return true;
  }
  return false;
}

std::string GetDeviceDriverVersion(DeviceSetHandle set, const DeviceInfoData& info) {
  std::string version;
  if (!DeviceTree::Instance().GetDriverVersionProperty(set, info, version)) return {};
  return version;
}

// A failed read looks the same as a device without a service, and StatusOf reports both as
// kU3vNoDriverService.
std::string GetDriverServiceName(DeviceSetHandle set, const DeviceInfoData& info) {
  std::string service;
  if (!DeviceTree::Instance().GetRegistryProperty(set, info, TreeProperty::kService, service)) return {};
  // A string property may carry its terminating zero; the name ends there.
  return service.substr(0, service.find('\0'));
}

std::string GetHardwareIdVid(DeviceSetHandle set, const DeviceInfoData& info) { return HardwareIdPart(set, info, "VID"); }

std::string GetHardwareIdPid(DeviceSetHandle set, const DeviceInfoData& info) { return HardwareIdPart(set, info, "PID"); }

std::string GetDeviceInstanceId(const DeviceInfoData& info) {
  std::string id;
  if (!DeviceTree::Instance().GetDeviceId(info.devInst, id)) return {};
  return id;
}

DriverHandle OpenDeviceInterface(DeviceSetHandle set, const InterfaceData& data, std::string& path) {
  std::string detail;
  if (!DeviceTree::Instance().GetInterfaceDetail(set, data, detail)) return kInvalidDriverHandle;
  const DriverHandle handle = OpenDriver(detail);
  // The caller's path is written only on success, so it stays as it was when the interface cannot
  // be opened.
  if (IsDriverHandleValid(handle)) path = detail;
  return handle;
}

bool MatchVersionPattern(const std::string& version, const std::string& pattern) {
  const auto versionParts = VersionParts(version);
  const auto patternParts = VersionParts(pattern);
  for (size_t i = 0; i < 4; ++i) {
    if (patternParts[i] != "X" && patternParts[i] != versionParts[i]) return false;
  }
  return true;
}

std::vector<Usb3VisionDeviceRecord> EnumerateUsb3VisionDevices(const std::string& versionPattern) {
  std::vector<Usb3VisionDeviceRecord> records;
  DeviceTree& tree = DeviceTree::Instance();
  const DeviceSetHandle set = tree.GetClassDevs("USB");
  if (set == kInvalidDeviceSet) return records;
  DeviceInfoData info;
  // The walk ends at the first index that yields no member; a failing call ends it too, and the
  // records gathered so far are still returned.
  for (uint32_t index = 0; tree.EnumDeviceInfo(set, index, info); ++index) {
    if (!IsUsb3VisionDevice(set, info)) continue;
    Usb3VisionDeviceRecord record;
    record.status = StatusOf(GetDriverServiceName(set, info), GetDeviceDriverVersion(set, info), versionPattern);
    if (record.status != kU3vUsable) {
      record.vid = GetHardwareIdVid(set, info);
      record.pid = GetHardwareIdPid(set, info);
      records.push_back(std::move(record));
      continue;
    }
    record.handle = OpenUsableDevice(info, record.path);
    // A device graded usable that cannot be opened is left out altogether, so a record with status
    // 0 always comes back with a valid handle.
    if (!IsDriverHandleValid(record.handle)) continue;
    records.push_back(std::move(record));
  }
  tree.DestroyDeviceInfoList(set);
  return records;
}

// Whoever takes over a handle must first set it to invalid in its record, or it is closed here.
// Records of unusable devices already hold the invalid handle and are passed over, as is
// everything on a second call.
void CloseUnclaimedHandles(std::vector<Usb3VisionDeviceRecord>& records) {
  for (auto& record : records) {
    CloseDriverHandle(record.handle);
    record.handle = kInvalidDriverHandle;
  }
}

// For example "PID_5678 VID_1234"; the blank remains even if an id could not be read.
std::string Usb3VisionUnusableName(const Usb3VisionDeviceRecord& record) { return record.pid + " " + record.vid; }

}  // namespace lmvx::platform
