/* Lists the feature tree of a camera (categories, then each feature with its type, access
 * and value); or reads one feature, or writes it and reads it back (a command: executes it).
 *   features [CAMERA [NAME [VALUE]]]     CAMERA: serial number, MAC, IP or - for the first */
#define _POSIX_C_SOURCE 200809L  /* clock_gettime in explain.h, also under a strict -std=c11 */
#include <stdio.h>

#include "explain.h"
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

/* Reads one feature, or writes it first (executes it, for a command); true when it worked. */
static int one_feature(LmvxDevice camera, const char* name, const char* newValue) {
  const LmvxNode node = lmvx_IDevice_GetNode(camera, name);
  if (node == NULL) {
    printf("%s: the camera has no such feature\n", name);
    return 0;
  }
  const uint32_t type = lmvx_INode_GetNodeType(node);
  if (type == kCommand) {
    if (newValue == NULL) {
      printf("%s is a command: give any value to execute it\n", name);
      return 0;
    }
    const int executed = lmvx_IDevice_CommandNodeExecute(camera, name);
    printf(executed ? "%s executed\n" : "%s: could not be executed\n", name);
    return executed;
  }
  /* Any value feature reads and writes as text: numbers, enumeration entries, strings. */
  if (newValue != NULL && !lmvx_IDevice_SetStringNodeValue(camera, name, newValue)) {
    printf("%s: cannot be set to %s\n", name, newValue);
    return 0;
  }
  const char* value = NULL;
  const int read = lmvx_IDevice_GetStringNodeValue(camera, name, &value);
  printf("%s = %s\n", name, read ? value : "(not readable)");
  return read;
}

int main(int argc, char** argv) {
  const char* name = argc > 2 ? argv[2] : NULL;
  if (argc > 4) {
    fprintf(stderr, "usage: features [CAMERA [NAME [VALUE]]]\n");
    return 2;
  }
  int ok = 0;
  lmvx_InitCameraAPI();
  LmvxCameraAPI api = lmvx_GetCameraAPI();
  LmvxDevice camera = api != NULL ? find_camera(api, argc > 1 ? argv[1] : NULL, 1.0) : NULL;
  if (camera != NULL && lmvx_IDevice_Connect(camera)) {
    if (name == NULL) {
      list(lmvx_IDevice_GetRootNode(camera), 0);
      ok = 1;
    } else {
      ok = one_feature(camera, name, argc > 3 ? argv[3] : NULL);
    }
    lmvx_IDevice_Disconnect(camera);
  } else {
    explain_no_camera(api, camera);
  }
  lmvx_ExitCameraAPI();
  return ok ? 0 : 1;
}
