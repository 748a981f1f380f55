// The exposure and gain a camera should use next so that the mean brightness of its images
// approaches a target, from the averages of the last image. No pixel work.
#pragma once

#include "imageproc/algorithm.h"
#include "imageproc/param_classes.h"

namespace lmvx {

struct ExposureAndGain {
  double exposure, gain;
};

ExposureAndGain NextExposure(const AutoExposureInputs& in);

class CSimpleAutoExposure final : public CAlgorithm {
 public:
  CSimpleAutoExposure();
  bool CreateParams(IParams** params) override;
  bool DestroyParams(IParams* params) override { return DeleteNodeTree(params); }
  bool CreateResults(IResults** results) override;
  bool DestroyResults(IResults* results) override { return DeleteNodeTree(results); }

 protected:
  bool Process(const IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults* results) override;
};

}  // namespace lmvx
