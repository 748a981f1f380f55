/* The camera side as a C99 program sees it: a callback registered, a camera connected,
 * features and API parameters by name, the events recorded, a disconnect. The library is
 * the dlopen'ed shared object; the camera lives in the test's camera namespace. */
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include "c_bind.h"
#include "lumivex/lmvx.h"

/* Runs a camera session through dlsym'ed functions and returns 1, or 0 with the failed condition
   in error. The walk registers record_event, sets API parameters, connects, uses features by name,
   provokes a failing read and disconnects, then compares what the callback stored with what it
   expects. The callback and the walk share the static state below, which is guarded by one mutex
   apart from the unregister pointer. That state is not reset between calls, so the exact event
   counts hold for one walk per process. */
#define CHECK(condition)                                             \
  if (!(condition)) {                                                \
    snprintf(error, errorSize, "line %d: %s", __LINE__, #condition); \
    return 0;                                                        \
  }

enum { kMaxEvents = 64 };

/* Callbacks can run on the library's worker while the walk reads the results, so both sides take
   this lock. */
static pthread_mutex_t events_mutex = PTHREAD_MUTEX_INITIALIZER;
static uint32_t event_codes[kMaxEvents];
static int event_count = 0;
static int bad_records = 0;
static int logs_with_source = 0;
static LmvxCameraAPI seen_api = NULL;
/* Read by the callback without the mutex, so it has to be set before the callback is registered. */
static __typeof__(&lmvx_ICameraAPI_UnregisterCallback) unregister_fn = NULL;
static int unregistered_itself = 0;

/* Checks each record's fields by code; on "disconnected" the callback unregisters itself,
 * on the library's worker. */
static void record_event(LmvxCameraAPI api, LmvxDevice device, uint32_t code, const lmvx_EventData* data) {
  (void)device;
  pthread_mutex_lock(&events_mutex);
  /* Events after the 64th are dropped from the list, though their fields are still checked. A
     count taken from a full list is therefore a lower bound. */
  if (event_count < kMaxEvents) event_codes[event_count++] = code;
  seen_api = api;
  /* Codes 1 and 2, which the walk expects once each for connect and disconnect, must carry an
     otherwise empty record. */
  if (code == 1 || code == 2) {
    if (data->kind != 0 || data->time != 0 || data->severity != 0 || data->code != 0 || data->text != NULL)
      ++bad_records;
  } else if (code == 3) {
    /* A log record needs a text, kind 1, severity 0 to 2, code 0 and a positive time. The text is
       tested for NULL first because strncmp below reads it. */
    if (data->text == NULL || data->kind != 1 || data->severity > 2 || data->code != 0 || data->time <= 0)
      ++bad_records;
    else if (strncmp(data->text, "LumivexAPI: ", 12) == 0)
      ++logs_with_source;
  }
  pthread_mutex_unlock(&events_mutex);
  /* The mutex is released before this call. It is not recursive, so a record delivered on this
     thread during the call would otherwise block on it. */
  if (code == 2 && unregister_fn(api, record_event)) {
    pthread_mutex_lock(&events_mutex);
    unregistered_itself = 1;
    pthread_mutex_unlock(&events_mutex);
  }
}

/* Serves as a second, distinct function pointer: it must be refused while record_event is
   registered and accepted once that one is gone. */
static void other_callback(LmvxCameraAPI api, LmvxDevice device, uint32_t code, const lmvx_EventData* data) {
  (void)api, (void)device, (void)code, (void)data;
}

/* Takes the mutex itself, so a caller must not already hold it. */
static int count_code(uint32_t code) {
  int n = 0;
  pthread_mutex_lock(&events_mutex);
  for (int i = 0; i < event_count; ++i) n += event_codes[i] == code;
  pthread_mutex_unlock(&events_mutex);
  return n;
}

int lmvx_c_camera_walk(void* lib, uint32_t cameraAddress, char* error, size_t errorSize) {
  BIND(lib, lmvx_InitCameraAPI);
  BIND(lib, lmvx_GetCameraAPI);
  BIND(lib, lmvx_ExitCameraAPI);
  BIND(lib, lmvx_ICameraAPI_RegisterCallback);
  BIND(lib, lmvx_ICameraAPI_UnregisterCallback);
  BIND(lib, lmvx_ICameraAPI_FindGevDevice);
  BIND(lib, lmvx_ICameraAPI_GetDeviceByIp);
  BIND(lib, lmvx_ICameraAPI_GetLastError);
  BIND(lib, lmvx_ICameraAPI_SetHeartbeatTime);
  BIND(lib, lmvx_ICameraAPI_GetHeartbeatTime);
  BIND(lib, lmvx_ICameraAPI_GetGevDriverVersion);
  BIND(lib, lmvx_ICameraAPI_GetU3VDriverVersion);
  BIND(lib, lmvx_ICameraAPI_GetApiParametersNode);
  BIND(lib, lmvx_ICameraAPI_GetApiRootParametersNode);
  BIND(lib, lmvx_ICameraAPI_GetFrameBufferCount);
  BIND(lib, lmvx_INode_SetIntegerNodeValue);
  BIND(lib, lmvx_INode_GetName);
  BIND(lib, lmvx_IDevice_Connect);
  BIND(lib, lmvx_IDevice_Disconnect);
  BIND(lib, lmvx_IDevice_IsConnected);
  BIND(lib, lmvx_IDevice_GetIntegerNodeValue);
  BIND(lib, lmvx_IDevice_SetIntegerNodeValue);
  BIND(lib, lmvx_IDevice_GetStringNodeValue);
  BIND(lib, lmvx_IDevice_GetEnumNodeValuesList);
  BIND(lib, lmvx_IDevice_GetFloatNodeUnit);
  BIND(lib, lmvx_IDevice_IsAvailable);
  BIND(lib, lmvx_IDevice_IsImplemented);
  BIND(lib, lmvx_IDevice_GetRootNode);
  BIND(lib, lmvx_IDevice_GetNode);
  BIND(lib, lmvx_IDevice_GetRootStatisticsNode);
  BIND(lib, lmvx_IDevice_SetUserDefinedName);
  BIND(lib, lmvx_IDevice_GetUserDefinedName);
  BIND(lib, lmvx_IDevice_GetRegister);
  /* Stored before the registration further down, since the callback calls through it without a
     NULL check. */
  unregister_fn = p_lmvx_ICameraAPI_UnregisterCallback;

  p_lmvx_InitCameraAPI();
  LmvxCameraAPI api = p_lmvx_GetCameraAPI();
  CHECK(api != NULL);

  /* One callback at a time; only the registered one unregisters. */
  CHECK(p_lmvx_ICameraAPI_RegisterCallback(api, record_event));
  CHECK(!p_lmvx_ICameraAPI_RegisterCallback(api, other_callback));
  CHECK(!p_lmvx_ICameraAPI_UnregisterCallback(api, other_callback));

  /* API parameters. */
  LmvxNode root = p_lmvx_ICameraAPI_GetApiRootParametersNode(api);
  CHECK(root != NULL && strcmp(p_lmvx_INode_GetName(root, 0), "Root") == 0);
  /* Written through the parameter node and read back through the dedicated getter, which shows
     that both reach the same setting. */
  CHECK(p_lmvx_INode_SetIntegerNodeValue(p_lmvx_ICameraAPI_GetApiParametersNode(api, "FrameBufferCount"), 12));
  CHECK(p_lmvx_ICameraAPI_GetFrameBufferCount(api) == 12);
  CHECK(p_lmvx_ICameraAPI_GetApiParametersNode(api, "NoSuchNode") == NULL);
  CHECK(strcmp(p_lmvx_ICameraAPI_GetU3VDriverVersion(api), "0") == 0);
  CHECK(p_lmvx_ICameraAPI_SetHeartbeatTime(api, 0.5));
  CHECK(p_lmvx_ICameraAPI_GetHeartbeatTime(api) == 0.5);

  /* Connect and use features. */
  CHECK(p_lmvx_ICameraAPI_FindGevDevice(api, cameraAddress, 0.0));
  LmvxDevice* devices = NULL;
  uint32_t count = 0;
  p_lmvx_ICameraAPI_GetDeviceByIp(api, cameraAddress, &devices, &count);
  CHECK(count == 1);
  LmvxDevice device = devices[0];
  /* The compound literal is a throwaway output, needed only because the call takes an address. */
  CHECK(p_lmvx_IDevice_GetIntegerNodeValue(device, "Width", &(int64_t){0}) == 0);  /* not connected yet */
  CHECK(p_lmvx_IDevice_Connect(device));
  CHECK(p_lmvx_IDevice_IsConnected(device));
  int64_t width = 0, packetSize = 0;
  CHECK(p_lmvx_IDevice_GetIntegerNodeValue(device, "Width", &width) && width == 640);
  CHECK(p_lmvx_IDevice_SetIntegerNodeValue(device, "Width", 320));
  CHECK(p_lmvx_IDevice_GetIntegerNodeValue(device, "Width", &width) && width == 320);
  CHECK(p_lmvx_IDevice_GetIntegerNodeValue(device, "GevSCPSPacketSize", &packetSize) && packetSize == 1472);
  const char** symbols = NULL;
  /* This reuses count, which held the number of devices until now; the device handle has already
     been copied out of the list. */
  CHECK(p_lmvx_IDevice_GetEnumNodeValuesList(device, "PixelFormat", &symbols, &count) && count == 3);
  CHECK(strcmp(symbols[0], "Mono8") == 0);
  const char* unit = NULL;
  CHECK(p_lmvx_IDevice_GetFloatNodeUnit(device, "Gain", &unit) && strcmp(unit, "dB") == 0);
  /* A failed lookup must still leave a usable string pointer behind, not NULL. */
  CHECK(!p_lmvx_IDevice_GetFloatNodeUnit(device, "NoSuchNode", &unit) && unit != NULL);
  /* The two queries have to differ here: the feature exists in the description but cannot be used
     at present. */
  CHECK(p_lmvx_IDevice_IsImplemented(device, "HiddenFeature") && !p_lmvx_IDevice_IsAvailable(device, "HiddenFeature"));
  CHECK(p_lmvx_IDevice_GetRootNode(device) != NULL && p_lmvx_IDevice_GetNode(device, "NoSuchNode") == NULL);
  CHECK(p_lmvx_IDevice_GetRootStatisticsNode(device) != NULL);
  CHECK(p_lmvx_IDevice_SetUserDefinedName(device, "c-program"));
  CHECK(strcmp(p_lmvx_IDevice_GetUserDefinedName(device), "c-program") == 0);
  const char* text = NULL;
  /* The name set through the dedicated call must also show up in the camera's own feature. */
  CHECK(p_lmvx_IDevice_GetStringNodeValue(device, "DeviceUserID", &text) && strcmp(text, "c-program") == 0);

  /* A failing register read raises one log record inside this call. */
  uint32_t value = 0;
  CHECK(!p_lmvx_IDevice_GetRegister(device, 0x7FFFFFF0u, &value, NULL, 0.0, 1));
  CHECK(count_code(3) >= 1);

  p_lmvx_IDevice_Disconnect(device);
  CHECK(!p_lmvx_IDevice_IsConnected(device));
  /* There is no wait before these counts, so both events must have been recorded by the time
     Disconnect returns. */
  CHECK(count_code(1) == 1);
  CHECK(count_code(2) == 1);
  /* The results are copied out under the lock and checked afterwards, because a failing CHECK
     returns at once and would leave the mutex locked. */
  pthread_mutex_lock(&events_mutex);
  const int bad = bad_records, sourced = logs_with_source, itself = unregistered_itself;
  const LmvxCameraAPI context = seen_api;
  pthread_mutex_unlock(&events_mutex);
  CHECK(bad == 0);
  CHECK(sourced >= 2); /* "Connected to device." and "Disconnected from device." at least */
  CHECK(context == api);
  CHECK(itself);

  /* Unregistered: a new connect raises nothing here, and a new registration is accepted. */
  const int before = count_code(1);
  CHECK(p_lmvx_IDevice_Connect(device));
  /* The old count stays at 1 although the camera has connected a second time, which proves that
     the callback's own unregistration took effect. */
  CHECK(count_code(1) == before);
  CHECK(p_lmvx_ICameraAPI_RegisterCallback(api, other_callback));
  CHECK(p_lmvx_ICameraAPI_UnregisterCallback(api, other_callback));
  p_lmvx_ExitCameraAPI();
  return 1;
}
