// The AVX2 rows of flip and rotate. This file alone in image processing is compiled for
// AVX2; nothing here is reached unless the processor reports it (the caller checks
// RgbPath::kAvx2).
#include <immintrin.h>

#include "imageproc/flip_blocks.h"
#include "imageproc/flip_rows.h"
#include "imageproc/flip_rows_avx2.h"

namespace lmvx::fliprotate {

namespace {

struct Avx2Lanes {
  static constexpr std::size_t kBytes = 32;
  static LMVX_SSE_INLINE __m256i Load(const std::uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  static LMVX_SSE_INLINE void Store(std::uint8_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
  }
  static LMVX_SSE_INLINE void StoreAligned(std::uint8_t* p, __m256i v) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(p), v);
  }
  static LMVX_SSE_INLINE void Stream(std::uint8_t* p, __m256i v) {
    _mm256_stream_si256(reinterpret_cast<__m256i*>(p), v);
  }
  // 4-byte lanes in one cross-half permute; 1- and 2-byte lanes reversed inside each
  // 128-bit half by one byte shuffle, then the halves exchanged.
  template <std::size_t B>
  static LMVX_SSE_INLINE __m256i Reverse(__m256i v) {
    if constexpr (B == 4) {
      return _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
    } else {
      const __m128i half = B == 2 ? _mm_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1)
                                  : _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
      return _mm256_permute4x64_epi64(_mm256_shuffle_epi8(v, _mm256_broadcastsi128_si256(half)),
                                      _MM_SHUFFLE(1, 0, 3, 2));
    }
  }
};

// Blocks of 8 x 8 pixels of 4 bytes. Register j is loaded with pixels of source rows j and
// j + 4, in its low and high half, so that two rounds of interleaving inside the halves
// leave a whole source column (destination row) in each register, with no lane crossing.
struct Avx2Block4 {
  static constexpr std::size_t kSide = kAvx2BlockSide;
  // Stripes 24 pixels wide, 96 bytes of each source row; the fastest of widths 8 to 64 at
  // 1920x1200, 2591x1943 and 4096x3000. Narrower stripes leave more source lines to be read
  // again by the next stripe (from the second cache level, unless a row stride of 16 KiB
  // has put all of them into the same few cache sets), wider ones fill more destination
  // rows at once.
  static constexpr std::size_t kStripe = 24;

  static LMVX_SSE_INLINE __m256i LoadRows(const std::uint8_t* low, const std::uint8_t* high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
  }

  // Registers 0-3 holding rows a-d of two 4 x 4 blocks come out holding their columns.
  static LMVX_SSE_INLINE void Transpose4x4(__m256i* v) {
    const __m256i ab01 = _mm256_unpacklo_epi32(v[0], v[1]), ab23 = _mm256_unpackhi_epi32(v[0], v[1]);
    const __m256i cd01 = _mm256_unpacklo_epi32(v[2], v[3]), cd23 = _mm256_unpackhi_epi32(v[2], v[3]);
    v[0] = _mm256_unpacklo_epi64(ab01, cd01);
    v[1] = _mm256_unpackhi_epi64(ab01, cd01);
    v[2] = _mm256_unpacklo_epi64(ab23, cd23);
    v[3] = _mm256_unpackhi_epi64(ab23, cd23);
  }

  static LMVX_SSE_INLINE void Move(const std::uint8_t* from, std::ptrdiff_t fromStep, std::uint8_t* to,
                                   std::ptrdiff_t toStep) {
    __m256i left[4], right[4];  // source pixels 0-3 and 4-7
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
      const std::uint8_t* low = from + j * fromStep;
      const std::uint8_t* high = from + (j + 4) * fromStep;
      left[j] = LoadRows(low, high);
      right[j] = LoadRows(low + 16, high + 16);
    }
    Transpose4x4(left);
    Transpose4x4(right);
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      Avx2Lanes::Store(to + k * toStep, left[k]);
      Avx2Lanes::Store(to + (k + 4) * toStep, right[k]);
    }
  }
};

}  // namespace

void ExchangeFourByteAvx2(const ConstImage& src, const MutableImage& dst, const Move& move) {
  ExchangeInBlocks<4, Avx2Block4>(src, dst, move);
}

template <std::size_t B>
void ReverseRowAvx2(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t width, Stores stores) {
  if (stores == Stores::kStreaming)
    ReverseRowVector<B, Avx2Lanes, Stores::kStreaming>(src, dst, width);
  else
    ReverseRowVector<B, Avx2Lanes, Stores::kCached>(src, dst, width);
}

template void ReverseRowAvx2<1>(const std::uint8_t*, std::uint8_t*, std::uint32_t, Stores);
template void ReverseRowAvx2<2>(const std::uint8_t*, std::uint8_t*, std::uint32_t, Stores);
template void ReverseRowAvx2<4>(const std::uint8_t*, std::uint8_t*, std::uint32_t, Stores);

void StreamRowAvx2(const std::uint8_t* src, std::uint8_t* dst, std::size_t bytes) {
  CopyRowVector<Avx2Lanes, Stores::kStreaming>(src, dst, bytes);
}

}  // namespace lmvx::fliprotate
