/* Events: registers a callback, connects a camera and prints what the library reports:
 * connects, disconnects, lost cameras and log records. With --wait-loss it stays connected
 * until the camera stops answering its heartbeat (unplug it, or stop it) or SECONDS pass.
 *   events [CAMERA [--wait-loss SECONDS]]     CAMERA: serial number, MAC, IP or - for the first */
#define _POSIX_C_SOURCE 200809L  /* clock_gettime, also under a strict -std=c11 */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "arguments.h"
#include "explain.h"
#include "find_camera.h"

static pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t g_changed = PTHREAD_COND_INITIALIZER;
static int g_lost = 0, g_reported = 0;

/* Runs on the library's worker (connect events of other threads, losses, most log records) or
 * inside the application's own call (Connect's log records): it only prints and signals, and
 * never calls a function that talks to a camera. */
static void on_event(LmvxCameraAPI api, LmvxDevice device, uint32_t code, const lmvx_EventData* data) {
  static const char* const severities[] = {"notice", "warning", "error"};
  (void)api;
  const char* serial = device != NULL ? lmvx_IDevice_GetSerialNumber(device) : "-";
  pthread_mutex_lock(&g_mutex);
  switch (code) {
    case 1: printf("[event] %s connected\n", serial); break;
    case 2:
      printf("[event] %s disconnected or lost\n", serial);
      g_lost = 1;
      break;
    case 3:
      printf("[log] %s %s: %s\n", severities[data->severity < 3 ? data->severity : 2], serial,
             data->text != NULL ? data->text : "");
      g_reported = g_lost;  /* the loss's own record follows its disconnect event */
      break;
    case 4: printf("[event] USB3 Vision device %s changed\n", data->text != NULL ? data->text : ""); break;
    default: printf("[event] code %u\n", code); break;
  }
  fflush(stdout);
  pthread_cond_broadcast(&g_changed);
  pthread_mutex_unlock(&g_mutex);
}

/* Waits until the loss has been reported, or `seconds` pass; true when it was. */
static int wait_for_loss(double seconds) {
  struct timespec until;
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_sec += (time_t)seconds;
  until.tv_nsec += (long)((seconds - (double)(time_t)seconds) * 1e9);
  if (until.tv_nsec >= 1000000000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1000000000L;
  }
  pthread_mutex_lock(&g_mutex);
  while (!g_reported && pthread_cond_timedwait(&g_changed, &g_mutex, &until) == 0) {}
  const int reported = g_reported;
  pthread_mutex_unlock(&g_mutex);
  return reported;
}

int main(int argc, char** argv) {
  double lossWait = 0.0;
  if (argc > 4 || argc == 3 || (argc == 4 && strcmp(argv[2], "--wait-loss") != 0)) {
    fprintf(stderr, "usage: events [CAMERA [--wait-loss SECONDS]]\n");
    return 2;
  }
  if (argc == 4 && !read_seconds("events", "SECONDS", argv[3], &lossWait)) return 2;
  int ok = 0;
  lmvx_InitCameraAPI();
  LmvxCameraAPI api = lmvx_GetCameraAPI();
  if (api == NULL || !lmvx_ICameraAPI_RegisterCallback(api, on_event)) {
    printf("no camera API or callback\n");
    lmvx_ExitCameraAPI();
    return 1;
  }
  /* A short heartbeat: a silent camera is reported lost after about four periods. */
  lmvx_ICameraAPI_SetHeartbeatTime(api, 0.25);
  LmvxDevice camera = find_camera(api, argc > 1 ? argv[1] : NULL, 1.0);
  if (camera != NULL && lmvx_IDevice_Connect(camera)) {
    ok = 1;
    if (lossWait > 0) {
      printf("connected; waiting up to %.0f s for the camera to be lost\n", lossWait);
      fflush(stdout);
      ok = wait_for_loss(lossWait);
      printf(ok ? "camera lost\n" : "camera still answering\n");
    }
    if (lmvx_IDevice_IsConnected(camera)) lmvx_IDevice_Disconnect(camera);
  } else {
    explain_no_camera(api, camera);
  }
  lmvx_ICameraAPI_UnregisterCallback(api, on_event);
  lmvx_ExitCameraAPI();
  return ok ? 0 : 1;
}
