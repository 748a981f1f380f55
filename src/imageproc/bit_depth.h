// Bits that one colour channel of a pixel type holds: 8, 10, 12 or 16.
#pragma once

#include <cstdint>

namespace lmvx {

// Packed formats count by the width of one sample, colour formats by one channel; any code
// not known as an 8-, 10- or 12-bit format gives 16.
uint8_t GetBitDepth(uint32_t pixelType);

}  // namespace lmvx
