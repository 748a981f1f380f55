// Exported functions of the device family: identity, IP configuration, registers and
// memory. Each calls one operation of the device; no exception leaves them.
#include "device.h"
#include "exports/export_helpers.h"
#include "exports/return_storage.h"
#include "lumivex/lmvx.h"

using lmvx::Guarded;

namespace {
// Places of the identity texts in the thread's return storage.
enum TextPlace : int {
  kManufacturer = 13,
  kModel = 14,
  kDeviceVersion = 15,
  kManufacturerInfo = 16,
  kSerial = 17,
  kUserName = 18,
};

template <typename Getter>
const char* ReturnIdentity(int place, Getter getter) {
  return Guarded<const char*>("", [&] { return lmvx::ReturnText(place, getter()); });
}
}  // namespace

LMVX_API uint32_t lmvx_IDevice_GetDeviceType(LmvxDevice d) { return Guarded(0u, [&] { return d->GetDeviceType(); }); }
LMVX_API lmvx_bool lmvx_IDevice_IsU3VDevice(LmvxDevice d) { return Guarded(false, [&] { return d->IsU3VDevice(); }); }
LMVX_API uint32_t lmvx_IDevice_GetIpAddress(LmvxDevice d) { return Guarded(0u, [&] { return d->GetIpAddress(); }); }
LMVX_API uint32_t lmvx_IDevice_GetSubnetMask(LmvxDevice d) { return Guarded(0u, [&] { return d->GetSubnetMask(); }); }
LMVX_API uint32_t lmvx_IDevice_GetGateway(LmvxDevice d) { return Guarded(0u, [&] { return d->GetGateway(); }); }
LMVX_API uint64_t lmvx_IDevice_GetMacAddress(LmvxDevice d) {
  return Guarded(uint64_t{0}, [&] { return d->GetMacAddress(); });
}
LMVX_API uint32_t lmvx_IDevice_GetVersion(LmvxDevice d) { return Guarded(0u, [&] { return d->GetVersion(); }); }
LMVX_API lmvx_bool lmvx_IDevice_IsBigEndianDevice(LmvxDevice d) {
  return Guarded(false, [&] { return d->IsBigEndianDevice(); });
}
LMVX_API uint32_t lmvx_IDevice_GetCharacterSet(LmvxDevice d) { return Guarded(0u, [&] { return d->GetCharacterSet(); }); }
LMVX_API uint32_t lmvx_IDevice_GetSupportedIpConfiguration(LmvxDevice d) {
  return Guarded(0u, [&] { return d->GetSupportedIpConfiguration(); });
}
LMVX_API uint32_t lmvx_IDevice_GetEnabledIpConfiguration(LmvxDevice d) {
  return Guarded(0u, [&] { return d->GetEnabledIpConfiguration(); });
}
LMVX_API lmvx_bool lmvx_IDevice_SetIpConfiguration(LmvxDevice d, uint8_t configuration) {
  return Guarded(false, [&] { return d->SetIpConfiguration(configuration); });
}

LMVX_API const char* lmvx_IDevice_GetManufacturerName(LmvxDevice d) {
  return ReturnIdentity(kManufacturer, [&] { return d->GetManufacturerName(); });
}
LMVX_API const char* lmvx_IDevice_GetModelName(LmvxDevice d) {
  return ReturnIdentity(kModel, [&] { return d->GetModelName(); });
}
LMVX_API const char* lmvx_IDevice_GetDeviceVersion(LmvxDevice d) {
  return ReturnIdentity(kDeviceVersion, [&] { return d->GetDeviceVersion(); });
}
LMVX_API const char* lmvx_IDevice_GetManufacturerSpecificInfo(LmvxDevice d) {
  return ReturnIdentity(kManufacturerInfo, [&] { return d->GetManufacturerSpecificInfo(); });
}
LMVX_API const char* lmvx_IDevice_GetSerialNumber(LmvxDevice d) {
  return ReturnIdentity(kSerial, [&] { return d->GetSerialNumber(); });
}
LMVX_API const char* lmvx_IDevice_GetUserDefinedName(LmvxDevice d) {
  return ReturnIdentity(kUserName, [&] { return d->GetUserDefinedName(); });
}

LMVX_API lmvx_bool lmvx_IDevice_ForceIpAddress(LmvxDevice d, uint32_t ipAddress, uint32_t subnetMask, uint32_t gateway,
                                               uint32_t* status, double timeout, lmvx_bool ack) {
  return Guarded(false, [&] { return d->ForceIpAddress(ipAddress, subnetMask, gateway, status, timeout, ack); });
}
LMVX_API lmvx_bool lmvx_IDevice_IsConnected(LmvxDevice d) { return Guarded(false, [&] { return d->IsConnected(); }); }
LMVX_API lmvx_bool lmvx_IDevice_IsSameSubnet(LmvxDevice d) { return Guarded(false, [&] { return d->IsSameSubnet(); }); }
LMVX_API uint32_t lmvx_IDevice_IsValidIpMaskGw(LmvxDevice d, uint32_t ipAddress, uint32_t subnetMask, uint32_t gateway,
                                               uint8_t skipSubnetTest) {
  return Guarded(0u, [&] { return d->IsValidIpMaskGw(ipAddress, subnetMask, gateway, skipSubnetTest); });
}
LMVX_API lmvx_bool lmvx_IDevice_IsOnNetwork(LmvxDevice d) { return Guarded(false, [&] { return d->IsOnNetwork(); }); }

LMVX_API lmvx_bool lmvx_IDevice_SetRegister(LmvxDevice d, uint32_t address, uint32_t value, uint32_t* status,
                                            double timeout, lmvx_bool ack) {
  return Guarded(false, [&] { return d->SetRegister(address, value, status, timeout, ack); });
}
LMVX_API lmvx_bool lmvx_IDevice_SetRegisterMulti(LmvxDevice d, uint16_t count, const uint32_t* addresses,
                                                 const uint32_t* values, uint16_t* index, uint32_t* status,
                                                 double timeout, lmvx_bool ack) {
  return Guarded(false, [&] { return d->SetRegisterMulti(count, addresses, values, index, status, timeout, ack); });
}
LMVX_API lmvx_bool lmvx_IDevice_GetRegister(LmvxDevice d, uint32_t address, uint32_t* value, uint32_t* status,
                                            double timeout, lmvx_bool ack) {
  return Guarded(false, [&] { return d->GetRegister(address, value, status, timeout, ack); });
}
LMVX_API lmvx_bool lmvx_IDevice_GetRegisterMulti(LmvxDevice d, uint16_t count, const uint32_t* addresses,
                                                 uint32_t* values, uint16_t* index, uint32_t* status, double timeout,
                                                 lmvx_bool ack) {
  return Guarded(false, [&] { return d->GetRegisterMulti(count, addresses, values, index, status, timeout, ack); });
}
LMVX_API lmvx_bool lmvx_IDevice_GetMemory(LmvxDevice d, uint32_t address, uint16_t length, void* buffer,
                                          uint32_t* status, double timeout, lmvx_bool ack) {
  return Guarded(false, [&] { return d->GetMemory(address, length, buffer, status, timeout, ack); });
}
LMVX_API lmvx_bool lmvx_IDevice_SetMemory(LmvxDevice d, uint32_t address, uint16_t length, const void* data,
                                          uint32_t* status, double timeout, lmvx_bool ack) {
  return Guarded(false, [&] { return d->SetMemory(address, length, data, status, timeout, ack); });
}
