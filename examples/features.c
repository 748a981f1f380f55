/* Lists the feature tree of a camera (categories, then each feature with its type, access
 * and value), then reads one feature, or writes it and reads it back.
 *   features [CAMERA [NAME [VALUE]]]     CAMERA: serial number, MAC, IP or - for the first */
#include <stdio.h>

#include "find_camera.h"

/* lmvx_INode_GetNodeType codes of the kinds this example prints. */
enum { kCategory = 2, kInteger = 3, kEnumeration = 4, kRegister = 7, kFloat = 9, kBoolean = 20, kCommand = 21,
       kString = 30 };

static const char* type_name(uint32_t type) {
  switch (type) {
    case kInteger: return "integer";
    case kEnumeration: return "enumeration";
    case kRegister: return "register";
    case kFloat: return "float";
    case kBoolean: return "boolean";
    case kCommand: return "command";
    case kString: return "string";
    default: return "other";
  }
}

static void list(LmvxNode category, int depth) {
  static const char* const access[] = {"NI", "NA", "WO", "RO", "RW", "--"};
  LmvxNode* features = NULL;
  uint32_t count = 0;
  lmvx_INode_GetSubFeatures(category, &features, &count);
  /* The list lives in the thread's return storage: copy it before walking further down. */
  LmvxNode copy[256];
  if (count > 256) count = 256;
  for (uint32_t i = 0; i < count; ++i) copy[i] = features[i];
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t type = lmvx_INode_GetNodeType(copy[i]);
    printf("%*s%s", 2 * depth, "", lmvx_INode_GetName(copy[i], 0));
    if (type == kCategory) {
      printf("/\n");
      /* The tree comes from the camera's description: a bound keeps a looping one finite. */
      if (depth < 16) list(copy[i], depth + 1);
      continue;
    }
    const uint32_t mode = lmvx_INode_GetAccessMode(copy[i]);
    const char* value = NULL;
    printf(" (%s, %s)", type_name(type), access[mode < 5 ? mode : 5]);
    if ((mode == 3 || mode == 4) && type != kCommand && type != kRegister &&
        lmvx_INode_GetStringNodeValue(copy[i], &value))
      printf(" = %s", value);
    printf("\n");
  }
}

int main(int argc, char** argv) {
  const char* name = argc > 2 ? argv[2] : NULL;
  int ok = 0;
  lmvx_InitCameraAPI();
  LmvxCameraAPI api = lmvx_GetCameraAPI();
  LmvxDevice camera = api != NULL ? find_camera(api, argc > 1 ? argv[1] : NULL, 1.0) : NULL;
  if (camera != NULL && lmvx_IDevice_Connect(camera)) {
    list(lmvx_IDevice_GetRootNode(camera), 0);
    ok = 1;
    /* Any value feature reads and writes as text: numbers, enumeration entries, strings. */
    if (name != NULL && argc > 3 && !lmvx_IDevice_SetStringNodeValue(camera, name, argv[3])) {
      printf("%s: cannot be set to %s\n", name, argv[3]);
      ok = 0;
    }
    const char* value = NULL;
    if (name != NULL && ok) {
      ok = lmvx_IDevice_GetStringNodeValue(camera, name, &value);
      printf("%s = %s\n", name, ok ? value : "(not readable)");
    }
    lmvx_IDevice_Disconnect(camera);
  } else {
    printf("no camera to connect\n");
  }
  lmvx_ExitCameraAPI();
  return ok ? 0 : 1;
}
