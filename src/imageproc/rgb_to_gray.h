// Grey from colour with the integer weights 54, 183 and 19 (sum 256): 8-bit colour types
// give Mono8, RGB16 gives Mono16, without padding; other pixel types are copied.
#pragma once

#include "imageproc/algorithm.h"
#include "imageproc/kernel_support/image_view.h"
#include "imageproc/channel_layout.h"
#include "imageproc/kernel_views.h"
#include "imageproc/rgb_path.h"

namespace lmvx {

// grey = (54 red + 183 green + 19 blue) >> 8 for every pixel; views of equal size.
void ConvertToGray(const ConstImage& source, const MutableImage& destination, const ChannelLayout& layout,
                   RgbPath path = BestRgbPath());

class CSimpleRGBToGray final : public CAlgorithm {
 public:
  CSimpleRGBToGray();

 protected:
  bool Process(const IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults* results) override;
};

}  // namespace lmvx
