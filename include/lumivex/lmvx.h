/*
 * Lumivex SDK: the flat C interface of libLumivex.so.
 *
 * Every function except the six lifecycle functions takes as its first argument a handle
 * obtained from the library. Handles are opaque pointers in C; in C++ they are the
 * library's interface pointers. The library never checks a handle: passing anything but
 * a live handle of the right kind is an error of the caller.
 *
 * Texts and lists returned by the library live in per-thread storage: a returned pointer
 * stays valid until the same function is called again on the same thread, or the thread
 * ends. Booleans are one byte (0 false, 1 true).
 */
#ifndef LUMIVEX_LMVX_H
#define LUMIVEX_LMVX_H

#include <stdint.h>

#if defined(__cplusplus)
#define LMVX_EXTERN_C extern "C"
#else
#define LMVX_EXTERN_C
#endif

#define LMVX_API LMVX_EXTERN_C __attribute__((visibility("default")))

/* Handle types. In C++ they name the library's interfaces, so that C++ callers and the
 * library itself share one declaration; in C they are distinct incomplete types. */
#if defined(__cplusplus)
namespace lmvx {
class ILumivexAPI;
class IDevice;
class IImageBitmap;
class IImageInfo;
class IImageProcAPI;
class IAlgorithm;
class INodeTree;
class IParams;
class IResults;
}  // namespace lmvx
namespace GenApi {
struct INode;
}
typedef lmvx::ILumivexAPI* LmvxCameraAPI;
typedef lmvx::IDevice* LmvxDevice;
typedef lmvx::IImageBitmap* LmvxImageBitmap;
typedef lmvx::IImageInfo* LmvxImageInfo;
typedef lmvx::IImageProcAPI* LmvxImageProcAPI;
typedef lmvx::IAlgorithm* LmvxAlgorithm;
typedef lmvx::INodeTree* LmvxNodeTree;
typedef lmvx::IParams* LmvxParams;
typedef lmvx::IResults* LmvxResults;
typedef GenApi::INode* LmvxNode;
typedef bool lmvx_bool;
#else
typedef struct LmvxCameraAPI_* LmvxCameraAPI;
typedef struct LmvxDevice_* LmvxDevice;
typedef struct LmvxImageBitmap_* LmvxImageBitmap;
typedef struct LmvxImageInfo_* LmvxImageInfo;
typedef struct LmvxImageProcAPI_* LmvxImageProcAPI;
typedef struct LmvxAlgorithm_* LmvxAlgorithm;
typedef struct LmvxNodeTree_* LmvxNodeTree;
typedef struct LmvxParams_* LmvxParams;
typedef struct LmvxResults_* LmvxResults;
typedef struct LmvxNode_* LmvxNode;
#include <stdbool.h>
typedef bool lmvx_bool;
#endif

/* ---- Library entry ------------------------------------------------------------------ */

/* Kept for binary compatibility with programs written for other platforms: does nothing
 * and returns 1 for every reason code. */
LMVX_API int DllMain(void* module, uint32_t reason, void* reserved);

/* ---- Camera API lifecycle ----------------------------------------------------------- */

/* Creates and starts the camera API object. A second call replaces the object: the old one
 * is destroyed without releasing control of its devices, and its handles become invalid. */
LMVX_API void lmvx_InitCameraAPI(void);
/* The current camera API object, or null before Init and after Exit. */
LMVX_API LmvxCameraAPI lmvx_GetCameraAPI(void);
/* Releases control of every connected GigE Vision device and destroys the object. */
LMVX_API void lmvx_ExitCameraAPI(void);

/* ---- Camera API --------------------------------------------------------------------- */

/* The library's version text, "3.4.2.0". */
LMVX_API const char* lmvx_ICameraAPI_GetAPIVersion(LmvxCameraAPI api);
/* True when GigE Vision streams are received by the kernel filter driver; false when the
 * library's own UDP socket engine receives them. */
LMVX_API lmvx_bool lmvx_ICameraAPI_IsUsingKernelDriver(LmvxCameraAPI api);

#endif /* LUMIVEX_LMVX_H */
