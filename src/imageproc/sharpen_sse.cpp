// The vector sharpen kernels (SSE2, the x86-64 baseline).
#include "imageproc/sharpen.h"
#include "imageproc/sharpen_rows.h"
#include "imageproc/kernel_support/sse_util.h"

namespace lmvx {

namespace {

using sharpen::Alpha;
using sharpen::Rounding;
using sse::Load;

// Bytes [b0, b1) of a row of 8-bit samples whose horizontal neighbours lie `Step` bytes
// away, written from `out` on (the destination of byte b0): out = clamp(s + c).
//  - kDown (k 0..256): c = floor(k L / 256). k L reaches 256 x 1020, beyond 16-bit lanes, so
//    it is taken as (16 k) x (16 L) in the high half of a 32-bit product, which is exactly
//    floor(k L / 256) (|16 k| <= 4096, |16 L| <= 16320).
//  - kTowardZero (|k| <= 32767): c = k L / 256 truncated, from the full 32-bit product; a
//    correction beyond 16 bits saturates, which clamps the same.
template <uint32_t Step, Rounding R>
void SharpenByteRange(const uint8_t* up, const uint8_t* mid, const uint8_t* down, uint8_t* out, size_t b0, size_t b1,
                      int32_t k) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i kLanes = _mm_set1_epi16(static_cast<short>(R == Rounding::kDown ? k * 16 : k));
  const __m128i bias = _mm_set1_epi32(255);
  auto correction = [&](__m128i laplacian) {
    if constexpr (R == Rounding::kDown) {
      return _mm_mulhi_epi16(_mm_slli_epi16(laplacian, 4), kLanes);
    } else {
      const __m128i lo = _mm_mullo_epi16(laplacian, kLanes), hi = _mm_mulhi_epi16(laplacian, kLanes);
      auto quotient = [&](__m128i p) {
        return _mm_srai_epi32(_mm_add_epi32(p, _mm_and_si128(_mm_srai_epi32(p, 31), bias)), 8);
      };
      return _mm_packs_epi32(quotient(_mm_unpacklo_epi16(lo, hi)), quotient(_mm_unpackhi_epi16(lo, hi)));
    }
  };
  auto half = [&](__m128i c, __m128i l, __m128i r, __m128i u, __m128i d) {
    const __m128i four = _mm_slli_epi16(c, 2);
    const __m128i laplacian = _mm_sub_epi16(_mm_sub_epi16(four, _mm_add_epi16(l, r)), _mm_add_epi16(u, d));
    return _mm_adds_epi16(c, correction(laplacian));
  };
  size_t b = b0;
  for (; b + 16 <= b1; b += 16) {
    const __m128i c = Load(mid + b), l = Load(mid + b - Step), r = Load(mid + b + Step);
    const __m128i u = Load(up + b), d = Load(down + b);
    const __m128i lo = half(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(l, zero), _mm_unpacklo_epi8(r, zero),
                            _mm_unpacklo_epi8(u, zero), _mm_unpacklo_epi8(d, zero));
    const __m128i hi = half(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(l, zero), _mm_unpackhi_epi8(r, zero),
                            _mm_unpackhi_epi8(u, zero), _mm_unpackhi_epi8(d, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (b - b0)), _mm_packus_epi16(lo, hi));
  }
  for (; b < b1; ++b) {
    const int64_t s = mid[b];
    const int64_t laplacian = 4 * s - mid[b - Step] - mid[b + Step] - up[b] - down[b];
    out[b - b0] = sharpen::Sharpened<uint8_t, R>(s, laplacian, k);
  }
}

// Mono8 (C = 1, groups of 8 pixels) and the four-byte types (C = 4, groups of 2 pixels).
template <uint32_t C>
void SharpenBytes(const SharpenJob& job) {
  constexpr uint32_t kGroup = C == 1 ? 8 : 2;
  const uint32_t w = job.source.width;
  const uint32_t groupEnd = (w - 1) / kGroup * kGroup;  // pixels 1 .. groupEnd - 1 go in groups
  const uint32_t singleStart = groupEnd == 0 ? 1 : groupEnd;
  sharpen::ForInteriorRows<uint8_t, C>(job, [&](const uint8_t* up, const uint8_t* mid, const uint8_t* down,
                                                auto at) {
    if (groupEnd > 1) SharpenByteRange<C, Rounding::kDown>(up, mid, down, at(1), C, size_t{groupEnd} * C, job.factor);
    sharpen::SharpenPixels<uint8_t, C, Rounding::kTowardZero, Alpha::kSharpened>(up, mid, down, at(singleStart),
                                                                                  singleStart, w - 1, job.factor);
  });
}

// Mono16: the scalar results. L is exact in 32-bit lanes; k L (below 2^50) and its quotient by
// 256 are exact in doubles, and a correction beyond +-65536 clamps like one of that size.
void SharpenMono16(const SharpenJob& job) {
  const uint32_t w = job.source.width;
  const __m128d k = _mm_set1_pd(static_cast<double>(job.factor) / 256.0);
  const __m128d low = _mm_set1_pd(-65536.0), high = _mm_set1_pd(65536.0);
  const __m128i zero = _mm_setzero_si128();
  const __m128i bias32 = _mm_set1_epi32(32768), bias16 = _mm_set1_epi16(static_cast<short>(0x8000));
  auto correction = [&](__m128i laplacian) {  // four 32-bit lanes
    const __m128d a = _mm_cvtepi32_pd(laplacian), b = _mm_cvtepi32_pd(_mm_unpackhi_epi64(laplacian, laplacian));
    const __m128i ca = _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(_mm_mul_pd(a, k), low), high));
    const __m128i cb = _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(_mm_mul_pd(b, k), low), high));
    return _mm_unpacklo_epi64(ca, cb);
  };
  auto clampTo16 = [&](__m128i v) {  // four 32-bit lanes to 0..65535, biased for a signed pack
    v = _mm_andnot_si128(_mm_srai_epi32(v, 31), v);
    const __m128i max = _mm_set1_epi32(65535);
    return _mm_sub_epi32(sse::Select(_mm_cmpgt_epi32(v, max), max, v), bias32);
  };
  auto half = [&](__m128i c, __m128i l, __m128i r, __m128i u, __m128i d) {
    const __m128i laplacian =
        _mm_sub_epi32(_mm_sub_epi32(_mm_slli_epi32(c, 2), _mm_add_epi32(l, r)), _mm_add_epi32(u, d));
    return clampTo16(_mm_add_epi32(c, correction(laplacian)));
  };
  sharpen::ForInteriorRows<uint16_t, 1>(job, [&](auto up, auto mid, auto down, auto at) {
    uint32_t x = 1;
    for (; x + 8 <= w - 1; x += 8) {
      const __m128i c = Load(mid + x), l = Load(mid + x - 1), r = Load(mid + x + 1);
      const __m128i u = Load(up + x), d = Load(down + x);
      const __m128i lo = half(_mm_unpacklo_epi16(c, zero), _mm_unpacklo_epi16(l, zero), _mm_unpacklo_epi16(r, zero),
                              _mm_unpacklo_epi16(u, zero), _mm_unpacklo_epi16(d, zero));
      const __m128i hi = half(_mm_unpackhi_epi16(c, zero), _mm_unpackhi_epi16(l, zero), _mm_unpackhi_epi16(r, zero),
                              _mm_unpackhi_epi16(u, zero), _mm_unpackhi_epi16(d, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at(x)), _mm_xor_si128(_mm_packs_epi32(lo, hi), bias16));
    }
    sharpen::SharpenPixels<uint16_t, 1, Rounding::kTowardZero, Alpha::kOpaque>(up, mid, down, at(x), x, w - 1,
                                                                               job.factor);
  });
}

}  // namespace

namespace sharpen {

bool SharpenRowsWithoutAlpha(const SharpenJob& job) {
  if (job.format.wide || job.format.channels == 4 || job.factor < -32767 || job.factor > 32767) return false;
  auto run = [&]<uint32_t C>() {
    ForInteriorRows<uint8_t, C>(job, [&](const uint8_t* up, const uint8_t* mid, const uint8_t* down, auto at) {
      SharpenByteRange<C, Rounding::kTowardZero>(up, mid, down, at(1), C, size_t{job.source.width - 1} * C,
                                                 job.factor);
    });
  };
  if (job.format.channels == 1)
    run.template operator()<1>();
  else
    run.template operator()<3>();
  return true;
}

}  // namespace sharpen

void SharpenVector(const SharpenJob& job) {
  sharpen::WriteFrame(job);
  if (job.format.wide) return SharpenMono16(job);
  if (job.format.channels == 1) return SharpenBytes<1>(job);
  return SharpenBytes<4>(job);
}

}  // namespace lmvx
