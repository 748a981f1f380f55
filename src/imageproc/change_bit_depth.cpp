#include "imageproc/change_bit_depth.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "acquisition/bitmap_geometry.h"
#include "acquisition/image_bitmap.h"
#include "acquisition/pixel_type.h"
#include "imageproc/bitmap_checks.h"
#include "imageproc/image_copy.h"
#include "imageproc/param_classes.h"
#include "imageproc/params_factory.h"
#include "imageproc/kernel_support/sse_util.h"

namespace lmvx {

namespace {

enum class Kind : uint8_t {
  kNarrow,       // 16-bit samples >> shift, saturated to 8 bits
  kWiden8,       // 8-bit samples << 8
  kWiden16,      // 16-bit samples << shift (kept to 16 bits)
  kUnpackTo8,    // packed samples, their 8 most significant bits
  kUnpackTo16,   // packed samples << (16 - bits)
  kPack,         // 16-bit samples >> (16 - bits), packed
  kRgb16ToBgra,  // high bytes as B, G, R, then 255
  kColourTo16,   // R, G, B << 8 from 8-bit colour pixels
};

struct Conversion {
  Kind kind;
  uint32_t outType;
  uint32_t shift = 0;       // kNarrow, kWiden16
  uint32_t packedBits = 0;  // kUnpack*, kPack: 10 or 12
  uint32_t inBytes = 0;     // kColourTo16: 3 or 4
  bool bgr = false;         // kColourTo16: source bytes B, G, R
};

// Index of a type within a family of four consecutive codes (GR, RG, GB, BG), or nothing.
std::optional<uint32_t> BayerIndex(uint32_t type, uint32_t first) {
  if (type < first || type > first + 3) return std::nullopt;
  return type - first;
}

std::optional<Conversion> ConversionFor(uint32_t type, uint32_t depth) {
  using namespace pfnc;
  if (depth == 8) {
    switch (type) {
      case Mono10: return Conversion{Kind::kNarrow, Mono8, 2};
      case Mono12: return Conversion{Kind::kNarrow, Mono8, 4};
      case Mono16: return Conversion{Kind::kNarrow, Mono8, 8};
      case Mono10Packed: return Conversion{Kind::kUnpackTo8, Mono8, 0, 10};
      case Mono12Packed: return Conversion{Kind::kUnpackTo8, Mono8, 0, 12};
      case RGB16: return Conversion{Kind::kRgb16ToBgra, BGRa8};
      default: break;
    }
    if (auto i = BayerIndex(type, BayerGR16)) return Conversion{Kind::kNarrow, BayerGR8 + *i, 8};
    if (auto i = BayerIndex(type, BayerGR10Packed)) return Conversion{Kind::kUnpackTo8, BayerGR8 + *i, 0, 10};
    if (auto i = BayerIndex(type, BayerGR12Packed)) return Conversion{Kind::kUnpackTo8, BayerGR8 + *i, 0, 12};
    return std::nullopt;
  }
  if (depth == 16) {
    switch (type) {
      case Mono8: return Conversion{Kind::kWiden8, Mono16};
      case Mono10: return Conversion{Kind::kWiden16, Mono16, 6};
      case Mono12: return Conversion{Kind::kWiden16, Mono16, 4};
      case Mono10Packed: return Conversion{Kind::kUnpackTo16, Mono16, 0, 10};
      case Mono12Packed: return Conversion{Kind::kUnpackTo16, Mono16, 0, 12};
      case RGB8: return Conversion{Kind::kColourTo16, RGB16, 0, 0, 3, false};
      case RGBa8: return Conversion{Kind::kColourTo16, RGB16, 0, 0, 4, false};
      case BGR8: return Conversion{Kind::kColourTo16, RGB16, 0, 0, 3, true};
      case BGRa8: return Conversion{Kind::kColourTo16, RGB16, 0, 0, 4, true};
      default: break;
    }
    if (auto i = BayerIndex(type, BayerGR8)) return Conversion{Kind::kWiden8, BayerGR16 + *i};
    if (auto i = BayerIndex(type, BayerGR10Packed)) return Conversion{Kind::kUnpackTo16, BayerGR16 + *i, 0, 10};
    if (auto i = BayerIndex(type, BayerGR12Packed)) return Conversion{Kind::kUnpackTo16, BayerGR16 + *i, 0, 12};
    return std::nullopt;
  }
  if ((depth == 10 || depth == 12) && type == Mono16)
    return Conversion{Kind::kPack, depth == 10 ? Mono10Packed : Mono12Packed, 0, depth};
  return std::nullopt;
}

uint32_t Load16(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }
void Store16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

using sse::Load;
LMVX_SSE_INLINE void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

void NarrowLine(const uint8_t* in, uint8_t* out, uint32_t n, uint32_t shift) {
  uint32_t x = 0;
  const __m128i count = _mm_cvtsi32_si128(static_cast<int>(shift));
  // After a shift of 2 or more every lane is below 32768, so the signed saturation of the
  // pack saturates at 255 as the scalar rule does.
  for (; x + 16 <= n; x += 16) {
    const __m128i lo = _mm_srl_epi16(Load(in + 2 * x), count);
    const __m128i hi = _mm_srl_epi16(Load(in + 2 * x + 16), count);
    Store(out + x, _mm_packus_epi16(lo, hi));
  }
  for (; x < n; ++x) out[x] = static_cast<uint8_t>(std::min<uint32_t>(Load16(in + 2 * x) >> shift, 255));
}

void Widen8Line(const uint8_t* in, uint8_t* out, uint32_t n) {
  uint32_t x = 0;
  const __m128i zero = _mm_setzero_si128();
  for (; x + 16 <= n; x += 16) {
    const __m128i v = Load(in + x);
    Store(out + 2 * x, _mm_unpacklo_epi8(zero, v));
    Store(out + 2 * x + 16, _mm_unpackhi_epi8(zero, v));
  }
  for (; x < n; ++x) Store16(out + 2 * x, uint32_t{in[x]} << 8);
}

void Widen16Line(const uint8_t* in, uint8_t* out, uint32_t n, uint32_t shift) {
  uint32_t x = 0;
  const __m128i count = _mm_cvtsi32_si128(static_cast<int>(shift));
  for (; x + 8 <= n; x += 8) Store(out + 2 * x, _mm_sll_epi16(Load(in + 2 * x), count));
  for (; x < n; ++x) Store16(out + 2 * x, Load16(in + 2 * x) << shift);
}

void Rgb16ToBgraPixel(const uint8_t* in, uint8_t* out) {
  out[0] = in[5];
  out[1] = in[3];
  out[2] = in[1];
  out[3] = 0xFF;
}

void Rgb16ToBgraLine(const uint8_t* in, uint8_t* out, uint32_t n) {
  if (n == 0) return;
  Rgb16ToBgraPixel(in, out);
  uint32_t x = 1;
  // A read from sample 3x - 1 holds pixel x in lanes 1 to 3 and pixel x + 1 in lanes 4 to
  // 6; each half is turned into B, G, R and a spare lane that becomes alpha. The second
  // read passes pixel x + 3 by 2 bytes, so one more pixel must follow.
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  auto pair = [](const uint8_t* p) LMVX_SSE_STEP {
    const __m128i v = _mm_srli_epi16(Load(p), 8);
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(0, 1, 2, 3)), _MM_SHUFFLE(3, 0, 1, 2));
  };
  for (; x + 4 < n; x += 4) {
    const uint8_t* p = in + 6 * size_t{x} - 2;
    Store(out + 4 * size_t{x}, _mm_or_si128(_mm_packus_epi16(pair(p), pair(p + 12)), alpha));
  }
  for (; x < n; ++x) Rgb16ToBgraPixel(in + 6 * size_t{x}, out + 4 * size_t{x});
}

void ColourTo16Line(const uint8_t* in, uint8_t* out, uint32_t n, uint32_t inBytes, bool bgr) {
  const uint32_t r = bgr ? 2 : 0;
  const uint32_t b = bgr ? 0 : 2;
  for (uint32_t x = 0; x < n; ++x, in += inBytes, out += 6) {
    out[0] = 0;
    out[1] = in[r];
    out[2] = 0;
    out[3] = in[1];
    out[4] = 0;
    out[5] = in[b];
  }
}

// A packed line: pixel i sits in group (i + half) / 2, where `half` tells that the line
// begins with the second pixel of a group whose middle byte is the line's first byte.
// Offsets are relative to the line's address, so the group's first byte (which belongs to
// what precedes the line) is never touched.
struct PackedPosition {
  ptrdiff_t offset;  // of the group's first byte
  bool second;
};

PackedPosition PositionOf(uint32_t i, bool half) {
  const uint32_t k = i + (half ? 1 : 0);
  return {3 * static_cast<ptrdiff_t>(k / 2) - (half ? 1 : 0), (k & 1) != 0};
}

uint32_t PackedSample(const uint8_t* line, uint32_t i, bool half, uint32_t bits) {
  const PackedPosition at = PositionOf(i, half);
  const uint32_t low = bits - 8;
  const uint32_t mask = (1U << low) - 1;
  const uint8_t middle = line[at.offset + 1];
  if (at.second) return uint32_t{line[at.offset + 2]} << low | ((middle >> 4) & mask);
  return uint32_t{line[at.offset]} << low | (middle & mask);
}

template <typename Put>
void UnpackLine(const uint8_t* in, bool half, uint32_t n, uint32_t bits, Put&& put) {
  for (uint32_t x = 0; x < n; ++x) put(x, PackedSample(in, x, half, bits));
}

// `sharedLow`: the first byte of a line that begins with a second pixel also holds the
// previous line's last pixel (no padding between them); its low bits are kept.
void PackLine(const uint8_t* in, uint8_t* out, bool half, bool sharedLow, uint32_t n, uint32_t bits) {
  const uint32_t low = bits - 8;
  const uint32_t mask = (1U << low) - 1;
  const uint32_t drop = 16 - bits;
  for (uint32_t x = 0; x < n; ++x) {
    const uint32_t v = Load16(in + 2 * x) >> drop;
    const PackedPosition at = PositionOf(x, half);
    if (at.second) {
      const uint8_t keep = x == 0 && !sharedLow ? 0 : static_cast<uint8_t>(out[at.offset + 1] & mask);
      out[at.offset + 1] = static_cast<uint8_t>(keep | (v & mask) << 4);
      out[at.offset + 2] = static_cast<uint8_t>(v >> low);
    } else {
      out[at.offset] = static_cast<uint8_t>(v >> low);
      out[at.offset + 1] = static_cast<uint8_t>(v & mask);  // the second pixel's bits follow, or stay 0
    }
  }
}

void Convert(const Conversion& c, const IImageBitmap& source, uint32_t type, IImageBitmap* destination) {
  const uint32_t width = source.GetWidth();
  const uint32_t paddingX = source.GetPaddingX();
  const uint8_t* in0 = source.GetRawData(0);
  uint8_t* out0 = destination->GetRawData(0);
  for (uint32_t y = 0; y < source.GetHeight(); ++y) {
    const uint8_t* in = in0 + BitmapRowOffset(type, width, paddingX, y);
    uint8_t* out = out0 + BitmapRowOffset(c.outType, width, paddingX, y);
    // Lines of 12 bits per pixel begin mid-byte after an odd number of pixels.
    const bool half = (uint64_t{y} * width & 1) != 0;
    switch (c.kind) {
      case Kind::kNarrow: NarrowLine(in, out, width, c.shift); break;
      case Kind::kWiden8: Widen8Line(in, out, width); break;
      case Kind::kWiden16: Widen16Line(in, out, width, c.shift); break;
      case Kind::kUnpackTo8:
        UnpackLine(in, half, width, c.packedBits,
                   [&](uint32_t x, uint32_t v) { out[x] = static_cast<uint8_t>(v >> (c.packedBits - 8)); });
        break;
      case Kind::kUnpackTo16:
        UnpackLine(in, half, width, c.packedBits,
                   [&](uint32_t x, uint32_t v) { Store16(out + 2 * x, v << (16 - c.packedBits)); });
        break;
      case Kind::kPack: PackLine(in, out, half, half && paddingX == 0, width, c.packedBits); break;
      case Kind::kRgb16ToBgra: Rgb16ToBgraLine(in, out, width); break;
      case Kind::kColourTo16: ColourTo16Line(in, out, width, c.inBytes, c.bgr); break;
    }
  }
}

}  // namespace

bool ChangeBitDepth(const IImageBitmap& source, IImageBitmap* destination, uint32_t bitDepth) {
  uint32_t type = 0;
  source.GetPixelType(&type);
  const auto conversion = ConversionFor(type, bitDepth);
  if (!conversion) return CopyImageWhole(&source, destination);
  if (!HoldsItsGeometry(source)) return false;
  if (!ReshapeDestination(destination, conversion->outType, source.GetWidth(), source.GetHeight(),
                          source.GetPaddingX(), source.GetPaddingY()))
    return false;
  if (source.GetWidth() == 0 || source.GetHeight() == 0) return true;
  Convert(*conversion, source, type, destination);
  return true;
}

CChangeBitDepth::CChangeBitDepth() : CAlgorithm("changebitdepth", "ChangeBitDepth", algorithm_class::kOther) {}

bool CChangeBitDepth::CreateParams(IParams** params) {
  *params = CreateParamsOfClass(CChangeBitDepthParams::kClassName).release();
  return *params != nullptr;
}

bool CChangeBitDepth::Process(const IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults*) {
  const auto* own = As<CChangeBitDepthParams>(params);
  if ((params != nullptr && own == nullptr) || source == nullptr || destination == nullptr) return false;
  if (source->GetRawDataSize() == 0) return false;
  if (own == nullptr) return CopyWhole(source, destination);
  return ChangeBitDepth(*source, destination, own->BitDepth());
}

}  // namespace lmvx
