// Mirrored and copied rows in vectors, written once for every vector width. `Lanes` gives
// the vector size in bytes, unaligned loads and stores, aligned and streaming (non-temporal)
// stores, and Reverse<B>, which puts lanes of B bytes in the opposite order. Each lanes type
// is defined in the one source file compiled for its instruction set, so every
// instantiation stays inside that file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imageproc/flip_stores.h"
#include "imageproc/kernel_support/sse_util.h"

namespace lmvx::fliprotate {

// Runs body(at, aligned) over destination byte offsets `at` of whole vectors covering
// [0, bytes), bytes >= one vector. The vectors from the first aligned one on are aligned when
// the row start allows it (its offset from alignment a multiple of `unit`); the first and
// last vectors are unaligned and may overlap their neighbours, which then get the same values.
template <typename Lanes, typename Body>
LMVX_SSE_INLINE void ForRowVectors(std::uint8_t* dst, std::size_t bytes, std::size_t unit, Body&& body) {
  constexpr std::size_t V = Lanes::kBytes;
  const std::size_t misalign = reinterpret_cast<std::uintptr_t>(dst) % V;
  const bool alignable = misalign % unit == 0;
  std::size_t at = 0;
  if (alignable && misalign != 0) {
    body(0, false);
    at = V - misalign;
  }
  // Two vectors a step keep two loads in flight.
  for (; at + 2 * V <= bytes; at += 2 * V) {
    body(at, alignable);
    body(at + V, alignable);
  }
  if (at + V <= bytes) {
    body(at, alignable);
    at += V;
  }
  if (at < bytes) body(bytes - V, false);
}

template <typename Lanes, Stores S, typename Vector>
LMVX_SSE_INLINE void StoreVector(std::uint8_t* p, Vector v, bool aligned) {
  if (!aligned)
    Lanes::Store(p, v);
  else if constexpr (S == Stores::kStreaming)
    Lanes::Stream(p, v);
  else
    Lanes::StoreAligned(p, v);
}

// Pixels of B bytes (1, 2 or 4) of a row `width` pixels wide, at least one vector of them,
// written to `dst` in reverse order. `src` and `dst` must not overlap.
template <std::size_t B, typename Lanes, Stores S>
LMVX_SSE_INLINE void ReverseRowVector(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t width) {
  const std::size_t bytes = std::size_t{width} * B;
  ForRowVectors<Lanes>(dst, bytes, B, [&](std::size_t at, bool aligned) LMVX_SSE_STEP {
    const auto mirrored = Lanes::template Reverse<B>(Lanes::Load(src + (bytes - at - Lanes::kBytes)));
    StoreVector<Lanes, S>(dst + at, mirrored, aligned);
  });
}

// A row of `bytes` bytes, at least one vector, copied as it is. `src` and `dst` must not overlap.
template <typename Lanes, Stores S>
LMVX_SSE_INLINE void CopyRowVector(const std::uint8_t* src, std::uint8_t* dst, std::size_t bytes) {
  ForRowVectors<Lanes>(dst, bytes, 1, [&](std::size_t at, bool aligned) LMVX_SSE_STEP {
    StoreVector<Lanes, S>(dst + at, Lanes::Load(src + at), aligned);
  });
}

}  // namespace lmvx::fliprotate
