/* The C program's side of the driver streaming tests. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { LMVX_C_STREAM_STARTED = 1, LMVX_C_STREAM_DISCONNECTED = 2 };

struct lmvx_c_driver_stream_case {
  const char* serial;  /* the camera to connect */
  uint32_t deviceType; /* 1 USB3 Vision, 2 GigE Vision (then Width, Height and GevSCPD are set) */
  int64_t width, height;
  int everyByteIsId;   /* pixel pattern: every byte the id's low byte, or the test camera's */
  int frames;          /* frames taken; the first is held until the end */
  /* Makes the camera send frame `index` (from 1, one ahead of the gets); NULL when it streams by itself. */
  int (*send)(void* context, uint32_t index);
  /* Checks the driver's side after acquisition start and after disconnect. */
  int (*probe)(void* context, int stage);
  void* context;
};

/* 1 when every step held, else 0 with the failed step in `error`. */
int lmvx_c_driver_stream_walk(void* lib, const struct lmvx_c_driver_stream_case* c, char* error,
                              size_t errorSize);

#ifdef __cplusplus
}
#endif
