// USB3 Vision enumeration over the device tree: which USB3 Vision devices are present,
// whether the library can use each, and for usable ones an open handle on the device
// interface (owned by the caller).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/device_tree.h"
#include "platform/driver.h"

namespace lmvx::platform {

enum Usb3VisionStatus : uint32_t {
  kU3vUsable = 0,
  kU3vDriverVersionMismatch = 2,
  kU3vForeignDriver = 3,
  kU3vNoDriverService = 4,
};

struct Usb3VisionDeviceRecord {
  std::string path;  // status 0 only
  std::string vid;   // "VID_xxxx", status other than 0
  std::string pid;   // "PID_xxxx", status other than 0
  DriverHandle handle = kInvalidDriverHandle;
  uint32_t status = kU3vUsable;
};

inline constexpr const char* kUsb3VisionCompatibleId = "USB\\Class_ef&SubClass_05&Prot_00";
inline constexpr const char* kUsb3VisionServiceName = "u3vDruvelo";
inline constexpr const char* kUsb3VisionVersionPattern = "3.X.X.X";

std::vector<Usb3VisionDeviceRecord> EnumerateUsb3VisionDevices(const std::string& versionPattern);

// Closes every handle still held by the records (those no link took) and marks it invalid,
// so a discovery round never leaves a handle open behind it.
void CloseUnclaimedHandles(std::vector<Usb3VisionDeviceRecord>& records);

// How a device the library cannot use is named: product id, one blank, vendor id.
std::string Usb3VisionUnusableName(const Usb3VisionDeviceRecord& record);

bool IsUsb3VisionDevice(DeviceSetHandle set, const DeviceInfoData& info);
std::string GetDeviceDriverVersion(DeviceSetHandle set, const DeviceInfoData& info);
// The whole service name, however long.
std::string GetDriverServiceName(DeviceSetHandle set, const DeviceInfoData& info);
std::string GetHardwareIdVid(DeviceSetHandle set, const DeviceInfoData& info);
std::string GetHardwareIdPid(DeviceSetHandle set, const DeviceInfoData& info);
std::string GetDeviceInstanceId(const DeviceInfoData& info);
DriverHandle OpenDeviceInterface(DeviceSetHandle set, const InterfaceData& data, std::string& path);
bool MatchVersionPattern(const std::string& version, const std::string& pattern);

}  // namespace lmvx::platform
