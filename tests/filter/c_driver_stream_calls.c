/* Frames through a camera driver as a C99 program sees them: find the camera, connect, start
 * acquisition, then wait for, get, hold and pop images and check every pixel byte against the
 * pattern the camera stamps with the frame's block id; disconnect. The functions are bound
 * through the dynamic linker from `lib`. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "../exports/c_bind.h"
#include "c_driver_stream_calls.h"
#include "lumivex/lmvx.h"

#define CHECK(condition)                                             \
  if (!(condition)) {                                                \
    snprintf(error, errorSize, "line %d: %s", __LINE__, #condition); \
    goto fail;                                                       \
  }

static int pixels_hold(int everyByteIsId, const uint8_t* bytes, uint32_t size, uint32_t id) {
  if (bytes == NULL || size < 4) return 0;
  for (uint32_t i = 0; i < size; ++i) {
    /* The test camera: (i * 7 + id) mod 251, the first four bytes the id (big-endian). */
    const uint8_t expected = everyByteIsId ? (uint8_t)id
                             : i < 4       ? (uint8_t)(id >> (24 - 8 * i))
                                           : (uint8_t)((i * 7u + id) % 251u);
    if (bytes[i] != expected) return 0;
  }
  return 1;
}

int lmvx_c_driver_stream_walk(void* lib, const struct lmvx_c_driver_stream_case* c, char* error, size_t errorSize) {
  BIND(lib, lmvx_InitCameraAPI);
  BIND(lib, lmvx_GetCameraAPI);
  BIND(lib, lmvx_ExitCameraAPI);
  BIND(lib, lmvx_ICameraAPI_FindAllDevices);
  BIND(lib, lmvx_ICameraAPI_GetDeviceBySerialNumber);
  BIND(lib, lmvx_IDevice_GetDeviceType);
  BIND(lib, lmvx_IDevice_Connect);
  BIND(lib, lmvx_IDevice_Disconnect);
  BIND(lib, lmvx_IDevice_IsConnected);
  BIND(lib, lmvx_IDevice_SetIntegerNodeValue);
  BIND(lib, lmvx_IDevice_CommandNodeExecute);
  BIND(lib, lmvx_IDevice_WaitForImage);
  BIND(lib, lmvx_IDevice_GetImageInfo);
  BIND(lib, lmvx_IDevice_HoldImage);
  BIND(lib, lmvx_IDevice_PopImage);
  BIND(lib, lmvx_IImageInfo_GetRawData);
  BIND(lib, lmvx_IImageInfo_GetRawDataSize);
  BIND(lib, lmvx_IImageInfo_GetSize);
  BIND(lib, lmvx_IImageInfo_GetImageID);
  BIND(lib, lmvx_IImageInfo_GetMissingPackets);

  p_lmvx_InitCameraAPI();
  LmvxCameraAPI api = p_lmvx_GetCameraAPI();
  CHECK(api != NULL);
  CHECK(p_lmvx_ICameraAPI_FindAllDevices(api, 0.5, 0x01, 0));
  LmvxDevice device = p_lmvx_ICameraAPI_GetDeviceBySerialNumber(api, c->serial);
  CHECK(device != NULL);
  CHECK(p_lmvx_IDevice_GetDeviceType(device) == c->deviceType);
  CHECK(p_lmvx_IDevice_Connect(device));
  if (c->deviceType == 2) {
    CHECK(p_lmvx_IDevice_SetIntegerNodeValue(device, "Width", c->width));
    CHECK(p_lmvx_IDevice_SetIntegerNodeValue(device, "Height", c->height));
    CHECK(p_lmvx_IDevice_SetIntegerNodeValue(device, "GevSCPD", 0));
  }
  CHECK(p_lmvx_IDevice_CommandNodeExecute(device, "AcquisitionStart"));
  CHECK(c->probe(c->context, LMVX_C_STREAM_STARTED));

  /* Get the oldest frame and hold it, get the next ones, pop them all. */
  LmvxImageInfo held = NULL;
  uint64_t heldId = 0, lastId = 0;
  /* One frame ahead of the gets: a hold needs the next frame ready. */
  CHECK(c->send == NULL || c->send(c->context, 1));
  for (int i = 0; i < c->frames; ++i) {
    CHECK(c->send == NULL || c->send(c->context, (uint32_t)(i + 2)));
    CHECK(p_lmvx_IDevice_WaitForImage(device, 5.0));
    LmvxImageInfo image = NULL;
    CHECK(p_lmvx_IDevice_GetImageInfo(device, &image) && image != NULL);
    uint32_t width = 0, height = 0;
    CHECK(p_lmvx_IImageInfo_GetSize(image, &width, &height));
    CHECK(width == (uint32_t)c->width && height == (uint32_t)c->height);
    const uint64_t id = p_lmvx_IImageInfo_GetImageID(image);
    CHECK(id > lastId); /* oldest first, never the same frame twice */
    lastId = id;
    CHECK(p_lmvx_IImageInfo_GetMissingPackets(image) == 0);
    CHECK(p_lmvx_IImageInfo_GetRawDataSize(image) == width * height);
    CHECK(pixels_hold(c->everyByteIsId, p_lmvx_IImageInfo_GetRawData(image, 0), width * height, (uint32_t)id));
    if (held == NULL) {
      CHECK(p_lmvx_IDevice_WaitForImage(device, 5.0));
      CHECK(p_lmvx_IDevice_HoldImage(device, image));
      held = image;
      heldId = id;
      continue;
    }
    /* The held frame keeps its pixels while later ones come in. */
    CHECK(p_lmvx_IImageInfo_GetImageID(held) == heldId);
    CHECK(pixels_hold(c->everyByteIsId, p_lmvx_IImageInfo_GetRawData(held, 0), width * height, (uint32_t)heldId));
    CHECK(p_lmvx_IDevice_PopImage(device, image));
  }
  CHECK(held != NULL && p_lmvx_IDevice_PopImage(device, held));
  CHECK(!p_lmvx_IDevice_PopImage(device, held)); /* pop after pop */

  CHECK(p_lmvx_IDevice_CommandNodeExecute(device, "AcquisitionStop"));
  p_lmvx_IDevice_Disconnect(device);
  CHECK(!p_lmvx_IDevice_IsConnected(device));
  CHECK(c->probe(c->context, LMVX_C_STREAM_DISCONNECTED));
  p_lmvx_ExitCameraAPI();
  return 1;
fail:
  p_lmvx_ExitCameraAPI();
  return 0;
}
