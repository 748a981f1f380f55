/*
 * Runs an algorithm's kernel behind one entry point and supplies the defaults a derived class
 * falls back on. Execute settles whether source and destination may be one object, then calls the
 * derived Process. The kernel in turn uses PrepareDestination before it writes, or CopyWhole for a
 * pixel type it leaves alone.
 */
#include "imageproc/algorithm.h"

#include "acquisition/image_bitmap.h"
#include "imageproc/bitmap_checks.h"
#include "imageproc/image_copy.h"

namespace lmvx {

CAlgorithm::CAlgorithm(std::string name, std::string description, uint32_t classCode, IImageProcAPI* api)
    : api_(api), name_(std::move(name)), description_(std::move(description)), classCode_(classCode) {}

// Null together with true means there is no parameter object. An override that allocates one must
// also override DestroyParams, because the default there frees nothing.
bool CAlgorithm::CreateParams(IParams** params) {
  *params = nullptr;
  return true;
}

bool CAlgorithm::DestroyParams(IParams*) { return true; }

bool CAlgorithm::CreateResults(IResults** results) {
  *results = nullptr;
  return true;
}

bool CAlgorithm::DestroyResults(IResults*) { return true; }

bool CAlgorithm::DeleteNodeTree(INodeTree* tree) {
  delete tree;
  return true;
}

bool CAlgorithm::Execute(IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults* results) {
  try {
    // In place only on the library's own bitmaps, which keep their bytes through a resize to
    // the same shape; another bitmap may free them on every resize, under the kernel's reads.
    const bool inPlace = WorksInPlace() && dynamic_cast<const CImageBitmap*>(destination) != nullptr;
    if (source != nullptr && source == destination && !inPlace) {
      // Lives on this frame, so it outlasts the Process call that reads it and is released on
      // return or on a throw.
      CImageBitmap original;
      if (!CopyImageWhole(source, &original)) return false;
      return Process(&original, destination, params, results);
    }
    return Process(source, destination, params, results);
  } catch (...) {
    return false;
  }
}

bool CAlgorithm::PrepareDestination(IImageBitmap* destination, uint32_t pixelType, uint32_t width,
                                    uint32_t height, uint32_t paddingX, uint32_t paddingY) {
  return ReshapeDestination(destination, pixelType, width, height, paddingX, paddingY);
}

bool CAlgorithm::CopyWhole(const IImageBitmap* source, IImageBitmap* destination) {
  if (source != nullptr && source == destination) return source->GetRawDataSize() != 0 && HoldsItsGeometry(*source);
  return CopyImageWhole(source, destination);
}

}  // namespace lmvx
