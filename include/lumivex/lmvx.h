/*
 * Lumivex SDK: the flat C interface of libLumivex.so.
 *
 * Every function except the six lifecycle functions takes as its first argument a handle
 * obtained from the library. Handles are opaque pointers in C; in C++ they are the
 * library's interface pointers. The library checks device handles only (see
 * DeleteU3VDevice); passing anything else but a live handle of the right kind is an error
 * of the caller.
 *
 * Texts and lists returned by the library live in per-thread storage: a returned pointer
 * stays valid until the same function is called again on the same thread, or the thread
 * ends. Booleans are one byte (0 false, 1 true).
 */
#ifndef LUMIVEX_LMVX_H
#define LUMIVEX_LMVX_H

#include <stddef.h>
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

/* The functions come in groups, one per interface of the library: camera API, events,
 * device, image object, image bitmap, image-processing API, algorithm, parameter and result
 * objects, node tree, node. */

/* ==== Library entry ================================================================== */

/* Kept for binary compatibility with programs written for other platforms: does nothing
 * and returns 1 for every reason code. */
LMVX_API int DllMain(void* module, uint32_t reason, void* reserved);

/* ==== Camera API ===================================================================== */

/* -- Lifecycle -- */
/* Creates and starts the camera API object. A second call replaces the object: the old one
 * is destroyed without releasing control of its devices, and its handles become invalid. */
LMVX_API void lmvx_InitCameraAPI(void);
/* The current camera API object, or null before Init and after Exit. */
LMVX_API LmvxCameraAPI lmvx_GetCameraAPI(void);
/* Releases control of every connected GigE Vision device and destroys the object. */
LMVX_API void lmvx_ExitCameraAPI(void);

/* -- Versions and stream engines -- */
/* The library's version text, "3.4.2.0". */
LMVX_API const char* lmvx_ICameraAPI_GetAPIVersion(LmvxCameraAPI api);
/* True when GigE Vision streams are received by the kernel filter driver; false when the
 * library's own UDP socket engine receives them. */
LMVX_API lmvx_bool lmvx_ICameraAPI_IsUsingKernelDriver(LmvxCameraAPI api);
/* Version text of the GigE Vision stream engine. */
LMVX_API const char* lmvx_ICameraAPI_GetGevDriverVersion(LmvxCameraAPI api);
/* Version text of the USB3 Vision driver ("0" when there is none). */
LMVX_API const char* lmvx_ICameraAPI_GetU3VDriverVersion(LmvxCameraAPI api);

/* -- Discovery and the device list -- */
/* Both discovery calls block the calling thread; a time-out of 0.0 selects the default of
 * 3 seconds, retried each second. Neither may be called from an event callback running on
 * the library's worker. */
/* Asks one address (host byte order); true when a GigE Vision camera answered. */
LMVX_API lmvx_bool lmvx_ICameraAPI_FindGevDevice(LmvxCameraAPI api, uint32_t ipAddress, double timeout);
/* Broadcasts discovery on every adapter (discoveryFlags: bit 0 asks for an answer, bit 4
 * allows answers by broadcast) and keeps devices of the type filter on the network (1 USB3
 * Vision, 2 GigE Vision, other values all); true when any device is known. */
LMVX_API lmvx_bool lmvx_ICameraAPI_FindAllDevices(LmvxCameraAPI api, double timeout, uint8_t discoveryFlags,
                                                  uint32_t deviceTypeFilter);
/* Forgets through which adapters cameras were heard. */
LMVX_API void lmvx_ICameraAPI_ClearSocketMap(LmvxCameraAPI api);
/* Every known device. The list lives in the thread's return storage; an empty result gives
 * a null list and a count of 0. */
LMVX_API void lmvx_ICameraAPI_GetAllDevices(LmvxCameraAPI api, LmvxDevice** devices, uint32_t* count);
/* The known devices with one IP address (host byte order), listed as GetAllDevices. */
LMVX_API void lmvx_ICameraAPI_GetDeviceByIp(LmvxCameraAPI api, uint32_t ipAddress, LmvxDevice** devices,
                                            uint32_t* count);
/* The first device with this MAC address (48 bits), or null. */
LMVX_API LmvxDevice lmvx_ICameraAPI_GetDeviceByMac(LmvxCameraAPI api, uint64_t macAddress);
/* The first device with this serial number (exact text), or null. */
LMVX_API LmvxDevice lmvx_ICameraAPI_GetDeviceBySerialNumber(LmvxCameraAPI api, const char* serialNumber);
/* Removes and destroys a USB3 Vision device; its handle becomes invalid. Its image objects
 * (held and current) are destroyed with it and their frames go back to the driver at once:
 * the application's image handles of the device, and every pointer from their GetRawData,
 * become invalid too. GigE Vision devices, null and pointers that are not this object's
 * devices are left alone. The device is removed on the library's worker: when an event
 * handler keeps the worker busy for 10 s, the call returns with the device left in place
 * (listed and valid), never to remove it later.
 * Any thread may delete, an event handler too (on the worker or inside the application's own
 * call), also while other threads are inside calls on the device: the device leaves the list
 * at once, no later event names it, and a device call made with its handle from then on
 * fails (false, 0, NULL or empty) with last error 12, as with any handle that names no
 * device. Calls already inside it run to their end on a whole device, and the device is
 * destroyed when the last of them returns, on that call's thread; Exit waits at most 10 s
 * for them before it destroys the device anyway. */
LMVX_API void lmvx_ICameraAPI_DeleteU3VDevice(LmvxCameraAPI api, LmvxDevice device);

/* -- Errors, buffers, heartbeat, API parameters -- */
/* The last error code (0 none); `clear` resets it after reading. */
LMVX_API uint32_t lmvx_ICameraAPI_GetLastError(LmvxCameraAPI api, lmvx_bool clear);
/* Frame buffers each new stream channel gets (10 by default). */
LMVX_API uint32_t lmvx_ICameraAPI_GetFrameBufferCount(LmvxCameraAPI api);
/* Heartbeat period in seconds (at least 0.125; NaN refused): every connected camera is
 * written four periods as its heartbeat timeout; true when the period was set and every
 * connected camera took it. A camera silent for about four periods is reported lost. */
LMVX_API lmvx_bool lmvx_ICameraAPI_SetHeartbeatTime(LmvxCameraAPI api, double seconds);
/* The heartbeat period in seconds. */
LMVX_API double lmvx_ICameraAPI_GetHeartbeatTime(LmvxCameraAPI api);
/* A node of the API parameter map (FrameBufferCount, CustomXmlEnable, CustomXmlFile, the
 * stream port range, ...) by name, for the lmvx_INode_* functions; null when there is none. */
LMVX_API LmvxNode lmvx_ICameraAPI_GetApiParametersNode(LmvxCameraAPI api, const char* name);
/* The root node of the API parameter map; null when there is none. */
LMVX_API LmvxNode lmvx_ICameraAPI_GetApiRootParametersNode(LmvxCameraAPI api);

/* ==== Events ========================================================================= */

/* What an event carries: for code 3 (log record) the record's kind (1, or 2 for the cache
 * directory), its time (seconds since 1970), severity (0 notice, 1 warning, 2 error), code
 * and text; for code 4 (USB3 Vision device notification) the time and the serial number;
 * codes 1 (connected) and 2 (disconnected or lost) carry zeros and a null text. The record
 * and its text are valid only during the call. */
typedef struct lmvx_EventData {
  uint32_t kind;
  uint32_t reserved;
  int64_t time;
  uint32_t severity;
  uint32_t code;
  const char* text;
} lmvx_EventData;

#if defined(__cplusplus)
#define LMVX_STATIC_ASSERT(condition, message) static_assert(condition, message)
#else
#define LMVX_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#endif
LMVX_STATIC_ASSERT(sizeof(lmvx_EventData) == 32, "event record is 32 bytes");
LMVX_STATIC_ASSERT(offsetof(lmvx_EventData, kind) == 0, "kind at 0");
LMVX_STATIC_ASSERT(offsetof(lmvx_EventData, time) == 8, "time at 8");
LMVX_STATIC_ASSERT(offsetof(lmvx_EventData, severity) == 16, "severity at 16");
LMVX_STATIC_ASSERT(offsetof(lmvx_EventData, code) == 20, "code at 20");
LMVX_STATIC_ASSERT(offsetof(lmvx_EventData, text) == 24, "text at 24");

/* The application's event function: 1 device connected, 2 disconnected or lost (a silent
 * GigE Vision camera, an unplugged USB3 Vision one), 3 log record, 4 USB3 Vision device
 * notification. Called with no library lock held, on one of two kinds of thread only:
 * inside the application's own call that raised it (1 and 2 from Connect and Disconnect, the
 * records of connection, description loading, acquisition start and stop), or on the
 * library's worker thread (2 for a lost camera, 4, camera answers, network, stream and
 * stream-upkeep records). The library's other threads (stream receive and upkeep, GVCP
 * receive, time-outs, timers, USB3 Vision monitors) never call it: what they raise is handed
 * to the worker, in order.
 * Inside the application's call it may call any function, also for the device of the event:
 * events that Connect and Disconnect raise arrive just before they return, after their work,
 * so a handler's Disconnect on code 1 disconnects, its Connect on code 2 reconnects, and its
 * feature reads see the new description. On the worker, a function that talks to a camera
 * fails at once and waits for nothing: Connect returns false and Disconnect does nothing,
 * both with last error 10, and the device's feature functions return false. Exit and Init
 * are refused from any handler.
 * A device's connection events (1, 2 and the records "Connected to device.", "Disconnected
 * from device." and "Heartbeat Timeout. Lost connection to device.") come one at a time, in
 * the order the connection changed: one that a later change made stale (a "connected" whose
 * connection already ended, say by a camera lost while Connect still worked) is dropped, so
 * the last one agrees with IsConnected once the calls have returned. While one thread is in a
 * handler of a device's connection event, another thread's connection event of that device
 * is delivered by the first, after that handler returns (also when the first is the worker);
 * the other thread does not wait. A handler may delete the device of its event
 * (DeleteU3VDevice): no later event names it, and calls other threads are inside on that
 * device end first (see DeleteU3VDevice). The last error a Connect or Disconnect leaves
 * is its own, whatever a call inside its handlers set. */
typedef void (*lmvx_EventCallback)(LmvxCameraAPI api, LmvxDevice device, uint32_t eventCode,
                                   const lmvx_EventData* data);
/* Registers the event function. One function at a time, process-wide: false while one is
 * registered (also one registered with an earlier camera API object). */
LMVX_API lmvx_bool lmvx_ICameraAPI_RegisterCallback(LmvxCameraAPI api, lmvx_EventCallback callback);
/* Unregisters the event function; it must name the function registered. */
LMVX_API lmvx_bool lmvx_ICameraAPI_UnregisterCallback(LmvxCameraAPI api, lmvx_EventCallback callback);

/* ==== Device ========================================================================= */

/* -- Identity and IP configuration -- */
/* Addresses are in host byte order; identity values come from the latest discovery. */
/* 1 USB3 Vision, 2 GigE Vision, 3 USB3 Vision without a usable driver, 4 GigE Vision seen
 * while the filter driver's version is not supported. */
LMVX_API uint32_t lmvx_IDevice_GetDeviceType(LmvxDevice device);
/* True for a USB3 Vision device. */
LMVX_API lmvx_bool lmvx_IDevice_IsU3VDevice(LmvxDevice device);
/* The device's current IP address. */
LMVX_API uint32_t lmvx_IDevice_GetIpAddress(LmvxDevice device);
/* The device's current subnet mask. */
LMVX_API uint32_t lmvx_IDevice_GetSubnetMask(LmvxDevice device);
/* The device's current default gateway. */
LMVX_API uint32_t lmvx_IDevice_GetGateway(LmvxDevice device);
/* The device's MAC address (48 bits). */
LMVX_API uint64_t lmvx_IDevice_GetMacAddress(LmvxDevice device);
/* GigE Vision version: major in the upper 16 bits. */
LMVX_API uint32_t lmvx_IDevice_GetVersion(LmvxDevice device);
/* True when the device mode names big-endian registers. */
LMVX_API lmvx_bool lmvx_IDevice_IsBigEndianDevice(LmvxDevice device);
/* Character set of the device's texts from the device mode (bit 0). */
LMVX_API uint32_t lmvx_IDevice_GetCharacterSet(LmvxDevice device);
/* IP configuration methods the device supports (bits of its register). */
LMVX_API uint32_t lmvx_IDevice_GetSupportedIpConfiguration(LmvxDevice device);
/* IP configuration methods the device has enabled (bits of its register). */
LMVX_API uint32_t lmvx_IDevice_GetEnabledIpConfiguration(LmvxDevice device);
/* Writes the enabled IP configuration methods to the device's register. */
LMVX_API lmvx_bool lmvx_IDevice_SetIpConfiguration(LmvxDevice device, uint8_t configuration);
/* Manufacturer name (thread's return storage, as every identity text). */
LMVX_API const char* lmvx_IDevice_GetManufacturerName(LmvxDevice device);
/* Model name. */
LMVX_API const char* lmvx_IDevice_GetModelName(LmvxDevice device);
/* Device version text. */
LMVX_API const char* lmvx_IDevice_GetDeviceVersion(LmvxDevice device);
/* Manufacturer-specific information text. */
LMVX_API const char* lmvx_IDevice_GetManufacturerSpecificInfo(LmvxDevice device);
/* Serial number. */
LMVX_API const char* lmvx_IDevice_GetSerialNumber(LmvxDevice device);
/* User-defined name. */
LMVX_API const char* lmvx_IDevice_GetUserDefinedName(LmvxDevice device);
/* Sends FORCEIP to the device's MAC address by broadcast; on success the device takes the
 * new address. `status` (may be null) receives the acknowledge's status word; `ack` as for
 * the register calls below. */
LMVX_API lmvx_bool lmvx_IDevice_ForceIpAddress(LmvxDevice device, uint32_t ipAddress, uint32_t subnetMask,
                                               uint32_t gateway, uint32_t* status, double timeout, lmvx_bool ack);
/* True while this host has control of the device. */
LMVX_API lmvx_bool lmvx_IDevice_IsConnected(LmvxDevice device);
/* True when a local adapter in the device's subnet heard it (always for USB3 Vision). */
LMVX_API lmvx_bool lmvx_IDevice_IsSameSubnet(LmvxDevice device);
/* Checks an address set for the device: 1 valid, 2 the address is in use, 3 no local
 * adapter in that subnet, 4 the gateway is outside the subnet. */
LMVX_API uint32_t lmvx_IDevice_IsValidIpMaskGw(LmvxDevice device, uint32_t ipAddress, uint32_t subnetMask,
                                               uint32_t gateway, uint8_t skipSubnetTest);
/* True while the device is on the network (the latest discovery found it). */
LMVX_API lmvx_bool lmvx_IDevice_IsOnNetwork(LmvxDevice device);

/* -- Registers and memory (connected devices) -- */
/* `status` (may be null) receives the GigE Vision status word (0 without acknowledge,
 * 0x8002 for a request above its size limit, 0xFFFF for an acknowledge that does not match)
 * and is left untouched by a time-out. A time-out of 0.0 selects the default (3 s, sent again
 * each second). Limits: 135 registers read, 67 written, 536 bytes of memory per call.
 * `ack` (the last parameter): 1 asks the camera for an acknowledge and waits for it, so the
 * result says whether the camera did it; pass 1 unless you know otherwise. 0 sends a write
 * once without asking for an answer and returns true once it is sent (status 0), not knowing
 * whether the camera took it. A read always needs 1: its answer carries the value, and a
 * camera may leave a read without the flag unanswered, so that it fails after the time-out. */
/* Writes one register. */
LMVX_API lmvx_bool lmvx_IDevice_SetRegister(LmvxDevice device, uint32_t address, uint32_t value, uint32_t* status,
                                            double timeout, lmvx_bool ack);
/* Writes several registers in one request; `index` (may be null) receives the acknowledge's index. */
LMVX_API lmvx_bool lmvx_IDevice_SetRegisterMulti(LmvxDevice device, uint16_t count, const uint32_t* addresses,
                                                 const uint32_t* values, uint16_t* index, uint32_t* status,
                                                 double timeout, lmvx_bool ack);
/* Reads one register. */
LMVX_API lmvx_bool lmvx_IDevice_GetRegister(LmvxDevice device, uint32_t address, uint32_t* value, uint32_t* status,
                                            double timeout, lmvx_bool ack);
/* Reads several registers in one request (`index` is not written). */
LMVX_API lmvx_bool lmvx_IDevice_GetRegisterMulti(LmvxDevice device, uint16_t count, const uint32_t* addresses,
                                                 uint32_t* values, uint16_t* index, uint32_t* status, double timeout,
                                                 lmvx_bool ack);
/* Device memory: over GVCP for a GigE Vision device (at most 536 bytes; status 0x8002 and
   nothing sent beyond that, and for a write whose length is not a multiple of 4), through
   the USB3 Vision driver for a USB3 Vision device, as the U3V functions below. */
/* Reads device memory. */
LMVX_API lmvx_bool lmvx_IDevice_GetMemory(LmvxDevice device, uint32_t address, uint16_t length, void* buffer,
                                          uint32_t* status, double timeout, lmvx_bool ack);
/* Writes device memory. */
LMVX_API lmvx_bool lmvx_IDevice_SetMemory(LmvxDevice device, uint32_t address, uint16_t length, const void* data,
                                          uint32_t* status, double timeout, lmvx_bool ack);
/* USB3 Vision device memory through the USB3 Vision driver (64-bit addresses); false when
   the device is not connected or a transfer failed. `status` is never written. */
/* Reads USB3 Vision device memory. */
LMVX_API lmvx_bool lmvx_IDevice_GetMemoryU3V(LmvxDevice device, uint64_t address, uint16_t length, void* buffer,
                                             uint32_t* status, double timeout, lmvx_bool ack);
/* Writes USB3 Vision device memory. */
LMVX_API lmvx_bool lmvx_IDevice_SetMemoryU3V(LmvxDevice device, uint64_t address, uint16_t length,
                                             const void* data, uint32_t* status, double timeout, lmvx_bool ack);

/* -- Connection -- */
/* Takes control of a GigE Vision camera, points its stream channel at this host, loads its
 * GenICam description, negotiates the stream packet size and prepares the statistics. On
 * failure the last error tells why: 1-4 the device's pending status, 8 not found or no
 * local adapter in its subnet, 9 control refused, 10 called from an event handler on the
 * library's worker, 11 control was given but the connection could not be set up (a register
 * write refused or unanswered, or the description not loaded; the camera may have been lost
 * meanwhile): the device is left disconnected. Once control is given, the first step the
 * camera leaves unanswered ends the setup: the steps after it are not waited for. That rule is
 * about this call's own exchanges: another thread's exchange with the camera that goes
 * unanswered meanwhile does not fail it. Connect again to repeat the sequence: a Connect of a
 * connected device keeps the connection and raises no second code 1 (both transports); one
 * that fails ends it (code 2). */
LMVX_API lmvx_bool lmvx_IDevice_Connect(LmvxDevice device);
/* Releases control; the device ends not connected also when the camera does not answer.
 * From an event handler on the library's worker it does nothing and sets last error 10. */
LMVX_API void lmvx_IDevice_Disconnect(LmvxDevice device);
/* Writes the camera's DeviceUserID while connected (at most 15 characters written). */
LMVX_API lmvx_bool lmvx_IDevice_SetUserDefinedName(LmvxDevice device, const char* name);

/* -- Image queue -- */
/* Frames of a connected camera queue up in the device's frame buffers (10 by default) from
 * acquisition start. A full queue drops new frames. The image calls read only the library's
 * own state (chunk maps and payload size, settled at connect and when features are written
 * through the library), never a feature, and never wait for the camera, so they work alike on
 * every thread: a get in a handler on the library's worker hands out the frame it finds
 * (chunk frames included) or leaves the queue as it was. After frames were dropped for being
 * larger than the camera's PayloadSize said, PayloadSize is read again beside them, and frames of the
 * new size are received once it is known. */
/* Blocks until a frame is ready (true) or the time-out in seconds passes (false; 0.0 or
 * NaN: 3 s). */
LMVX_API lmvx_bool lmvx_IDevice_WaitForImage(LmvxDevice device, double timeout);
/* Image lifetime: an image the application got (not yet popped) or holds keeps its bytes at
 * the same address, unchanged, and its chunk data readable, until its own pop, whatever other
 * calls or threads do meanwhile (Disconnect and Connect, a camera lost and re-attached, a get
 * that finds nothing, pops of other images). Nothing is copied; the frame stays lent until the
 * pop. The device's current image object is refilled by the next get that finds a frame. */
/* Gives the oldest ready frame as the device's current image object (the same frame until
 * it is popped). False, the current image object unchanged, when no frame is ready. A chunk
 * frame whose chunks cannot be read (no chunk map, a layout that does not hold, a frame cut
 * short) is handed out all the same, as no image: 0 x 0, no rows, no chunk feature readable. */
LMVX_API lmvx_bool lmvx_IDevice_GetImageInfo(LmvxDevice device, LmvxImageInfo* image);
/* Gives the frame of this image object (current or held) back to the queue it came from;
 * a held image object is destroyed. A GigE Vision frame goes back to the stream channel
 * that lent it, also when the camera has another address by now (ForceIpAddress, or found
 * again at a new address, with or without a Connect there). */
LMVX_API lmvx_bool lmvx_IDevice_PopImage(LmvxDevice device, LmvxImageInfo image);
/* Keeps a frame aside (valid until popped) so that the next get gives the next frame. */
LMVX_API lmvx_bool lmvx_IDevice_HoldImage(LmvxDevice device, LmvxImageInfo image);
/* Drops the ready frames that are not handed out. */
LMVX_API lmvx_bool lmvx_IDevice_ClearImageBuffer(LmvxDevice device);
/* True when no frame is ready. */
LMVX_API lmvx_bool lmvx_IDevice_IsBufferEmpty(LmvxDevice device);
/* True when the queue is full (new frames are dropped). */
LMVX_API lmvx_bool lmvx_IDevice_IsBufferFull(LmvxDevice device);
/* Frame buffers of the stream channel from the next connect. */
LMVX_API lmvx_bool lmvx_IDevice_SetImageBufferFrameCount(LmvxDevice device, uint32_t count);
/* Frames ready and not yet handed out. */
LMVX_API uint32_t lmvx_IDevice_GetPendingImagesCount(LmvxDevice device);
/* Queue set-up; refused while a frame is handed out or held. Kernel: the library allocates
 * `count` buffers. User: `count` slots that AddToUserImageQueue fills with the
 * application's buffers (each at least the payload size; kept until the queue is reset). */
/* Empties the queue and drops its buffers and slots, ready for a new Init. */
LMVX_API lmvx_bool lmvx_IDevice_ResetImageQueue(LmvxDevice device);
/* Sets up `count` buffers the library allocates. */
LMVX_API lmvx_bool lmvx_IDevice_InitKernelImageQueue(LmvxDevice device, uint32_t count);
/* Sets up `count` slots for the application's buffers. */
LMVX_API lmvx_bool lmvx_IDevice_InitUserImageQueue(LmvxDevice device, uint32_t count);
/* Adds one application buffer to a user queue. */
LMVX_API lmvx_bool lmvx_IDevice_AddToUserImageQueue(LmvxDevice device, void* buffer, uint32_t size);

/* -- Features by name -- */
/* As the lmvx_INodeTree_* functions, over the connected camera's description; a name the
 * description lacks (or a device never connected) gives false and writes nothing. Nodes stay
 * valid until the device connects again. */
/* The node of a feature, or null. */
LMVX_API LmvxNode lmvx_IDevice_GetNode(LmvxDevice device, const char* name);
/* The root node of the description, or null. */
LMVX_API LmvxNode lmvx_IDevice_GetRootNode(LmvxDevice device);
/* True when the feature is implemented. */
LMVX_API lmvx_bool lmvx_IDevice_IsImplemented(LmvxDevice device, const char* name);
/* True when the feature is available. */
LMVX_API lmvx_bool lmvx_IDevice_IsAvailable(LmvxDevice device, const char* name);
/* Reads an integer feature. */
LMVX_API lmvx_bool lmvx_IDevice_GetIntegerNodeValue(LmvxDevice device, const char* name, int64_t* value);
/* Writes an integer feature. */
LMVX_API lmvx_bool lmvx_IDevice_SetIntegerNodeValue(LmvxDevice device, const char* name, int64_t value);
/* Minimum of an integer feature. */
LMVX_API lmvx_bool lmvx_IDevice_GetIntegerNodeMin(LmvxDevice device, const char* name, int64_t* value);
/* Maximum of an integer feature. */
LMVX_API lmvx_bool lmvx_IDevice_GetIntegerNodeMax(LmvxDevice device, const char* name, int64_t* value);
/* Increment of an integer feature. */
LMVX_API lmvx_bool lmvx_IDevice_GetIntegerNodeIncrement(LmvxDevice device, const char* name, int64_t* value);
/* Representation of an integer feature (linear, logarithmic, hex, ...). */
LMVX_API lmvx_bool lmvx_IDevice_GetIntegerNodeRepresentation(LmvxDevice device, const char* name,
                                                             uint32_t* representation);
/* Reads a float feature. */
LMVX_API lmvx_bool lmvx_IDevice_GetFloatNodeValue(LmvxDevice device, const char* name, double* value);
/* Writes a float feature. */
LMVX_API lmvx_bool lmvx_IDevice_SetFloatNodeValue(LmvxDevice device, const char* name, double value);
/* Minimum of a float feature. */
LMVX_API lmvx_bool lmvx_IDevice_GetFloatNodeMin(LmvxDevice device, const char* name, double* value);
/* Maximum of a float feature. */
LMVX_API lmvx_bool lmvx_IDevice_GetFloatNodeMax(LmvxDevice device, const char* name, double* value);
/* Increment of a float feature. */
LMVX_API lmvx_bool lmvx_IDevice_GetFloatNodeIncrement(LmvxDevice device, const char* name, double* value);
/* Unit text of a float feature. */
LMVX_API lmvx_bool lmvx_IDevice_GetFloatNodeUnit(LmvxDevice device, const char* name, const char** unit);
/* Representation of a float feature. */
LMVX_API lmvx_bool lmvx_IDevice_GetFloatNodeRepresentation(LmvxDevice device, const char* name,
                                                           uint32_t* representation);
/* Symbolic names of an enumeration's entries. */
LMVX_API lmvx_bool lmvx_IDevice_GetEnumNodeValuesList(LmvxDevice device, const char* name, const char*** values,
                                                      uint32_t* count);
/* Entry nodes of an enumeration. */
LMVX_API lmvx_bool lmvx_IDevice_GetEnumNodeEntriesList(LmvxDevice device, const char* name, LmvxNode** entries,
                                                       uint32_t* count);
/* Reads a string feature. */
LMVX_API lmvx_bool lmvx_IDevice_GetStringNodeValue(LmvxDevice device, const char* name, const char** value);
/* Writes a string feature. */
LMVX_API lmvx_bool lmvx_IDevice_SetStringNodeValue(LmvxDevice device, const char* name, const char* value);
/* Maximum length of a string feature. */
LMVX_API lmvx_bool lmvx_IDevice_GetStringNodeMaxLength(LmvxDevice device, const char* name, int64_t* length);
/* Reads a boolean feature. */
LMVX_API lmvx_bool lmvx_IDevice_GetBooleanNodeValue(LmvxDevice device, const char* name, lmvx_bool* value);
/* Writes a boolean feature. */
LMVX_API lmvx_bool lmvx_IDevice_SetBooleanNodeValue(LmvxDevice device, const char* name, lmvx_bool value);
/* Executes a command feature; "AcquisitionStart" first sizes the stream buffers from
 * PayloadSize. */
LMVX_API lmvx_bool lmvx_IDevice_CommandNodeExecute(LmvxDevice device, const char* name);
/* Whether an executed command has completed. */
LMVX_API lmvx_bool lmvx_IDevice_CommandNodeIsDone(LmvxDevice device, const char* name, lmvx_bool* done);

/* -- Stream statistics -- */
/* A node of the device's stream statistics (StatisticsImagesReceived,
 * StatisticsPacketResendCapable, ...), loaded at the first connect. */
LMVX_API LmvxNode lmvx_IDevice_GetStatisticsNode(LmvxDevice device, const char* name);
/* The root node of the stream statistics. */
LMVX_API LmvxNode lmvx_IDevice_GetRootStatisticsNode(LmvxDevice device);

/* ==== Image object =================================================================== */
/* A received frame, from lmvx_IDevice_GetImageInfo. Every value is read from the frame at
 * the call; an image object that holds no frame (after its pop) gives null, 0 and false. The
 * image object is its own bitmap: the handle from GetImageBitmapHandle is the same address
 * and may be passed to the lmvx_IImageBitmap_* functions and as an algorithm's source. */

/* Address of a line; null past the height or when the line does not lie wholly inside the
 * frame's buffer. */
LMVX_API uint8_t* lmvx_IImageInfo_GetRawData(LmvxImageInfo image, uint32_t line);
/* Bytes of the frame (of the image chunk for chunk data). */
LMVX_API uint32_t lmvx_IImageInfo_GetRawDataSize(LmvxImageInfo image);
/* Bytes of one line. */
LMVX_API uint32_t lmvx_IImageInfo_GetLineSize(LmvxImageInfo image);
/* Width and height in pixels. */
LMVX_API lmvx_bool lmvx_IImageInfo_GetSize(LmvxImageInfo image, uint32_t* width, uint32_t* height);
/* Padding at the end of each line and of the image. */
LMVX_API lmvx_bool lmvx_IImageInfo_GetPadding(LmvxImageInfo image, uint32_t* paddingX, uint32_t* paddingY);
/* The GenICam pixel format code. */
LMVX_API lmvx_bool lmvx_IImageInfo_GetPixelType(LmvxImageInfo image, uint32_t* pixelType);
/* Offset of the image in the sensor, from the leader. */
LMVX_API lmvx_bool lmvx_IImageInfo_GetOffset(LmvxImageInfo image, uint32_t* offsetX, uint32_t* offsetY);
/* Host time at the frame's leader: nanoseconds of a monotonic clock (CLOCK_MONOTONIC). */
LMVX_API uint64_t lmvx_IImageInfo_GetTimestamp(LmvxImageInfo image);
/* The camera's timestamp from the leader, in the camera's ticks. */
LMVX_API uint64_t lmvx_IImageInfo_GetCameraTimestamp(LmvxImageInfo image);
/* The GVSP block id. */
LMVX_API uint64_t lmvx_IImageInfo_GetImageID(LmvxImageInfo image);
/* Packets of the frame that never arrived (trailer included); their bytes are zero. A frame
 * with missing packets is incomplete. No resends are asked for. */
LMVX_API uint32_t lmvx_IImageInfo_GetMissingPackets(LmvxImageInfo image);
/* A chunk feature of the frame by name (valid while the image object holds the frame). */
LMVX_API LmvxNode lmvx_IImageInfo_GetChunkNode(LmvxImageInfo image, const char* name);
/* The root node of the frame's chunk features. */
LMVX_API LmvxNode lmvx_IImageInfo_GetChunkRootNode(LmvxImageInfo image);
/* True when the frame carries a readable chunk feature of that name. */
LMVX_API lmvx_bool lmvx_IImageInfo_IsReadable(LmvxImageInfo image, const char* name);
/* The image object's bitmap handle (the same address). */
LMVX_API void lmvx_IImageInfo_GetImageBitmapHandle(LmvxImageInfo image, LmvxImageBitmap* bitmap);

/* ==== Image bitmap =================================================================== */
/* A bitmap handle comes from lmvx_IImageProcAPI_CreateBitmap or is the bitmap view of an
 * image object. Lines are packed bit after bit; padding is in bytes. */

/* Address of the first byte of a line; null when the bitmap has no buffer. */
LMVX_API uint8_t* lmvx_IImageBitmap_GetRawData(LmvxImageBitmap bitmap, uint32_t line);
/* Bytes of the whole buffer. */
LMVX_API uint32_t lmvx_IImageBitmap_GetRawDataSize(LmvxImageBitmap bitmap);
/* Bytes of one line, padding included. */
LMVX_API uint32_t lmvx_IImageBitmap_GetLineSize(LmvxImageBitmap bitmap);
/* Width and height in pixels. */
LMVX_API lmvx_bool lmvx_IImageBitmap_GetSize(LmvxImageBitmap bitmap, uint32_t* width, uint32_t* height);
/* Padding at the end of each line and of the image, in bytes. */
LMVX_API lmvx_bool lmvx_IImageBitmap_GetPadding(LmvxImageBitmap bitmap, uint32_t* paddingX, uint32_t* paddingY);
/* The GenICam pixel format code. */
LMVX_API lmvx_bool lmvx_IImageBitmap_GetPixelType(LmvxImageBitmap bitmap, uint32_t* pixelType);
/* Reshapes the bitmap (a new zero-filled buffer when the size changes). False when the
 * geometry needs 4 GiB or more, memory is short, or the bitmap is an image object; the
 * bitmap is then unchanged. */
LMVX_API lmvx_bool lmvx_IImageBitmap_Resize(LmvxImageBitmap bitmap, uint32_t pixelType, uint32_t width,
                                            uint32_t height, uint32_t paddingX, uint32_t paddingY);
/* Frees the buffer and sets every field to 0. */
LMVX_API void lmvx_IImageBitmap_Reset(LmvxImageBitmap bitmap);

/* ==== Image-processing API =========================================================== */

/* -- Lifecycle -- */
/* Creates the image-processing API object with its 24 algorithms. A second call replaces
 * the object: handles of its algorithms become invalid (destroy parameter and result
 * objects before). */
LMVX_API void lmvx_InitImageProcAPI(void);
/* The current image-processing API object, or null before Init and after Exit. */
LMVX_API LmvxImageProcAPI lmvx_GetImageProcAPI(void);
/* Destroys the image-processing API object; nothing when there is none. */
LMVX_API void lmvx_ExitImageProcAPI(void);

/* -- Bitmaps and algorithms -- */
/* A new empty bitmap, the caller's until lmvx_IImageProcAPI_DestroyBitmap. */
LMVX_API lmvx_bool lmvx_IImageProcAPI_CreateBitmap(LmvxImageProcAPI api, LmvxImageBitmap* bitmap);
/* Destroys a bitmap made by CreateBitmap; false for anything else (an image object). */
LMVX_API lmvx_bool lmvx_IImageProcAPI_DestroyBitmap(LmvxImageProcAPI api, LmvxImageBitmap bitmap);
/* Every registered algorithm in index order (per-thread list). */
LMVX_API void lmvx_IImageProcAPI_GetAllAlgorithms(LmvxImageProcAPI api, LmvxAlgorithm** algorithms,
                                                  uint32_t* count);
/* The number of registered algorithms. */
LMVX_API uint32_t lmvx_IImageProcAPI_GetAlgorithmCount(LmvxImageProcAPI api);
/* An algorithm by index; null when the index is not below the count. */
LMVX_API LmvxAlgorithm lmvx_IImageProcAPI_GetAlgorithmByIndex(LmvxImageProcAPI api, uint32_t index);
/* Looks up the lower-case key of an algorithm ("autoexposure"), in any letter case; null
 * when nothing matches. */
LMVX_API LmvxAlgorithm lmvx_IImageProcAPI_GetAlgorithmByName(LmvxImageProcAPI api, const char* name);
/* Runs an algorithm; false when it is null or fails. Parameters and results may be null. */
LMVX_API lmvx_bool lmvx_IImageProcAPI_ExecuteAlgorithm(LmvxImageProcAPI api, LmvxAlgorithm algorithm,
                                                       LmvxImageBitmap source, LmvxImageBitmap destination,
                                                       LmvxParams params, LmvxResults results);
/* The API's SSE flag. */
LMVX_API lmvx_bool lmvx_IImageProcAPI_IsUsingSSE(LmvxImageProcAPI api);
/* Sets the API's flag and that of every registered algorithm. */
LMVX_API void lmvx_IImageProcAPI_SetUsingSSE(LmvxImageProcAPI api, lmvx_bool useSSE);

/* ==== Algorithm ====================================================================== */

/* The algorithm's name. */
LMVX_API const char* lmvx_IAlgorithm_GetName(LmvxAlgorithm algorithm);
/* The algorithm's description text. */
LMVX_API const char* lmvx_IAlgorithm_GetDescription(LmvxAlgorithm algorithm);
/* 1 white balance, 2 auto exposure, 3 sharpening, 4 demosaicing, 5 other. */
LMVX_API uint32_t lmvx_IAlgorithm_GetClass(LmvxAlgorithm algorithm);
/* A new parameter object of the algorithm's class (null with true when it has none; null
 * with false when its description file cannot be loaded). */
LMVX_API lmvx_bool lmvx_IAlgorithm_CreateParams(LmvxAlgorithm algorithm, LmvxParams* params);
/* Destroys a parameter object made by CreateParams. */
LMVX_API lmvx_bool lmvx_IAlgorithm_DestroyParams(LmvxAlgorithm algorithm, LmvxParams params);
/* A new result object of the algorithm's class, as CreateParams. */
LMVX_API lmvx_bool lmvx_IAlgorithm_CreateResults(LmvxAlgorithm algorithm, LmvxResults* results);
/* Destroys a result object made by CreateResults. */
LMVX_API lmvx_bool lmvx_IAlgorithm_DestroyResults(LmvxAlgorithm algorithm, LmvxResults results);
/* The algorithm's SSE flag. */
LMVX_API lmvx_bool lmvx_IAlgorithm_IsUsingSSE(LmvxAlgorithm algorithm);
/* Sets the algorithm's SSE flag (true: its SSE kernels where it has them). */
LMVX_API void lmvx_IAlgorithm_SetUsingSSE(LmvxAlgorithm algorithm, lmvx_bool useSSE);

/* ==== Parameter and result objects =================================================== */

/* The node tree of a parameter object (null for a null object). */
LMVX_API void lmvx_IParams_GetINodeTreeHandle(LmvxParams params, LmvxNodeTree* tree);
/* The node tree of a result object (null for a null object). */
LMVX_API void lmvx_IResults_GetINodeTreeHandle(LmvxResults results, LmvxNodeTree* tree);

/* ==== Node tree ====================================================================== */
/* Feature access by name over a parameter or result object's node map. Values set are
 * clamped to the feature's range. Unknown names give false (or null). */

/* The node of a feature, or null. */
LMVX_API LmvxNode lmvx_INodeTree_GetNode(LmvxNodeTree tree, const char* name);
/* The root node of the tree. */
LMVX_API LmvxNode lmvx_INodeTree_GetRootNode(LmvxNodeTree tree);
/* True when the feature is implemented. */
LMVX_API lmvx_bool lmvx_INodeTree_IsImplemented(LmvxNodeTree tree, const char* name);
/* True when the feature is available. */
LMVX_API lmvx_bool lmvx_INodeTree_IsAvailable(LmvxNodeTree tree, const char* name);
/* Reads an integer feature. */
LMVX_API lmvx_bool lmvx_INodeTree_GetIntegerNodeValue(LmvxNodeTree tree, const char* name, int64_t* value);
/* Writes an integer feature. */
LMVX_API lmvx_bool lmvx_INodeTree_SetIntegerNodeValue(LmvxNodeTree tree, const char* name, int64_t value);
/* Minimum of an integer feature. */
LMVX_API lmvx_bool lmvx_INodeTree_GetIntegerNodeMin(LmvxNodeTree tree, const char* name, int64_t* value);
/* Maximum of an integer feature. */
LMVX_API lmvx_bool lmvx_INodeTree_GetIntegerNodeMax(LmvxNodeTree tree, const char* name, int64_t* value);
/* Increment of an integer feature. */
LMVX_API lmvx_bool lmvx_INodeTree_GetIntegerNodeIncrement(LmvxNodeTree tree, const char* name, int64_t* value);
/* Representation of an integer feature. */
LMVX_API lmvx_bool lmvx_INodeTree_GetIntegerNodeRepresentation(LmvxNodeTree tree, const char* name, uint32_t* representation);
/* Reads a float feature. */
LMVX_API lmvx_bool lmvx_INodeTree_GetFloatNodeValue(LmvxNodeTree tree, const char* name, double* value);
/* Writes a float feature. */
LMVX_API lmvx_bool lmvx_INodeTree_SetFloatNodeValue(LmvxNodeTree tree, const char* name, double value);
/* Minimum of a float feature. */
LMVX_API lmvx_bool lmvx_INodeTree_GetFloatNodeMin(LmvxNodeTree tree, const char* name, double* value);
/* Maximum of a float feature. */
LMVX_API lmvx_bool lmvx_INodeTree_GetFloatNodeMax(LmvxNodeTree tree, const char* name, double* value);
/* Increment of a float feature. */
LMVX_API lmvx_bool lmvx_INodeTree_GetFloatNodeIncrement(LmvxNodeTree tree, const char* name, double* value);
/* Unit text of a float feature. */
LMVX_API lmvx_bool lmvx_INodeTree_GetFloatNodeUnit(LmvxNodeTree tree, const char* name, const char** unit);
/* Representation of a float feature. */
LMVX_API lmvx_bool lmvx_INodeTree_GetFloatNodeRepresentation(LmvxNodeTree tree, const char* name, uint32_t* representation);
/* Symbolic names of an enumeration's entries. */
LMVX_API lmvx_bool lmvx_INodeTree_GetEnumNodeValuesList(LmvxNodeTree tree, const char* name, const char*** values, uint32_t* count);
/* Entry nodes of an enumeration. */
LMVX_API lmvx_bool lmvx_INodeTree_GetEnumNodeEntriesList(LmvxNodeTree tree, const char* name, LmvxNode** entries, uint32_t* count);
/* Reads a string feature. */
LMVX_API lmvx_bool lmvx_INodeTree_GetStringNodeValue(LmvxNodeTree tree, const char* name, const char** value);
/* Writes a string feature. */
LMVX_API lmvx_bool lmvx_INodeTree_SetStringNodeValue(LmvxNodeTree tree, const char* name, const char* value);
/* Maximum length of a string feature. */
LMVX_API lmvx_bool lmvx_INodeTree_GetStringNodeMaxLength(LmvxNodeTree tree, const char* name, int64_t* length);
/* Reads a boolean feature. */
LMVX_API lmvx_bool lmvx_INodeTree_GetBooleanNodeValue(LmvxNodeTree tree, const char* name, lmvx_bool* value);
/* Writes a boolean feature. */
LMVX_API lmvx_bool lmvx_INodeTree_SetBooleanNodeValue(LmvxNodeTree tree, const char* name, lmvx_bool value);
/* Executes a command feature. */
LMVX_API lmvx_bool lmvx_INodeTree_CommandNodeExecute(LmvxNodeTree tree, const char* name);
/* Whether an executed command has completed. */
LMVX_API lmvx_bool lmvx_INodeTree_CommandNodeIsDone(LmvxNodeTree tree, const char* name, lmvx_bool* done);

/* ==== Node =========================================================================== */
/* The handle is a GenApi node pointer from any node result or node list of the library; a
 * null handle is no error: each function then returns its failure value (empty text, 0,
 * false, null, or the "undefined" value of an access mode or visibility). */

/* -- Description -- */
/* The node's name, with its namespace prefix ("Std::" or "Cust::") when fullyQualified. */
LMVX_API const char* lmvx_INode_GetName(LmvxNode node, lmvx_bool fullyQualified);
/* The node's tool tip. */
LMVX_API const char* lmvx_INode_GetToolTip(LmvxNode node);
/* The node's description. */
LMVX_API const char* lmvx_INode_GetDescription(LmvxNode node);
/* The node's display name. */
LMVX_API const char* lmvx_INode_GetDisplayName(LmvxNode node);
/* The event id of an event node. */
LMVX_API const char* lmvx_INode_GetEventID(LmvxNode node);
/* One property of the node by name: its value and attribute texts. */
LMVX_API lmvx_bool lmvx_INode_GetProperty(LmvxNode node, const char* propertyName, const char** value, const char** attribute);
/* The names of the node's properties. */
LMVX_API void lmvx_INode_GetPropertyNames(LmvxNode node, const char*** names, uint32_t* count);
/* Access mode: 0 not implemented, 1 not available, 2 write-only, 3 read-only, 4 read-write
 * (5 undefined). */
LMVX_API uint32_t lmvx_INode_GetAccessMode(LmvxNode node);
/* Caching mode: 0 no cache, 1 write-through, 2 write-around (3 undefined). */
LMVX_API uint32_t lmvx_INode_GetCachingMode(LmvxNode node);
/* Namespace: 0 custom, 1 standard (2 undefined). */
LMVX_API uint32_t lmvx_INode_GetNameSpace(LmvxNode node);
/* Visibility: 0 beginner, 1 expert, 2 guru, 3 invisible (99 undefined). */
LMVX_API uint32_t lmvx_INode_GetVisibility(LmvxNode node);
/* Polling time in milliseconds (0 when none). */
LMVX_API int64_t lmvx_INode_GetPollingTime(LmvxNode node);
/* The node's interface: 1 plain, 2 category, 3 integer, 4 enumeration, 5 entry, 7 register,
 * 9 float, 15 port, 20 boolean, 21 command, 24 chunk port, 30 string (0 no node). */
LMVX_API uint32_t lmvx_INode_GetNodeType(LmvxNode node);
/* The node this one is an alias of, or null. */
LMVX_API LmvxNode lmvx_INode_GetAlias(LmvxNode node);
/* True when the node's value may be cached. */
LMVX_API lmvx_bool lmvx_INode_IsCachable(LmvxNode node);
/* True when the node is marked streamable. */
LMVX_API lmvx_bool lmvx_INode_IsStreamable(LmvxNode node);
/* True when the node selects other features. */
LMVX_API lmvx_bool lmvx_INode_IsSelector(LmvxNode node);
/* Drops the node's cached value. */
LMVX_API void lmvx_INode_InvalidateNode(LmvxNode node);
/* Restricts the node's access mode (codes as GetAccessMode). */
LMVX_API void lmvx_INode_ImposeAccessMode(LmvxNode node, uint32_t accessMode);
/* Restricts the node's visibility (codes as GetVisibility). */
LMVX_API void lmvx_INode_ImposeVisibility(LmvxNode node, uint32_t visibility);
/* The features of a category. */
LMVX_API void lmvx_INode_GetSubFeatures(LmvxNode node, LmvxNode** features, uint32_t* count);
/* The features a selector selects. */
LMVX_API void lmvx_INode_GetSelectedFeatures(LmvxNode node, LmvxNode** features, uint32_t* count);
/* The selectors that select this feature. */
LMVX_API void lmvx_INode_GetSelectingFeatures(LmvxNode node, LmvxNode** features, uint32_t* count);

/* -- Values -- */
/* Reads an integer (also an enumeration's or an entry's integer value). */
LMVX_API lmvx_bool lmvx_INode_GetIntegerNodeValue(LmvxNode node, int64_t* value);
/* Writes an integer. */
LMVX_API lmvx_bool lmvx_INode_SetIntegerNodeValue(LmvxNode node, int64_t value);
/* Minimum of an integer. */
LMVX_API lmvx_bool lmvx_INode_GetIntegerNodeMin(LmvxNode node, int64_t* value);
/* Maximum of an integer. */
LMVX_API lmvx_bool lmvx_INode_GetIntegerNodeMax(LmvxNode node, int64_t* value);
/* Increment of an integer. */
LMVX_API lmvx_bool lmvx_INode_GetIntegerNodeIncrement(LmvxNode node, int64_t* value);
/* Representation of an integer. */
LMVX_API lmvx_bool lmvx_INode_GetIntegerNodeRepresentation(LmvxNode node, uint32_t* representation);
/* Reads a float. */
LMVX_API lmvx_bool lmvx_INode_GetFloatNodeValue(LmvxNode node, double* value);
/* Writes a float. */
LMVX_API lmvx_bool lmvx_INode_SetFloatNodeValue(LmvxNode node, double value);
/* Minimum of a float. */
LMVX_API lmvx_bool lmvx_INode_GetFloatNodeMin(LmvxNode node, double* value);
/* Maximum of a float. */
LMVX_API lmvx_bool lmvx_INode_GetFloatNodeMax(LmvxNode node, double* value);
/* Increment of a float. */
LMVX_API lmvx_bool lmvx_INode_GetFloatNodeIncrement(LmvxNode node, double* value);
/* Representation of a float. */
LMVX_API lmvx_bool lmvx_INode_GetFloatNodeRepresentation(LmvxNode node, uint32_t* representation);
/* Unit text of a float. */
LMVX_API lmvx_bool lmvx_INode_GetFloatNodeUnit(LmvxNode node, const char** unit);
/* Reads a boolean. */
LMVX_API lmvx_bool lmvx_INode_GetBooleanNodeValue(LmvxNode node, lmvx_bool* value);
/* Writes a boolean. */
LMVX_API lmvx_bool lmvx_INode_SetBooleanNodeValue(LmvxNode node, lmvx_bool value);
/* Reads a string. */
LMVX_API lmvx_bool lmvx_INode_GetStringNodeValue(LmvxNode node, const char** value);
/* Writes a string. */
LMVX_API lmvx_bool lmvx_INode_SetStringNodeValue(LmvxNode node, const char* value);
/* Maximum length of a string. */
LMVX_API lmvx_bool lmvx_INode_GetStringNodeMaxLength(LmvxNode node, int64_t* length);
/* Symbolic names of an enumeration's entries. */
LMVX_API lmvx_bool lmvx_INode_GetEnumNodeValuesList(LmvxNode node, const char*** values, uint32_t* count);
/* Entry nodes of an enumeration. */
LMVX_API lmvx_bool lmvx_INode_GetEnumNodeEntriesList(LmvxNode node, LmvxNode** entries, uint32_t* count);
/* Executes a command. */
LMVX_API lmvx_bool lmvx_INode_CommandNodeExecute(LmvxNode node);
/* Whether an executed command has completed. */
LMVX_API lmvx_bool lmvx_INode_CommandNodeIsDone(LmvxNode node, lmvx_bool* done);
/* Address of a register node. */
LMVX_API lmvx_bool lmvx_INode_GetRegisterNodeAddress(LmvxNode node, int64_t* address);
/* Length in bytes of a register node. */
LMVX_API lmvx_bool lmvx_INode_GetRegisterNodeLength(LmvxNode node, int64_t* length);
/* Reads a register node's bytes into the buffer. */
LMVX_API lmvx_bool lmvx_INode_GetRegisterNodeValue(LmvxNode node, uint8_t* buffer, int64_t length);
/* Writes the buffer's bytes to a register node. */
LMVX_API lmvx_bool lmvx_INode_SetRegisterNodeValue(LmvxNode node, const uint8_t* buffer, int64_t length);

#endif /* LUMIVEX_LMVX_H */
