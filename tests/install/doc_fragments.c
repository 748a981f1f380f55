/* Runs one C fragment of the docs (collected by doc_blocks.py into fragments.inc) against a
 * camera, with the names the docs' fragments use already set up:
 *   api       the camera API object            (contexts api, device, connected, image)
 *   camera    the camera, found by serial number (device), connected (connected, image)
 *   device    the same camera, as network.md calls it
 *   image     a frame got from it, streaming at full rate (image)
 *   buffers   four buffers of 16 MiB each, for the user-buffer queue
 *   running   true until two seconds after the fragment started
 * The context `none` sets up nothing: the fragment starts the API itself.
 * Usage: doc_fragments N SERIAL    (exit 0: the fragment ran; 3: the setup failed) */
#define _POSIX_C_SOURCE 200809L
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "lumivex/lmvx.h"

struct doc_context {
  LmvxCameraAPI api;
  LmvxDevice camera;
  LmvxImageInfo image;
  uint8_t* buffers[4];
};

static volatile sig_atomic_t running = 1;
static void stop_running(int signo) { (void)signo; running = 0; }

#define DOC_CONTEXT_BEGIN                          \
  LmvxCameraAPI api = ctx->api;                    \
  LmvxDevice camera = ctx->camera;                 \
  LmvxDevice device = ctx->camera;                 \
  LmvxImageInfo image = ctx->image;                \
  uint8_t** buffers = ctx->buffers;
#define DOC_CONTEXT_END \
  (void)api;            \
  (void)camera;         \
  (void)device;         \
  (void)image;          \
  (void)buffers;

struct doc_fragment {
  int number;
  const char* context;
  void (*run)(struct doc_context* ctx);
};

#include "fragments.inc"

static int at_least(const char* context, const char* level) {
  static const char* const order[] = {"none", "api", "device", "connected", "image"};
  int have = 0, want = 0;
  for (int i = 0; i < 5; ++i) {
    if (strcmp(order[i], context) == 0) have = i;
    if (strcmp(order[i], level) == 0) want = i;
  }
  return have >= want;
}

static int set_up(struct doc_context* ctx, const char* context, const char* serial) {
  for (int i = 0; i < 4; ++i)
    if ((ctx->buffers[i] = calloc(16u << 20, 1)) == NULL) return 0;
  if (!at_least(context, "api")) return 1;
  lmvx_InitCameraAPI();
  if ((ctx->api = lmvx_GetCameraAPI()) == NULL) return 0;
  if (!at_least(context, "device")) return 1;
  lmvx_ICameraAPI_FindAllDevices(ctx->api, 1.0, 0x01, 0);
  if ((ctx->camera = lmvx_ICameraAPI_GetDeviceBySerialNumber(ctx->api, serial)) == NULL) return 0;
  if (!at_least(context, "connected")) return 1;
  if (!lmvx_IDevice_Connect(ctx->camera)) return 0;
  if (!at_least(context, "image")) return 1;
  lmvx_IDevice_SetIntegerNodeValue(ctx->camera, "GevSCPD", 0);
  return lmvx_IDevice_CommandNodeExecute(ctx->camera, "AcquisitionStart") &&
         lmvx_IDevice_WaitForImage(ctx->camera, 3.0) && lmvx_IDevice_GetImageInfo(ctx->camera, &ctx->image);
}

static void tear_down(struct doc_context* ctx) {
  if (ctx->image != NULL) lmvx_IDevice_PopImage(ctx->camera, ctx->image);
  if (ctx->camera != NULL) {
    lmvx_IDevice_CommandNodeExecute(ctx->camera, "AcquisitionStop");
    lmvx_IDevice_Disconnect(ctx->camera);
  }
  if (ctx->api != NULL) lmvx_ExitCameraAPI();
  for (int i = 0; i < 4; ++i) free(ctx->buffers[i]);
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const int number = atoi(argv[1]);
  const struct doc_fragment* fragment = doc_fragments;
  while (fragment->run != NULL && fragment->number != number) ++fragment;
  if (fragment->run == NULL) {
    printf("no fragment %d\n", number);
    return 2;
  }
  struct doc_context ctx;
  memset(&ctx, 0, sizeof ctx);
  if (!set_up(&ctx, fragment->context, argv[2])) {
    printf("setting up the context '%s' failed\n", fragment->context);
    tear_down(&ctx);
    return 3;
  }
  signal(SIGALRM, stop_running);
  alarm(2);
  fragment->run(&ctx);
  tear_down(&ctx);
  printf("fragment %d ran\n", number);
  return 0;
}
