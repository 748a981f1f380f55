// The registered file save: writes the source image with OpenCV's encoder chosen by the
// file name's extension (".jpg", ".jpeg", ".tif", ".tiff", ".png", ".bmp", exactly so).
// Colour images are reordered to blue-green-red as the encoders expect; 12-bit packed
// monochrome is widened to 16 bits first. Refused: 16-bit images to ".jpg", ".jpeg" and
// ".bmp" (the encoders would cut them to 8 bits), planar, YUV and packed colour types.
#pragma once

#include "imageproc/algorithm.h"

namespace lmvx {

class CFileSave final : public CAlgorithm {
 public:
  explicit CFileSave(IImageProcAPI* api = nullptr);
  bool CreateParams(IParams** params) override;
  bool DestroyParams(IParams* params) override { return DeleteNodeTree(params); }

 protected:
  bool Process(const IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults* results) override;
};

}  // namespace lmvx
