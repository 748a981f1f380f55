// The colour pipeline: statistics, exposure proposal, white balance, gain and gamma,
// demosaic, colour correction and sharpening in one call, each stage one of the library's
// algorithms run through the API with the pipeline's own instances.
#pragma once

#include <memory>

#include "imageproc/algorithm.h"

namespace lmvx {

class CColorPipeline final : public CAlgorithm {
 public:
  explicit CColorPipeline(IImageProcAPI* api);
  ~CColorPipeline() override;
  bool CreateParams(IParams** params) override;
  bool DestroyParams(IParams* params) override { return DeleteNodeTree(params); }
  bool CreateResults(IResults** results) override;
  bool DestroyResults(IResults* results) override { return DeleteNodeTree(results); }

 protected:
  bool Process(const IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults* results) override;

 private:
  enum Stage {
    kAverage, kWhiteBalance, kGamma, kBilinear, kHQLinear, kOpenCV, kPixelGroup, kColorized,
    kMatrix, kColorGimp, kSharpen, kAutoExposure, kCopy, kStages
  };
  // Runs a stage through the API (the image arguments may be null).
  bool Run(Stage stage, const IImageBitmap* source, IImageBitmap* destination, IParams* params,
           IResults* results) const;

  std::unique_ptr<IAlgorithm> stages_[kStages];
};

}  // namespace lmvx
