// Pixel types that the algorithm sweeps draw from: every type some algorithm names, and
// types none names (no size, odd sizes, unknown codes).
#pragma once

#include <cstdint>

#include "acquisition/pixel_type.h"

namespace lmvx::test {

inline constexpr uint32_t kListedPixelTypes[] = {
    pfnc::Mono8,          pfnc::Mono8s,         pfnc::Mono10,          pfnc::Mono10Packed,    pfnc::Mono12,
    pfnc::Mono12Packed,   pfnc::Mono14,         pfnc::Mono16,          pfnc::BayerGR8,        pfnc::BayerRG8,
    pfnc::BayerGB8,       pfnc::BayerBG8,       pfnc::BayerGR10,       pfnc::BayerBG12,       pfnc::BayerGR10Packed,
    pfnc::BayerBG10Packed, pfnc::BayerRG12Packed, pfnc::BayerGB12Packed, pfnc::BayerGR16,     pfnc::BayerRG16,
    pfnc::BayerGB16,      pfnc::BayerBG16,      pfnc::RGB8,            pfnc::BGR8,            pfnc::RGBa8,
    pfnc::BGRa8,          pfnc::RGB10,          pfnc::BGR12,           pfnc::RGB10V1Packed,   pfnc::RGB10p32,
    pfnc::RGB12V1Packed,  pfnc::RGB8_Planar,    pfnc::RGB16_Planar,    pfnc::RGB16,           pfnc::YUV422_8};

inline constexpr uint32_t kUnlistedPixelTypes[] = {0, 0x01010000, 0x01400000, 0x02180099, 0xFFFFFFFF};

}  // namespace lmvx::test
