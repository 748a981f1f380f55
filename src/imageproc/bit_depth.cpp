/*
 * Maps a pixel type code to its channel depth through one switch, with no failure value.
 */
#include "imageproc/bit_depth.h"

#include "acquisition/pixel_type.h"

namespace lmvx {

uint8_t GetBitDepth(uint32_t pixelType) {
  using namespace pfnc;
  switch (pixelType) {
    case Mono8: case Mono8s:
    case BayerGR8: case BayerRG8: case BayerGB8: case BayerBG8:
    // Depth is per channel, not per pixel: RGBa8 takes 32 bits a pixel and still gives 8.
    case RGB8: case BGR8: case RGBa8: case BGRa8: case RGB8_Planar:
      return 8;
    case Mono10: case Mono10Packed:
    case BayerGR10: case BayerRG10: case BayerGB10: case BayerBG10:
    case BayerGR10Packed: case BayerRG10Packed: case BayerGB10Packed: case BayerBG10Packed:
    case RGB10: case BGR10: case RGB10V1Packed: case RGB10p32: case RGB10_Planar:
      return 10;
    case Mono12: case Mono12Packed:
    case BayerGR12: case BayerRG12: case BayerGB12: case BayerBG12:
    case BayerGR12Packed: case BayerRG12Packed: case BayerGB12Packed: case BayerBG12Packed:
    case RGB12: case BGR12: case RGB12_Planar:
      return 12;
    // Real 16-bit types and unknown codes both land here, so 16 does not prove that the code was
    // recognised.
    default:
      return 16;
  }
}

}  // namespace lmvx
