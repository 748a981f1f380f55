/* Shared by the examples: one line that says why something a new user meets went wrong, where
 * the library's own answer (false, or no frame) does not say it.
 * Include it after stop_signal.h, which sets _POSIX_C_SOURCE for clock_gettime. */
#ifndef LMVX_EXAMPLES_EXPLAIN_H
#define LMVX_EXAMPLES_EXPLAIN_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "lumivex/lmvx.h"

/* A stream that stops while the camera still counts as connected: after two seconds without a
 * frame, one line names the likely causes; the caller goes on waiting as it was asked to. */
typedef struct {
  double lastFrame; /* when the last frame (or the start) was seen */
  int told;         /* this stall has been explained */
} FrameWatch;

/* Seconds on a clock that only goes forward. */
static inline double monotonic_seconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static inline void frame_watch_start(FrameWatch* watch) {
  watch->lastFrame = monotonic_seconds();
  watch->told = 0;
}

/* Call after each wait: `got` says whether a frame came. */
static inline void frame_watch_update(FrameWatch* watch, LmvxDevice camera, int got) {
  if (got) {
    frame_watch_start(watch);
    return;
  }
  if (watch->told || monotonic_seconds() - watch->lastFrame < 2.0 || !lmvx_IDevice_IsConnected(camera)) return;
  watch->told = 1;
  printf("no frame for 2 s although the camera is still connected: it is no longer streaming to us "
         "(a camera that ignores heartbeat writes, a firewall, a packet size the link does not carry); "
         "see docs/network.md#troubleshooting, \"Frames stop while connected\"; still waiting\n");
  fflush(stdout);
}

/* The file-save algorithm writes only the file types it knows by their lower-case extension. */
static inline void explain_save_failure(const char* path) {
  static const char* const known[] = {".png", ".bmp", ".jpg", ".jpeg", ".tif", ".tiff"};
  const char* dot = strrchr(path, '.');
  const char* slash = strrchr(path, '/');
  int supported = 0;
  for (size_t i = 0; dot != NULL && (slash == NULL || dot > slash) && i < sizeof known / sizeof known[0]; ++i)
    supported |= strcmp(dot, known[i]) == 0;
  if (supported)
    printf("Saving %s failed: the file could not be written\n", path);
  else
    printf("Saving %s failed: the file name must end in .png, .bmp, .jpg, .jpeg, .tif or .tiff (lower case)\n",
           path);
}

/* An algorithm's parameter or result set is described by a file of the xml/ tree; without it
 * the set cannot be created. Says which folder the library looked in. */
static inline void explain_missing_description(const char* what) {
  const char* root = getenv("LUMIVEX_GENICAM_ROOT_V3_0");
  if (root != NULL)
    printf("%s could not be created: its description was not found in %s/xml/ImageProcApi "
           "(LUMIVEX_GENICAM_ROOT_V3_0 names the folder holding xml/)\n", what, root);
  else
    printf("%s could not be created: its description was not found in the library's own xml/ tree "
           "(share/lumivex beside an installed library, the source tree for a build tree); "
           "set LUMIVEX_GENICAM_ROOT_V3_0 to the folder holding xml/\n", what);
}

/* What a failed Connect's last error means (lmvx.h, lmvx_IDevice_Connect), and where the
 * troubleshooting steps are. */
static inline const char* connect_error_text(uint32_t code) {
  if (code >= 1 && code <= 4) return "the device's status from discovery was an error";
  switch (code) {
    case 8:
      return "not found, or no local adapter in its subnet (see docs/network.md#troubleshooting, "
             "\"Camera found but not reachable\")";
    case 9:
      return "control refused: another program or host holds the camera (see docs/network.md#troubleshooting, "
             "\"Connect fails with last error 9\")";
    case 10: return "called from an event handler on the library's worker";
    case 11:
      return "control was given but the connection could not be set up: a register write refused or "
             "unanswered, or the description not loaded";
    default: return "see lmvx_IDevice_Connect in lumivex/lmvx.h";
  }
}

/* Why no camera was connected: none found, or the connect failed with the last error it set. */
static inline void explain_no_camera(LmvxCameraAPI api, LmvxDevice camera) {
  if (api == NULL) {
    printf("the camera API did not start\n");
  } else if (camera == NULL) {
    printf("no camera found (see docs/network.md#troubleshooting, \"Camera not found at all\")\n");
  } else {
    const uint32_t code = lmvx_ICameraAPI_GetLastError(api, 1);
    printf("connecting to %s failed (last error %u: %s)\n", lmvx_IDevice_GetSerialNumber(camera), (unsigned)code,
           connect_error_text(code));
  }
}

#endif
