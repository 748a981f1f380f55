// The vector kernels of flip/rotate and bit depth never read past a source's last byte:
// every width from 1 to 40 and a large odd one, with padding x 0 to 3, from a buffer that
// ends at a page that faults, give the same image as from an ordinary bitmap.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "acquisition/pixel_type.h"
#include "test_images.h"

namespace lmvx {
namespace {

using test::AlgorithmRunner;

// Type and size are compared first, so that memcmp can't run past the shorter buffer. A failed
// ASSERT returns from this helper and not from its caller, so ForEveryWidth goes on with its next
// size.
void ExpectSameImage(const IImageBitmap& a, const IImageBitmap& b) {
  ASSERT_EQ(test::PixelTypeOf(a), test::PixelTypeOf(b));
  ASSERT_EQ(a.GetRawDataSize(), b.GetRawDataSize());
  // Two images without bytes count as equal, and their data pointers are not asked for.
  if (a.GetRawDataSize() != 0) {
    ASSERT_EQ(std::memcmp(a.GetRawData(0), b.GetRawData(0), a.GetRawDataSize()), 0);
  }
}

// One runner with one set of parameters serves 41 widths x 2 heights x 4 paddings, which is 328
// sizes, so setup is called once and its settings must hold for the whole sweep.
template <typename Setup>
void ForEveryWidth(uint32_t type, const char* key, Setup&& setup) {
  AlgorithmRunner runner(key);
  setup(runner.Params());
  // Seeding with the type makes the pixels repeat from run to run, so a failure can be reproduced.
  std::mt19937 random(type);
  std::vector<uint32_t> widths;
  for (uint32_t w = 1; w <= 40; ++w) widths.push_back(w);
  // 1001 is odd, so blocks of any even number of pixels leave a remainder for the tail code after
  // a long run of full blocks.
  widths.push_back(1001);
  for (uint32_t width : widths)
    for (uint32_t height : {1u, 3u})
      for (uint32_t paddingX = 0; paddingX <= 3; ++paddingX) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " padding " + std::to_string(paddingX));
        CImageBitmap plain = test::RandomBitmap(random, type, width, height, paddingX, 0);
        // Built from plain, so the two runs get the same pixels and differ in where these lie in
        // memory.
        test::GuardedSource guarded(plain);
        CImageBitmap fromPlain, fromGuarded;
        ASSERT_TRUE(runner.Run(&plain, &fromPlain));
        ASSERT_TRUE(runner.Run(&guarded, &fromGuarded));
        ExpectSameImage(fromPlain, fromGuarded);
      }
}

TEST(GuardedSourceTest, FlipAndRotate) {
  for (uint32_t type : {pfnc::Mono8, pfnc::Mono16, pfnc::RGB8, pfnc::BGRa8, pfnc::RGB16})
    for (const char* flip : {"NoFlip", "Horizontal", "Vertical"})
      for (uint32_t rotation : {0u, 90u, 180u, 270u}) {
        // Without flip or rotation there is nothing to turn, which leaves 3 x 4 - 1 = 11
        // combinations for a type.
        if (std::string(flip) == "NoFlip" && rotation == 0) continue;
        SCOPED_TRACE(std::string(flip) + " " + std::to_string(rotation) + " type " + std::to_string(type));
        // Capturing flip and rotation by reference works because ForEveryWidth calls the lambda
        // before it returns.
        ForEveryWidth(type, "imagefliprotate", [&](IParams* params) {
          ASSERT_TRUE(params->SetStringNodeValue("Flip", flip));
          ASSERT_TRUE(params->SetIntegerNodeValue("Rotation", rotation));
        });
      }
}

TEST(GuardedSourceTest, BitDepth) {
  struct Row {
    uint32_t type, depth;
  };
  // The rows go both up and down in depth, start from packed and unpacked types, and include 12
  // and 10 as target depths besides 8 and 16.
  for (const Row& row : {Row{pfnc::Mono16, 8}, Row{pfnc::Mono10, 8}, Row{pfnc::Mono8, 16}, Row{pfnc::Mono12, 16},
                         Row{pfnc::RGB16, 8}, Row{pfnc::BGRa8, 16}, Row{pfnc::RGB8, 16}, Row{pfnc::Mono12Packed, 16},
                         Row{pfnc::BayerGB10Packed, 8}, Row{pfnc::Mono16, 12}, Row{pfnc::Mono16, 10}}) {
    SCOPED_TRACE(std::to_string(row.type) + " to " + std::to_string(row.depth));
    ForEveryWidth(row.type, "changebitdepth",
                  [&](IParams* params) { ASSERT_TRUE(params->SetIntegerNodeValue("BitDepth", row.depth)); });
  }
}

}  // namespace
}  // namespace lmvx
