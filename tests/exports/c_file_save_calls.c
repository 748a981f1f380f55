/* File save as a C99 program runs it: every function reached through the shared library
 * loaded at run time. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "c_bind.h"
#include "lumivex/lmvx.h"

#define CHECK(condition)                                             \
  if (!(condition)) {                                                \
    snprintf(error, errorSize, "line %d: %s", __LINE__, #condition); \
    return 0;                                                        \
  }

/* Saves a padded 5 x 3 RGB8 image whose byte i of line y is 40 y + i to `pngPath`, then
 * asks for a 16-bit image as `jpgPath`, which must be refused. 1 on success, else 0 with a
 * message in error. */
int lmvx_c_file_save_walk(void* lib, const char* pngPath, const char* jpgPath, char* error, size_t errorSize) {
  BIND(lib, lmvx_InitImageProcAPI);
  BIND(lib, lmvx_GetImageProcAPI);
  BIND(lib, lmvx_ExitImageProcAPI);
  BIND(lib, lmvx_IImageProcAPI_GetAlgorithmByName);
  BIND(lib, lmvx_IImageProcAPI_CreateBitmap);
  BIND(lib, lmvx_IImageProcAPI_DestroyBitmap);
  BIND(lib, lmvx_IImageProcAPI_ExecuteAlgorithm);
  BIND(lib, lmvx_IAlgorithm_CreateParams);
  BIND(lib, lmvx_IAlgorithm_DestroyParams);
  BIND(lib, lmvx_IParams_GetINodeTreeHandle);
  BIND(lib, lmvx_INodeTree_SetStringNodeValue);
  BIND(lib, lmvx_IImageBitmap_Resize);
  BIND(lib, lmvx_IImageBitmap_GetRawData);

  p_lmvx_InitImageProcAPI();
  LmvxImageProcAPI api = p_lmvx_GetImageProcAPI();
  CHECK(api != NULL);
  LmvxAlgorithm save = p_lmvx_IImageProcAPI_GetAlgorithmByName(api, "FileSave");
  CHECK(save != NULL);
  LmvxParams params = NULL;
  CHECK(p_lmvx_IAlgorithm_CreateParams(save, &params) && params != NULL);
  LmvxNodeTree tree = NULL;
  p_lmvx_IParams_GetINodeTreeHandle(params, &tree);
  CHECK(tree != NULL);

  LmvxImageBitmap image = NULL;
  CHECK(p_lmvx_IImageProcAPI_CreateBitmap(api, &image));
  CHECK(p_lmvx_IImageBitmap_Resize(image, 0x02180014u /* RGB8 */, 5, 3, 1, 0));
  for (uint32_t y = 0; y < 3; ++y) {
    uint8_t* line = p_lmvx_IImageBitmap_GetRawData(image, y);
    CHECK(line != NULL);
    for (uint32_t i = 0; i < 15; ++i) line[i] = (uint8_t)(40 * y + i);
  }
  CHECK(p_lmvx_INodeTree_SetStringNodeValue(tree, "FileName", pngPath));
  CHECK(p_lmvx_IImageProcAPI_ExecuteAlgorithm(api, save, image, NULL, params, NULL));

  CHECK(p_lmvx_IImageBitmap_Resize(image, 0x01100007u /* Mono16 */, 4, 2, 0, 0));
  CHECK(p_lmvx_INodeTree_SetStringNodeValue(tree, "FileName", jpgPath));
  CHECK(!p_lmvx_IImageProcAPI_ExecuteAlgorithm(api, save, image, NULL, params, NULL));

  CHECK(p_lmvx_IImageProcAPI_DestroyBitmap(api, image));
  CHECK(p_lmvx_IAlgorithm_DestroyParams(save, params));
  p_lmvx_ExitImageProcAPI();
  return 1;
}
