/* Lumivex demo: starts the camera API with an event callback, discovers the cameras on every
 * adapter and prints their identity, connects the first one, reads a few of its features and
 * the negotiated packet size, disconnects, then shuts the API down again.
 * Uses nothing but the public C interface. */
#define _DEFAULT_SOURCE
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <stdio.h>

#include "lumivex/lmvx.h"

static void print_ip(const char* label, uint32_t address) {
  printf("    %-14s %u.%u.%u.%u\n", label, (unsigned)(address >> 24), (unsigned)((address >> 16) & 0xFF),
         (unsigned)((address >> 8) & 0xFF), (unsigned)(address & 0xFF));
}

/* Finds every GigE Vision camera on every adapter and prints what it says about itself. */
static int discover(LmvxCameraAPI api) {
  printf("Discovering cameras...\n");
  if (!lmvx_ICameraAPI_FindAllDevices(api, 1.0, 0x01, 0)) {
    printf("  no camera found\n");
    return 0;
  }
  LmvxDevice* devices = NULL;
  uint32_t count = 0;
  lmvx_ICameraAPI_GetAllDevices(api, &devices, &count);
  for (uint32_t i = 0; i < count; ++i) {
    LmvxDevice device = devices[i];
    uint64_t mac = lmvx_IDevice_GetMacAddress(device);
    uint32_t version = lmvx_IDevice_GetVersion(device);
    printf("  Camera %u: %s %s\n", (unsigned)(i + 1), lmvx_IDevice_GetManufacturerName(device),
           lmvx_IDevice_GetModelName(device));
    printf("    %-14s %s\n", "serial number", lmvx_IDevice_GetSerialNumber(device));
    printf("    %-14s %s\n", "device version", lmvx_IDevice_GetDeviceVersion(device));
    printf("    %-14s %s\n", "user name", lmvx_IDevice_GetUserDefinedName(device));
    printf("    %-14s %u.%u\n", "GigE Vision", (unsigned)(version >> 16), (unsigned)(version & 0xFFFF));
    printf("    %-14s %02x:%02x:%02x:%02x:%02x:%02x\n", "MAC address", (unsigned)((mac >> 40) & 0xFF),
           (unsigned)((mac >> 32) & 0xFF), (unsigned)((mac >> 24) & 0xFF), (unsigned)((mac >> 16) & 0xFF),
           (unsigned)((mac >> 8) & 0xFF), (unsigned)(mac & 0xFF));
    print_ip("IP address", lmvx_IDevice_GetIpAddress(device));
    print_ip("subnet mask", lmvx_IDevice_GetSubnetMask(device));
    printf("    %-14s %s\n", "reachable", lmvx_IDevice_IsSameSubnet(device) ? "yes, same subnet as an adapter" : "no");
  }
  return (int)count;
}

/* Prints every event the library raises: connects, disconnects, losses and log records. */
static void on_event(LmvxCameraAPI api, LmvxDevice device, uint32_t code, const lmvx_EventData* data) {
  (void)api;
  static const char* const names[] = {"", "connected", "disconnected", "log", "notification"};
  const char* serial = device != NULL ? lmvx_IDevice_GetSerialNumber(device) : "-";
  printf("  [event] %s (%s)%s%s\n", code <= 4 ? names[code] : "?", serial, data->text != NULL ? ": " : "",
         data->text != NULL ? data->text : "");
}

/* Connects the first camera, reads a few features and the negotiated packet size, and
 * disconnects; the callback prints what happens on the way. */
static int connect_and_read(LmvxCameraAPI api) {
  LmvxDevice* devices = NULL;
  uint32_t count = 0;
  lmvx_ICameraAPI_GetAllDevices(api, &devices, &count);
  if (count == 0) return 0;
  LmvxDevice device = devices[0];
  printf("Connecting to %s...\n", lmvx_IDevice_GetSerialNumber(device));
  if (!lmvx_IDevice_Connect(device)) {
    printf("  connect failed, last error %u\n", (unsigned)lmvx_ICameraAPI_GetLastError(api, 1));
    return 0;
  }
  const char* const integers[] = {"Width", "Height", "PayloadSize", "GevSCPSPacketSize"};
  for (size_t i = 0; i < sizeof integers / sizeof integers[0]; ++i) {
    int64_t value = 0;
    if (lmvx_IDevice_GetIntegerNodeValue(device, integers[i], &value))
      printf("    %-18s %lld\n", integers[i], (long long)value);
    else
      printf("    %-18s (not readable)\n", integers[i]);
  }
  const char** formats = NULL;
  uint32_t formatCount = 0;
  if (lmvx_IDevice_GetEnumNodeValuesList(device, "PixelFormat", &formats, &formatCount) && formatCount > 0)
    printf("    %-18s %s (of %u)\n", "PixelFormat choices", formats[0], (unsigned)formatCount);
  const char* userId = NULL;
  if (lmvx_IDevice_GetStringNodeValue(device, "DeviceUserID", &userId)) printf("    %-18s %s\n", "DeviceUserID", userId);
  printf("    %-18s %.3f s\n", "heartbeat period", lmvx_ICameraAPI_GetHeartbeatTime(api));
  lmvx_IDevice_Disconnect(device);
  printf("  disconnected: %s\n", lmvx_IDevice_IsConnected(device) ? "no" : "yes");
  return 1;
}

static void print_adapters(void) {
  struct ifaddrs* list = NULL;
  if (getifaddrs(&list) != 0) return;
  printf("Network adapters (IPv4):\n");
  for (struct ifaddrs* it = list; it != NULL; it = it->ifa_next) {
    if (it->ifa_addr == NULL || it->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &((struct sockaddr_in*)it->ifa_addr)->sin_addr, text, sizeof text);
    printf("  %-12s %s\n", it->ifa_name, text);
  }
  freeifaddrs(list);
}

/* Demosaics a synthetic BayerRG8 frame (a colour gradient seen through the mosaic) with
 * the high-quality linear method and prints a few output pixels. */
static int process_image(void) {
  enum { kWidth = 64, kHeight = 48 };
  const uint32_t kBayerRG8 = 0x01080009u;
  lmvx_InitImageProcAPI();
  LmvxImageProcAPI proc = lmvx_GetImageProcAPI();
  if (proc == NULL) return 0;
  printf("Image-processing API: %u algorithms\n", (unsigned)lmvx_IImageProcAPI_GetAlgorithmCount(proc));
  LmvxImageBitmap mosaic = NULL;
  LmvxImageBitmap colour = NULL;
  int ok = lmvx_IImageProcAPI_CreateBitmap(proc, &mosaic) && lmvx_IImageProcAPI_CreateBitmap(proc, &colour) &&
           lmvx_IImageBitmap_Resize(mosaic, kBayerRG8, kWidth, kHeight, 0, 0);
  for (uint32_t y = 0; ok && y < kHeight; ++y) {
    uint8_t* row = lmvx_IImageBitmap_GetRawData(mosaic, y);
    for (uint32_t x = 0; x < kWidth; ++x) {
      /* RG pattern: R at even/even, B at odd/odd, G elsewhere. */
      const int red = (x % 2 == 0) && (y % 2 == 0), blue = (x % 2 == 1) && (y % 2 == 1);
      row[x] = (uint8_t)(red ? 4 * x : blue ? 5 * y : 128);
    }
  }
  LmvxAlgorithm demosaic = lmvx_IImageProcAPI_GetAlgorithmByName(proc, "demosaichqlinear");
  ok = ok && demosaic != NULL &&
       lmvx_IImageProcAPI_ExecuteAlgorithm(proc, demosaic, mosaic, colour, NULL, NULL);
  if (ok) {
    uint32_t width = 0, height = 0, type = 0;
    lmvx_IImageBitmap_GetSize(colour, &width, &height);
    lmvx_IImageBitmap_GetPixelType(colour, &type);
    printf("Demosaiced %ux%u BayerRG8 with %s: %ux%u, pixel type 0x%08X\n", kWidth, kHeight,
           lmvx_IAlgorithm_GetName(demosaic), (unsigned)width, (unsigned)height, (unsigned)type);
    const uint32_t samples[3][2] = {{8, 8}, {32, 24}, {56, 40}};
    for (int i = 0; i < 3; ++i) {
      const uint8_t* pixel = lmvx_IImageBitmap_GetRawData(colour, samples[i][1]) + 4 * samples[i][0];
      printf("  pixel (%u,%u): R %u G %u B %u\n", (unsigned)samples[i][0], (unsigned)samples[i][1],
             (unsigned)pixel[2], (unsigned)pixel[1], (unsigned)pixel[0]);
    }
  } else {
    printf("Demosaicing failed\n");
  }
  if (mosaic != NULL) lmvx_IImageProcAPI_DestroyBitmap(proc, mosaic);
  if (colour != NULL) lmvx_IImageProcAPI_DestroyBitmap(proc, colour);
  lmvx_ExitImageProcAPI();
  return ok;
}

int main(void) {
  printf("Lumivex demo\n");
  print_adapters();

  lmvx_InitCameraAPI();
  LmvxCameraAPI api = lmvx_GetCameraAPI();
  if (api == NULL) {
    printf("Camera API failed to start\n");
    return 1;
  }
  printf("Camera API started, version %s\n", lmvx_ICameraAPI_GetAPIVersion(api));
  printf("GigE Vision stream engine: %s\n",
         lmvx_ICameraAPI_IsUsingKernelDriver(api) ? "kernel filter driver" : "UDP sockets");
  lmvx_ICameraAPI_RegisterCallback(api, on_event);
  int found = discover(api);
  const int connected = found > 0 && connect_and_read(api);
  lmvx_ICameraAPI_UnregisterCallback(api, on_event);

  lmvx_ExitCameraAPI();
  printf("Camera API stopped%s\n", lmvx_GetCameraAPI() == NULL ? "" : " (still present!)");
  const int processed = process_image();
  return found > 0 && connected && processed ? 0 : 1;
}
