// The AVX2 rows of the 8-bit high-quality linear demosaic. This file alone is compiled for
// AVX2; nothing here is reached unless the processor reports it (UseAvx2Rows).

#include "imageproc/demosaic/avx2_lanes.h"
#include "imageproc/demosaic/hq_linear_row.h"

namespace lmvx::demosaic {

template <BayerOrder O, bool RedRow>
std::uint32_t HQRowAvx2(const std::uint8_t* const* rows, std::uint8_t* out, std::uint32_t off, std::uint32_t width) {
    return HQRowVector<O, std::uint8_t, RedRow, avx2::Lanes8>(rows, out, off, width);
}

#define LMVX_HQ_AVX2_ROWS(order)                                                                                 \
    template std::uint32_t HQRowAvx2<BayerOrder::order, true>(const std::uint8_t* const*, std::uint8_t*,      \
                                                               std::uint32_t, std::uint32_t);                  \
    template std::uint32_t HQRowAvx2<BayerOrder::order, false>(const std::uint8_t* const*, std::uint8_t*,     \
                                                                std::uint32_t, std::uint32_t);
LMVX_HQ_AVX2_ROWS(GR)
LMVX_HQ_AVX2_ROWS(RG)
LMVX_HQ_AVX2_ROWS(GB)
LMVX_HQ_AVX2_ROWS(BG)
#undef LMVX_HQ_AVX2_ROWS

}  // namespace lmvx::demosaic
