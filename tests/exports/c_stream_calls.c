/* Streaming as an application written in C does it, against any camera: find and connect
 * it, make its settings by name, start acquisition, then wait for, get, hold and pop frames
 * and read their pixels, ids, timestamps, missing packets, chunks and bitmap view. Every
 * frame is checked and counted; the caller judges the counts. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "c_bind.h"
#include "c_stream_run.h"
#include "lumivex/lmvx.h"

/* Runs a configurable acquisition against a camera and fills a tally of what was wrong with the
   frames. Setup finds and connects the camera, applies the requested settings and optionally
   queues buffers allocated here. The loop then takes one image at a time, checks it against the
   run description and the previous frame, and pops it or holds it until the next one. A failed
   call ends the run with 0 and a message, while a bad frame only raises a counter, so a return of
   1 says nothing about frame quality. */
#define MAX_USER_BUFFERS 64

#define CHECK(condition)                                             \
  if (!(condition)) {                                                \
    snprintf(error, errorSize, "line %d: %s", __LINE__, #condition); \
    goto fail;                                                       \
  }

/* Monotonic time, so a change of the wall clock cannot stretch or cut short the run. */
static double now_seconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static uint8_t pattern_byte(int pattern, uint32_t i, uint32_t width, uint64_t id) {
  if (pattern == LMVX_PATTERN_TEST_CAMERA)
    return i < 4 ? (uint8_t)((uint32_t)id >> (24 - 8 * i)) : (uint8_t)((i * 7u + (uint32_t)id) % 251u);
  return (uint8_t)(((uint64_t)(i % width) + i / width + id) % 255u);
}

/* 1 when every byte follows the pattern; with `holesAllowed`, zero bytes pass too (the
 * places of lost packets). */
static int pixels_hold(int pattern, const uint8_t* bytes, uint32_t width, uint32_t size, uint64_t id,
                       int holesAllowed) {
  /* Tested before the pointer, so a run without a pattern passes even when there are no pixels to
     read. */
  if (pattern == LMVX_PATTERN_NONE) return 1;
  if (bytes == NULL) return 0;
  for (uint32_t i = 0; i < size; ++i) {
    const uint8_t expected = pattern_byte(pattern, i, width, id);
    /* Zeros pass anywhere in the frame here; whether they fill whole packets is judged separately
       by zeroed_packets. */
    if (bytes[i] != expected && !(holesAllowed && bytes[i] == 0)) return 0;
  }
  return 1;
}

/* Packets whose whole place reads zero: the holes of lost packets (no pattern has a packet's
 * worth of zeros). */
static uint32_t zeroed_packets(const uint8_t* bytes, uint32_t size, uint32_t payloadBytes) {
  /* Steps through the image one packet payload at a time. With 1000 bytes and 400 per packet, the
     places are 0 to 399, 400 to 799 and a short last one from 800 to 999. */
  uint32_t holes = 0;
  for (uint32_t at = 0; bytes != NULL && payloadBytes > 0 && at < size; at += payloadBytes) {
    /* Comparing the remaining bytes keeps the end inside the image for a short last packet. */
    const uint32_t end = size - at < payloadBytes ? size : at + payloadBytes;
    uint32_t i = at;
    while (i < end && bytes[i] == 0) ++i;
    /* Adds 1 only if the scan reached the end without meeting a nonzero byte. */
    holes += i == end;
  }
  return holes;
}

/* Block ids count from 1 and skip 0 when they wrap at 16 bits. */
static uint64_t ids_between(uint64_t last, uint64_t id) {
  /* Going from 5 to 8 gives 2, for the skipped ids 6 and 7. */
  if (id > last) return id - last - 1;
  /* Going from 65534 to 2 gives 1 + 1 = 2, for 65535 and 1. An id equal to the last one also lands
     here and counts as 65534, so a repeated frame shows up as a huge gap. */
  return (0xFFFFu - last) + (id - 1);
}

int lmvx_c_stream_run(void* lib, const LmvxCStreamRun* run, LmvxCStreamTally* tally, char* error,
                      size_t errorSize) {
  BIND(lib, lmvx_InitCameraAPI);
  BIND(lib, lmvx_GetCameraAPI);
  BIND(lib, lmvx_ExitCameraAPI);
  BIND(lib, lmvx_ICameraAPI_FindGevDevice);
  BIND(lib, lmvx_ICameraAPI_GetDeviceByIp);
  BIND(lib, lmvx_ICameraAPI_SetHeartbeatTime);
  BIND(lib, lmvx_IDevice_SetImageBufferFrameCount);
  BIND(lib, lmvx_IDevice_Connect);
  BIND(lib, lmvx_IDevice_Disconnect);
  BIND(lib, lmvx_IDevice_GetRegister);
  BIND(lib, lmvx_IDevice_SetIntegerNodeValue);
  BIND(lib, lmvx_IDevice_SetFloatNodeValue);
  BIND(lib, lmvx_IDevice_SetBooleanNodeValue);
  BIND(lib, lmvx_IDevice_SetStringNodeValue);
  BIND(lib, lmvx_IDevice_CommandNodeExecute);
  BIND(lib, lmvx_IDevice_WaitForImage);
  BIND(lib, lmvx_IDevice_GetImageInfo);
  BIND(lib, lmvx_IDevice_HoldImage);
  BIND(lib, lmvx_IDevice_PopImage);
  BIND(lib, lmvx_IDevice_ClearImageBuffer);
  BIND(lib, lmvx_IDevice_GetIntegerNodeValue);
  BIND(lib, lmvx_IDevice_ResetImageQueue);
  BIND(lib, lmvx_IDevice_InitUserImageQueue);
  BIND(lib, lmvx_IDevice_AddToUserImageQueue);
  BIND(lib, lmvx_IImageInfo_GetRawData);
  BIND(lib, lmvx_IImageInfo_GetRawDataSize);
  BIND(lib, lmvx_IImageInfo_GetLineSize);
  BIND(lib, lmvx_IImageInfo_GetSize);
  BIND(lib, lmvx_IImageInfo_GetPixelType);
  BIND(lib, lmvx_IImageInfo_GetOffset);
  BIND(lib, lmvx_IImageInfo_GetTimestamp);
  BIND(lib, lmvx_IImageInfo_GetCameraTimestamp);
  BIND(lib, lmvx_IImageInfo_GetImageID);
  BIND(lib, lmvx_IImageInfo_GetMissingPackets);
  BIND(lib, lmvx_IImageInfo_GetChunkNode);
  BIND(lib, lmvx_IImageInfo_IsReadable);
  BIND(lib, lmvx_IImageInfo_GetImageBitmapHandle);
  BIND(lib, lmvx_IImageBitmap_GetRawData);
  BIND(lib, lmvx_INode_GetIntegerNodeValue);

  /* A missing export returns before this point and leaves the tally as the caller passed it. */
  memset(tally, 0, sizeof *tally);
  /* Buffers of the program's own are freed only after the camera API is gone: the library
   * may write into them until the queue or the device goes. */
  uint8_t* buffers[MAX_USER_BUFFERS] = {NULL};
  int64_t payload = 0;
  /* Checked before the count is used as an index into the fixed array. */
  CHECK(run->userBuffers <= MAX_USER_BUFFERS);
  const uint32_t frameBytes = run->width * run->height;
  p_lmvx_InitCameraAPI();
  LmvxCameraAPI api = p_lmvx_GetCameraAPI();
  CHECK(api != NULL);
  /* A camera that has just started may take a moment to answer. */
  int found = 0;
  for (int i = 0; i < 40 && !found; ++i) found = p_lmvx_ICameraAPI_FindGevDevice(api, run->cameraAddress, 0.25);
  CHECK(found);
  LmvxDevice* devices = NULL;
  uint32_t count = 0;
  p_lmvx_ICameraAPI_GetDeviceByIp(api, run->cameraAddress, &devices, &count);
  CHECK(count == 1);
  LmvxDevice device = devices[0];
  /* Buffer count and heartbeat are set before connecting, the camera's features after it. A zero
     in the run description leaves the setting alone. */
  if (run->bufferCount > 0) CHECK(p_lmvx_IDevice_SetImageBufferFrameCount(device, run->bufferCount));
  if (run->heartbeatSeconds > 0) CHECK(p_lmvx_ICameraAPI_SetHeartbeatTime(api, run->heartbeatSeconds));
  CHECK(p_lmvx_IDevice_Connect(device));
  /* Without setSize the camera keeps its size, but the run's width and height are still what each
     frame is compared with. */
  if (run->setSize) {
    CHECK(p_lmvx_IDevice_SetIntegerNodeValue(device, "Width", run->width));
    CHECK(p_lmvx_IDevice_SetIntegerNodeValue(device, "Height", run->height));
  }
  if (run->fullRate) CHECK(p_lmvx_IDevice_SetIntegerNodeValue(device, "GevSCPD", 0));
  if (run->packetSize > 0) CHECK(p_lmvx_IDevice_SetIntegerNodeValue(device, "GevSCPSPacketSize", run->packetSize));
  if (run->frameRate > 0) {
    CHECK(p_lmvx_IDevice_SetBooleanNodeValue(device, "AcquisitionFrameRateEnable", 1));
    CHECK(p_lmvx_IDevice_SetFloatNodeValue(device, "AcquisitionFrameRate", run->frameRate));
  }
  if (run->chunks) {
    CHECK(p_lmvx_IDevice_SetBooleanNodeValue(device, "ChunkModeActive", 1));
    const char* selectors[] = {"Timestamp", "FrameID"};
    /* The selector chooses which chunk the next ChunkEnable write applies to, so it must be
       written first each time. */
    for (int i = 0; i < 2; ++i) {
      CHECK(p_lmvx_IDevice_SetStringNodeValue(device, "ChunkSelector", selectors[i]));
      CHECK(p_lmvx_IDevice_SetBooleanNodeValue(device, "ChunkEnable", 1));
    }
  }
  /* Payload bytes per packet: the packet size less the IP, UDP and GVSP headers. */
  uint32_t packetSize = 0;
  /* Read back after the settings above, so it reflects the size in force even when the run did not
     ask for one. */
  CHECK(p_lmvx_IDevice_GetRegister(device, 0x0D04, &packetSize, NULL, 0.0, 1));
  /* The size is in the low 16 bits, and 20 + 8 + 8 header bytes come off: 1500 leaves 1464.
     Testing against 36 first keeps the unsigned subtraction from wrapping. */
  const uint32_t payloadBytes = (packetSize & 0xFFFFu) > 36 ? (packetSize & 0xFFFFu) - 36 : 0;
  CHECK(payloadBytes > 0);
  if (run->userBuffers > 0) {
    /* Exactly the payload size: a write past it is a write past the program's memory. */
    CHECK(p_lmvx_IDevice_GetIntegerNodeValue(device, "PayloadSize", &payload) && payload > 0);
    CHECK(p_lmvx_IDevice_ResetImageQueue(device));
    CHECK(p_lmvx_IDevice_InitUserImageQueue(device, run->userBuffers));
    for (uint32_t i = 0; i < run->userBuffers; ++i) {
      buffers[i] = malloc((size_t)payload);
      CHECK(buffers[i] != NULL);
      CHECK(p_lmvx_IDevice_AddToUserImageQueue(device, buffers[i], (uint32_t)payload));
    }
  }
  CHECK(p_lmvx_IDevice_CommandNodeExecute(device, "AcquisitionStart"));

  /* The loop ends at the frame count or at this deadline, whichever comes first. A run that times
     out still returns 1, so the caller has to look at the number of frames. */
  const double end = now_seconds() + run->seconds;
  /* Zero makes the first pass read the control register at once. */
  double nextKeepAlive = 0;
  uint64_t lastHost = 0, lastCamera = 0;
  LmvxImageInfo held = NULL;
  uint64_t heldId = 0;
  int heldWhole = 0;
  while (tally->frames < run->frames && now_seconds() < end) {
    if (now_seconds() >= nextKeepAlive) {
      /* Some cameras count only reads of the control register as their controller's
       * heartbeat. */
      uint32_t privilege = 0;
      /* The result is ignored on purpose: a single failed read does not end the run. */
      p_lmvx_IDevice_GetRegister(device, 0x0A00, &privilege, NULL, 0.0, 1);
      nextKeepAlive = now_seconds() + 0.5;
    }
    /* A wait without an image goes back to the top, where the deadline and the keep-alive are
       looked at again. */
    if (!p_lmvx_IDevice_WaitForImage(device, 0.5)) continue;
    LmvxImageInfo image = NULL;
    CHECK(p_lmvx_IDevice_GetImageInfo(device, &image) && image != NULL);
    /* A held image must not be handed out a second time while it is still held. */
    CHECK(image != held);
    ++tally->frames;

    uint32_t width = 0, height = 0, pixelType = 0, x = 1, y = 1;
    const int geometryRead = p_lmvx_IImageInfo_GetSize(image, &width, &height) &&
                             p_lmvx_IImageInfo_GetPixelType(image, &pixelType) &&
                             p_lmvx_IImageInfo_GetOffset(image, &x, &y);
    /* Adds at most 1 per frame, however many of the values are wrong. */
    tally->wrongGeometry += !geometryRead || width != run->width || height != run->height ||
                            pixelType != run->pixelType || x != 0 || y != 0 ||
                            p_lmvx_IImageInfo_GetLineSize(image) != run->width ||
                            p_lmvx_IImageInfo_GetRawDataSize(image) != frameBytes;

    const uint64_t id = p_lmvx_IImageInfo_GetImageID(image);
    /* The first frame has no predecessor, so its id is only recorded and not checked for a gap. */
    if (tally->frames == 1) tally->firstId = id;
    else tally->idGaps += (int)ids_between(tally->lastId, id);
    tally->lastId = id;

    const uint64_t host = p_lmvx_IImageInfo_GetTimestamp(image);
    const uint64_t camera = p_lmvx_IImageInfo_GetCameraTimestamp(image);
    /* Equal timestamps on neighbouring frames are accepted; a step backwards, or a host time of 0,
       is not. */
    tally->wrongTimestamps += host == 0 || host < lastHost || camera < lastCamera;
    lastHost = host;
    lastCamera = camera;

    const uint32_t missing = p_lmvx_IImageInfo_GetMissingPackets(image);
    tally->withMissing += missing > 0;
    tally->missingPackets += missing;
    const uint8_t* pixels = p_lmvx_IImageInfo_GetRawData(image, 0);
    /* Zero bytes are forgiven only when the library itself reports missing packets. */
    tally->wrongPixels += !pixels_hold(run->pattern, pixels, run->width, frameBytes, id, missing > 0);
    if (missing > 0 && run->pattern != LMVX_PATTERN_NONE) {
      const uint32_t holes = zeroed_packets(pixels, frameBytes, payloadBytes);
      /* The reported number may exceed the holes by one, as a lost packet need not leave a hole in
         the pixels. With 3 reported, 2 or 3 holes pass, while 1 or 4 count as wrong. */
      tally->wrongMissing += holes > missing || missing > holes + 1;
    }

    if (run->userBuffers > 0) {
      int inside = 0;
      /* The whole frame has to lie within a single buffer, though not necessarily at its start. */
      for (uint32_t i = 0; i < run->userBuffers && !inside; ++i)
        inside = pixels >= buffers[i] && pixels + frameBytes <= buffers[i] + payload;
      tally->outsideBuffers += !inside;
    }

    LmvxImageBitmap bitmap = NULL;
    p_lmvx_IImageInfo_GetImageBitmapHandle(image, &bitmap);
    tally->wrongBitmaps += (void*)bitmap != (void*)image || p_lmvx_IImageBitmap_GetRawData(bitmap, 0) != pixels;

    if (run->chunks) {
      int64_t chunkId = -1, chunkTime = -1, chunkWidth = -1;
      LmvxNode idNode = p_lmvx_IImageInfo_GetChunkNode(image, "ChunkFrameID");
      LmvxNode timeNode = p_lmvx_IImageInfo_GetChunkNode(image, "ChunkTimestamp");
      LmvxNode widthNode = p_lmvx_IImageInfo_GetChunkNode(image, "ChunkWidth");
      const int read = idNode && timeNode && widthNode && p_lmvx_INode_GetIntegerNodeValue(idNode, &chunkId) &&
                       p_lmvx_INode_GetIntegerNodeValue(timeNode, &chunkTime) &&
                       p_lmvx_INode_GetIntegerNodeValue(widthNode, &chunkWidth);
      /* The chunk values must agree with what the image reports about itself: its id, its camera
         timestamp and the configured width. */
      tally->wrongChunks += !read || (uint64_t)chunkId != id || (uint64_t)chunkTime != camera ||
                            chunkWidth != (int64_t)run->width;
    } else {
      /* With chunks off the logic is reversed, and a readable chunk node is what counts as an
         error. */
      tally->wrongChunks += p_lmvx_IImageInfo_IsReadable(image, "ChunkFrameID");
    }

    /* A frame held earlier keeps its bytes while later frames arrive. */
    if (held != NULL) {
      ++tally->heldChecked;
      /* The held frame is compared with the id and completeness noted when it was taken; if it had
         holes then, zeros are allowed again. */
      tally->wrongHeld += p_lmvx_IImageInfo_GetImageID(held) != heldId ||
                          !pixels_hold(run->pattern, p_lmvx_IImageInfo_GetRawData(held, 0), run->width, frameBytes,
                                       heldId, !heldWhole);
      CHECK(p_lmvx_IDevice_PopImage(device, held));
      held = NULL;
    }
    /* Each tenth frame is held for one round: frame 10 is checked again and popped while frame 11
       is handled. The pop above comes first, so there is never more than one held image. */
    if (tally->frames % 10 == 0) {
      CHECK(p_lmvx_IDevice_HoldImage(device, image));
      held = image;
      heldId = id;
      heldWhole = missing == 0;
    } else {
      CHECK(p_lmvx_IDevice_PopImage(device, image));
    }
  }
  /* When the last frame taken was a tenth one, it is still held here. It is popped without a
     second check. */
  if (held != NULL) CHECK(p_lmvx_IDevice_PopImage(device, held));
  CHECK(p_lmvx_IDevice_CommandNodeExecute(device, "AcquisitionStop"));
  CHECK(p_lmvx_IDevice_ClearImageBuffer(device));
  p_lmvx_IDevice_Disconnect(device);
  p_lmvx_ExitCameraAPI();
  /* Goes over the whole array, as unused entries are NULL and free ignores them. */
  for (uint32_t i = 0; i < MAX_USER_BUFFERS; ++i) free(buffers[i]);
  return 1;
/* Reached from a failing CHECK at any stage, so it does only what suits them all: end the API,
   then free the buffers in that order. */
fail:
  p_lmvx_ExitCameraAPI();
  for (uint32_t i = 0; i < MAX_USER_BUFFERS; ++i) free(buffers[i]);
  return 0;
}
