/* The exported functions as a C99 program sees them: the public header compiles as C, and
 * every function is reached through the shared library loaded at run time. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "c_bind.h"
#include "lumivex/lmvx.h"

/* Drives the image-processing API through function pointers looked up in a loaded library,
   stopping at the first expectation that fails. CHECK writes the line and the text of the
   condition into the caller's buffer and returns 0 from the enclosing function, so it works only
   where error and errorSize are in scope and the return type is int. The outer walk creates the
   API object, tests listing, bitmaps and copying, then lends the object to the node tree walk and
   the pipeline walk. Both must run before the outer walk replaces and exits that object. A 0 from
   an inner walk is passed straight up with its message. */
#define CHECK(condition)                                                   \
  if (!(condition)) {                                                      \
    snprintf(error, errorSize, "line %d: %s", __LINE__, #condition);       \
    return 0;                                                              \
  }

/* Parameters through node trees and nodes: set by name, read back, texts and lists through
 * per-thread storage, and null node handles. */
static int lmvx_c_node_tree_walk(void* lib, LmvxImageProcAPI api, char* error, size_t errorSize) {
  /* Each walk binds its own set of p_ pointers, even where the sets overlap, so a newly called
     function needs a BIND line in the walk that uses it. */
  BIND(lib, lmvx_IImageProcAPI_GetAlgorithmByName);
  BIND(lib, lmvx_IAlgorithm_CreateParams);
  BIND(lib, lmvx_IAlgorithm_DestroyParams);
  BIND(lib, lmvx_IAlgorithm_CreateResults);
  BIND(lib, lmvx_IAlgorithm_DestroyResults);
  BIND(lib, lmvx_IParams_GetINodeTreeHandle);
  BIND(lib, lmvx_IResults_GetINodeTreeHandle);
  BIND(lib, lmvx_INodeTree_SetIntegerNodeValue);
  BIND(lib, lmvx_INodeTree_GetIntegerNodeValue);
  BIND(lib, lmvx_INodeTree_GetIntegerNodeMax);
  BIND(lib, lmvx_INodeTree_SetFloatNodeValue);
  BIND(lib, lmvx_INodeTree_GetFloatNodeValue);
  BIND(lib, lmvx_INodeTree_GetFloatNodeIncrement);
  BIND(lib, lmvx_INodeTree_SetStringNodeValue);
  BIND(lib, lmvx_INodeTree_GetStringNodeValue);
  BIND(lib, lmvx_INodeTree_GetBooleanNodeValue);
  BIND(lib, lmvx_INodeTree_SetBooleanNodeValue);
  BIND(lib, lmvx_INodeTree_IsImplemented);
  BIND(lib, lmvx_INodeTree_IsAvailable);
  BIND(lib, lmvx_INodeTree_GetNode);
  BIND(lib, lmvx_INodeTree_GetRootNode);
  BIND(lib, lmvx_INodeTree_GetEnumNodeEntriesList);
  BIND(lib, lmvx_INodeTree_GetEnumNodeValuesList);
  BIND(lib, lmvx_INode_GetName);
  BIND(lib, lmvx_INode_GetNodeType);
  BIND(lib, lmvx_INode_GetFloatNodeIncrement);
  BIND(lib, lmvx_INode_GetIntegerNodeValue);
  BIND(lib, lmvx_INode_SetIntegerNodeValue);
  BIND(lib, lmvx_INode_GetStringNodeValue);
  BIND(lib, lmvx_INode_GetAccessMode);
  BIND(lib, lmvx_INode_GetVisibility);
  BIND(lib, lmvx_INode_GetSubFeatures);
  BIND(lib, lmvx_INode_GetSelectedFeatures);
  BIND(lib, lmvx_INode_GetPropertyNames);

  /* The outer walk asks for the same algorithm as "CopyImageBitmap"; both spellings have to be
     found, so the lookup must ignore case. */
  LmvxAlgorithm copy = p_lmvx_IImageProcAPI_GetAlgorithmByName(api, "copyimagebitmap");
  LmvxParams params = NULL;
  CHECK(p_lmvx_IAlgorithm_CreateParams(copy, &params) && params != NULL);
  LmvxNodeTree tree = NULL;
  p_lmvx_IParams_GetINodeTreeHandle(params, &tree);
  CHECK(tree != NULL);
  CHECK(p_lmvx_INodeTree_IsImplemented(tree, "OffsetX"));
  CHECK(p_lmvx_INodeTree_IsAvailable(tree, "Mode"));
  CHECK(!p_lmvx_INodeTree_IsImplemented(tree, "Nothing"));
  /* Starting at -1 shows that the 2 was written by the call: it is the value Mode has in fresh
     parameters, before anything is set. */
  int64_t value = -1;
  CHECK(p_lmvx_INodeTree_GetIntegerNodeValue(tree, "Mode", &value) && value == 2);
  CHECK(p_lmvx_INodeTree_SetIntegerNodeValue(tree, "Width", 3));
  CHECK(p_lmvx_INodeTree_GetIntegerNodeValue(tree, "Width", &value) && value == 3);
  /* The maximum is the largest unsigned 32-bit value, 2^32 - 1, and does not shrink to the 3 just
     set. The LL constant keeps the comparison in 64 bits. */
  CHECK(p_lmvx_INodeTree_GetIntegerNodeMax(tree, "Width", &value) && value == 4294967295LL);
  /* A failed integer read must leave the caller's variable alone, so the 5 has to survive. */
  value = 5;
  CHECK(!p_lmvx_INodeTree_GetIntegerNodeValue(tree, "Nothing", &value) && value == 5);

  LmvxNode width = p_lmvx_INodeTree_GetNode(tree, "Width");
  CHECK(width != NULL);
  CHECK(strcmp(p_lmvx_INode_GetName(width, false), "Width") == 0);
  CHECK(p_lmvx_INode_GetNodeType(width) == 3);
  CHECK(p_lmvx_INode_SetIntegerNodeValue(width, 4));
  CHECK(p_lmvx_INode_GetIntegerNodeValue(width, &value) && value == 4);
  CHECK(p_lmvx_INode_GetAccessMode(width) == 4);
  /* An unknown name gives a null handle, which the node functions below must accept. */
  CHECK(p_lmvx_INodeTree_GetNode(tree, "Nothing") == NULL);
  LmvxNode root = p_lmvx_INodeTree_GetRootNode(tree);
  CHECK(root != NULL && p_lmvx_INode_GetNodeType(root) == 2);
  LmvxNode* features = NULL;
  uint32_t count = 0;
  p_lmvx_INode_GetSubFeatures(root, &features, &count);
  /* The count and the position of Mode as the last of seven pin the order of the features; adding
     or moving one changes both checks. */
  CHECK(count == 7 && features != NULL);
  CHECK(strcmp(p_lmvx_INode_GetName(features[6], false), "Mode") == 0);
  /* The outputs start as a non-null pointer and 9, so the null and 0 checked below can only come
     from the failing call clearing them. This differs from the scalar getters, which keep the old
     value on failure. */
  LmvxNode* entries = (LmvxNode*)features;
  count = 9;
  CHECK(!p_lmvx_INodeTree_GetEnumNodeEntriesList(tree, "Width", &entries, &count));
  CHECK(entries == NULL && count == 0);
  const char** symbolics = NULL;
  CHECK(!p_lmvx_INodeTree_GetEnumNodeValuesList(tree, "Width", &symbolics, &count));
  CHECK(count == 0);

  /* Null node handles give each function's failure value. */
  CHECK(p_lmvx_INode_GetNodeType(NULL) == 0);
  /* The name of a null node is an empty string, not a null pointer, so a caller can hand it to
     strcmp unchecked. */
  CHECK(strcmp(p_lmvx_INode_GetName(NULL, true), "") == 0);
  double increment = 7.0;
  /* As with the integer read by name, the 7.0 must still be there after the failure. */
  CHECK(!p_lmvx_INode_GetFloatNodeIncrement(NULL, &increment) && increment == 7.0);
  CHECK(!p_lmvx_INode_GetIntegerNodeValue(NULL, &value));
  CHECK(p_lmvx_INode_GetAccessMode(NULL) == 5);
  CHECK(p_lmvx_INode_GetVisibility(NULL) == 99);
  const char* text = NULL;
  /* The call fails, yet text must no longer be null: string getters fill in a readable pointer
     either way. */
  CHECK(!p_lmvx_INode_GetStringNodeValue(NULL, &text) && text != NULL);
  /* features still points to the root's list here, so finding it null proves that the call cleared
     it. */
  p_lmvx_INode_GetSelectedFeatures(NULL, &features, &count);
  CHECK(features == NULL && count == 0);
  const char** names = NULL;
  p_lmvx_INode_GetPropertyNames(NULL, &names, &count);
  /* The tree and node handles used so far came from these parameters, so their last use has to
     come before this call. */
  CHECK(p_lmvx_IAlgorithm_DestroyParams(copy, params));

  /* Texts: the place keeps its content on failure. */
  LmvxAlgorithm save = p_lmvx_IImageProcAPI_GetAlgorithmByName(api, "filesave");
  CHECK(p_lmvx_IAlgorithm_CreateParams(save, &params) && params != NULL);
  p_lmvx_IParams_GetINodeTreeHandle(params, &tree);
  CHECK(p_lmvx_INodeTree_SetStringNodeValue(tree, "FileName", "frame.png"));
  CHECK(p_lmvx_INodeTree_GetStringNodeValue(tree, "FileName", &text) && strcmp(text, "frame.png") == 0);
  const char* again = NULL;
  /* again starts as null and still ends up at "frame.png", the text left in the per-thread storage
     by the read before. A caller must therefore go by the return value, not by the pointer, and
     copy a text it wants to keep beyond the next call. */
  CHECK(!p_lmvx_INodeTree_GetStringNodeValue(tree, "Nothing", &again) && strcmp(again, "frame.png") == 0);
  CHECK(p_lmvx_IAlgorithm_DestroyParams(save, params));

  /* Results cannot be set; their values are read as the algorithm left them. */
  LmvxAlgorithm exposure = p_lmvx_IImageProcAPI_GetAlgorithmByName(api, "autoexposure");
  LmvxResults results = NULL;
  CHECK(p_lmvx_IAlgorithm_CreateResults(exposure, &results) && results != NULL);
  p_lmvx_IResults_GetINodeTreeHandle(results, &tree);
  double number = 0;
  CHECK(!p_lmvx_INodeTree_SetFloatNodeValue(tree, "NewExposure", 5.0));
  /* No algorithm has been executed on these results, so 20000.0 is what a fresh object holds. It
     also shows that the refused 5.0 left no trace. */
  CHECK(p_lmvx_INodeTree_GetFloatNodeValue(tree, "NewExposure", &number) && number == 20000.0);
  CHECK(!p_lmvx_INodeTree_GetFloatNodeIncrement(tree, "Nothing", &number));
  CHECK(p_lmvx_IAlgorithm_DestroyResults(exposure, results));

  /* A flag of the colour pipeline. */
  LmvxAlgorithm pipeline = p_lmvx_IImageProcAPI_GetAlgorithmByName(api, "colorpipeline");
  CHECK(p_lmvx_IAlgorithm_CreateParams(pipeline, &params) && params != NULL);
  p_lmvx_IParams_GetINodeTreeHandle(params, &tree);
  lmvx_bool flag = false;
  /* flag starts false and the default is true, so the first read must really write it; the read
     after the set then has to turn it back to false. */
  CHECK(p_lmvx_INodeTree_GetBooleanNodeValue(tree, "DemosaicEnabled", &flag) && flag);
  CHECK(p_lmvx_INodeTree_SetBooleanNodeValue(tree, "DemosaicEnabled", false));
  CHECK(p_lmvx_INodeTree_GetBooleanNodeValue(tree, "DemosaicEnabled", &flag) && !flag);
  CHECK(p_lmvx_IAlgorithm_DestroyParams(pipeline, params));
  return 1;
}

/* Runs the image-processing side through the C interface; 1 on success, else 0 with a
 * message in error. */
/* The colour pipeline on a Bayer frame lit with too much green: white balance raises red and
 * blue, the bilinear demosaic writes a BGRa8 image of the frame's size. */
static int lmvx_c_pipeline_walk(void* lib, LmvxImageProcAPI api, char* error, size_t errorSize) {
  BIND(lib, lmvx_IImageProcAPI_GetAlgorithmByName);
  BIND(lib, lmvx_IImageProcAPI_CreateBitmap);
  BIND(lib, lmvx_IImageProcAPI_DestroyBitmap);
  BIND(lib, lmvx_IImageProcAPI_ExecuteAlgorithm);
  BIND(lib, lmvx_IAlgorithm_CreateParams);
  BIND(lib, lmvx_IAlgorithm_DestroyParams);
  BIND(lib, lmvx_IAlgorithm_CreateResults);
  BIND(lib, lmvx_IAlgorithm_DestroyResults);
  BIND(lib, lmvx_IResults_GetINodeTreeHandle);
  BIND(lib, lmvx_INodeTree_GetFloatNodeValue);
  BIND(lib, lmvx_IImageBitmap_Resize);
  BIND(lib, lmvx_IImageBitmap_GetRawData);
  BIND(lib, lmvx_IImageBitmap_GetSize);
  BIND(lib, lmvx_IImageBitmap_GetPixelType);

  LmvxAlgorithm pipeline = p_lmvx_IImageProcAPI_GetAlgorithmByName(api, "colorpipeline");
  CHECK(pipeline != NULL);
  LmvxParams params = NULL;
  LmvxResults results = NULL;
  LmvxImageBitmap mosaic = NULL, colour = NULL;
  CHECK(p_lmvx_IAlgorithm_CreateParams(pipeline, &params) && p_lmvx_IAlgorithm_CreateResults(pipeline, &results));
  CHECK(p_lmvx_IImageProcAPI_CreateBitmap(api, &mosaic) && p_lmvx_IImageProcAPI_CreateBitmap(api, &colour));
  /* The bitmap needs its size and pixel type before the loop can ask for line pointers. The last
     two arguments are the horizontal and vertical padding, none here. */
  CHECK(p_lmvx_IImageBitmap_Resize(mosaic, 0x01080009u, 16, 12, 0, 0)); /* BayerRG8 */
  /* Red sits at even x and even y, blue at odd x and odd y, green elsewhere: (0,0) gets 50, (1,0)
     gets 100 and (1,1) gets 25. */
  for (uint32_t y = 0; y < 12; ++y)
    for (uint32_t x = 0; x < 16; ++x) /* red 50, green 100, blue 25 */
      p_lmvx_IImageBitmap_GetRawData(mosaic, y)[x] = (uint8_t)((x % 2 == 0 && y % 2 == 0) ? 50
                                                               : (x % 2 == 1 && y % 2 == 1) ? 25 : 100);
  CHECK(p_lmvx_IImageProcAPI_ExecuteAlgorithm(api, pipeline, mosaic, colour, params, results));
  LmvxNodeTree tree = NULL;
  p_lmvx_IResults_GetINodeTreeHandle(results, &tree);
  double red = 0, green = 0, blue = 0;
  /* The gains lift each colour to the level of green: 100 / 50 = 2 for red, 100 / 100 = 1 for
     green, 100 / 25 = 4 for blue. The exact comparisons hold because these values have exact
     binary forms; other fill levels might need a tolerance. */
  CHECK(p_lmvx_INodeTree_GetFloatNodeValue(tree, "RedGain", &red) && red == 2.0);
  CHECK(p_lmvx_INodeTree_GetFloatNodeValue(tree, "GreenGain", &green) && green == 1.0);
  CHECK(p_lmvx_INodeTree_GetFloatNodeValue(tree, "BlueGain", &blue) && blue == 4.0);
  uint32_t w = 0, h = 0, type = 0;
  /* colour was never resized here, so its size and pixel type must have been set by the pipeline. */
  CHECK(p_lmvx_IImageBitmap_GetSize(colour, &w, &h) && w == 16 && h == 12);
  CHECK(p_lmvx_IImageBitmap_GetPixelType(colour, &type) && type == 0x02200017u); /* BGRa8 */
  const uint8_t* pixel = p_lmvx_IImageBitmap_GetRawData(colour, 5) + 4 * 7;
  CHECK(pixel[0] == 100 && pixel[1] == 100 && pixel[2] == 100); /* balanced: grey */
  CHECK(p_lmvx_IAlgorithm_DestroyParams(pipeline, params) && p_lmvx_IAlgorithm_DestroyResults(pipeline, results));
  CHECK(p_lmvx_IImageProcAPI_DestroyBitmap(api, mosaic) && p_lmvx_IImageProcAPI_DestroyBitmap(api, colour));
  return 1;
}

/* Needs a process in which neither the image-processing nor the camera API has been initialised,
   since it first checks that both are absent. On success it leaves no image-processing object
   behind. */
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
  /* Getting the API again returns the existing object; only Init makes a new one. */
  CHECK(p_lmvx_GetImageProcAPI() == api);
  CHECK(p_lmvx_GetCameraAPI() == NULL);
  /* The total of 24 is tied to the checks below: the list length, index 24 as the first one out of
     range, and the fixed places 3, 17 and 19. Adding or reordering algorithms means revisiting
     them all. */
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
  /* The name an algorithm reports need not be the key it is found by: this one answers to
     "AutoExposure" but calls itself "SimpleAutoExposure". */
  CHECK(p_lmvx_IImageProcAPI_GetAlgorithmByName(api, "SimpleAutoExposure") == NULL);
  CHECK(p_lmvx_IImageProcAPI_GetAlgorithmByIndex(api, 24) == NULL);
  LmvxAlgorithm fileSave = p_lmvx_IImageProcAPI_GetAlgorithmByIndex(api, 19);
  CHECK(strcmp(p_lmvx_IAlgorithm_GetName(fileSave), "filesave") == 0);
  CHECK(strcmp(p_lmvx_IAlgorithm_GetDescription(fileSave), "FileSave") == 0);

  p_lmvx_IImageProcAPI_SetUsingSSE(api, false);
  CHECK(!p_lmvx_IImageProcAPI_IsUsingSSE(api));
  /* The switch on the API object must reach the algorithms too. Nothing turns it back on, so the
     copy and both inner walks run with it off. */
  CHECK(!p_lmvx_IAlgorithm_IsUsingSSE(all[0]));

  /* The cast only supplies a non-null start value that is never followed, so the null checked
     below must have been written by the call. Success with null parameters is a valid outcome, and
     destroying that null succeeds as well. */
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
  /* 45 pixel bytes, one byte of padding for each of the 3 lines, and 2 more at the end make 50.
     Vertical padding counts as bytes, not as whole lines. */
  CHECK(p_lmvx_IImageBitmap_GetRawDataSize(source) == 5 * 3 * 3 + 3 + 2);
  /* Five pixels of 3 bytes plus 1 byte of padding give 16, which is also the distance between line
     pointers checked next. */
  CHECK(p_lmvx_IImageBitmap_GetLineSize(source) == 16);
  CHECK(p_lmvx_IImageBitmap_GetRawData(source, 1) - p_lmvx_IImageBitmap_GetRawData(source, 0) == 16);
  /* 65536 x 65536 is 2^32 pixels, which would wrap to 0 in 32-bit arithmetic, so the resize must
     refuse it. The refusal must also leave the 5 x 3 image intact, because the next lines write to
     it and copy it. */
  CHECK(!p_lmvx_IImageBitmap_Resize(source, 0x02300033u, 65536, 65536, 0, 0));
  /* Byte 2 * 16 + 4 = 36 of the buffer. A mark in the last line is found again in the copy only if
     the line stride was kept. */
  p_lmvx_IImageBitmap_GetRawData(source, 2)[4] = 0x42;

  LmvxAlgorithm copy = p_lmvx_IImageProcAPI_GetAlgorithmByName(api, "CopyImageBitmap");
  CHECK(copy != NULL);
  /* The destination is still empty, so the copy has to give it the size, padding and pixel type
     checked below. Null parameters and results are accepted here, while a null algorithm is
     refused. */
  CHECK(p_lmvx_IImageProcAPI_ExecuteAlgorithm(api, copy, source, destination, NULL, NULL));
  uint32_t w = 0, h = 0, px = 0, py = 0, type = 0;
  CHECK(p_lmvx_IImageBitmap_GetSize(destination, &w, &h) && w == 5 && h == 3);
  CHECK(p_lmvx_IImageBitmap_GetPadding(destination, &px, &py) && px == 1 && py == 2);
  CHECK(p_lmvx_IImageBitmap_GetPixelType(destination, &type) && type == 0x02180014u);
  CHECK(p_lmvx_IImageBitmap_GetRawData(destination, 2)[4] == 0x42);
  CHECK(!p_lmvx_IImageProcAPI_ExecuteAlgorithm(api, NULL, source, destination, NULL, NULL));

  /* The inner walks create and destroy their own parameters, results and bitmaps and share only
     the API object. Their message is already in error, so it must not be overwritten here. */
  if (!lmvx_c_node_tree_walk(lib, api, error, errorSize)) return 0;
  if (!lmvx_c_pipeline_walk(lib, api, error, errorSize)) return 0;

  /* Reset drops the pixels but not the bitmap object, which still has to be destroyed below. */
  p_lmvx_IImageBitmap_Reset(destination);
  CHECK(p_lmvx_IImageBitmap_GetRawDataSize(destination) == 0);
  CHECK(p_lmvx_IImageBitmap_GetRawData(destination, 0) == NULL);
  CHECK(p_lmvx_IImageProcAPI_DestroyBitmap(api, source));
  CHECK(p_lmvx_IImageProcAPI_DestroyBitmap(api, destination));
  /* Unlike null parameters, a null bitmap is reported as a failure. */
  CHECK(!p_lmvx_IImageProcAPI_DestroyBitmap(api, NULL));

  /* From here on api and the algorithm handles taken from it must not be used. The new pointer is
     not compared with the old one, because the new object could be given the same address. */
  p_lmvx_InitImageProcAPI(); /* replaces the object */
  CHECK(p_lmvx_GetImageProcAPI() != NULL);
  /* One exit is enough after two inits, so calls are not counted; the further exit below finds
     nothing and must do no harm. */
  p_lmvx_ExitImageProcAPI();
  CHECK(p_lmvx_GetImageProcAPI() == NULL);
  p_lmvx_ExitImageProcAPI();
  CHECK(p_lmvx_GetImageProcAPI() == NULL);
  return 1;
}
