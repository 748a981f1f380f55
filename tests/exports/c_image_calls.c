/* Streaming as a C99 program sees it: connect the camera, full rate, acquisition start, then
 * wait for, get, hold and pop images, read their pixels, ids, timestamps and missing
 * packets, the bitmap view, chunk nodes, and frames into the program's own buffers. The
 * library is the dlopen'ed shared object; `send` makes the camera send frames. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "c_bind.h"
#include "lumivex/lmvx.h"

/* Streams frames from a test camera through dlsym'ed functions and checks each image it gets
   against a known byte pattern. The first half uses the library's own buffers: three frames are
   sent, two are taken out and popped, and the last is cleared away. The second half stops
   acquisition, swaps in two buffers allocated here and checks that a frame lands in one of them.
   BIND returns directly, which is fine because the binds come before anything is initialised;
   later failures go through the fail label, which ends the API and frees the buffers. */
#define CHECK(condition)                                             \
  if (!(condition)) {                                                \
    snprintf(error, errorSize, "line %d: %s", __LINE__, #condition); \
    goto fail;                                                       \
  }

/* Supplied by the caller with its own context; a result of 0 fails the walk. */
typedef int (*SendFrames)(void* context, uint16_t firstBlockId, int count);

/* The test pattern: byte i is (i * 7 + id) mod 251, the first four bytes the id (big-endian). */
static int pattern_holds(const uint8_t* bytes, uint32_t size, uint32_t id) {
  /* Starts at 4 because the id occupies the first four bytes. With id 1, byte 4 is 28 + 1 = 29,
     and byte 36 is 253 mod 251 = 2. */
  for (uint32_t i = 4; i < size; ++i)
    if (bytes[i] != (uint8_t)((i * 7u + id) % 251u)) return 0;
  /* The size test comes first, so an image shorter than four bytes fails before its id bytes are
     read. */
  return size >= 4 && bytes[0] == (uint8_t)(id >> 24) && bytes[1] == (uint8_t)(id >> 16) &&
         bytes[2] == (uint8_t)(id >> 8) && bytes[3] == (uint8_t)id;
}

int lmvx_c_image_walk(void* lib, uint32_t cameraAddress, SendFrames send, void* context, char* error,
                      size_t errorSize) {
  BIND(lib, lmvx_InitCameraAPI);
  BIND(lib, lmvx_GetCameraAPI);
  BIND(lib, lmvx_ExitCameraAPI);
  BIND(lib, lmvx_ICameraAPI_FindGevDevice);
  BIND(lib, lmvx_ICameraAPI_GetDeviceByIp);
  BIND(lib, lmvx_IDevice_Connect);
  BIND(lib, lmvx_IDevice_Disconnect);
  BIND(lib, lmvx_IDevice_SetIntegerNodeValue);
  BIND(lib, lmvx_IDevice_GetIntegerNodeValue);
  BIND(lib, lmvx_IDevice_CommandNodeExecute);
  BIND(lib, lmvx_IDevice_WaitForImage);
  BIND(lib, lmvx_IDevice_GetImageInfo);
  BIND(lib, lmvx_IDevice_HoldImage);
  BIND(lib, lmvx_IDevice_PopImage);
  BIND(lib, lmvx_IDevice_ClearImageBuffer);
  BIND(lib, lmvx_IDevice_IsBufferEmpty);
  BIND(lib, lmvx_IDevice_GetPendingImagesCount);
  BIND(lib, lmvx_IDevice_ResetImageQueue);
  BIND(lib, lmvx_IDevice_InitUserImageQueue);
  BIND(lib, lmvx_IDevice_AddToUserImageQueue);
  BIND(lib, lmvx_IImageInfo_GetRawData);
  BIND(lib, lmvx_IImageInfo_GetRawDataSize);
  BIND(lib, lmvx_IImageInfo_GetSize);
  BIND(lib, lmvx_IImageInfo_GetPixelType);
  BIND(lib, lmvx_IImageInfo_GetOffset);
  BIND(lib, lmvx_IImageInfo_GetTimestamp);
  BIND(lib, lmvx_IImageInfo_GetImageID);
  BIND(lib, lmvx_IImageInfo_GetMissingPackets);
  BIND(lib, lmvx_IImageInfo_GetChunkNode);
  BIND(lib, lmvx_IImageInfo_IsReadable);
  BIND(lib, lmvx_IImageInfo_GetImageBitmapHandle);
  BIND(lib, lmvx_IImageBitmap_GetRawData);
  BIND(lib, lmvx_IImageBitmap_GetRawDataSize);

  /* NULL from the start, so the fail path can free both entries whether or not they were ever
     allocated. */
  uint8_t* buffers[2] = {NULL, NULL};
  p_lmvx_InitCameraAPI();
  LmvxCameraAPI api = p_lmvx_GetCameraAPI();
  CHECK(api != NULL);
  CHECK(p_lmvx_ICameraAPI_FindGevDevice(api, cameraAddress, 0.0));
  LmvxDevice* devices = NULL;
  uint32_t count = 0;
  p_lmvx_ICameraAPI_GetDeviceByIp(api, cameraAddress, &devices, &count);
  CHECK(count == 1);
  LmvxDevice device = devices[0];
  CHECK(p_lmvx_IDevice_Connect(device));
  CHECK(p_lmvx_IDevice_SetIntegerNodeValue(device, "GevSCPD", 0)); /* full rate */
  CHECK(p_lmvx_IDevice_CommandNodeExecute(device, "AcquisitionStart"));

  /* Three frames: get the oldest, hold it, get the next, pop both. */
  CHECK(send(context, 1, 3));
  CHECK(p_lmvx_IDevice_WaitForImage(device, 2.0));
  LmvxImageInfo image = NULL;
  CHECK(p_lmvx_IDevice_GetImageInfo(device, &image) && image != NULL);
  /* The offsets start at 1, so finding 0 later proves that the call wrote them. */
  uint32_t width = 0, height = 0, pixelType = 0, x = 1, y = 1;
  CHECK(p_lmvx_IImageInfo_GetSize(image, &width, &height) && width > 0 && height > 0);
  CHECK(p_lmvx_IImageInfo_GetPixelType(image, &pixelType) && pixelType == 0x01080001u);
  CHECK(p_lmvx_IImageInfo_GetOffset(image, &x, &y) && x == 0 && y == 0);
  const uint64_t firstId = p_lmvx_IImageInfo_GetImageID(image);
  CHECK(firstId >= 1);
  CHECK(p_lmvx_IImageInfo_GetTimestamp(image) > 0);
  CHECK(p_lmvx_IImageInfo_GetMissingPackets(image) == 0);
  CHECK(p_lmvx_IImageInfo_GetRawDataSize(image) == width * height);
  CHECK(pattern_holds(p_lmvx_IImageInfo_GetRawData(image, 0), width * height, (uint32_t)firstId));
  /* Lines run from 0 to height - 1, so height itself is the first one that must be refused. */
  CHECK(p_lmvx_IImageInfo_GetRawData(image, height) == NULL);
  LmvxImageBitmap bitmap = NULL;
  p_lmvx_IImageInfo_GetImageBitmapHandle(image, &bitmap);
  /* The bitmap is the same object seen through another handle type, so the walk has nothing extra
     to release. */
  CHECK((void*)bitmap == (void*)image);
  CHECK(p_lmvx_IImageBitmap_GetRawData(bitmap, 1) == p_lmvx_IImageInfo_GetRawData(image, 1));
  CHECK(p_lmvx_IImageBitmap_GetRawDataSize(bitmap) == width * height);
  /* The description has chunk features, this frame no chunks: the node is there, unreadable. */
  CHECK(p_lmvx_IImageInfo_GetChunkNode(image, "ChunkWidth") != NULL);
  CHECK(p_lmvx_IImageInfo_GetChunkNode(image, "NoSuchChunk") == NULL);
  CHECK(!p_lmvx_IImageInfo_IsReadable(image, "ChunkWidth"));

  /* Holding the first image lets the next GetImageInfo return a different one while the first
     stays readable. */
  CHECK(p_lmvx_IDevice_HoldImage(device, image));
  LmvxImageInfo next = NULL;
  CHECK(p_lmvx_IDevice_WaitForImage(device, 2.0));
  CHECK(p_lmvx_IDevice_GetImageInfo(device, &next) && next != image);
  const uint64_t nextId = p_lmvx_IImageInfo_GetImageID(next);
  /* Only the order is required, not consecutive ids. */
  CHECK(nextId > firstId);
  CHECK(pattern_holds(p_lmvx_IImageInfo_GetRawData(next, 0), width * height, (uint32_t)nextId));
  CHECK(p_lmvx_IImageInfo_GetImageID(image) == firstId); /* the held one keeps its frame */
  CHECK(p_lmvx_IDevice_PopImage(device, image));
  CHECK(p_lmvx_IDevice_PopImage(device, next));
  CHECK(!p_lmvx_IDevice_PopImage(device, next)); /* pop after pop */
  /* The popped handle is still accepted as an argument but must no longer give access to pixels. */
  CHECK(p_lmvx_IImageInfo_GetRawData(next, 0) == NULL);
  /* The third frame was sent but never fetched, so it may still be queued; clearing makes the
     empty check below meaningful. */
  CHECK(p_lmvx_IDevice_ClearImageBuffer(device));
  CHECK(p_lmvx_IDevice_IsBufferEmpty(device) && p_lmvx_IDevice_GetPendingImagesCount(device) == 0);

  /* The program's own buffers. */
  CHECK(p_lmvx_IDevice_CommandNodeExecute(device, "AcquisitionStop"));
  /* Acquisition is stopped and old frames are dropped before the queue is replaced. The order
     after that is reset, announce the number of buffers, then add each one. */
  CHECK(p_lmvx_IDevice_ClearImageBuffer(device));
  int64_t payload = 0;
  CHECK(p_lmvx_IDevice_GetIntegerNodeValue(device, "PayloadSize", &payload) && payload > 0);
  CHECK(p_lmvx_IDevice_ResetImageQueue(device));
  CHECK(p_lmvx_IDevice_InitUserImageQueue(device, 2));
  for (int i = 0; i < 2; ++i) {
    /* Stored in the array before the check, so a failure in a later step still frees it. */
    buffers[i] = malloc((size_t)payload);
    CHECK(buffers[i] != NULL);
    CHECK(p_lmvx_IDevice_AddToUserImageQueue(device, buffers[i], (uint32_t)payload));
  }
  /* No new AcquisitionStart is needed, since the caller's function is what makes the camera send. */
  CHECK(send(context, 100, 1));
  CHECK(p_lmvx_IDevice_WaitForImage(device, 2.0));
  CHECK(p_lmvx_IDevice_GetImageInfo(device, &image));
  const uint8_t* row = p_lmvx_IImageInfo_GetRawData(image, 0);
  /* Either buffer may be used first, but the pixels must begin exactly at its start. */
  CHECK(row == buffers[0] || row == buffers[1]);
  CHECK(pattern_holds(row, width * height, (uint32_t)p_lmvx_IImageInfo_GetImageID(image)));
  CHECK(p_lmvx_IDevice_PopImage(device, image));

  p_lmvx_IDevice_Disconnect(device);
  p_lmvx_ExitCameraAPI();
  /* Freed only once the API has ended, because the queue was given these addresses and not copies. */
  free(buffers[0]);
  free(buffers[1]);
  return 1;
fail:
  p_lmvx_ExitCameraAPI();
  free(buffers[0]);
  free(buffers[1]);
  return 0;
}
