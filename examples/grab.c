/* Grab loop: connects a camera, streams at full rate and prints the frame rate once a second,
 * then the frames, the frames dropped (gaps in the block ids) and the missing packets.
 * Ctrl-C or SIGTERM ends the loop early; the camera is still stopped and released. After two
 * seconds without a frame it says what may have stopped the stream, and goes on waiting.
 *   grab [CAMERA] [FRAMES] [SECONDS]     CAMERA: serial number, MAC, IP or - for the first */
#include "stop_signal.h"  /* first: it sets _POSIX_C_SOURCE (also for clock_gettime in explain.h) */
#include <stdio.h>
#include <stdlib.h>

#include "arguments.h"
#include "explain.h"
#include "find_camera.h"

int main(int argc, char** argv) {
  const char* which = argc > 1 ? argv[1] : NULL;
  uint32_t wanted = 100;
  double limit = 10.0;
  if (argc > 4) {
    fprintf(stderr, "usage: grab [CAMERA] [FRAMES] [SECONDS]\n");
    return 2;
  }
  if ((argc > 2 && !read_count("grab", "FRAMES", argv[2], &wanted)) ||
      (argc > 3 && !read_seconds("grab", "SECONDS", argv[3], &limit)))
    return 2;
  catch_stop_signals();
  lmvx_InitCameraAPI();
  LmvxCameraAPI api = lmvx_GetCameraAPI();
  LmvxDevice camera = api != NULL ? find_camera(api, which, 1.0) : NULL;
  if (camera == NULL || !lmvx_IDevice_Connect(camera)) {
    explain_no_camera(api, camera);
    lmvx_ExitCameraAPI();
    return 1;
  }
  printf("connected to %s at packet size ", lmvx_IDevice_GetSerialNumber(camera));
  int64_t packetSize = 0;
  if (lmvx_IDevice_GetIntegerNodeValue(camera, "GevSCPSPacketSize", &packetSize)) printf("%lld\n", (long long)packetSize);
  else printf("(not readable)\n");
  /* Connect leaves a packet delay that paces the camera down; 0 lets it send at full rate. */
  lmvx_IDevice_SetIntegerNodeValue(camera, "GevSCPD", 0);
  const int started = lmvx_IDevice_CommandNodeExecute(camera, "AcquisitionStart");
  unsigned frames = 0, secondFrames = 0;
  uint64_t missing = 0, incomplete = 0, dropped = 0, lastId = 0;
  const double start = monotonic_seconds();
  double secondStart = start;
  FrameWatch watch;
  frame_watch_start(&watch);
  while (started && !stop_requested && frames < wanted && monotonic_seconds() - start < limit) {
    LmvxImageInfo image = NULL;
    const int got = lmvx_IDevice_WaitForImage(camera, 1.0) && lmvx_IDevice_GetImageInfo(camera, &image);
    frame_watch_update(&watch, camera, got);  /* frames stopped: says why they may have */
    if (!got) continue;
    const uint64_t id = lmvx_IImageInfo_GetImageID(image);
    const uint32_t lost = lmvx_IImageInfo_GetMissingPackets(image);  /* > 0: holes read as zero */
    if (lastId != 0 && id > lastId + 1) dropped += id - lastId - 1;
    lastId = id;
    missing += lost;
    incomplete += lost > 0;
    /* ... use the pixels here: lmvx_IImageInfo_GetRawData(image, line) ... */
    lmvx_IDevice_PopImage(camera, image);
    ++frames;
    ++secondFrames;
    if (monotonic_seconds() - secondStart >= 1.0) {
      printf("  %.1f frames/s\n", secondFrames / (monotonic_seconds() - secondStart));
      secondFrames = 0;
      secondStart = monotonic_seconds();
    }
  }
  const double seconds = monotonic_seconds() - start;
  if (stop_requested) printf("stopped by signal %d: stopping acquisition and disconnecting\n", (int)stop_requested);
  lmvx_IDevice_CommandNodeExecute(camera, "AcquisitionStop");
  lmvx_IDevice_Disconnect(camera);
  lmvx_ExitCameraAPI();
  printf("%u frames in %.2f s (%.1f frames/s), %llu dropped, %llu packets missing in %llu incomplete frames\n",
         frames, seconds, seconds > 0 ? frames / seconds : 0.0, (unsigned long long)dropped,
         (unsigned long long)missing, (unsigned long long)incomplete);
  return started && (frames == wanted || stop_requested) ? 0 : 1;
}
