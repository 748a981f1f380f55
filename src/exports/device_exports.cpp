// Exported functions of the device family: identity, IP configuration, registers and
// memory. Each calls one operation of the device; no exception leaves them.
#include "device/device.h"
#include "exports/export_helpers.h"
#include "exports/return_storage.h"
#include "lumivex/lmvx.h"

using lmvx::GuardedOn;

namespace {
// Places of the identity texts in the thread's return storage.
enum TextPlace : int {
  // One place for each text, so a caller can read all six identity texts on a thread and use them
  // together. Asking for the same text again, even of another device, reuses its place.
  kManufacturer = 13,
  kModel = 14,
  kDeviceVersion = 15,
  kManufacturerInfo = 16,
  kSerial = 17,
  kUserName = 18,
};

// Two fallbacks are needed because the types differ: OnDevice works with the std::string the
// getter returns, while Guarded works with the C pointer that ReturnText makes of it. Either way
// the caller receives an empty text and not a null pointer.
template <typename Getter>
const char* ReturnIdentity(LmvxDevice d, int place, Getter getter) {
  return lmvx::Guarded<const char*>("", [&] { return lmvx::ReturnText(place, lmvx::OnDevice(d, std::string(), getter)); });
}
}  // namespace

// The second argument is the fallback result. Here and in the other numeric getters it is 0, so a
// caller cannot tell a failed call from a device that really reports 0.
LMVX_API uint32_t lmvx_IDevice_GetDeviceType(LmvxDevice d) { return GuardedOn(d, 0u, [&] { return d->GetDeviceType(); }); }
LMVX_API lmvx_bool lmvx_IDevice_IsU3VDevice(LmvxDevice d) { return GuardedOn(d, false, [&] { return d->IsU3VDevice(); }); }
LMVX_API uint32_t lmvx_IDevice_GetIpAddress(LmvxDevice d) { return GuardedOn(d, 0u, [&] { return d->GetIpAddress(); }); }
LMVX_API uint32_t lmvx_IDevice_GetSubnetMask(LmvxDevice d) { return GuardedOn(d, 0u, [&] { return d->GetSubnetMask(); }); }
LMVX_API uint32_t lmvx_IDevice_GetGateway(LmvxDevice d) { return GuardedOn(d, 0u, [&] { return d->GetGateway(); }); }
// The fallback is written as a 64-bit zero to match the type of the address. A MAC address has 48
// bits and would not fit the 32-bit type of 0u.
LMVX_API uint64_t lmvx_IDevice_GetMacAddress(LmvxDevice d) {
  return GuardedOn(d, uint64_t{0}, [&] { return d->GetMacAddress(); });
}
LMVX_API uint32_t lmvx_IDevice_GetVersion(LmvxDevice d) { return GuardedOn(d, 0u, [&] { return d->GetVersion(); }); }
LMVX_API lmvx_bool lmvx_IDevice_IsBigEndianDevice(LmvxDevice d) {
  return GuardedOn(d, false, [&] { return d->IsBigEndianDevice(); });
}
LMVX_API uint32_t lmvx_IDevice_GetCharacterSet(LmvxDevice d) { return GuardedOn(d, 0u, [&] { return d->GetCharacterSet(); }); }
LMVX_API uint32_t lmvx_IDevice_GetSupportedIpConfiguration(LmvxDevice d) {
  return GuardedOn(d, 0u, [&] { return d->GetSupportedIpConfiguration(); });
}
LMVX_API uint32_t lmvx_IDevice_GetEnabledIpConfiguration(LmvxDevice d) {
  return GuardedOn(d, 0u, [&] { return d->GetEnabledIpConfiguration(); });
}
// False covers both a configuration the device object refuses and an exception inside the call;
// the same holds for the other functions here that return lmvx_bool.
LMVX_API lmvx_bool lmvx_IDevice_SetIpConfiguration(LmvxDevice d, uint8_t configuration) {
  return GuardedOn(d, false, [&] { return d->SetIpConfiguration(configuration); });
}

LMVX_API const char* lmvx_IDevice_GetManufacturerName(LmvxDevice d) {
  return ReturnIdentity(d, kManufacturer, [&] { return d->GetManufacturerName(); });
}
LMVX_API const char* lmvx_IDevice_GetModelName(LmvxDevice d) {
  return ReturnIdentity(d, kModel, [&] { return d->GetModelName(); });
}
LMVX_API const char* lmvx_IDevice_GetDeviceVersion(LmvxDevice d) {
  return ReturnIdentity(d, kDeviceVersion, [&] { return d->GetDeviceVersion(); });
}
LMVX_API const char* lmvx_IDevice_GetManufacturerSpecificInfo(LmvxDevice d) {
  return ReturnIdentity(d, kManufacturerInfo, [&] { return d->GetManufacturerSpecificInfo(); });
}
LMVX_API const char* lmvx_IDevice_GetSerialNumber(LmvxDevice d) {
  return ReturnIdentity(d, kSerial, [&] { return d->GetSerialNumber(); });
}
LMVX_API const char* lmvx_IDevice_GetUserDefinedName(LmvxDevice d) {
  return ReturnIdentity(d, kUserName, [&] { return d->GetUserDefinedName(); });
}

// The status pointer is handed on and never written here, so a caller should set its variable
// beforehand if it means to read it after a false result.
LMVX_API lmvx_bool lmvx_IDevice_ForceIpAddress(LmvxDevice d, uint32_t ipAddress, uint32_t subnetMask, uint32_t gateway,
                                               uint32_t* status, double timeout, lmvx_bool ack) {
  return GuardedOn(d, false, [&] { return d->ForceIpAddress(ipAddress, subnetMask, gateway, status, timeout, ack); });
}
LMVX_API lmvx_bool lmvx_IDevice_IsConnected(LmvxDevice d) { return GuardedOn(d, false, [&] { return d->IsConnected(); }); }
LMVX_API lmvx_bool lmvx_IDevice_IsSameSubnet(LmvxDevice d) { return GuardedOn(d, false, [&] { return d->IsSameSubnet(); }); }
// The result is a number and not a lmvx_bool. Since 0 is also the fallback, it can come from a
// call that failed as well as from the check itself.
LMVX_API uint32_t lmvx_IDevice_IsValidIpMaskGw(LmvxDevice d, uint32_t ipAddress, uint32_t subnetMask, uint32_t gateway,
                                               uint8_t skipSubnetTest) {
  return GuardedOn(d, 0u, [&] { return d->IsValidIpMaskGw(ipAddress, subnetMask, gateway, skipSubnetTest); });
}
LMVX_API lmvx_bool lmvx_IDevice_IsOnNetwork(LmvxDevice d) { return GuardedOn(d, false, [&] { return d->IsOnNetwork(); }); }

LMVX_API lmvx_bool lmvx_IDevice_SetRegister(LmvxDevice d, uint32_t address, uint32_t value, uint32_t* status,
                                            double timeout, lmvx_bool ack) {
  return GuardedOn(d, false, [&] { return d->SetRegister(address, value, status, timeout, ack); });
}
// Addresses and values cross the interface as bare pointers with one shared count, so both arrays
// must hold at least count entries. Nothing here checks that.
LMVX_API lmvx_bool lmvx_IDevice_SetRegisterMulti(LmvxDevice d, uint16_t count, const uint32_t* addresses,
                                                 const uint32_t* values, uint16_t* index, uint32_t* status,
                                                 double timeout, lmvx_bool ack) {
  return GuardedOn(d, false, [&] { return d->SetRegisterMulti(count, addresses, values, index, status, timeout, ack); });
}
LMVX_API lmvx_bool lmvx_IDevice_GetRegister(LmvxDevice d, uint32_t address, uint32_t* value, uint32_t* status,
                                            double timeout, lmvx_bool ack) {
  return GuardedOn(d, false, [&] { return d->GetRegister(address, value, status, timeout, ack); });
}
// The arrays follow the rule of SetRegisterMulti, except that values is written here and must have
// room for count entries.
LMVX_API lmvx_bool lmvx_IDevice_GetRegisterMulti(LmvxDevice d, uint16_t count, const uint32_t* addresses,
                                                 uint32_t* values, uint16_t* index, uint32_t* status, double timeout,
                                                 lmvx_bool ack) {
  return GuardedOn(d, false, [&] { return d->GetRegisterMulti(count, addresses, values, index, status, timeout, ack); });
}
// The address has 32 bits, and the 16-bit length limits one call to 65535 bytes. A caller with
// more to read must split it: 100000 bytes take one call of 65535 and one of 34465, the second at
// address plus 65535.
LMVX_API lmvx_bool lmvx_IDevice_GetMemory(LmvxDevice d, uint32_t address, uint16_t length, void* buffer,
                                          uint32_t* status, double timeout, lmvx_bool ack) {
  return GuardedOn(d, false, [&] { return d->GetMemory(address, length, buffer, status, timeout, ack); });
}
LMVX_API lmvx_bool lmvx_IDevice_SetMemory(LmvxDevice d, uint32_t address, uint16_t length, const void* data,
                                          uint32_t* status, double timeout, lmvx_bool ack) {
  return GuardedOn(d, false, [&] { return d->SetMemory(address, length, data, status, timeout, ack); });
}
// Takes a 64-bit address but keeps the 16-bit length. The device's method returns false while it
// is not connected, and then neither the buffer nor the status is written.
LMVX_API lmvx_bool lmvx_IDevice_GetMemoryU3V(LmvxDevice d, uint64_t address, uint16_t length, void* buffer,
                                             uint32_t* status, double timeout, lmvx_bool ack) {
  return GuardedOn(d, false, [&] { return d->GetMemoryU3V(address, length, buffer, status, timeout, ack); });
}
// Like the read, this returns false while the device is not connected. It sends a single piece;
// the splitting in CDevice::WriteU3V is not applied on this path.
LMVX_API lmvx_bool lmvx_IDevice_SetMemoryU3V(LmvxDevice d, uint64_t address, uint16_t length, const void* data,
                                             uint32_t* status, double timeout, lmvx_bool ack) {
  return GuardedOn(d, false, [&] { return d->SetMemoryU3V(address, length, data, status, timeout, ack); });
}

// ---- Connection and features by name -------------------------------------------------------

namespace {
// Unit and string value have separate places, so reading one does not disturb the other. Two
// string values read in turn on one thread share a place, so the first must be copied before the
// second is read.
constexpr int kTextUnit = 19;
constexpr int kTextString = 20;
constexpr int kTextListEnum = 3;
constexpr int kNodeArrayEntries = 5;
}  // namespace

LMVX_API lmvx_bool lmvx_IDevice_Connect(LmvxDevice d) { return GuardedOn(d, false, [&] { return d->Connect(); }); }
// Disconnect has no result, but OnDevice needs a fallback and a lambda that returns the same type.
// The false and the true serve only that and are dropped; an exception is dropped by GuardedVoid,
// so the caller learns of neither.
LMVX_API void lmvx_IDevice_Disconnect(LmvxDevice d) {
  lmvx::GuardedVoid([&] {
    lmvx::OnDevice(d, false, [&] {
      d->Disconnect();
      return true;
    });
  });
}
// The conversion to std::string happens inside the guard, so running out of memory gives false.
// name must not be null, because std::string cannot be built from a null pointer and the guard
// does not catch that.
LMVX_API lmvx_bool lmvx_IDevice_SetUserDefinedName(LmvxDevice d, const char* name) {
  return GuardedOn(d, false, [&] { return d->SetUserDefinedName(std::string(name)); });
}

// The device returns a node wrapper that lives only until the end of this statement. The caller
// gets the raw pointer taken from it, and the handle does not keep the wrapper alive.
LMVX_API LmvxNode lmvx_IDevice_GetNode(LmvxDevice d, const char* name) {
  return GuardedOn<LmvxNode>(d, nullptr, [&] { return d->GetNode(std::string(name)).GetNode(); });
}
LMVX_API LmvxNode lmvx_IDevice_GetRootNode(LmvxDevice d) {
  return GuardedOn<LmvxNode>(d, nullptr, [&] { return d->GetRootNode().GetNode(); });
}
// Looks the name up through the device's statistics call and not through GetNode, so the caller
// has to know which of the two sets a feature belongs to.
LMVX_API LmvxNode lmvx_IDevice_GetStatisticsNode(LmvxDevice d, const char* name) {
  return GuardedOn<LmvxNode>(d, nullptr, [&] { return d->GetStatisticsNode(std::string(name)).GetNode(); });
}
LMVX_API LmvxNode lmvx_IDevice_GetRootStatisticsNode(LmvxDevice d) {
  return GuardedOn<LmvxNode>(d, nullptr, [&] { return d->GetRootStatisticsNode().GetNode(); });
}
// The name goes on as a plain pointer. If the method's parameter needs a conversion, it takes
// place inside the lambda and so under the guard.
LMVX_API lmvx_bool lmvx_IDevice_IsImplemented(LmvxDevice d, const char* name) {
  return GuardedOn(d, false, [&] { return d->IsImplemented(name); });
}
LMVX_API lmvx_bool lmvx_IDevice_IsAvailable(LmvxDevice d, const char* name) {
  return GuardedOn(d, false, [&] { return d->IsAvailable(name); });
}

// Typed operations whose further arguments pass through unchanged (LMVX_ARGS keeps a
// parameter list with its commas as one macro argument).
#define LMVX_ARGS(...) __VA_ARGS__
// Parameters and Arguments are pasted straight after name, so each must bring its own leading
// comma; that is what lets CommandNodeExecute pass both empty. The first use below becomes
// lmvx_IDevice_GetIntegerNodeValue(LmvxDevice d, const char* name, int64_t* value), which returns
// the result of d->GetIntegerNodeValue(name, *value).
#define LMVX_DEVICE_EXPORT(Operation, Parameters, Arguments)                   \
  LMVX_API lmvx_bool lmvx_IDevice_##Operation(LmvxDevice d, const char* name Parameters) { \
    return GuardedOn(d, false, [&] { return d->Operation(name Arguments); });       \
  }

// The getters in this list pass *value, so the device method writes straight into the caller's
// variable and the pointer must not be null. After a false result the variable holds whatever it
// held before or the method left there. The setters pass their value on, and only the string
// setter converts it, to a std::string inside the guard.
LMVX_DEVICE_EXPORT(GetIntegerNodeValue, LMVX_ARGS(, int64_t* value), LMVX_ARGS(, *value))
LMVX_DEVICE_EXPORT(SetIntegerNodeValue, LMVX_ARGS(, int64_t value), LMVX_ARGS(, value))
LMVX_DEVICE_EXPORT(GetIntegerNodeMin, LMVX_ARGS(, int64_t* value), LMVX_ARGS(, *value))
LMVX_DEVICE_EXPORT(GetIntegerNodeMax, LMVX_ARGS(, int64_t* value), LMVX_ARGS(, *value))
LMVX_DEVICE_EXPORT(GetIntegerNodeIncrement, LMVX_ARGS(, int64_t* value), LMVX_ARGS(, *value))
LMVX_DEVICE_EXPORT(GetIntegerNodeRepresentation, LMVX_ARGS(, uint32_t* representation), LMVX_ARGS(, *representation))
LMVX_DEVICE_EXPORT(GetFloatNodeValue, LMVX_ARGS(, double* value), LMVX_ARGS(, *value))
LMVX_DEVICE_EXPORT(SetFloatNodeValue, LMVX_ARGS(, double value), LMVX_ARGS(, value))
LMVX_DEVICE_EXPORT(GetFloatNodeMin, LMVX_ARGS(, double* value), LMVX_ARGS(, *value))
LMVX_DEVICE_EXPORT(GetFloatNodeMax, LMVX_ARGS(, double* value), LMVX_ARGS(, *value))
LMVX_DEVICE_EXPORT(GetFloatNodeIncrement, LMVX_ARGS(, double* value), LMVX_ARGS(, *value))
LMVX_DEVICE_EXPORT(GetFloatNodeRepresentation, LMVX_ARGS(, uint32_t* representation), LMVX_ARGS(, *representation))
LMVX_DEVICE_EXPORT(SetStringNodeValue, LMVX_ARGS(, const char* value), LMVX_ARGS(, std::string(value)))
LMVX_DEVICE_EXPORT(GetStringNodeMaxLength, LMVX_ARGS(, int64_t* length), LMVX_ARGS(, *length))
LMVX_DEVICE_EXPORT(GetBooleanNodeValue, LMVX_ARGS(, lmvx_bool* value), LMVX_ARGS(, *value))
LMVX_DEVICE_EXPORT(SetBooleanNodeValue, LMVX_ARGS(, lmvx_bool value), LMVX_ARGS(, value))
LMVX_DEVICE_EXPORT(CommandNodeExecute, , )
LMVX_DEVICE_EXPORT(CommandNodeIsDone, LMVX_ARGS(, lmvx_bool* done), LMVX_ARGS(, *done))

#undef LMVX_DEVICE_EXPORT
#undef LMVX_ARGS

LMVX_API lmvx_bool lmvx_IDevice_GetFloatNodeUnit(LmvxDevice d, const char* name, const char** unit) {
  // The lambda fills a string that TextOut supplies, and its result tells TextOut whether there is
  // a text. The caller's pointer leads to the thread's place for units, so the caller must not
  // free it.
  return lmvx::TextOut(kTextUnit, unit, [&](std::string& text) {
    return lmvx::OnDevice(d, false, [&] { return d->GetFloatNodeUnit(name, text); });
  });
}
// Follows GetFloatNodeUnit with its own place. The result is the success flag, which lets a caller
// tell an empty string value from a failed read.
LMVX_API lmvx_bool lmvx_IDevice_GetStringNodeValue(LmvxDevice d, const char* name, const char** value) {
  return lmvx::TextOut(kTextString, value, [&](std::string& text) {
    return lmvx::OnDevice(d, false, [&] { return d->GetStringNodeValue(name, text); });
  });
}
LMVX_API lmvx_bool lmvx_IDevice_GetEnumNodeValuesList(LmvxDevice d, const char* name, const char*** values,
                                                      uint32_t* count) {
  // The device fills a vector of strings, which cannot cross a C interface; TextListOut hands it
  // out as an array of C strings with a count.
  return lmvx::TextListOut(kTextListEnum, values, count,
                           [&](std::vector<std::string>& list) {
                             return lmvx::OnDevice(d, false, [&] { return d->GetEnumNodeValuesList(name, list); });
                           });
}
LMVX_API lmvx_bool lmvx_IDevice_GetEnumNodeEntriesList(LmvxDevice d, const char* name, LmvxNode** entries,
                                                       uint32_t* count) {
  // The device delivers node wrappers, while the caller receives an array of plain node handles
  // and their count. The array has its own place, so it does not replace the list of value names
  // from GetEnumNodeValuesList.
  return lmvx::NodeListOut(kNodeArrayEntries, entries, count,
                           [&](std::vector<lmvx::INodeInterface>& nodes) {
                             return lmvx::OnDevice(d, false, [&] { return d->GetEnumNodeEntriesList(name, nodes); });
                           });
}
