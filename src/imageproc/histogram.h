// The registered histogram: counts of every sample value per colour channel, one bin per
// value of the pixel type's bit depth, read back one bin at a time through the results.
#pragma once

#include "imageproc/algorithm.h"

namespace lmvx {

class CSimpleHistogram final : public CAlgorithm {
 public:
  explicit CSimpleHistogram(IImageProcAPI* api = nullptr);
  bool CreateResults(IResults** results) override;
  bool DestroyResults(IResults* results) override { return DeleteNodeTree(results); }

 protected:
  bool Process(const IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults* results) override;
};

}  // namespace lmvx
