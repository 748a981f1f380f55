// Pixel types are 32-bit GenICam PFNC codes: bits 16 to 23 hold the bits per pixel.
#pragma once

#include <cstdint>

namespace lmvx {

namespace pfnc {
// The size field counts the bits a pixel takes in memory: 0x08 here, so BitsPerPixel gives 8 and
// BytesPerPixel 1. Mono10 has 0x10, as its 10 bits fill a 16-bit word.
inline constexpr uint32_t Mono8 = 0x01080001;
inline constexpr uint32_t Mono8s = 0x01080002;
inline constexpr uint32_t Mono10 = 0x01100003;
// A packed 10-bit pixel takes 12 bits (0x0C), which BytesPerPixel cuts to 1. Size such an image
// from BitsPerPixel: 1000 pixels are 12000 bits, or 1500 bytes, not 1000.
inline constexpr uint32_t Mono10Packed = 0x010C0004;
inline constexpr uint32_t Mono12 = 0x01100005;
inline constexpr uint32_t Mono12Packed = 0x010C0006;
// The low 16 bits only tell formats apart: Mono14 is numerically above Mono16, so codes must not
// be compared to find the deeper one.
inline constexpr uint32_t Mono14 = 0x01100025;
inline constexpr uint32_t Mono16 = 0x01100007;
inline constexpr uint32_t BayerGR8 = 0x01080008;
inline constexpr uint32_t BayerRG8 = 0x01080009;
inline constexpr uint32_t BayerGB8 = 0x0108000A;
inline constexpr uint32_t BayerBG8 = 0x0108000B;
inline constexpr uint32_t BayerGR10 = 0x0110000C;
inline constexpr uint32_t BayerRG10 = 0x0110000D;
inline constexpr uint32_t BayerGB10 = 0x0110000E;
inline constexpr uint32_t BayerBG10 = 0x0110000F;
inline constexpr uint32_t BayerGR12 = 0x01100010;
inline constexpr uint32_t BayerRG12 = 0x01100011;
inline constexpr uint32_t BayerGB12 = 0x01100012;
inline constexpr uint32_t BayerBG12 = 0x01100013;
inline constexpr uint32_t BayerGR10Packed = 0x010C0026;
inline constexpr uint32_t BayerRG10Packed = 0x010C0027;
inline constexpr uint32_t BayerGB10Packed = 0x010C0028;
inline constexpr uint32_t BayerBG10Packed = 0x010C0029;
inline constexpr uint32_t BayerGR12Packed = 0x010C002A;
inline constexpr uint32_t BayerRG12Packed = 0x010C002B;
inline constexpr uint32_t BayerGB12Packed = 0x010C002C;
inline constexpr uint32_t BayerBG12Packed = 0x010C002D;
inline constexpr uint32_t BayerGR16 = 0x0110002E;
inline constexpr uint32_t BayerRG16 = 0x0110002F;
inline constexpr uint32_t BayerGB16 = 0x01100030;
inline constexpr uint32_t BayerBG16 = 0x01100031;
inline constexpr uint32_t RGB8 = 0x02180014;
inline constexpr uint32_t BGR8 = 0x02180015;
inline constexpr uint32_t RGBa8 = 0x02200016;
inline constexpr uint32_t BGRa8 = 0x02200017;
inline constexpr uint32_t RGB10 = 0x02300018;
inline constexpr uint32_t BGR10 = 0x02300019;
inline constexpr uint32_t RGB12 = 0x0230001A;
inline constexpr uint32_t BGR12 = 0x0230001B;
inline constexpr uint32_t RGB10V1Packed = 0x0220001C;
inline constexpr uint32_t RGB10p32 = 0x0220001D;
// 0x24 is 36 bits, or 4.5 bytes, for which BytesPerPixel gives 4.
inline constexpr uint32_t RGB12V1Packed = 0x02240034;
// The size covers the three planes together: 24 bits are 8 in each plane, so the 3 from
// BytesPerPixel is not the step between neighbours within a plane.
inline constexpr uint32_t RGB8_Planar = 0x02180021;
inline constexpr uint32_t RGB10_Planar = 0x02300022;
inline constexpr uint32_t RGB12_Planar = 0x02300023;
inline constexpr uint32_t RGB16_Planar = 0x02300024;
inline constexpr uint32_t RGB16 = 0x02300033;
// 16 bits is an average, since two neighbouring pixels share their colour samples.
inline constexpr uint32_t YUV422_8 = 0x02100032;
}  // namespace pfnc

// Bits per pixel of a pixel type (the PFNC size field).
constexpr uint32_t BitsPerPixel(uint32_t pixelType) { return (pixelType >> 16) & 0xFFu; }

// Whole bytes per pixel (the bits per pixel with the lowest three bits dropped, over 8).
constexpr uint32_t BytesPerPixel(uint32_t pixelType) { return (BitsPerPixel(pixelType) & ~7u) / 8u; }

}  // namespace lmvx
