// The registered copy algorithm: a whole copy without parameters (or with a zero-sized
// region), else a region copy with the parameters' offset, size, padding and mode.
#pragma once

#include "imageproc/algorithm.h"

namespace lmvx {

class CCopyImageBitmap final : public CAlgorithm {
 public:
  CCopyImageBitmap();
  bool CreateParams(IParams** params) override;
  bool DestroyParams(IParams* params) override { return DeleteNodeTree(params); }

 protected:
  bool Process(const IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults* results) override;
};

}  // namespace lmvx
