// Rows of flip and rotate in 256-bit vectors, for processors with AVX2.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imageproc/flip_rotate_kernels.h"
#include "imageproc/flip_stores.h"

namespace lmvx::fliprotate {

// Lanes of 32 bytes for pixels of B bytes.
template <std::size_t B>
constexpr std::uint32_t kAvx2Lanes = static_cast<std::uint32_t>(32 / B);

// Writes the `width` pixels of B bytes of `src` to `dst` in reverse order; `width` is at least
// kAvx2Lanes<B>, and the rows do not overlap.
template <std::size_t B>
void ReverseRowAvx2(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t width, Stores stores);

extern template void ReverseRowAvx2<1>(const std::uint8_t*, std::uint8_t*, std::uint32_t, Stores);
extern template void ReverseRowAvx2<2>(const std::uint8_t*, std::uint8_t*, std::uint32_t, Stores);
extern template void ReverseRowAvx2<4>(const std::uint8_t*, std::uint8_t*, std::uint32_t, Stores);

// Copies `bytes` bytes (at least 32) with streaming stores; the rows do not overlap.
void StreamRowAvx2(const std::uint8_t* src, std::uint8_t* dst, std::size_t bytes);

// Side of the blocks of 4-byte pixels that ExchangeFourByteAvx2 moves.
constexpr std::uint32_t kAvx2BlockSide = 8;

// A move that exchanges width and height of pixels of 4 bytes; the source is at least
// kAvx2BlockSide wide and high, and apart from the destination.
void ExchangeFourByteAvx2(const ConstImage& src, const MutableImage& dst, const Move& move);

}  // namespace lmvx::fliprotate
