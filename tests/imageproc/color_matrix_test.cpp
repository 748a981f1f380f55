// Colour matrix: a reference from the formula (64-bit sums, clamped) on whole images through
// the registry, and the worked numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "acquisition/pixel_type.h"
#include "algorithm_images.h"
#include "imageproc/color_matrix.h"
#include "imageproc/param_classes.h"
#include "support/param_name.h"

namespace lmvx {
namespace {

using Matrix = std::array<double, 9>;

// The expected fixed-point factor: the matrix value times 1024, cut toward zero. So 0.001 becomes
// 1.024 and then 1, while 0.0009 becomes 0.9216 and then 0. NaN and values beyond the 32-bit range
// are settled before the cast, because converting them to an integer directly would be undefined
// or give a factor outside that range.
int64_t Factor(double m) {
  const double v = m * 1024;
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483648LL;
  return static_cast<int64_t>(v);
}

// Where one pixel type keeps its samples: red and blue are sample indexes within a pixel, green is
// at index 1 in every row of the table, and max is the clamp limit.
struct Layout {
  uint32_t type, channels, red, blue, max;
};

const Layout kLayouts[] = {{pfnc::RGB8, 3, 0, 2, 255},  {pfnc::BGR8, 3, 2, 0, 255},  {pfnc::RGBa8, 4, 0, 2, 255},
                           {pfnc::BGRa8, 4, 2, 0, 255}, {pfnc::RGB16, 3, 0, 2, 65535}};

// The expected destination pixels (no padding).
CImageBitmap Reference(const CImageBitmap& source, const Layout& l, const Matrix& m) {
  CImageBitmap out;
  EXPECT_TRUE(out.Resize(l.type, source.GetWidth(), source.GetHeight(), 0, 0));
  for (uint32_t y = 0; y < source.GetHeight(); ++y)
    for (uint32_t x = 0; x < source.GetWidth(); ++x) {
      const int64_t in[3] = {test::SampleAt(source, x, y, l.red), test::SampleAt(source, x, y, 1),
                             test::SampleAt(source, x, y, l.blue)};
      // Matrix row i yields colour i in red, green, blue order; this maps it back to the sample's
      // place, so BGR types use the same matrix meaning as RGB ones.
      const uint32_t at[3] = {l.red, 1, l.blue};
      for (int i = 0; i < 3; ++i) {
        int64_t sum = 0;
        for (int j = 0; j < 3; ++j) sum += Factor(m[i * 3 + j]) * in[j];
        // Integer division cuts toward zero, so 130560 / 1024 gives 127. The clamp below must come
        // before the narrowing to 32 bits, or a negative value would wrap to a huge one.
        const int64_t v = sum / 1024;
        test::SetSampleAt(out, x, y, at[i], static_cast<uint32_t>(v < 0 ? 0 : v > l.max ? l.max : v));
      }
      // Alpha is written as opaque and never taken from the source.
      if (l.channels == 4) test::SetSampleAt(out, x, y, 3, 255);
    }
  return out;
}

void SetMatrix(test::AlgorithmRun& run, const Matrix& m) {
  // Registers 1 to 9 hold the matrix row by row. All nine are written each time, so a run object
  // used again keeps nothing of the previous matrix.
  for (uint32_t i = 0; i < 9; ++i) run.ParamsAs<CSimpleMatrixMultRGBParams>().Store().SetNumber(1 + i, m[i]);
}

TEST(ColorMatrixTest, MatchesReferenceOnEveryTypeSizeAndPadding) {
  std::mt19937 rng(13);
  // One run object serves every case, so sizes, types and matrices change between executions on
  // the same parameter object.
  test::AlgorithmRun run("matrixmultrgb");
  auto randomMatrix = [&] {
    Matrix m;
    // Kind 0 keeps the plain range, 1 scales it up, 2 puts in some huge entries, and 3 makes one
    // entry NaN.
    const int kind = static_cast<int>(rng() % 4);
    for (double& v : m) {
      // The cast to double comes before the subtraction because rng() is unsigned and would wrap
      // below 8000.
      v = (static_cast<double>(rng() % 16001) - 8000) / 2000.0;  // -4 .. 4
      // An entry of 4 becomes 32764, whose factor 33550336 times a sample of 255 is about 8.6e9,
      // past the 32-bit limit.
      if (kind == 1) v *= 8191;                                   // sums beyond 32 bits
      if (kind == 2 && rng() % 3 == 0) v = rng() % 2 ? 32767.0 : -32767.0;
    }
    if (kind == 3) m[rng() % 9] = NAN;
    return m;
  };
  for (const Layout& l : kLayouts)
    for (uint32_t w : test::kSizes)
      for (uint32_t h : test::kSizes)
        for (uint32_t px = 0; px <= 3; ++px) {
          // A padding row is added only when width and height are both odd.
          const uint32_t py = (w * h) % 2 ? 1 : 0;
          CImageBitmap source = test::MakeImage(l.type, w, h, px, py, rng, rng() % 3 ? test::Fill::kRandom : test::Fill::kExtreme);
          const Matrix m = randomMatrix();
          SetMatrix(run, m);
          // A new, empty destination each time, so Execute has to give it its size, type and the
          // source's padding.
          CImageBitmap destination;
          ASSERT_TRUE(run.Execute(&source, &destination));
          EXPECT_EQ(destination.GetPaddingX(), px);
          EXPECT_EQ(destination.GetPaddingY(), py);
          // The reference has no padding while the destination may have some, so the pixels are
          // compared and not the raw buffers.
          ASSERT_EQ(test::PixelsOf(destination), test::PixelsOf(Reference(source, l, m)))
              << std::hex << l.type << std::dec << " " << w << "x" << h;
        }
}

// One pixel in and out, in the sample order of its type. The fourth entry counts only for RGBa8;
// the three-channel rows leave it 0 and it is not read.
struct Worked {
  const char* what;
  uint32_t type;
  Matrix m;
  std::array<uint32_t, 4> in, out;
};

constexpr Matrix kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// For the 0.5 row the factor is 512, and 512 * 255 / 1024 = 127.5 is cut to 127. Factor 1 gives
// 255 / 1024 = 0 in 8 bits but 65535 / 1024 = 63 in 16 bits. In the BGR8 row the samples are blue
// 10, green 20, red 30, so the swap exchanges the outer two.
const Worked kWorked[] = {
    {"identity, 8 bits, alpha opaque", pfnc::RGBa8, kIdentity, {12, 200, 255, 7}, {12, 200, 255, 255}},
    {"identity, 16 bits", pfnc::RGB16, kIdentity, {65535, 1, 40000, 0}, {65535, 1, 40000, 0}},
    {"m00 0.5: 255 gives 127", pfnc::RGB8, {0.5, 0, 0, 0, 1, 0, 0, 0, 1}, {255, 0, 0, 0}, {127, 0, 0, 0}},
    {"0.001 is factor 1", pfnc::RGB8, {0.001, 0, 0, 0, 1, 0, 0, 0, 1}, {255, 0, 0, 0}, {0, 0, 0, 0}},
    {"0.001 is factor 1, 16 bits", pfnc::RGB16, {0.001, 0, 0, 0, 1, 0, 0, 0, 1}, {65535, 0, 0, 0}, {63, 0, 0, 0}},
    {"swap red and blue on BGR8", pfnc::BGR8, {0, 0, 1, 0, 1, 0, 1, 0, 0}, {10, 20, 30, 0}, {30, 20, 10, 0}},
    {"negative sums give 0", pfnc::RGB8, {-1, 0, 0, 0, 1, 0, 0, 0, 1}, {9, 9, 9, 0}, {0, 9, 9, 0}},
    {"sums of 256 x 1024 give 255", pfnc::RGB8, {1, 0, 0, 0, 1, 0, 0, 0, 1.004}, {0, 0, 255, 0}, {0, 0, 255, 0}},
    {"8-bit sums beyond 32 bits", pfnc::RGB8, {32767, 32767, 32767, 0, 1, 0, 0, 0, 1}, {255, 255, 255, 0}, {255, 255, 255, 0}},
    {"16-bit sums beyond 32 bits", pfnc::RGB16, {-32767, 32767, 32767, 0, 1, 0, 0, 0, 1}, {0, 65535, 65535, 0}, {65535, 65535, 65535, 0}},
    {"NaN is factor 0", pfnc::RGB8, {NAN, 0, 0, 0, 1, 0, 0, 0, 1}, {200, 1, 2, 0}, {0, 1, 2, 0}},
};

class ColorMatrixWorkedTest : public ::testing::TestWithParam<Worked> {};

TEST_P(ColorMatrixWorkedTest, OnePixel) {
  const Worked& c = GetParam();
  test::AlgorithmRun run("matrixmultrgb");
  SetMatrix(run, c.m);
  CImageBitmap source, destination;
  ASSERT_TRUE(source.Resize(c.type, 1, 1, 0, 0));
  // RGBa8 is the only four-channel type in the table; a row with another one needs this condition
  // extended.
  const uint32_t channels = c.type == pfnc::RGBa8 ? 4 : 3;
  for (uint32_t i = 0; i < channels; ++i) test::SetSampleAt(source, 0, 0, i, c.in[i]);
  ASSERT_TRUE(run.Execute(&source, &destination));
  for (uint32_t i = 0; i < channels; ++i) EXPECT_EQ(test::SampleAt(destination, 0, 0, i), c.out[i]) << c.what << " " << i;
}

INSTANTIATE_TEST_SUITE_P(Worked, ColorMatrixWorkedTest, ::testing::ValuesIn(kWorked), test::NameFromWhat());

}  // namespace
}  // namespace lmvx

namespace lmvx {
namespace {

// Fills the rows (padding too) with random bytes, the middle row with only 0 and 255.
void FillRows(const test::GuardedRows& rows, std::mt19937& rng) {
  const ConstImage view = rows.Const();
  for (size_t i = 0; i < rows.Size(); ++i) {
    // The index divided by the stride is the row number, so this picks the second row, and only
    // when there are at least three.
    const bool extreme = view.height > 2 && i / view.stride == 1;
    rows.Bytes()[i] = extreme ? (rng() % 2 ? 255 : 0) : static_cast<uint8_t>(rng());
  }
}

// The pixels of a view, without padding.
std::vector<uint8_t> PixelBytes(const ConstImage& view, uint32_t pixelBytes) {
  std::vector<uint8_t> bytes;
  for (uint32_t y = 0; y < view.height; ++y)
    bytes.insert(bytes.end(), view.Row<uint8_t>(y), view.Row<uint8_t>(y) + size_t{view.width} * pixelBytes);
  return bytes;
}

// Every path on rows whose last byte touches a guard page, against the per-pixel formula:
// vector steps read and write nothing beyond the image, the partial last step agrees with the
// whole ones, and a view that is its own destination gives the same pixels. Widths cover a
// partial step alone, whole steps with every remainder, and a long odd row.
TEST(ColorMatrixKernelTest, EveryPathMatchesTheFormulaOnGuardedRows) {
  std::mt19937 rng(29);
  std::vector<uint32_t> widths;
  for (uint32_t w = 1; w <= 70; ++w) widths.push_back(w);
  widths.push_back(1001);
  // 31.999 * 1024 is cut to 32766, which still fits a signed 16-bit factor, while 40 * 1024 =
  // 40960 does not.
  const Matrix kMatrices[] = {
      {1.2, -0.1, -0.1, -0.15, 1.3, -0.15, -0.05, -0.2, 1.25},  // a typical correction
      {31.999, -31.999, 31.999, -31.999, 31.999, -31.999, 0.0009, 31.999, 31.999},  // largest 16-bit factors
      {40, -1, 0, 0, 1, 0, 0, 0, -40},  // factors beyond 16 bits: scalar steps on every path
  };
  for (const RgbPath path : test::RunnableRgbPaths())
    for (const Matrix& m : kMatrices) {
      // The expected values below use these same factors, so this test checks the kernels'
      // arithmetic; the conversion from double is checked against Factor in the registry test.
      const MatrixFactors k = MatrixFactorsOf(m);
      for (const Layout& l : kLayouts) {
        // The rows here are filled, read and compared as bytes, so the 16-bit layout is left out.
        if (l.max != 255) continue;
        const ChannelLayout layout = *ColourLayoutOf(l.type);
        for (uint32_t w : widths)
          for (uint32_t padding = 0; padding <= 3; ++padding) {
            // Three is the smallest height at which FillRows makes a row of extremes.
            const uint32_t h = 3;
            test::GuardedRows in(w, h, l.channels, padding), out(w, h, l.channels, padding),
                same(w, h, l.channels, padding);
            FillRows(in, rng);
            // The copy is taken before any kernel runs, so the in-place call starts from the same
            // input as the separate one.
            std::copy(in.Bytes(), in.Bytes() + in.Size(), same.Bytes());
            MultiplyByMatrix(in.Const(), out.Mutable(), layout, k, path);
            MultiplyByMatrix(same.Const(), same.Mutable(), layout, k, path);
            const std::string where = std::string(test::NameOf(path)) + " type " + std::to_string(l.type) + " width " +
                                      std::to_string(w) + " padding " + std::to_string(padding);
            for (uint32_t y = 0; y < h; ++y)
              for (uint32_t x = 0; x < w; ++x) {
                const uint8_t* p = in.Const().Row<uint8_t>(y) + x * l.channels;
                const uint8_t* q = out.Const().Row<uint8_t>(y) + x * l.channels;
                const int64_t rgb[3] = {p[l.red], p[1], p[l.blue]};
                const uint32_t at[3] = {l.red, 1, l.blue};
                for (int i = 0; i < 3; ++i) {
                  // The samples are 64-bit, so the products and their sum are too, and the
                  // division cuts toward zero as in Reference.
                  const int64_t v = (k[i * 3] * rgb[0] + k[i * 3 + 1] * rgb[1] + k[i * 3 + 2] * rgb[2]) / 1024;
                  ASSERT_EQ(q[at[i]], std::clamp<int64_t>(v, 0, 255)) << where << " pixel " << x << "," << y;
                }
                if (l.channels == 4) {
                  ASSERT_EQ(q[3], 255) << where;
                }
              }
            // The separate output has already passed the formula, so equality here proves the
            // in-place result as well. Padding is left out: one buffer began as a copy of the
            // input and the other did not.
            ASSERT_EQ(PixelBytes(same.Const(), l.channels), PixelBytes(out.Const(), l.channels)) << where << " in place";
          }
      }
    }
}

}  // namespace
}  // namespace lmvx
