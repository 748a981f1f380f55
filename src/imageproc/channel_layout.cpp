/*
 * Maps pixel type codes to sample layouts through one switch, which ColourLayoutOf then narrows to
 * the interleaved types. IsMonochrome works apart from that switch, on the low half of the code
 * alone.
 */
#include "imageproc/channel_layout.h"

#include "acquisition/pixel_type.h"

namespace lmvx {

std::optional<ChannelLayout> ChannelLayoutOf(uint32_t pixelType) {
  constexpr uint8_t R = kRed, G = kGreen, B = kBlue, A = kAlpha;
  switch (pixelType) {
    case pfnc::Mono8: return ChannelLayout{1, 1, {R, R, R, R}};
    // Entries run along the even row, then the odd one: in GR the sample at x = 1, y = 0 has index
    // 1, red, and the one at x = 0, y = 1 has index 2, blue.
    case pfnc::BayerGR8: return ChannelLayout{1, 1, {G, R, B, G}};
    case pfnc::BayerRG8: return ChannelLayout{1, 1, {R, G, G, B}};
    case pfnc::BayerGB8: return ChannelLayout{1, 1, {G, B, R, G}};
    case pfnc::BayerBG8: return ChannelLayout{1, 1, {B, G, G, R}};
    case pfnc::Mono16: return ChannelLayout{2, 1, {R, R, R, R}};
    case pfnc::BayerGR16: return ChannelLayout{2, 1, {G, R, B, G}};
    case pfnc::BayerRG16: return ChannelLayout{2, 1, {R, G, G, B}};
    case pfnc::BayerGB16: return ChannelLayout{2, 1, {G, B, R, G}};
    case pfnc::BayerBG16: return ChannelLayout{2, 1, {B, G, G, R}};
    // The trailing 0 only fills the array; ChannelOf takes i % 3 and does not reach it.
    case pfnc::RGB8: return ChannelLayout{1, 3, {R, G, B, 0}};
    case pfnc::BGR8: return ChannelLayout{1, 3, {B, G, R, 0}};
    case pfnc::RGBa8: return ChannelLayout{1, 4, {R, G, B, A}};
    case pfnc::BGRa8: return ChannelLayout{1, 4, {B, G, R, A}};
    case pfnc::RGB16: return ChannelLayout{2, 3, {R, G, B, 0}};
    default: return std::nullopt;
  }
}

std::optional<ChannelLayout> ColourLayoutOf(uint32_t pixelType) {
  std::optional<ChannelLayout> layout = ChannelLayoutOf(pixelType);
  if (layout && layout->samplesPerPixel == 1) layout.reset();
  return layout;
}

bool IsMonochrome(uint32_t pixelType) {
  const uint32_t format = pixelType & 0xFFFFU;
  return format >= 1 && format <= 7;
}

}  // namespace lmvx
