/* Quick start: the first camera found, ten frames, and back out. */
#include <stdio.h>
#include "lumivex/lmvx.h"

int main(void) {
  lmvx_InitCameraAPI();                                    /* starts the worker, opens sockets */
  LmvxCameraAPI api = lmvx_GetCameraAPI();
  LmvxDevice* devices = NULL;
  uint32_t count = 0, frames = 0;
  if (api != NULL && lmvx_ICameraAPI_FindAllDevices(api, 1.0, 0x01, 0))
    lmvx_ICameraAPI_GetAllDevices(api, &devices, &count);
  if (count > 0 && lmvx_IDevice_Connect(devices[0])) {
    LmvxDevice camera = devices[0];
    lmvx_IDevice_SetIntegerNodeValue(camera, "GevSCPD", 0); /* no packet delay: full rate */
    lmvx_IDevice_CommandNodeExecute(camera, "AcquisitionStart");
    while (frames < 10 && lmvx_IDevice_WaitForImage(camera, 2.0)) {
      LmvxImageInfo image = NULL;
      if (!lmvx_IDevice_GetImageInfo(camera, &image)) continue;
      uint32_t width = 0, height = 0;
      lmvx_IImageInfo_GetSize(image, &width, &height);
      printf("frame %llu: %ux%u, %u packets missing\n", (unsigned long long)lmvx_IImageInfo_GetImageID(image),
             width, height, lmvx_IImageInfo_GetMissingPackets(image));
      lmvx_IDevice_PopImage(camera, image);                 /* the buffer goes back to the queue */
      ++frames;
    }
    lmvx_IDevice_CommandNodeExecute(camera, "AcquisitionStop");
    lmvx_IDevice_Disconnect(camera);
  }
  lmvx_ExitCameraAPI();                                    /* releases every camera still held */
  printf("%u frames from %u camera(s)\n", frames, count);
  return frames == 10 ? 0 : 1;
}
