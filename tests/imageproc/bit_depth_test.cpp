/*
 * Checks GetBitDepth against a table that pairs pixel type codes with the expected bits per
 * channel, one test per row. The depth belongs to a channel and not to a pixel, so RGB8 and Mono8
 * both expect 8, and packing does not change it for Mono12Packed. The value 16 is also the answer
 * for codes outside the 8, 10 and 12 bit groups, such as Mono14, YUV422_8, 0 and 0xFFFFFFFF.
 */
#include <gtest/gtest.h>

#include "acquisition/pixel_type.h"
#include "imageproc/bit_depth.h"
#include "support/param_name.h"

namespace lmvx {
namespace {

struct DepthRow {
  uint32_t pixelType;
  uint8_t depth;
};

class BitDepthTest : public ::testing::TestWithParam<DepthRow> {};

TEST_P(BitDepthTest, ChannelBits) {
  // The type is printed in hexadecimal on failure, the form in which the raw codes of the table
  // are written.
  EXPECT_EQ(GetBitDepth(GetParam().pixelType), GetParam().depth) << std::hex << GetParam().pixelType;
}

using namespace pfnc;
// Test names come from the type code alone, and GoogleTest needs them unique, so a type may appear
// only once.
INSTANTIATE_TEST_SUITE_P(
    EveryNamedType, BitDepthTest,
    ::testing::Values(
        DepthRow{Mono8, 8}, DepthRow{Mono8s, 8}, DepthRow{BayerGR8, 8}, DepthRow{BayerRG8, 8}, DepthRow{BayerGB8, 8},
        DepthRow{BayerBG8, 8}, DepthRow{RGB8, 8}, DepthRow{BGR8, 8}, DepthRow{RGBa8, 8}, DepthRow{BGRa8, 8},
        DepthRow{RGB8_Planar, 8}, DepthRow{Mono10, 10}, DepthRow{Mono10Packed, 10}, DepthRow{BayerGR10, 10},
        DepthRow{BayerRG10, 10}, DepthRow{BayerGB10, 10}, DepthRow{BayerBG10, 10}, DepthRow{BayerGR10Packed, 10},
        DepthRow{BayerRG10Packed, 10}, DepthRow{BayerGB10Packed, 10}, DepthRow{BayerBG10Packed, 10},
        DepthRow{RGB10, 10}, DepthRow{BGR10, 10}, DepthRow{RGB10V1Packed, 10}, DepthRow{RGB10p32, 10},
        DepthRow{RGB10_Planar, 10}, DepthRow{Mono12, 12}, DepthRow{Mono12Packed, 12}, DepthRow{BayerGR12, 12},
        DepthRow{BayerRG12, 12}, DepthRow{BayerGB12, 12}, DepthRow{BayerBG12, 12}, DepthRow{BayerGR12Packed, 12},
        DepthRow{BayerRG12Packed, 12}, DepthRow{BayerGB12Packed, 12}, DepthRow{BayerBG12Packed, 12},
        DepthRow{RGB12, 12}, DepthRow{BGR12, 12}, DepthRow{RGB12_Planar, 12}, DepthRow{Mono16, 16},
        DepthRow{Mono14, 16}, DepthRow{BayerGR16, 16}, DepthRow{BayerRG16, 16}, DepthRow{BayerGB16, 16},
        DepthRow{BayerBG16, 16}, DepthRow{RGB16, 16}, DepthRow{RGB16_Planar, 16}, DepthRow{RGB12V1Packed, 16},
        DepthRow{YUV422_8, 16}, DepthRow{0, 16}, DepthRow{0xFFFFFFFF, 16}, DepthRow{0x01080000, 16}),
    [](const auto& info) { return test::PixelTypeText(info.param.pixelType); });

}  // namespace
}  // namespace lmvx
