// The registered bit-depth change: widens 8-bit and packed images to 16 bits, narrows 10-,
// 12- and 16-bit ones to 8 bits and packs 16-bit monochrome into Mono10Packed and
// Mono12Packed. Packed images are read and written bit after bit across lines, so an odd
// line of odd width begins with the second pixel of a shared group, for monochrome and
// Bayer alike; packing writes whole bytes, unused bits 0.
#pragma once

#include <cstdint>

#include "imageproc/algorithm.h"

namespace lmvx {

class IImageBitmap;

class CChangeBitDepth final : public CAlgorithm {
 public:
  CChangeBitDepth();
  bool CreateParams(IParams** params) override;
  bool DestroyParams(IParams* params) override { return DeleteNodeTree(params); }

 protected:
  bool Process(const IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults* results) override;
};

// The conversion of the source to 8, 10, 12 or 16 bits; a whole copy for another depth or a
// pixel type the depth does not convert. False when the source's buffer does not hold its
// geometry or the destination does not take the result.
bool ChangeBitDepth(const IImageBitmap& source, IImageBitmap* destination, uint32_t bitDepth);

}  // namespace lmvx
