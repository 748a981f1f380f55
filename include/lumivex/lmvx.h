/*
 * Lumivex SDK: the flat C interface of libLumivex.so.
 *
 * Every function except the six lifecycle functions takes as its first argument a handle
 * obtained from the library. Handles are opaque pointers in C; in C++ they are the
 * library's interface pointers. The library never checks a handle: passing anything but
 * a live handle of the right kind is an error of the caller.
 *
 * Texts and lists returned by the library live in per-thread storage: a returned pointer
 * stays valid until the same function is called again on the same thread, or the thread
 * ends. Booleans are one byte (0 false, 1 true).
 */
#ifndef LUMIVEX_LMVX_H
#define LUMIVEX_LMVX_H

#include <stdint.h>

#if defined(__cplusplus)
#define LMVX_EXTERN_C extern "C"
#else
#define LMVX_EXTERN_C
#endif

#define LMVX_API LMVX_EXTERN_C __attribute__((visibility("default")))

/* Handle types. In C++ they name the library's interfaces, so that C++ callers and the
 * library itself share one declaration; in C they are distinct incomplete types. */
#if defined(__cplusplus)
namespace lmvx {
class ILumivexAPI;
class IDevice;
class IImageBitmap;
class IImageInfo;
class IImageProcAPI;
class IAlgorithm;
class INodeTree;
class IParams;
class IResults;
}  // namespace lmvx
namespace GenApi {
struct INode;
}
typedef lmvx::ILumivexAPI* LmvxCameraAPI;
typedef lmvx::IDevice* LmvxDevice;
typedef lmvx::IImageBitmap* LmvxImageBitmap;
typedef lmvx::IImageInfo* LmvxImageInfo;
typedef lmvx::IImageProcAPI* LmvxImageProcAPI;
typedef lmvx::IAlgorithm* LmvxAlgorithm;
typedef lmvx::INodeTree* LmvxNodeTree;
typedef lmvx::IParams* LmvxParams;
typedef lmvx::IResults* LmvxResults;
typedef GenApi::INode* LmvxNode;
typedef bool lmvx_bool;
#else
typedef struct LmvxCameraAPI_* LmvxCameraAPI;
typedef struct LmvxDevice_* LmvxDevice;
typedef struct LmvxImageBitmap_* LmvxImageBitmap;
typedef struct LmvxImageInfo_* LmvxImageInfo;
typedef struct LmvxImageProcAPI_* LmvxImageProcAPI;
typedef struct LmvxAlgorithm_* LmvxAlgorithm;
typedef struct LmvxNodeTree_* LmvxNodeTree;
typedef struct LmvxParams_* LmvxParams;
typedef struct LmvxResults_* LmvxResults;
typedef struct LmvxNode_* LmvxNode;
#include <stdbool.h>
typedef bool lmvx_bool;
#endif

/* ---- Library entry ------------------------------------------------------------------ */

/* Kept for binary compatibility with programs written for other platforms: does nothing
 * and returns 1 for every reason code. */
LMVX_API int DllMain(void* module, uint32_t reason, void* reserved);

/* ---- Camera API lifecycle ----------------------------------------------------------- */

/* Creates and starts the camera API object. A second call replaces the object: the old one
 * is destroyed without releasing control of its devices, and its handles become invalid. */
LMVX_API void lmvx_InitCameraAPI(void);
/* The current camera API object, or null before Init and after Exit. */
LMVX_API LmvxCameraAPI lmvx_GetCameraAPI(void);
/* Releases control of every connected GigE Vision device and destroys the object. */
LMVX_API void lmvx_ExitCameraAPI(void);

/* ---- Camera API --------------------------------------------------------------------- */

/* The library's version text, "3.4.2.0". */
LMVX_API const char* lmvx_ICameraAPI_GetAPIVersion(LmvxCameraAPI api);
/* True when GigE Vision streams are received by the kernel filter driver; false when the
 * library's own UDP socket engine receives them. */
LMVX_API lmvx_bool lmvx_ICameraAPI_IsUsingKernelDriver(LmvxCameraAPI api);

/* Discovery of GigE Vision cameras. Both block the calling thread; a time-out of 0.0 selects
 * the default of 3 seconds, retried each second. FindGevDevice asks one address and is true
 * when it answered; FindAllDevices broadcasts on every adapter (discoveryFlags: bit 0 asks
 * for an answer, bit 4 allows answers by broadcast), keeps devices of the type filter on the
 * network (1 USB3 Vision, 2 GigE Vision, other values all) and is true when any device is
 * known. Must not be called from an event callback running on the library's worker. */
LMVX_API lmvx_bool lmvx_ICameraAPI_FindGevDevice(LmvxCameraAPI api, uint32_t ipAddress, double timeout);
LMVX_API lmvx_bool lmvx_ICameraAPI_FindAllDevices(LmvxCameraAPI api, double timeout, uint8_t discoveryFlags,
                                                  uint32_t deviceTypeFilter);
/* Forgets through which adapters cameras were heard. */
LMVX_API void lmvx_ICameraAPI_ClearSocketMap(LmvxCameraAPI api);
/* Every known device, or those with one IP address (host byte order). The list lives in the
 * thread's return storage; an empty result gives a null list and a count of 0. */
LMVX_API void lmvx_ICameraAPI_GetAllDevices(LmvxCameraAPI api, LmvxDevice** devices, uint32_t* count);
LMVX_API void lmvx_ICameraAPI_GetDeviceByIp(LmvxCameraAPI api, uint32_t ipAddress, LmvxDevice** devices,
                                            uint32_t* count);
/* The first device with this MAC address (48 bits) or serial number (exact text), or null. */
LMVX_API LmvxDevice lmvx_ICameraAPI_GetDeviceByMac(LmvxCameraAPI api, uint64_t macAddress);
LMVX_API LmvxDevice lmvx_ICameraAPI_GetDeviceBySerialNumber(LmvxCameraAPI api, const char* serialNumber);
/* The last error code (0 none); `clear` resets it after reading. */
LMVX_API uint32_t lmvx_ICameraAPI_GetLastError(LmvxCameraAPI api, lmvx_bool clear);
/* Frame buffers each new stream channel gets (10 by default). */
LMVX_API uint32_t lmvx_ICameraAPI_GetFrameBufferCount(LmvxCameraAPI api);

/* ---- Device: identity and IP configuration --------------------------------------------- */

/* 1 USB3 Vision, 2 GigE Vision, 3 USB3 Vision without a usable driver, 4 GigE Vision seen
 * while the filter driver's version is not supported. Addresses are in host byte order. */
LMVX_API uint32_t lmvx_IDevice_GetDeviceType(LmvxDevice device);
LMVX_API lmvx_bool lmvx_IDevice_IsU3VDevice(LmvxDevice device);
LMVX_API uint32_t lmvx_IDevice_GetIpAddress(LmvxDevice device);
LMVX_API uint32_t lmvx_IDevice_GetSubnetMask(LmvxDevice device);
LMVX_API uint32_t lmvx_IDevice_GetGateway(LmvxDevice device);
LMVX_API uint64_t lmvx_IDevice_GetMacAddress(LmvxDevice device);
/* GigE Vision version: major in the upper 16 bits. */
LMVX_API uint32_t lmvx_IDevice_GetVersion(LmvxDevice device);
LMVX_API lmvx_bool lmvx_IDevice_IsBigEndianDevice(LmvxDevice device);
LMVX_API uint32_t lmvx_IDevice_GetCharacterSet(LmvxDevice device);
LMVX_API uint32_t lmvx_IDevice_GetSupportedIpConfiguration(LmvxDevice device);
LMVX_API uint32_t lmvx_IDevice_GetEnabledIpConfiguration(LmvxDevice device);
LMVX_API lmvx_bool lmvx_IDevice_SetIpConfiguration(LmvxDevice device, uint8_t configuration);
/* Identity texts from the latest discovery (thread's return storage). */
LMVX_API const char* lmvx_IDevice_GetManufacturerName(LmvxDevice device);
LMVX_API const char* lmvx_IDevice_GetModelName(LmvxDevice device);
LMVX_API const char* lmvx_IDevice_GetDeviceVersion(LmvxDevice device);
LMVX_API const char* lmvx_IDevice_GetManufacturerSpecificInfo(LmvxDevice device);
LMVX_API const char* lmvx_IDevice_GetSerialNumber(LmvxDevice device);
LMVX_API const char* lmvx_IDevice_GetUserDefinedName(LmvxDevice device);
/* Sends FORCEIP to the device's MAC address by broadcast; on success the device takes the
 * new address. `status` (may be null) receives the acknowledge's status word. */
LMVX_API lmvx_bool lmvx_IDevice_ForceIpAddress(LmvxDevice device, uint32_t ipAddress, uint32_t subnetMask,
                                               uint32_t gateway, uint32_t* status, double timeout, lmvx_bool ack);
LMVX_API lmvx_bool lmvx_IDevice_IsConnected(LmvxDevice device);
/* True when a local adapter in the device's subnet heard it (always for USB3 Vision). */
LMVX_API lmvx_bool lmvx_IDevice_IsSameSubnet(LmvxDevice device);
/* 1 valid, 2 the address is in use, 3 no local adapter in that subnet, 4 the gateway is
 * outside the subnet. */
LMVX_API uint32_t lmvx_IDevice_IsValidIpMaskGw(LmvxDevice device, uint32_t ipAddress, uint32_t subnetMask,
                                               uint32_t gateway, uint8_t skipSubnetTest);
LMVX_API lmvx_bool lmvx_IDevice_IsOnNetwork(LmvxDevice device);

/* ---- Device: registers and memory (connected devices) ---------------------------------- */

/* `status` (may be null) receives the GigE Vision status word (0 without acknowledge,
 * 0x8002 for a request above its size limit, 0xFFFF for an acknowledge that does not match)
 * and is left untouched by a time-out. A time-out of 0.0 selects the default. Limits: 135
 * registers read, 67 written, 536 bytes of memory per call. */
LMVX_API lmvx_bool lmvx_IDevice_SetRegister(LmvxDevice device, uint32_t address, uint32_t value, uint32_t* status,
                                            double timeout, lmvx_bool ack);
LMVX_API lmvx_bool lmvx_IDevice_SetRegisterMulti(LmvxDevice device, uint16_t count, const uint32_t* addresses,
                                                 const uint32_t* values, uint16_t* index, uint32_t* status,
                                                 double timeout, lmvx_bool ack);
LMVX_API lmvx_bool lmvx_IDevice_GetRegister(LmvxDevice device, uint32_t address, uint32_t* value, uint32_t* status,
                                            double timeout, lmvx_bool ack);
LMVX_API lmvx_bool lmvx_IDevice_GetRegisterMulti(LmvxDevice device, uint16_t count, const uint32_t* addresses,
                                                 uint32_t* values, uint16_t* index, uint32_t* status, double timeout,
                                                 lmvx_bool ack);
LMVX_API lmvx_bool lmvx_IDevice_GetMemory(LmvxDevice device, uint32_t address, uint16_t length, void* buffer,
                                          uint32_t* status, double timeout, lmvx_bool ack);
LMVX_API lmvx_bool lmvx_IDevice_SetMemory(LmvxDevice device, uint32_t address, uint16_t length, const void* data,
                                          uint32_t* status, double timeout, lmvx_bool ack);

#endif /* LUMIVEX_LMVX_H */
