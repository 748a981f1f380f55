#include "imageproc/flip_rotate_kernels.h"

#include <algorithm>
#include <cstring>

#include <unistd.h>

#include "imageproc/flip_blocks.h"
#include "imageproc/flip_rows.h"
#include "imageproc/flip_rows_avx2.h"
#include "imageproc/kernel_support/sse_util.h"


namespace lmvx::fliprotate {

namespace {

template <size_t B>
LMVX_SSE_INLINE void CopyPixel(uint8_t* to, const uint8_t* from) {
  std::memcpy(to, from, B);
}

// Pixels of 3 and 6 bytes move as one 4- or 8-byte word: the bytes past the pixel are read
// from the source's next pixel and overwritten by the destination's next pixel. Used only
// where both lie inside the row.
template <size_t B>
constexpr size_t kWord = B == 3 ? 4 : (B == 6 ? 8 : B);

template <size_t B>
LMVX_SSE_INLINE void CopyPixelWord(uint8_t* to, const uint8_t* from) {
  std::memcpy(to, from, kWord<B>);
}

using sse::Load;

LMVX_SSE_INLINE void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

struct Sse2Lanes {
  static constexpr size_t kBytes = 16;
  static LMVX_SSE_INLINE __m128i Load(const uint8_t* p) { return sse::Load(p); }
  static LMVX_SSE_INLINE void Store(uint8_t* p, __m128i v) { fliprotate::Store(p, v); }
  static LMVX_SSE_INLINE void StoreAligned(uint8_t* p, __m128i v) { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }
  static LMVX_SSE_INLINE void Stream(uint8_t* p, __m128i v) { _mm_stream_si128(reinterpret_cast<__m128i*>(p), v); }
  // The lanes of a vector in reverse order, for lanes of 1, 2 or 4 bytes. One shuffle, then
  // shifts swap the halves of each 4-byte and 2-byte lane: shifts issue beside the shuffle
  // instead of queueing behind it.
  template <size_t B>
  static LMVX_SSE_INLINE __m128i Reverse(__m128i v) {
    v = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
    if constexpr (B <= 2) v = _mm_or_si128(_mm_slli_epi32(v, 16), _mm_srli_epi32(v, 16));
    if constexpr (B == 1) v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    return v;
  }
};

template <size_t B>
void ReverseRow(const uint8_t* src, uint8_t* dst, uint32_t width, RgbPath path, Stores stores) {
  if constexpr (B == 1 || B == 2 || B == 4) {
    if (path == RgbPath::kAvx2 && width >= kAvx2Lanes<B>) return ReverseRowAvx2<B>(src, dst, width, stores);
    if (path != RgbPath::kScalar && width >= Sse2Lanes::kBytes / B) {
      if (stores == Stores::kStreaming) return ReverseRowVector<B, Sse2Lanes, Stores::kStreaming>(src, dst, width);
      return ReverseRowVector<B, Sse2Lanes, Stores::kCached>(src, dst, width);
    }
  }
  uint32_t c = 0;
  if constexpr (kWord<B> != B) {
    // The first source pixel read is the row's last (no word beyond it), the last one
    // written ends the destination row.
    if (width > 2) {
      CopyPixel<B>(dst, src + size_t{width - 1} * B);
      for (c = 1; c + 1 < width; ++c) CopyPixelWord<B>(dst + size_t{c} * B, src + size_t{width - 1 - c} * B);
    }
  }
  for (; c < width; ++c) CopyPixel<B>(dst + size_t{c} * B, src + size_t{width - 1 - c} * B);
}

template <size_t B>
LMVX_SSE_INLINE __m128i Unpack(__m128i a, __m128i b, bool high) {
  if constexpr (B == 1) return high ? _mm_unpackhi_epi8(a, b) : _mm_unpacklo_epi8(a, b);
  if constexpr (B == 2) return high ? _mm_unpackhi_epi16(a, b) : _mm_unpacklo_epi16(a, b);
  return high ? _mm_unpackhi_epi32(a, b) : _mm_unpacklo_epi32(a, b);
}

// Square block of N x N lanes transposed in registers: each round interleaves register m
// with register m + N/2; after log2(N) rounds, register k holds column k. (Register and
// lane index bits rotate by one place per round, so the rounds exchange them.)
template <size_t B>
LMVX_SSE_INLINE void TransposeBlockVector(const uint8_t* from, ptrdiff_t fromStep, uint8_t* to, ptrdiff_t toStep) {
  constexpr size_t N = 16 / B;
  __m128i v[N];
#pragma GCC unroll 16
  for (size_t j = 0; j < N; ++j) v[j] = Load(from + ptrdiff_t(j) * fromStep);
#pragma GCC unroll 4
  for (size_t bit = 1; bit < N; bit <<= 1) {
    __m128i w[N];
#pragma GCC unroll 8
    for (size_t m = 0; m < N / 2; ++m) {
      w[2 * m] = Unpack<B>(v[m], v[m + N / 2], false);
      w[2 * m + 1] = Unpack<B>(v[m], v[m + N / 2], true);
    }
#pragma GCC unroll 16
    for (size_t j = 0; j < N; ++j) v[j] = w[j];
  }
#pragma GCC unroll 16
  for (size_t k = 0; k < N; ++k) Store(to + ptrdiff_t(k) * toStep, v[k]);
}

// Stripes of about 256 bytes of each source row.
template <size_t B>
constexpr size_t kStripe = std::max<size_t>(16, 256 / B);

// Blocks of 16 x 16 pixels of 1, 2 or 4 bytes in vectors of 16 x 16, 8 x 8 or 4 x 4 lanes.
template <size_t B>
struct Sse2Block {
  static constexpr size_t kSide = 16;
  static constexpr size_t kStripe = fliprotate::kStripe<B>;
  static LMVX_SSE_INLINE void Move(const uint8_t* from, ptrdiff_t fromStep, uint8_t* to, ptrdiff_t toStep) {
    constexpr size_t N = 16 / B;
    for (size_t sy = 0; sy < kSide; sy += N)
      for (size_t sx = 0; sx < kSide; sx += N)
        TransposeBlockVector<B>(from + ptrdiff_t(sy) * fromStep + sx * B, fromStep, to + ptrdiff_t(sx) * toStep + sy * B,
                                toStep);
  }
};

// Single pixels: the fallback of every pixel size, and of images narrower or lower than a block.
template <size_t B>
struct ScalarBlock {
  static constexpr size_t kSide = 1;
  static constexpr size_t kStripe = fliprotate::kStripe<B>;
  static LMVX_SSE_INLINE void Move(const uint8_t* from, ptrdiff_t, uint8_t* to, ptrdiff_t) { CopyPixel<B>(to, from); }
};

template <size_t B>
void Exchange(const ConstImage& src, const MutableImage& dst, const Move& move, RgbPath path) {
  const uint32_t side = std::min(src.width, src.height);
  if constexpr (B == 4)
    if (path == RgbPath::kAvx2 && side >= kAvx2BlockSide) return ExchangeFourByteAvx2(src, dst, move);
  if constexpr (B == 1 || B == 2 || B == 4)
    if (path != RgbPath::kScalar && side >= Sse2Block<B>::kSide) return ExchangeInBlocks<B, Sse2Block<B>>(src, dst, move);
  ExchangeInBlocks<B, ScalarBlock<B>>(src, dst, move);
}

// Pixels of 3 and 6 bytes: eight destination lines at a time, each filled from its start;
// the eight source pixels of a line are read as whole words and written as words that
// overlap the next pixel, which is written after them. Destination columns are visited in
// rising order whichever way the source rows run, and the last one is written narrow.
template <size_t B>
void ExchangeByLines(const ConstImage& src, const MutableImage& dst, uint32_t width, uint32_t height,
                     const Move& move) {
  size_t x = 0;
  auto line = [&](size_t c) { return src.data + (move.reverseRows ? height - 1 - c : c) * src.stride; };
  constexpr size_t L = 8;
  // A word read passes its pixel: a group is read by words only when a pixel follows it.
  for (; x + L < width; x += L) {
    uint8_t* outs[L];
    for (size_t k = 0; k < L; ++k) outs[k] = dst.data + (move.reverseCols ? width - 1 - (x + k) : x + k) * dst.stride;
    size_t c = 0;
    if constexpr (B == 3) {
      // Two source lines per store: each destination line takes both pixels in one word
      // (half the stores; the word's spare bytes land on the pixel after them).
      for (; c + 2 < height; c += 2) {
        const uint8_t* first = line(c) + x * B;
        const uint8_t* second = line(c + 1) + x * B;
#pragma GCC unroll 8
        for (size_t k = 0; k < L; ++k) {
          uint32_t a, b;
          std::memcpy(&a, first + k * B, 4);
          std::memcpy(&b, second + k * B, 4);
          const uint64_t pair = (a & 0xFFFFFFu) | uint64_t{b} << 24;
          std::memcpy(outs[k] + c * B, &pair, 8);
        }
      }
    }
    for (; c + 1 < height; ++c) {
      const uint8_t* from = line(c) + x * B;
#pragma GCC unroll 8
      for (size_t k = 0; k < L; ++k) CopyPixelWord<B>(outs[k] + c * B, from + k * B);
    }
    const uint8_t* from = line(height - 1) + x * B;
    for (size_t k = 0; k < L; ++k) CopyPixel<B>(outs[k] + (height - 1) * B, from + k * B);
  }
  for (; x < width; ++x) {
    uint8_t* out = dst.data + (move.reverseCols ? width - 1 - x : x) * dst.stride;
    for (size_t c = 0; c < height; ++c) CopyPixel<B>(out + c * B, line(c) + x * B);
  }
}

void CopyRow(const uint8_t* src, uint8_t* dst, size_t bytes, RgbPath path, Stores stores) {
  if (stores == Stores::kStreaming && path == RgbPath::kAvx2 && bytes >= 32) return StreamRowAvx2(src, dst, bytes);
  if (stores == Stores::kStreaming && path != RgbPath::kScalar && bytes >= Sse2Lanes::kBytes)
    return CopyRowVector<Sse2Lanes, Stores::kStreaming>(src, dst, bytes);
  std::memcpy(dst, src, bytes);
}

template <size_t B>
void Mirror(const ConstImage& src, const MutableImage& dst, uint32_t width, uint32_t height, const Move& move,
            RgbPath path, Stores stores) {
  const size_t rowBytes = size_t{width} * B;
  for (size_t r = 0; r < height; ++r) {
    const uint8_t* from = src.data + (move.reverseRows ? height - 1 - r : r) * src.stride;
    uint8_t* to = dst.data + r * dst.stride;
    if (move.reverseCols)
      ReverseRow<B>(from, to, width, path, stores);
    else
      CopyRow(from, to, rowBytes, path, stores);
  }
  // Streaming stores are ordered with later ones only after a fence.
  if (stores == Stores::kStreaming) _mm_sfence();
}

template <size_t B>
void MoveOf(const ConstImage& src, const MutableImage& dst, uint32_t width, uint32_t height, const Move& move,
            RgbPath path, Stores stores) {
  if (move.exchange && kWord<B> != B)
    ExchangeByLines<B>(src, dst, width, height, move);
  else if (move.exchange)
    Exchange<B>(src, dst, move, path);
  else
    Mirror<B>(src, dst, width, height, move, path, stores);
}

}  // namespace

Stores StoresFor(size_t bytes) {
  static const size_t threshold = [] {
    const long cache = sysconf(_SC_LEVEL3_CACHE_SIZE);
    return cache > 0 ? static_cast<size_t>(cache) / 4 : size_t{8} << 20;
  }();
  return bytes >= threshold ? Stores::kStreaming : Stores::kCached;
}

void MovePixels(const ConstImage& src, const MutableImage& dst, uint32_t bytes, const Move& move, RgbPath path) {
  MovePixels(src, dst, bytes, move, path, StoresFor(dst.stride * dst.height));
}

void MovePixels(const ConstImage& src, const MutableImage& dst, uint32_t bytes, const Move& move, RgbPath path,
                Stores stores) {
  const uint32_t width = src.width;
  const uint32_t height = src.height;
  if (width == 0 || height == 0) return;
  switch (bytes) {
    case 1: return MoveOf<1>(src, dst, width, height, move, path, stores);
    case 2: return MoveOf<2>(src, dst, width, height, move, path, stores);
    case 3: return MoveOf<3>(src, dst, width, height, move, path, stores);
    case 4: return MoveOf<4>(src, dst, width, height, move, path, stores);
    case 6: return MoveOf<6>(src, dst, width, height, move, path, stores);
    default: return;
  }
}

}  // namespace lmvx::fliprotate
