/* A C99 program streaming from one camera through the dlopen'ed library, and what it saw.
 * The same program runs against every camera; the camera's address, its expected geometry
 * and pixel pattern and a few settings made by name are its parameters. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* How the camera fills its pixels, so that every byte of a frame can be checked. */
enum LmvxCPattern {
  LMVX_PATTERN_NONE = 0,
  /* byte i = (i * 7 + id) mod 251, the first four bytes the id (big-endian) */
  LMVX_PATTERN_TEST_CAMERA = 1,
  /* pixel (x, y) = (x + y + id) mod 255 */
  LMVX_PATTERN_ARAVIS = 2,
};

typedef struct {
  uint32_t cameraAddress;
  uint32_t width, height, pixelType; /* expected geometry (8-bit formats) */
  int pattern;                       /* enum LmvxCPattern */
  int frames;                        /* frames to take */
  double seconds;                    /* bound of the whole take */
  uint32_t bufferCount;              /* frame buffers set before connect; 0: the default */
  double heartbeatSeconds;           /* heartbeat period set before connect when > 0 */
  int setSize;                       /* "Width" and "Height" := width, height after connect */
  int fullRate;                      /* "GevSCPD" := 0 after connect */
  double frameRate;                  /* "AcquisitionFrameRate" when > 0 */
  int64_t packetSize;                /* "GevSCPSPacketSize" when > 0 */
  int chunks;                        /* chunk mode with the Timestamp and FrameID chunks */
  uint32_t userBuffers;              /* frames into this many buffers of the program's own, each
                                        of "PayloadSize" bytes; 0: the library's buffers */
} LmvxCStreamRun;

typedef struct {
  int frames;
  int withMissing;       /* frames flagged incomplete */
  uint64_t missingPackets;
  int idGaps;            /* ids skipped between frames taken (frames lost whole) */
  int wrongGeometry;     /* size, format, offset, line or raw size other than expected */
  int wrongPixels;       /* a whole frame off its pattern, or an incomplete one with a byte
                            that is neither its pattern nor zero */
  int wrongTimestamps;   /* host or camera timestamp 0 or going back */
  int wrongChunks;       /* chunk values other than the frame's, or chunks without chunk mode */
  int wrongMissing;      /* an incomplete frame whose zeroed packets are not what it counts as
                            missing (each lost packet is one hole; a lost trailer adds one) */
  int wrongBitmaps;      /* the bitmap view not the image object itself */
  int outsideBuffers;    /* with the program's buffers: a frame not wholly inside one of them */
  int heldChecked;       /* held frames read again after a later frame */
  int wrongHeld;         /* ... whose id or pixels changed meanwhile */
  uint64_t firstId, lastId;
} LmvxCStreamTally;

/* 1 when the program ran to its end (the tally says what it saw), 0 with `error` set when a
 * call it needs failed. */
int lmvx_c_stream_run(void* lib, const LmvxCStreamRun* run, LmvxCStreamTally* tally, char* error,
                      size_t errorSize);

#ifdef __cplusplus
}
#endif
