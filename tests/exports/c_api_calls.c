/* The exported functions as a C99 program sees them: the public header compiles as C, and
 * every function is reached through the shared library loaded at run time. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "lumivex/lmvx.h"

#define BIND(lib, name)                                  \
  __typeof__(&name) p_##name = (__typeof__(&name))dlsym(lib, #name); \
  if (p_##name == NULL) {                                \
    snprintf(error, errorSize, "missing %s", #name);     \
    return 0;                                            \
  }

#define CHECK(condition)                                                   \
  if (!(condition)) {                                                      \
    snprintf(error, errorSize, "line %d: %s", __LINE__, #condition);       \
    return 0;                                                              \
  }

/* Runs the image-processing side through the C interface; 1 on success, else 0 with a
 * message in error. */
int lmvx_c_image_proc_walk(void* lib, char* error, size_t errorSize) {
  BIND(lib, lmvx_InitImageProcAPI);
  BIND(lib, lmvx_GetImageProcAPI);
  BIND(lib, lmvx_ExitImageProcAPI);
  BIND(lib, lmvx_IImageProcAPI_GetAlgorithmCount);
  BIND(lib, lmvx_IImageProcAPI_GetAllAlgorithms);
  BIND(lib, lmvx_IImageProcAPI_GetAlgorithmByName);
  BIND(lib, lmvx_IImageProcAPI_GetAlgorithmByIndex);
  BIND(lib, lmvx_IImageProcAPI_CreateBitmap);
  BIND(lib, lmvx_IImageProcAPI_DestroyBitmap);
  BIND(lib, lmvx_IImageProcAPI_ExecuteAlgorithm);
  BIND(lib, lmvx_IImageProcAPI_SetUsingSSE);
  BIND(lib, lmvx_IImageProcAPI_IsUsingSSE);
  BIND(lib, lmvx_IAlgorithm_GetName);
  BIND(lib, lmvx_IAlgorithm_GetDescription);
  BIND(lib, lmvx_IAlgorithm_GetClass);
  BIND(lib, lmvx_IAlgorithm_IsUsingSSE);
  BIND(lib, lmvx_IAlgorithm_CreateParams);
  BIND(lib, lmvx_IAlgorithm_DestroyParams);
  BIND(lib, lmvx_IParams_GetINodeTreeHandle);
  BIND(lib, lmvx_IImageBitmap_Resize);
  BIND(lib, lmvx_IImageBitmap_GetRawData);
  BIND(lib, lmvx_IImageBitmap_GetRawDataSize);
  BIND(lib, lmvx_IImageBitmap_GetLineSize);
  BIND(lib, lmvx_IImageBitmap_GetSize);
  BIND(lib, lmvx_IImageBitmap_GetPadding);
  BIND(lib, lmvx_IImageBitmap_GetPixelType);
  BIND(lib, lmvx_IImageBitmap_Reset);
  BIND(lib, lmvx_GetCameraAPI);

  CHECK(p_lmvx_GetImageProcAPI() == NULL);
  p_lmvx_ExitImageProcAPI(); /* nothing to exit */
  p_lmvx_InitImageProcAPI();
  LmvxImageProcAPI api = p_lmvx_GetImageProcAPI();
  CHECK(api != NULL);
  CHECK(p_lmvx_GetImageProcAPI() == api);
  CHECK(p_lmvx_GetCameraAPI() == NULL);
  CHECK(p_lmvx_IImageProcAPI_GetAlgorithmCount(api) == 24);

  LmvxAlgorithm* all = NULL;
  uint32_t count = 0;
  p_lmvx_IImageProcAPI_GetAllAlgorithms(api, &all, &count);
  CHECK(count == 24 && all != NULL);
  LmvxAlgorithm* again = NULL;
  p_lmvx_IImageProcAPI_GetAllAlgorithms(api, &again, &count);
  CHECK(again == all); /* same count: same block */

  LmvxAlgorithm autoExposure = p_lmvx_IImageProcAPI_GetAlgorithmByName(api, "AutoExposure");
  CHECK(autoExposure == all[17]);
  CHECK(strcmp(p_lmvx_IAlgorithm_GetName(autoExposure), "SimpleAutoExposure") == 0);
  CHECK(p_lmvx_IAlgorithm_GetClass(autoExposure) == 2);
  CHECK(p_lmvx_IImageProcAPI_GetAlgorithmByName(api, "SimpleAutoExposure") == NULL);
  CHECK(p_lmvx_IImageProcAPI_GetAlgorithmByIndex(api, 24) == NULL);
  LmvxAlgorithm fileSave = p_lmvx_IImageProcAPI_GetAlgorithmByIndex(api, 19);
  CHECK(strcmp(p_lmvx_IAlgorithm_GetName(fileSave), "filesave") == 0);
  CHECK(strcmp(p_lmvx_IAlgorithm_GetDescription(fileSave), "FileSave") == 0);

  p_lmvx_IImageProcAPI_SetUsingSSE(api, false);
  CHECK(!p_lmvx_IImageProcAPI_IsUsingSSE(api));
  CHECK(!p_lmvx_IAlgorithm_IsUsingSSE(all[0]));

  LmvxParams none = (LmvxParams)all;
  CHECK(p_lmvx_IAlgorithm_CreateParams(all[3], &none)); /* RGB to grey has none */
  CHECK(none == NULL);
  LmvxNodeTree tree = (LmvxNodeTree)all;
  p_lmvx_IParams_GetINodeTreeHandle(NULL, &tree);
  CHECK(tree == NULL);
  CHECK(p_lmvx_IAlgorithm_DestroyParams(all[3], NULL));

  LmvxImageBitmap source = NULL;
  LmvxImageBitmap destination = NULL;
  CHECK(p_lmvx_IImageProcAPI_CreateBitmap(api, &source) && source != NULL);
  CHECK(p_lmvx_IImageProcAPI_CreateBitmap(api, &destination));
  CHECK(p_lmvx_IImageBitmap_Resize(source, 0x02180014u, 5, 3, 1, 2)); /* RGB8 */
  CHECK(p_lmvx_IImageBitmap_GetRawDataSize(source) == 5 * 3 * 3 + 3 + 2);
  CHECK(p_lmvx_IImageBitmap_GetLineSize(source) == 16);
  CHECK(p_lmvx_IImageBitmap_GetRawData(source, 1) - p_lmvx_IImageBitmap_GetRawData(source, 0) == 16);
  CHECK(!p_lmvx_IImageBitmap_Resize(source, 0x02300033u, 65536, 65536, 0, 0));
  p_lmvx_IImageBitmap_GetRawData(source, 2)[4] = 0x42;

  CHECK(!p_lmvx_IImageProcAPI_ExecuteAlgorithm(api, NULL, source, destination, NULL, NULL));

  p_lmvx_IImageBitmap_Reset(destination);
  CHECK(p_lmvx_IImageBitmap_GetRawDataSize(destination) == 0);
  CHECK(p_lmvx_IImageBitmap_GetRawData(destination, 0) == NULL);
  CHECK(p_lmvx_IImageProcAPI_DestroyBitmap(api, source));
  CHECK(p_lmvx_IImageProcAPI_DestroyBitmap(api, destination));
  CHECK(!p_lmvx_IImageProcAPI_DestroyBitmap(api, NULL));

  p_lmvx_InitImageProcAPI(); /* replaces the object */
  CHECK(p_lmvx_GetImageProcAPI() != NULL);
  p_lmvx_ExitImageProcAPI();
  CHECK(p_lmvx_GetImageProcAPI() == NULL);
  p_lmvx_ExitImageProcAPI();
  CHECK(p_lmvx_GetImageProcAPI() == NULL);
  return 1;
}
