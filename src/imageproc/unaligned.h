// Samples read and written in place in image rows: a 16-bit row may start at an odd address
// (padding is counted in bytes), so kernels address 16-bit samples through a type of byte
// alignment, which the compiler turns into plain unaligned accesses on x86-64.
#pragma once

#include <cstdint>

namespace lmvx {

struct [[gnu::packed]] UnalignedU16 {
  uint16_t value;
  operator uint16_t() const { return value; }
  UnalignedU16& operator=(uint16_t v) {
    value = v;
    return *this;
  }
};
static_assert(sizeof(UnalignedU16) == 2 && alignof(UnalignedU16) == 1);

template <typename T>
struct UnalignedOf {
  using type = T;
};

template <>
struct UnalignedOf<uint16_t> {
  using type = UnalignedU16;
};

template <typename T>
using Unaligned = typename UnalignedOf<T>::type;

}  // namespace lmvx
