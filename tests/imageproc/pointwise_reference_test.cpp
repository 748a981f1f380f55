// RGB gain, lookup table and gamma against slow references written from their formulas,
// on whole images through the registry: every pixel type they process and one they copy,
// small and odd sizes, row and image padding, random and extreme samples, both SSE settings.
// The vector kernel of RGB gain is also run on views ending at a guard page.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>

#include "acquisition/image_bitmap.h"
#include "acquisition/pixel_type.h"
#include "imageproc/image_proc_api.h"
#include "imageproc/param_classes.h"
#include "imageproc/rgb_gain.h"
#include "support/guarded_buffer.h"

namespace lmvx {
namespace {

// Runs the registered algorithms on many small images and compares each output sample with a plain
// formula. A test passes CompareWholeImages an algorithm key, a callback that sets the parameters
// and a reference function; the helper walks the type table, builds source images, executes, and
// works out the channel of each sample before asking the reference. RGB gain, the lookup table and
// gamma each bring their own reference. The gain kernel is also called directly on raw buffers,
// where a read or write past the last row faults.
struct TypeCase {
  uint32_t type;
  const char* name;
  uint32_t bytes;         // per sample
  uint32_t spp;           // samples per pixel
  const char* channels;   // pattern positions (one sample) or sample order: R G B A
};

// Bayer strings list the 2x2 pattern row by row, and packed types list the samples of one pixel.
// Mono types use R throughout, so the red setting applies to them. A null string marks the type
// that must come out as a plain copy.
const TypeCase kTypes[] = {
    {pfnc::Mono8, "Mono8", 1, 1, "RRRR"},       {pfnc::BayerGR8, "BayerGR8", 1, 1, "GRBG"},
    {pfnc::BayerRG8, "BayerRG8", 1, 1, "RGGB"}, {pfnc::BayerGB8, "BayerGB8", 1, 1, "GBRG"},
    {pfnc::BayerBG8, "BayerBG8", 1, 1, "BGGR"}, {pfnc::Mono16, "Mono16", 2, 1, "RRRR"},
    {pfnc::BayerGR16, "BayerGR16", 2, 1, "GRBG"}, {pfnc::BayerRG16, "BayerRG16", 2, 1, "RGGB"},
    {pfnc::BayerGB16, "BayerGB16", 2, 1, "GBRG"}, {pfnc::BayerBG16, "BayerBG16", 2, 1, "BGGR"},
    {pfnc::RGB8, "RGB8", 1, 3, "RGB"},          {pfnc::BGR8, "BGR8", 1, 3, "BGR"},
    {pfnc::RGBa8, "RGBa8", 1, 4, "RGBA"},       {pfnc::BGRa8, "BGRa8", 1, 4, "BGRA"},
    {pfnc::RGB16, "RGB16", 2, 3, "RGB"},        {pfnc::Mono12, "Mono12 (copied)", 2, 1, nullptr},
};

int ChannelIndex(char c) { return c == 'R' ? 0 : c == 'G' ? 1 : c == 'B' ? 2 : 3; }

// The expected sample from the source sample, its channel (3: alpha) and the sample maximum.
using Reference = std::function<uint32_t(uint32_t sample, int channel, uint32_t max)>;

// Odd padding can put a 16-bit sample at an odd address, so it is copied out with memcpy instead
// of being read through a uint16_t pointer.
uint32_t SampleAt(const uint8_t* row, uint64_t i, uint32_t bytes) {
  if (bytes == 1) return row[i];
  uint16_t v;
  std::memcpy(&v, row + 2 * i, 2);
  return v;
}

// Extreme mode makes each byte 0x00 or 0xFF, so 16-bit samples become 0x0000, 0x00FF, 0xFF00 or
// 0xFFFF. Padding bytes are filled as well.
void FillRandom(CImageBitmap& image, std::mt19937& rng, bool extreme) {
  uint8_t* p = image.GetRawData(0);
  for (uint32_t i = 0; i < image.GetRawDataSize(); ++i)
    p[i] = extreme ? (rng() & 1 ? 0xFF : 0x00) : static_cast<uint8_t>(rng());
}

// Runs the algorithm on every type, size and padding and compares with the reference.
void CompareWholeImages(const char* key, const std::function<void(IParams*)>& configure, bool sse,
                        const Reference& reference) {
  CImageProcAPI api;
  IAlgorithm* algorithm = api.GetAlgorithmByName(key);
  ASSERT_NE(algorithm, nullptr);
  algorithm->SetUsingSSE(sse);
  IParams* params = nullptr;
  ASSERT_TRUE(algorithm->CreateParams(&params));
  configure(params);
  // The fixed seed makes a failure repeat with the same samples.
  std::mt19937 rng(7);
  for (const TypeCase& t : kTypes)
    for (uint32_t size : {1U, 2U, 3U, 4U, 7U, 13U, 33U})
      for (uint32_t padX = 0; padX <= 3; ++padX)
        for (bool extreme : {false, true}) {
          // The height comes from size % 5 + 1, so size 7 gives 7x3 and size 33 gives 33x4. None
          // of the listed sizes yields a square, which would hide swapped dimensions.
          const uint32_t w = size, h = size % 5 + 1, padY = 2 * padX + 1;  // odd image padding
          SCOPED_TRACE(::testing::Message() << t.name << " " << w << "x" << h << " pad " << padX << "/" << padY
                                            << (extreme ? " extreme" : " random"));
          // Both bitmaps are new in each round, so Execute has to give the empty destination its
          // type, size and padding.
          CImageBitmap source, destination;
          ASSERT_TRUE(source.Resize(t.type, w, h, padX, padY));
          FillRandom(source, rng, extreme);
          ASSERT_TRUE(algorithm->Execute(&source, &destination, params, nullptr));
          uint32_t dw = 0, dh = 0, dpx = 0, dpy = 0, dt = 0;
          ASSERT_TRUE(destination.GetSize(&dw, &dh) && destination.GetPadding(&dpx, &dpy) &&
                      destination.GetPixelType(&dt));
          ASSERT_EQ(std::tie(dt, dw, dh, dpx, dpy), std::tie(t.type, w, h, padX, padY));
          const uint32_t max = t.bytes == 1 ? 255 : 65535;
          for (uint32_t y = 0; y < h; ++y) {
            const uint8_t* in = source.GetRawData(y);
            const uint8_t* out = destination.GetRawData(y);
            if (t.channels == nullptr) {
              // Compares pixel bytes only; the content of the padding is not part of the check.
              ASSERT_EQ(std::memcmp(in, out, uint64_t(w) * t.bytes), 0) << "row " << y;
              continue;
            }
            for (uint64_t i = 0; i < uint64_t(w) * t.spp; ++i) {
              // For one sample per pixel the index combines column and row parity: in GRBG, sample
              // 1 of row 1 is index 1 + 2 = 3, a green one. For packed pixels the row does not
              // matter, and sample 4 of a BGR line is 4 % 3 = 1, also green.
              const char c = t.spp == 1 ? t.channels[(i & 1) + 2 * (y & 1)] : t.channels[i % t.spp];
              ASSERT_EQ(SampleAt(out, i, t.bytes), reference(SampleAt(in, i, t.bytes), ChannelIndex(c), max))
                  << "row " << y << " sample " << i;
            }
          }
        }
  algorithm->DestroyParams(params);
}

template <typename T>
T* Own(IParams* params) {
  // Goes up to the node tree interface and down to the concrete class. The cast yields null when T
  // is not the real type, and the callers use the result at once, so T must match the algorithm
  // key.
  return dynamic_cast<T*>(static_cast<INodeTree*>(params));
}

// ---- RGB gain: out = clamp(trunc(s x k / 64)), k = trunc(gain x 64); the vector path limits
// the gain to 3.9 and k to 0..249 and keeps alpha.

int64_t Factor(double gain, bool sse) {
  // The argument order matters: std::min returns its first argument when the comparison is false,
  // so a NaN gain passes through and is turned into 0 on the next line.
  if (sse) gain = std::min(gain, 3.9);
  // NaN is handled and the range limited before the cast, since converting a NaN or an
  // out-of-range double to an integer is undefined. A gain of 1.5 gives 96, 0.99 gives 63, and 1e9
  // stops at 2147483647.
  int64_t k = std::isnan(gain) ? 0 : static_cast<int64_t>(std::clamp(gain * 64, -2147483648.0, 2147483647.0));
  return sse ? std::clamp<int64_t>(k, 0, 249) : k;
}

struct GainCase {
  const char* name;
  std::array<double, 3> gains;
};

class RgbGainReferenceTest : public ::testing::TestWithParam<std::tuple<GainCase, bool>> {};

TEST_P(RgbGainReferenceTest, WholeImagesMatchTheFormula) {
  const GainCase& gains = std::get<0>(GetParam());
  const bool sse = std::get<1>(GetParam());
  CompareWholeImages(
      "adjustrgbgain", [&](IParams* p) { Own<CSimpleAdjustRGBGainParams>(p)->SetValues(gains.gains); }, sse,
      [&](uint32_t s, int c, uint32_t max) -> uint32_t {
        // Alpha depends on the path: the vector path keeps the source value, the scalar path
        // writes 255.
        if (c == 3) return sse ? s : 255;
        // The product needs 64 bits, because 65535 times the largest factor is about 1.4e14. With
        // sample 200 and factor 96 it is 19200, and 19200 / 64 = 300 is then limited to 255 for
        // 8-bit data.
        const int64_t product = int64_t(s) * Factor(gains.gains[c], sse);
        return product <= 0 ? 0 : static_cast<uint32_t>(std::min<int64_t>(product / 64, max));
      });
}

// Combine runs each gain set with SSE off and on. In beyond_limit the gain 5.0 separates the
// paths, with factor 320 in the scalar one and 249 in the vector one, while 3.9 gives 249 in both.
INSTANTIATE_TEST_SUITE_P(
    Gains, RgbGainReferenceTest,
    ::testing::Combine(::testing::Values(GainCase{"mixed", {1.5, 0.99, 0.25}}, GainCase{"beyond_limit", {5.0, 3.9, 4.2}},
                                         GainCase{"negative_and_nan", {-1.0, NAN, 2.0}},
                                         GainCase{"huge", {1e9, 600.0, 0.0}}),
                       ::testing::Bool()),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_sse" : "_scalar");
    });

// The vector kernel reads and writes exactly the rows it is given: views end at a guard page.
TEST(RgbGainVectorTest, AgreesWithTheReferenceAtEveryWidthUpToAGuardPage) {
  std::mt19937 rng(3);
  // The expected values below use these same factors, so this test checks the kernel's arithmetic
  // and its memory bounds, not how factors are derived from gains.
  const GainFactors k = VectorGainFactors({1.7, 0.6, 3.95});
  for (const TypeCase& t : kTypes) {
    if (t.channels == nullptr) continue;
    ChannelLayout layout{static_cast<uint8_t>(t.bytes), static_cast<uint8_t>(t.spp), {}};
    // The modulo repeats short strings: for RGB the fourth entry is R again. Without it the
    // terminating zero would be read and mapped to alpha.
    for (uint32_t s = 0; s < 4; ++s) layout.channel[s] = static_cast<uint8_t>(ChannelIndex(t.channels[s % std::strlen(t.channels)]));
    std::vector<uint32_t> widths;
    // Widths 1 to 40 vary how many samples are left over after whole vector blocks, and 1001 adds
    // a long odd row.
    for (uint32_t w = 1; w <= 40; ++w) widths.push_back(w);
    widths.push_back(1001);
    for (uint32_t w : widths)
      for (uint32_t pad = 0; pad <= 3; ++pad) {
        SCOPED_TRACE(::testing::Message() << t.name << " width " << w << " padding " << pad);
        const uint32_t h = 3;
        const size_t rowBytes = size_t(w) * t.bytes * t.spp, stride = rowBytes + pad;
        // The last row carries no padding, so the buffer ends with its last sample. For RGB8 with
        // width 5 and padding 2 the stride is 17 and the size 17 x 2 + 15 = 49 bytes.
        test::GuardedBuffer in(stride * (h - 1) + rowBytes), out(stride * (h - 1) + rowBytes);
        for (size_t i = 0; i < in.size(); ++i) in.data()[i] = static_cast<uint8_t>(rng());
        PointwiseImages images{{in.data(), stride, w, h}, {out.data(), stride, w, h}, uint64_t(w) * t.spp};
        ApplyGains(images, layout, k, true);
        const uint32_t max = t.bytes == 1 ? 255 : 65535;
        for (uint32_t y = 0; y < h; ++y)
          for (uint64_t i = 0; i < uint64_t(w) * t.spp; ++i) {
            const int c = layout.ChannelOf(static_cast<uint32_t>(i), y);
            const uint32_t s = SampleAt(in.data() + y * stride, i, t.bytes);
            const uint32_t expected = c == kAlpha ? s : std::min<uint32_t>(uint32_t(s * k[c] / 64), max);
            ASSERT_EQ(SampleAt(out.data() + y * stride, i, t.bytes), expected) << "row " << y << " sample " << i;
          }
      }
  }
}

// ---- Lookup table and gamma: out = entry (8-bit outputs saturated), alpha 255.

TEST(LookupTableReferenceTest, WholeImagesMatchTheTables) {
  std::vector<uint16_t> tables[3];
  std::mt19937 rng(11);
  for (auto& table : tables) {
    // One entry for each 16-bit sample value; 8-bit samples reach just the first 256.
    table.resize(65536);
    for (auto& e : table) e = static_cast<uint16_t>(rng());
  }
  for (bool sse : {false, true})
    CompareWholeImages(
        "luttable",
        [&](IParams* p) {
          CLookupTables& t = Own<CSimpleLUTTableParams>(p)->Tables();
          // Writes straight into the parameter object's tables, so each of them must have room for
          // all 65536 entries.
          for (uint32_t c = 0; c < 3; ++c) std::copy(tables[c].begin(), tables[c].end(), t.Table(c));
        },
        sse,
        [&](uint32_t s, int c, uint32_t max) -> uint32_t {
          return c == 3 ? 255 : std::min<uint32_t>(tables[c][s], max);
        });
}

// The index is scaled to 0..1, put through the curve and scaled back; adding 0.5 before truncation
// rounds to nearest. With n 256, i 128, gamma 1, gain 1.3 and offset -0.1 the result is 166.4 -
// 25.5 + 0.5 = 141.4, so the entry is 141.
double GammaEntry(uint32_t i, uint32_t n, double gamma, double gain, double offset, bool inverse) {
  const double t = i * (1.0 / (n - 1.0));
  const double x = inverse ? std::pow((t - offset) / gain, 1.0 / gamma) * (n - 1.0) + 0.5
                           : (std::pow(t, gamma) * gain + offset) * (n - 1.0) + 0.5;
  // The inverse curve can raise a negative number to a fractional power: for i 0 with offset 0.05
  // the base is below zero and pow returns NaN. This has to be caught before the clamp, which
  // would pass NaN on to the integer cast.
  if (!std::isfinite(x)) return 0;
  return std::clamp(std::trunc(x), 0.0, n - 1.0);
}

TEST(GammaReferenceTest, WholeImagesMatchTheCurves) {
  const char* names[3] = {"Red", "Green", "Blue"};
  // The channels cover a gamma below, at and above 1 and an offset of zero and of either sign, so
  // a mix-up of channels changes the output.
  const double gamma[3] = {0.45, 1.0, 2.2}, gain[3] = {1.0, 1.3, 0.8}, offset[3] = {0.0, -0.1, 0.05};
  for (bool inverse : {false, true}) {
    SCOPED_TRACE(inverse ? "inverse" : "forward");
    CompareWholeImages(
        "gamma",
        [&](IParams* p) {
          for (uint32_t c = 0; c < 3; ++c) {
            ASSERT_TRUE(p->SetFloatNodeValue(std::string(names[c]) + "Gamma", gamma[c]));
            ASSERT_TRUE(p->SetFloatNodeValue(std::string(names[c]) + "Gain", gain[c]));
            ASSERT_TRUE(p->SetFloatNodeValue(std::string(names[c]) + "Offset", offset[c]));
          }
          ASSERT_TRUE(p->SetBooleanNodeValue("Inverse", inverse));
        },
        false,
        [&](uint32_t s, int c, uint32_t max) -> uint32_t {
          if (c == 3) return 255;
          // The node carries singles: the curve is built from the narrowed values.
          const auto f = [](double v) { return double(float(v)); };
          // The table length is max + 1, so 8-bit types use a 256-entry curve and 16-bit types one
          // of 65536.
          return static_cast<uint32_t>(GammaEntry(s, max + 1, f(gamma[c]), f(gain[c]), f(offset[c]), inverse));
        });
  }
}

}  // namespace
}  // namespace lmvx
