// Which colour channel each sample of a pixel type belongs to, for the colour algorithms:
// the 2 x 2 pattern of one-sample types (mono reads as red) or the sample order of
// interleaved colour pixels.
#pragma once

#include <cstdint>
#include <optional>

namespace lmvx {

inline constexpr uint8_t kRed = 0;
inline constexpr uint8_t kGreen = 1;
inline constexpr uint8_t kBlue = 2;
inline constexpr uint8_t kAlpha = 3;

struct ChannelLayout {
  uint8_t sampleBytes;      // 1 or 2
  uint8_t samplesPerPixel;  // 1, 3 or 4
  // One sample per pixel: the channel at pattern position (x mod 2) + 2 (y mod 2).
  // Several: the channel of each sample in pixel order (kAlpha for alpha).
  uint8_t channel[4];

  uint32_t PixelBytes() const { return uint32_t(sampleBytes) * samplesPerPixel; }
  // Channel of sample i of row y (i counts samples from the row's start).
  uint8_t ChannelOf(uint32_t i, uint32_t y) const {
    return samplesPerPixel == 1 ? channel[(i & 1U) + 2 * (y & 1U)] : channel[i % samplesPerPixel];
  }
  bool Wide() const { return sampleBytes == 2; }
  // Interleaved pixels: the sample that holds red (0 or 2; blue holds the other).
  uint32_t RedAt() const { return channel[0] == kRed ? 0 : 2; }
};

// Mono8/16, the 8- and 16-bit Bayer types, RGB8, BGR8, RGBa8, BGRa8 and RGB16.
std::optional<ChannelLayout> ChannelLayoutOf(uint32_t pixelType);

// RGB8, BGR8, RGBa8, BGRa8 and RGB16 only: the interleaved colour types.
std::optional<ChannelLayout> ColourLayoutOf(uint32_t pixelType);

// Calls f.template operator()<samples per pixel, sample of red>() with the pixel order of an
// interleaved colour layout, so that one kernel template serves every order.
template <typename F>
decltype(auto) WithPixelOrder(const ChannelLayout& layout, F&& f) {
  const bool redFirst = layout.RedAt() == 0;
  if (layout.samplesPerPixel == 3) return redFirst ? f.template operator()<3, 0>() : f.template operator()<3, 2>();
  return redFirst ? f.template operator()<4, 0>() : f.template operator()<4, 2>();
}

// Low 16 bits of the code from 1 to 7: the monochrome formats.
bool IsMonochrome(uint32_t pixelType);

}  // namespace lmvx
