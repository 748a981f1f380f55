// The demosaic algorithms reached through the exported C functions.

#include <gtest/gtest.h>

#include <string>

#include "acquisition/pixel_type.h"
#include "lumivex/lmvx.h"

namespace {

// Rows that fail without parameters hold 0 as output type, which is never compared.
struct ByName {
    const char* key;
    bool succeedsWithoutParams;
    std::uint32_t outputType;
};

TEST(DemosaicCApi, EachAlgorithmRunsByItsKey) {
    const ByName cases[] = {
        {"demosaicbilinear", true, lmvx::pfnc::BGRa8},    {"DemosaicHQLinear", true, lmvx::pfnc::BGRa8},
        {"demosaicpixelgroup", true, lmvx::pfnc::BGRa8},  {"demosaiccolorized", true, lmvx::pfnc::BGRa8},
        {"demosaicopencv", true, lmvx::pfnc::RGB8},       {"qrtdemosaicbilinear", false, 0},
        {"qrtdemosaichqlinear", false, 0},                {"qrtdemosaicrawcolor", true, lmvx::pfnc::BGRa8},
    };
    // Initialization comes before the API handle is fetched, and the exit call comes last, after
    // both bitmaps have been given back.
    lmvx_InitImageProcAPI();
    LmvxImageProcAPI api = lmvx_GetImageProcAPI();
    ASSERT_NE(nullptr, api);
    LmvxImageBitmap source = nullptr, destination = nullptr;
    ASSERT_TRUE(lmvx_IImageProcAPI_CreateBitmap(api, &source));
    ASSERT_TRUE(lmvx_IImageProcAPI_CreateBitmap(api, &destination));
    ASSERT_TRUE(lmvx_IImageBitmap_Resize(source, lmvx::pfnc::BayerRG8, 16, 12, 0, 0));
    // The largest value is 15 * 9 + 11 * 5 = 190, so the ramp fits a byte without wrapping.
    for (std::uint32_t y = 0; y < 12; ++y)
        for (std::uint32_t x = 0; x < 16; ++x) lmvx_IImageBitmap_GetRawData(source, y)[x] = std::uint8_t(x * 9 + y * 5);
    // All algorithms share one destination, so each successful run has to set type and size again
    // over what the previous one left. Null parameters mean no crop, hence 16x12 throughout.
    for (const ByName& c : cases) {
        SCOPED_TRACE(c.key);
        LmvxAlgorithm algorithm = lmvx_IImageProcAPI_GetAlgorithmByName(api, c.key);
        ASSERT_NE(nullptr, algorithm);
        EXPECT_EQ(4U, lmvx_IAlgorithm_GetClass(algorithm));
        ASSERT_EQ(c.succeedsWithoutParams,
                  bool(lmvx_IImageProcAPI_ExecuteAlgorithm(api, algorithm, source, destination, nullptr, nullptr)));
        // After a refused run the destination may still hold an earlier algorithm's image, so its
        // type and size say nothing about this one.
        if (!c.succeedsWithoutParams) continue;
        std::uint32_t type = 0, w = 0, h = 0;
        ASSERT_TRUE(lmvx_IImageBitmap_GetPixelType(destination, &type));
        ASSERT_TRUE(lmvx_IImageBitmap_GetSize(destination, &w, &h));
        EXPECT_EQ(c.outputType, type);
        EXPECT_EQ(16U, w);
        EXPECT_EQ(12U, h);
    }
    EXPECT_TRUE(lmvx_IImageProcAPI_DestroyBitmap(api, source));
    EXPECT_TRUE(lmvx_IImageProcAPI_DestroyBitmap(api, destination));
    lmvx_ExitImageProcAPI();
}

}  // namespace
