/* Lumivex demo: starts the camera API with an event callback, discovers the cameras on every
 * adapter and prints their identity, connects the first one, reads a few of its features and
 * the negotiated packet size, disconnects; connects it again and streams 50 Bayer frames at
 * full rate (missing packets and rate printed, one frame demosaiced; on the project's test
 * camera each id is also checked against the id it stamps into the pixels), then shuts the API
 * down again; then runs the colour pipeline on a synthetic Bayer frame, rotates the result and
 * saves it as PNG. Ctrl-C or SIGTERM ends the streaming early, still stopping the camera.
 * Uses nothing but the public C interface.
 *   lmvx_demo [--images-only] [--png PATH]    PATH: the picture (default lmvx_demo.png here) */
#define _DEFAULT_SOURCE
#include "stop_signal.h"  /* first: it sets _POSIX_C_SOURCE */
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "explain.h"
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

/* USB3 Vision cameras come through the USB3 Vision driver; without one none is listed. */
static void print_usb3_vision(LmvxCameraAPI api) {
  LmvxDevice* devices = NULL;
  uint32_t count = 0;
  uint32_t listed = 0;
  lmvx_ICameraAPI_GetAllDevices(api, &devices, &count);
  printf("USB3 Vision devices:\n");
  for (uint32_t i = 0; i < count; ++i) {
    if (!lmvx_IDevice_IsU3VDevice(devices[i])) continue;
    ++listed;
    printf("  %s %s, serial number %s, type %u\n", lmvx_IDevice_GetManufacturerName(devices[i]),
           lmvx_IDevice_GetModelName(devices[i]), lmvx_IDevice_GetSerialNumber(devices[i]),
           (unsigned)lmvx_IDevice_GetDeviceType(devices[i]));
  }
  if (listed == 0) printf("  none\n");
}

/* Prints every event the library raises: connects, disconnects, losses and log records. */
static void on_event(LmvxCameraAPI api, LmvxDevice device, uint32_t code, const lmvx_EventData* data) {
  (void)api;
  static const char* const names[] = {"", "connected", "disconnected", "log", "notification"};
  const char* serial = device != NULL ? lmvx_IDevice_GetSerialNumber(device) : "-";
  printf("  [event] %s (%s)%s%s\n", code <= 4 ? names[code] : "?", serial, data->text != NULL ? ": " : "",
         data->text != NULL ? data->text : "");
}

/* The first known camera (announced with `what`), or NULL. */
static LmvxDevice first_device(LmvxCameraAPI api, const char* what) {
  LmvxDevice* devices = NULL;
  uint32_t count = 0;
  lmvx_ICameraAPI_GetAllDevices(api, &devices, &count);
  if (count == 0) return NULL;
  printf("%s %s...\n", what, lmvx_IDevice_GetSerialNumber(devices[0]));
  return devices[0];
}

/* Connects the first camera, reads a few features and the negotiated packet size, and
 * disconnects; the callback prints what happens on the way. */
static int connect_and_read(LmvxCameraAPI api) {
  LmvxDevice device = first_device(api, "Connecting to");
  if (device == NULL) return 0;
  if (!lmvx_IDevice_Connect(device)) {
    const uint32_t code = lmvx_ICameraAPI_GetLastError(api, 1);
    printf("  connect failed, last error %u: %s\n", (unsigned)code, connect_error_text(code));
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
  if (!lmvx_IDevice_GetEnumNodeValuesList(device, "PixelFormat", &formats, &formatCount)) formatCount = 0;
  const char* format = NULL;
  if (lmvx_IDevice_GetStringNodeValue(device, "PixelFormat", &format))
    printf("    %-18s %s (%u choices)\n", "PixelFormat", format, (unsigned)formatCount);
  const char* userId = NULL;
  if (lmvx_IDevice_GetStringNodeValue(device, "DeviceUserID", &userId)) printf("    %-18s %s\n", "DeviceUserID", userId);
  printf("    %-18s %.3f s\n", "heartbeat period", lmvx_ICameraAPI_GetHeartbeatTime(api));
  lmvx_IDevice_Disconnect(device);
  printf("  disconnected: %s\n", lmvx_IDevice_IsConnected(device) ? "no" : "yes");
  return 1;
}

/* Demosaics a received Bayer frame: the image object is its own bitmap. */
static void demosaic_frame(LmvxImageInfo image) {
  lmvx_InitImageProcAPI();
  LmvxImageProcAPI proc = lmvx_GetImageProcAPI();
  LmvxAlgorithm demosaic = proc != NULL ? lmvx_IImageProcAPI_GetAlgorithmByName(proc, "demosaicbilinear") : NULL;
  LmvxImageBitmap source = NULL, colour = NULL;
  lmvx_IImageInfo_GetImageBitmapHandle(image, &source);
  if (demosaic != NULL && lmvx_IImageProcAPI_CreateBitmap(proc, &colour) &&
      lmvx_IImageProcAPI_ExecuteAlgorithm(proc, demosaic, source, colour, NULL, NULL)) {
    uint32_t width = 0, height = 0, type = 0;
    lmvx_IImageBitmap_GetSize(colour, &width, &height);
    lmvx_IImageBitmap_GetPixelType(colour, &type);
    printf("  demosaiced frame %llu: %ux%u, pixel type 0x%08x\n",
           (unsigned long long)lmvx_IImageInfo_GetImageID(image), (unsigned)width, (unsigned)height, (unsigned)type);
  } else {
    printf("  demosaicing failed\n");
  }
  if (colour != NULL) lmvx_IImageProcAPI_DestroyBitmap(proc, colour);
  lmvx_ExitImageProcAPI();
}

/* The project's test camera stamps each frame's block id into its first four pixels (big
 * endian); other cameras send real pictures there. */
static int stamps_ids(LmvxDevice device) {
  const char* maker = lmvx_IDevice_GetManufacturerName(device);
  const char* model = lmvx_IDevice_GetModelName(device);
  return maker != NULL && model != NULL && strcmp(maker, "Lumivex Test") == 0 && strcmp(model, "TC-1") == 0;
}

/* Connects the first camera, asks for full rate and BayerRG8, and takes 50 frames: the ids
 * must follow each other (a gap is a dropped frame) and, from the test camera, each must be
 * the one stamped into the frame's first four pixels. 50 frames take 2 s at 25 frames/s, well
 * inside the few seconds after which a camera that ignores heartbeat writes stops streaming. */
static int stream_frames(LmvxCameraAPI api) {
  enum { kFrames = 50 };
  LmvxDevice device = first_device(api, "Streaming from");
  if (device == NULL || !lmvx_IDevice_Connect(device)) return 0;
  const int checkStamps = stamps_ids(device);
  /* Connect leaves a packet delay that paces the camera down; 0 is the camera's full rate. */
  lmvx_IDevice_SetIntegerNodeValue(device, "GevSCPD", 0);
  if (!lmvx_IDevice_SetStringNodeValue(device, "PixelFormat", "BayerRG8"))
    printf("  the camera has no BayerRG8; streaming its own format\n");
  int frames = 0, wrongIds = 0, ok = lmvx_IDevice_CommandNodeExecute(device, "AcquisitionStart");
  uint64_t missing = 0, incomplete = 0, dropped = 0, last = 0, bytes = 0;
  LmvxImageInfo held = NULL;
  const double start = monotonic_seconds();
  FrameWatch watch;
  frame_watch_start(&watch);
  while (ok && !stop_requested && frames < kFrames && monotonic_seconds() - start < 20.0) {
    LmvxImageInfo image = NULL;
    const int got = lmvx_IDevice_WaitForImage(device, 1.0) && lmvx_IDevice_GetImageInfo(device, &image);
    frame_watch_update(&watch, device, got);  /* frames stopped: says why they may have */
    if (!got) continue;
    const uint64_t id = lmvx_IImageInfo_GetImageID(image);
    const uint8_t* pixels = lmvx_IImageInfo_GetRawData(image, 0);
    const uint32_t stamped = pixels == NULL ? 0 : (uint32_t)pixels[0] << 24 | (uint32_t)pixels[1] << 16 |
                                                   (uint32_t)pixels[2] << 8 | pixels[3];
    wrongIds += checkStamps && stamped != id;
    if (last != 0 && id > last + 1) dropped += id - last - 1;
    last = id;
    missing += lmvx_IImageInfo_GetMissingPackets(image);
    incomplete += lmvx_IImageInfo_GetMissingPackets(image) > 0;
    bytes += lmvx_IImageInfo_GetRawDataSize(image);
    ++frames;
    /* Keep one complete frame aside for demosaicing; the others go straight back. */
    if (held == NULL && lmvx_IImageInfo_GetMissingPackets(image) == 0 && lmvx_IDevice_HoldImage(device, image))
      held = image;
    else
      lmvx_IDevice_PopImage(device, image);
  }
  const double seconds = monotonic_seconds() - start;
  lmvx_IDevice_CommandNodeExecute(device, "AcquisitionStop");
  uint32_t width = 0, height = 0, type = 0;
  if (held != NULL) {
    lmvx_IImageInfo_GetSize(held, &width, &height);
    lmvx_IImageInfo_GetPixelType(held, &type);
  }
  printf("  %d frames of %ux%u (pixel type 0x%08x) in %.2f s: %.1f frames/s, %.1f MB/s\n", frames, (unsigned)width,
         (unsigned)height, (unsigned)type, seconds, frames / seconds, (double)bytes / seconds / 1e6);
  if (checkStamps)
    printf("  stamped ids wrong: %d; ", wrongIds);
  else
    printf("  stamped ids not checked (only the test camera stamps them); ");
  printf("frames dropped: %llu; missing packets: %llu in %llu incomplete frames\n", (unsigned long long)dropped,
         (unsigned long long)missing, (unsigned long long)incomplete);
  if (stop_requested) printf("  stopped by signal %d\n", (int)stop_requested);
  if (held != NULL) {
    demosaic_frame(held);
    lmvx_IDevice_PopImage(device, held);
  }
  lmvx_IDevice_Disconnect(device);
  return ok && frames == kFrames && wrongIds == 0;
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

/* Runs one algorithm with a parameter object that configure fills (NULL: no parameters). */
static int run_with_params(LmvxImageProcAPI proc, const char* key, LmvxImageBitmap source, LmvxImageBitmap destination,
                           void (*configure)(LmvxNodeTree tree)) {
  LmvxAlgorithm algorithm = lmvx_IImageProcAPI_GetAlgorithmByName(proc, key);
  LmvxParams params = NULL;
  if (algorithm == NULL || !lmvx_IAlgorithm_CreateParams(algorithm, &params)) return 0;
  if (params != NULL && configure != NULL) {
    LmvxNodeTree tree = NULL;
    lmvx_IParams_GetINodeTreeHandle(params, &tree);
    configure(tree);
  }
  const int ok = lmvx_IImageProcAPI_ExecuteAlgorithm(proc, algorithm, source, destination, params, NULL);
  lmvx_IAlgorithm_DestroyParams(algorithm, params);
  return ok;
}

static const char* g_png_path = "lmvx_demo.png";

static void rotate_90(LmvxNodeTree tree) { lmvx_INodeTree_SetIntegerNodeValue(tree, "Rotation", 90); }
static void name_png(LmvxNodeTree tree) { lmvx_INodeTree_SetStringNodeValue(tree, "FileName", g_png_path); }

/* Runs the colour pipeline on a synthetic BayerRG8 frame (a colour gradient seen through the
 * mosaic, lit with too much green), prints the measured averages and the white-balance
 * gains, rotates the result by 90 degrees and saves it as PNG. */
static int process_image(void) {
  enum { kWidth = 64, kHeight = 48 };
  const uint32_t kBayerRG8 = 0x01080009u;
  lmvx_InitImageProcAPI();
  LmvxImageProcAPI proc = lmvx_GetImageProcAPI();
  if (proc == NULL) return 0;
  printf("Image-processing API: %u algorithms\n", (unsigned)lmvx_IImageProcAPI_GetAlgorithmCount(proc));
  LmvxImageBitmap mosaic = NULL, colour = NULL, rotated = NULL;
  int ok = lmvx_IImageProcAPI_CreateBitmap(proc, &mosaic) && lmvx_IImageProcAPI_CreateBitmap(proc, &colour) &&
           lmvx_IImageProcAPI_CreateBitmap(proc, &rotated) &&
           lmvx_IImageBitmap_Resize(mosaic, kBayerRG8, kWidth, kHeight, 0, 0);
  for (uint32_t y = 0; ok && y < kHeight; ++y) {
    uint8_t* row = lmvx_IImageBitmap_GetRawData(mosaic, y);
    for (uint32_t x = 0; x < kWidth; ++x) {
      /* RG pattern: R at even/even, B at odd/odd, G elsewhere. */
      const int red = (x % 2 == 0) && (y % 2 == 0), blue = (x % 2 == 1) && (y % 2 == 1);
      row[x] = (uint8_t)(red ? 2 * x : blue ? 2 * y + 20 : 160);
    }
  }
  LmvxAlgorithm pipeline = lmvx_IImageProcAPI_GetAlgorithmByName(proc, "colorpipeline");
  LmvxParams params = NULL;
  LmvxResults results = NULL;
  ok = ok && pipeline != NULL;
  if (ok && !(lmvx_IAlgorithm_CreateParams(pipeline, &params) && lmvx_IAlgorithm_CreateResults(pipeline, &results))) {
    explain_missing_description("The colour pipeline's parameter set");
    ok = 0;
  }
  ok = ok && lmvx_IImageProcAPI_ExecuteAlgorithm(proc, pipeline, mosaic, colour, params, results);
  if (ok) {
    LmvxNodeTree tree = NULL;
    lmvx_IResults_GetINodeTreeHandle(results, &tree);
    double v[6] = {0, 0, 0, 0, 0, 0};
    const char* names[6] = {"RedAverage", "GreenAverage", "BlueAverage", "RedGain", "GreenGain", "BlueGain"};
    for (int i = 0; i < 6; ++i) lmvx_INodeTree_GetFloatNodeValue(tree, names[i], &v[i]);
    printf("Colour pipeline on %ux%u BayerRG8: averages R %.1f G %.1f B %.1f, gains R %.2f G %.2f B %.2f\n",
           kWidth, kHeight, v[0], v[1], v[2], v[3], v[4], v[5]);
  } else {
    printf("Colour pipeline failed\n");
  }
  ok = ok && run_with_params(proc, "imagefliprotate", colour, rotated, rotate_90);
  if (ok) {
    uint32_t width = 0, height = 0;
    lmvx_IImageBitmap_GetSize(rotated, &width, &height);
    printf("Rotated by 90 degrees: %ux%u\n", (unsigned)width, (unsigned)height);
    ok = run_with_params(proc, "filesave", rotated, NULL, name_png);
    if (ok) {
      char* full = realpath(g_png_path, NULL);  /* say where it went, whatever the working folder */
      printf("Saved %s\n", full != NULL ? full : g_png_path);
      free(full);
    } else
      explain_save_failure(g_png_path);
  }
  if (pipeline != NULL) {
    lmvx_IAlgorithm_DestroyParams(pipeline, params);
    lmvx_IAlgorithm_DestroyResults(pipeline, results);
  }
  if (mosaic != NULL) lmvx_IImageProcAPI_DestroyBitmap(proc, mosaic);
  if (colour != NULL) lmvx_IImageProcAPI_DestroyBitmap(proc, colour);
  if (rotated != NULL) lmvx_IImageProcAPI_DestroyBitmap(proc, rotated);
  lmvx_ExitImageProcAPI();
  return ok;
}

int main(int argc, char** argv) {
  int imagesOnly = 0;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--images-only") == 0) {
      imagesOnly = 1;  /* the image-processing part alone, with no network traffic */
    } else if (strcmp(argv[i], "--png") == 0 && i + 1 < argc) {
      g_png_path = argv[++i];
    } else {
      fprintf(stderr, "usage: lmvx_demo [--images-only] [--png PATH]\n");
      return 2;
    }
  }
  if (imagesOnly) return process_image() ? 0 : 1;
  printf("Lumivex demo\n");
  print_adapters();

  catch_stop_signals();
  lmvx_InitCameraAPI();
  LmvxCameraAPI api = lmvx_GetCameraAPI();
  if (api == NULL) {
    printf("Camera API failed to start\n");
    return 1;
  }
  printf("Camera API started, version %s\n", lmvx_ICameraAPI_GetAPIVersion(api));
  /* The two version texts share one return buffer: the first is printed before the second is asked for. */
  printf("GigE Vision stream engine: %s, version %s\n",
         lmvx_ICameraAPI_IsUsingKernelDriver(api) ? "kernel filter driver" : "UDP sockets",
         lmvx_ICameraAPI_GetGevDriverVersion(api));
  printf("USB3 Vision driver version: %s\n", lmvx_ICameraAPI_GetU3VDriverVersion(api));
  lmvx_ICameraAPI_RegisterCallback(api, on_event);
  int found = discover(api);
  print_usb3_vision(api);
  const int connected = found > 0 && connect_and_read(api);
  const int streamed = connected && stream_frames(api);
  lmvx_ICameraAPI_UnregisterCallback(api, on_event);

  lmvx_ExitCameraAPI();
  printf("Camera API stopped%s\n", lmvx_GetCameraAPI() == NULL ? "" : " (still present!)");
  const int processed = process_image();
  return found > 0 && connected && streamed && processed ? 0 : 1;
}
