/* Image processing: turns an 8-bit BayerRG8 mosaic into a colour PNG through the colour
 * pipeline (white balance, gamma, high-quality linear demosaic, sharpening), printing the
 * averages it measured and the white-balance gains it applied. The mosaic comes from a raw
 * file (WIDTH x HEIGHT bytes, no header) or is one frame grabbed from a camera.
 *   process RAW_FILE WIDTH HEIGHT OUT.png
 *   process --grab CAMERA OUT.png           CAMERA: serial number, MAC, IP or - for the first */
#include "stop_signal.h"  /* first: it sets _POSIX_C_SOURCE */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <errno.h>

#include "arguments.h"
#include "explain.h"
#include "find_camera.h"

static const uint32_t kBayerRG8 = 0x01080009u;

/* Reads a raw mosaic of exactly width x height bytes into a bitmap of the image-processing
 * API; says what is wrong with the file when it is not one. */
static int load_raw(LmvxImageBitmap bitmap, const char* path, uint32_t width, uint32_t height) {
  FILE* file = fopen(path, "rb");
  if (file == NULL) {
    printf("%s: %s\n", path, strerror(errno));
    return 0;
  }
  long size = -1;
  if (fseek(file, 0, SEEK_END) == 0) size = ftell(file);
  rewind(file);
  const unsigned long long expected = (unsigned long long)width * height;
  int ok = size >= 0 && (unsigned long long)size == expected;
  if (!ok && size >= 0)
    printf("%s holds %ld bytes where %u x %u = %llu were expected (one byte a pixel, no header)\n", path, size,
           (unsigned)width, (unsigned)height, expected);
  else if (!ok)
    printf("%s: its size could not be read\n", path);
  if (ok && !lmvx_IImageBitmap_Resize(bitmap, kBayerRG8, width, height, 0, 0)) {
    printf("no %u x %u bitmap could be made\n", (unsigned)width, (unsigned)height);
    ok = 0;
  }
  for (uint32_t y = 0; ok && y < height; ++y) ok = fread(lmvx_IImageBitmap_GetRawData(bitmap, y), 1, width, file) == width;
  fclose(file);
  return ok;
}

/* Copies one whole BayerRG8 frame of the camera into the bitmap. */
static int grab_frame(LmvxImageProcAPI proc, LmvxImageBitmap bitmap, const char* which) {
  int ok = 0;
  catch_stop_signals();  /* Ctrl-C still stops the camera and disconnects */
  lmvx_InitCameraAPI();
  LmvxCameraAPI api = lmvx_GetCameraAPI();
  LmvxDevice camera = api != NULL ? find_camera(api, which, 1.0) : NULL;
  if (camera != NULL && lmvx_IDevice_Connect(camera)) {
    lmvx_IDevice_SetStringNodeValue(camera, "PixelFormat", "BayerRG8");
    lmvx_IDevice_SetIntegerNodeValue(camera, "GevSCPD", 0);
    lmvx_IDevice_CommandNodeExecute(camera, "AcquisitionStart");
    /* Up to ten frames or 20 seconds for one whole BayerRG8 frame. */
    FrameWatch watch;
    frame_watch_start(&watch);
    const double start = monotonic_seconds();
    for (int tries = 0; !ok && !stop_requested && tries < 10 && monotonic_seconds() - start < 20.0;) {
      LmvxImageInfo image = NULL;
      LmvxImageBitmap frame = NULL;
      uint32_t type = 0;
      const int got = lmvx_IDevice_WaitForImage(camera, 1.0) && lmvx_IDevice_GetImageInfo(camera, &image);
      frame_watch_update(&watch, camera, got);
      if (!got) continue;
      ++tries;
      lmvx_IImageInfo_GetPixelType(image, &type);
      /* The image object is a bitmap too: a whole frame is copied out before its pop. */
      lmvx_IImageInfo_GetImageBitmapHandle(image, &frame);
      if (type == kBayerRG8 && lmvx_IImageInfo_GetMissingPackets(image) == 0)
        ok = lmvx_IImageProcAPI_ExecuteAlgorithm(proc, lmvx_IImageProcAPI_GetAlgorithmByName(proc, "copyimagebitmap"),
                                                 frame, bitmap, NULL, NULL);
      lmvx_IDevice_PopImage(camera, image);
    }
    if (!ok && !stop_requested) printf("no whole BayerRG8 frame came from the camera (10 frames or 20 s)\n");
    lmvx_IDevice_CommandNodeExecute(camera, "AcquisitionStop");
    lmvx_IDevice_Disconnect(camera);
  } else {
    explain_no_camera(api, camera);
  }
  lmvx_ExitCameraAPI();
  return ok;
}

int main(int argc, char** argv) {
  const int grab = argc == 4 && strcmp(argv[1], "--grab") == 0;
  if (!grab && argc != 5) {
    fprintf(stderr, "usage: process RAW_FILE WIDTH HEIGHT OUT.png | process --grab CAMERA OUT.png\n");
    return 2;
  }
  const char* output = argv[argc - 1];
  uint32_t width = 0, height = 0;
  if (!grab && !(read_count("process", "WIDTH", argv[2], &width) && read_count("process", "HEIGHT", argv[3], &height)))
    return 2;
  lmvx_InitImageProcAPI();
  LmvxImageProcAPI proc = lmvx_GetImageProcAPI();
  if (proc == NULL) {
    printf("the image-processing API did not start\n");
    return 1;
  }
  LmvxAlgorithm pipeline = lmvx_IImageProcAPI_GetAlgorithmByName(proc, "colorpipeline");
  LmvxAlgorithm save = lmvx_IImageProcAPI_GetAlgorithmByName(proc, "filesave");
  LmvxImageBitmap mosaic = NULL, colour = NULL;
  LmvxParams params = NULL, saveParams = NULL;
  LmvxResults results = NULL;
  LmvxNodeTree tree = NULL;
  int ok = lmvx_IImageProcAPI_CreateBitmap(proc, &mosaic) && lmvx_IImageProcAPI_CreateBitmap(proc, &colour) &&
           (grab ? grab_frame(proc, mosaic, argv[2]) : load_raw(mosaic, argv[1], width, height));
  /* Parameters and results are node trees: features by name, as a camera's. */
  if (ok && !(lmvx_IAlgorithm_CreateParams(pipeline, &params) && lmvx_IAlgorithm_CreateResults(pipeline, &results))) {
    explain_missing_description("The colour pipeline's parameter set");
    ok = 0;
  }
  if (ok) {
    lmvx_IParams_GetINodeTreeHandle(params, &tree);
    lmvx_INodeTree_SetStringNodeValue(tree, "DemosaicMethod", "HQLinear");
    lmvx_INodeTree_SetFloatNodeValue(tree, "RedGamma", 0.45);
    lmvx_INodeTree_SetFloatNodeValue(tree, "GreenGamma", 0.45);
    lmvx_INodeTree_SetFloatNodeValue(tree, "BlueGamma", 0.45);
    lmvx_INodeTree_SetBooleanNodeValue(tree, "SharpenEnabled", 1);
    ok = lmvx_IImageProcAPI_ExecuteAlgorithm(proc, pipeline, mosaic, colour, params, results);
    if (!ok) printf("The colour pipeline failed on the mosaic\n");
  }
  if (ok) {
    const char* const names[] = {"RedAverage", "GreenAverage", "BlueAverage", "RedGain", "GreenGain", "BlueGain"};
    double v[6] = {0};
    uint32_t outWidth = 0, outHeight = 0;
    lmvx_IResults_GetINodeTreeHandle(results, &tree);
    for (int i = 0; i < 6; ++i) lmvx_INodeTree_GetFloatNodeValue(tree, names[i], &v[i]);
    lmvx_IImageBitmap_GetSize(colour, &outWidth, &outHeight);
    printf("colour pipeline: %ux%u, averages R %.1f G %.1f B %.1f, gains R %.2f G %.2f B %.2f\n", outWidth, outHeight, v[0],
           v[1], v[2], v[3], v[4], v[5]);
    ok = lmvx_IAlgorithm_CreateParams(save, &saveParams);
    if (!ok) explain_missing_description("The file save's parameter set");
  }
  if (ok) {
    lmvx_IParams_GetINodeTreeHandle(saveParams, &tree);
    ok = lmvx_INodeTree_SetStringNodeValue(tree, "FileName", output) &&
         lmvx_IImageProcAPI_ExecuteAlgorithm(proc, save, colour, NULL, saveParams, NULL);
    if (ok)
      printf("Saved %s\n", output);
    else
      explain_save_failure(output);
  }
  if (saveParams != NULL) lmvx_IAlgorithm_DestroyParams(save, saveParams);
  if (params != NULL) lmvx_IAlgorithm_DestroyParams(pipeline, params);
  if (results != NULL) lmvx_IAlgorithm_DestroyResults(pipeline, results);
  if (mosaic != NULL) lmvx_IImageProcAPI_DestroyBitmap(proc, mosaic);
  if (colour != NULL) lmvx_IImageProcAPI_DestroyBitmap(proc, colour);
  lmvx_ExitImageProcAPI();
  return ok ? 0 : 1;
}
