// Sharpening: a slow reference written from the formulas (64-bit products, the vector rule of
// pixels in groups and the one alpha rule of a row), compared on whole images through the
// registry and on the kernels directly (rows ending at a guard page); the worked numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "acquisition/pixel_type.h"
#include "algorithm_images.h"
#include "imageproc/param_classes.h"
#include "imageproc/sharpen.h"
#include "support/param_name.h"

namespace lmvx {
namespace {

using test::AlgorithmRun;
using test::Fill;
using test::GuardedRows;

// ---- Reference -------------------------------------------------------------------------

struct Sample {
  // A view of packed samples: pixels follow each other without gaps inside a line, and the stride
  // carries whatever padding follows them.
  const uint8_t* base;
  size_t stride;
  SharpenFormat format;
  // Samples widen to signed 64 bits, so the differences and products of the reference can go
  // negative without wrapping. The 16-bit value is copied out with memcpy because an odd padding
  // can put a line at an odd address.
  int64_t At(int64_t x, int64_t y, uint32_t c) const {
    const uint8_t* p = base + size_t(y) * stride + (size_t(x) * format.channels + c) * (format.wide ? 2 : 1);
    if (!format.wide) return *p;
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
};

// The counterpart of Sample::At, with the same offset rule. The value must already be clamped to
// the format's range, since the cast keeps just the low 8 or 16 bits.
void Put(uint8_t* base, size_t stride, SharpenFormat f, int64_t x, int64_t y, uint32_t c, int64_t v) {
  uint8_t* p = base + size_t(y) * stride + (size_t(x) * f.channels + c) * (f.wide ? 2 : 1);
  if (!f.wide) {
    *p = static_cast<uint8_t>(v);
  } else {
    const auto w = static_cast<uint16_t>(v);
    std::memcpy(p, &w, 2);
  }
}

// Integer division in C++ truncates towards zero, so negatives are rounded by hand. For -2040 it
// computes (2040 + 255) / 256 = 8 and returns -8, where plain division gives -7; an exact -2048
// also gives -8.
int64_t FloorDiv256(int64_t v) { return v >= 0 ? v / 256 : -((-v + 255) / 256); }

// vector: the kernel the SSE switch chooses (Mono8, Mono16, RGBa8, BGRa8 only).
void ReferenceSharpen(const ConstImage& in, const MutableImage& out, SharpenFormat f, SharpenFrame frame,
                      double factor, bool vector, size_t lineBytes) {
  // Signed sizes keep comparisons such as x <= groupEnd - 1 right when groupEnd is 0.
  const int64_t w = in.width, h = in.height;
  const bool bytes = vector && !f.wide;  // the 8-bit vector rules
  double limited = factor;
  // NaN fails both comparisons and passes through, to become factor 0 below.
  if (bytes) limited = factor < 0 ? 0 : factor > 1 ? 1 : factor;
  double scaled = limited * 256;
  // The factor in 256ths, truncated: 0.2 gives 51.2 and so 51. NaN has to be tested first, as it
  // fails the range comparisons and would otherwise reach the cast, which is undefined for it. A
  // factor of 1.0e7 scales to 2.56e9 and is held at 2147483647.
  const int64_t k = std::isnan(scaled)            ? 0
                    : scaled >= 2147483647.0      ? 2147483647
                    : scaled <= -2147483648.0     ? -2147483648LL
                                                  : static_cast<int64_t>(scaled);
  const int64_t max = f.wide ? 65535 : 255;
  const Sample s{in.data, in.stride, f};
  // Groups start at x = 1 and hold 8 mono or 2 four-byte pixels.
  const int64_t group = f.channels == 1 ? 8 : 2;
  // The first x after the last whole group. For mono, width 9 gives 8, so pixels 1 to 7 follow the
  // group rule; width 8 gives 0 and no group; width 77 gives 72, which leaves pixels 72 to 75 to
  // the scalar rounding.
  const int64_t groupEnd = (w - 1) / group * group;
  // A cropped destination lacks the outer ring, so source pixel (1, 1) lands at (0, 0).
  const int64_t shift = frame == SharpenFrame::kCrop ? 1 : 0;
  // Just the interior, where all four neighbours exist. A width or height below 3 leaves nothing
  // to do here.
  for (int64_t y = 1; y + 1 < h; ++y)
    for (int64_t x = 1; x + 1 < w; ++x)
      for (uint32_t c = 0; c < f.channels; ++c) {
        const bool alpha = f.channels == 4 && c == 3;
        int64_t v;
        // Under the 8-bit vector rules alpha is sharpened like a colour channel; under the others
        // it becomes opaque.
        if (alpha && !bytes) {
          v = 255;
        } else {
          const int64_t centre = s.At(x, y, c);
          // The neighbours are taken from the same channel, so colours never mix. For 16-bit
          // samples the result stays within 4 x 65535 either way, and its product with a 32-bit k
          // fits easily in 64 bits.
          const int64_t lap = 4 * centre - s.At(x - 1, y, c) - s.At(x + 1, y, c) - s.At(x, y - 1, c) - s.At(x, y + 1, c);
          const bool inGroup = bytes && x <= groupEnd - 1;
          // The two roundings part just for negative products that are not multiples of 256. With
          // k 51 and a difference of -40, the product -2040 lowers the centre by 8 inside a group
          // and by 7 elsewhere.
          v = centre + (inGroup ? FloorDiv256(k * lap) : k * lap / 256);
          v = v < 0 ? 0 : v > max ? max : v;
        }
        Put(out.data, out.stride, f, x - shift, y - shift, c, v);
      }
  // A cropped destination has no frame, and its smaller geometry would not hold the writes below.
  if (frame == SharpenFrame::kCrop) return;
  const size_t pixel = f.channels * (f.wide ? 2u : 1u);
  // One frame pixel: the source's samples, or zero with alpha 255 so that a cleared four-channel
  // frame stays opaque.
  auto framePixel = [&](int64_t x, int64_t y) {
    for (uint32_t c = 0; c < f.channels; ++c)
      Put(out.data, out.stride, f, x, y, c,
          frame == SharpenFrame::kCopy ? s.At(x, y, c) : (f.channels == 4 && c == 3 ? 255 : 0));
  };
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x)
      if (y == 0 || y == h - 1 || x == 0 || x == w - 1) framePixel(x, y);
  // The bytes after the pixels of the first and last line. lineBytes must be at least w * pixel,
  // or the unsigned length wraps; when the two are equal nothing is touched. A zero frame leaves
  // this tail alone for formats with more than one channel.
  for (int64_t y : {int64_t{0}, h - 1}) {  // whole lines: copied, or cleared for mono
    uint8_t* line = out.data + size_t(y) * out.stride;
    if (frame == SharpenFrame::kCopy)
      std::memcpy(line + w * pixel, in.data + size_t(y) * in.stride + w * pixel, lineBytes - w * pixel);
    else if (f.channels == 1)
      std::memset(line + w * pixel, 0, lineBytes - w * pixel);
  }
}

// One pixel type the sharpening processes, and whether a vector kernel exists for it.
struct TypeRow {
  uint32_t type;
  SharpenFormat format;
  bool hasVector;
};

// Tests pick rows by index, for instance kTypes[4] for RGBa8, so a new row belongs at the end.
const TypeRow kTypes[] = {
    {pfnc::Mono8, {1, false}, true},  {pfnc::Mono16, {1, true}, true},  {pfnc::RGB8, {3, false}, false},
    {pfnc::BGR8, {3, false}, false},  {pfnc::RGBa8, {4, false}, true},  {pfnc::BGRa8, {4, false}, true},
    {pfnc::RGB16, {3, true}, false},
};

// The expected destination of an execution, as bytes.
std::vector<uint8_t> Expected(const CImageBitmap& source, const TypeRow* row, double factor, uint32_t border,
                              bool sse) {
  const uint32_t w = source.GetWidth(), h = source.GetHeight();
  // A null row stands for a type that is not processed. An image under 3 pixels either way has no
  // interior and is copied too, even when the border setting asks for a crop.
  if (row == nullptr || w < 3 || h < 3) return test::BytesOf(source);  // copied whole
  // Border values other than 1 and 2 mean the copied frame.
  const SharpenFrame frame = border == 1 ? SharpenFrame::kZero : border == 2 ? SharpenFrame::kCrop : SharpenFrame::kCopy;
  // Both edges go, so the smallest processed image, 3 x 3, crops to a single pixel.
  const uint32_t shrink = frame == SharpenFrame::kCrop ? 2 : 0;
  CImageBitmap out;
  EXPECT_TRUE(out.Resize(row->type, w - shrink, h - shrink, source.GetPaddingX(), source.GetPaddingY()));
  const ConstImage in{source.GetRawData(0), source.GetLineSize(), w, h};
  const MutableImage o{out.GetRawData(0), out.GetLineSize(), out.GetWidth(), out.GetHeight()};
  // Asking for SSE changes nothing for a type without a vector kernel: it is held to the scalar
  // rules.
  ReferenceSharpen(in, o, row->format, frame, factor, sse && row->hasVector, out.GetLineSize());
  return test::BytesOf(out);
}

// ---- Whole images through the registry ---------------------------------------------------

TEST(SharpenTest, MatchesReferenceOnEveryTypeSizeAndPadding) {
  // The fixed seed replays the same sizes, factors and borders, so a failure can be repeated.
  std::mt19937 rng(7);
  // Beside ordinary strengths these reach the edges of the factor rule: 0, a negative value,
  // values above 1 that the 8-bit vector path limits, one that saturates the 32-bit factor, and
  // NaN.
  const double factors[] = {0.2, 0.7, 1.0, 0.0, -0.6, 2.0, 37.5, 1.0e7, NAN};
  AlgorithmRun run("sharpen");
  auto& params = run.ParamsAs<CSimpleSharpenParams>();
  for (const TypeRow* row : {&kTypes[0], &kTypes[1], &kTypes[2], &kTypes[3], &kTypes[4], &kTypes[5], &kTypes[6],
                             static_cast<const TypeRow*>(nullptr)}) {
    // The null row is run with Mono12, which must come out as a plain copy.
    const uint32_t type = row ? row->type : pfnc::Mono12;
    for (uint32_t w : test::kSizes)
      for (uint32_t h : test::kSizes)
        for (uint32_t px = 0; px <= 3; ++px) {
          const uint32_t py = (w + h) % 2 ? 3 : 0;
          const Fill fill = rng() % 3 == 0 ? Fill::kExtreme : Fill::kRandom;
          CImageBitmap source = test::MakeImage(type, w, h, px, py, rng, fill);
          const double factor = factors[rng() % std::size(factors)];
          const uint32_t border = static_cast<uint32_t>(rng() % 5);
          // Register 1 holds the factor and register 2 the border. Both passes below share these
          // settings and the same source, so only the SSE switch differs.
          params.Store().SetNumber(1, factor);
          params.Store().SetNumber(2, border);
          for (bool sse : {false, true}) {
            run.Algorithm()->SetUsingSSE(sse);
            CImageBitmap destination;
            ASSERT_TRUE(run.Execute(&source, &destination));
            ASSERT_EQ(test::BytesOf(destination), Expected(source, row, factor, border, sse))
                << std::hex << type << std::dec << " " << w << "x" << h << " px " << px << " py " << py
                << " factor " << factor << " border " << border << " sse " << sse;
          }
        }
  }
}

// Run in place, a kernel overwrites lines whose old samples are still needed as neighbours of the
// next line.
TEST(SharpenTest, SourceThatIsItsDestinationGivesTheSameResult) {
  std::mt19937 rng(3);
  AlgorithmRun run("sharpen");
  CImageBitmap image = test::MakeImage(pfnc::RGBa8, 13, 7, 2, 1, rng);
  CImageBitmap expected;
  // Computed before the run, which overwrites the source. No parameter is set, so 0.2 and 4 have
  // to match the defaults of a new parameter object, and true its default SSE setting.
  const std::vector<uint8_t> bytes = Expected(image, &kTypes[4], 0.2, 4, true);
  ASSERT_TRUE(expected.Resize(pfnc::RGBa8, 13, 7, 2, 1));
  // The expected bytes come from a bitmap of this same geometry, so they fit it exactly.
  std::memcpy(expected.GetRawData(0), bytes.data(), bytes.size());
  ASSERT_TRUE(run.Execute(&image, &image));
  EXPECT_EQ(test::PixelsOf(image), test::PixelsOf(expected));
}

// ---- Kernels on rows that end at a guard page ------------------------------------------

TEST(SharpenKernelTest, VectorAndScalarKernelsMatchTheReferenceUpToTheGuardPage) {
  std::mt19937 rng(11);
  std::vector<uint32_t> widths;
  // Consecutive widths run through each remainder of the 8-pixel and 2-pixel groups, including
  // widths too small for any mono group.
  for (uint32_t w = 3; w <= 40; ++w) widths.push_back(w);
  widths.push_back(1001);
  for (const TypeRow& row : kTypes) {
    const uint32_t pixel = row.format.channels * (row.format.wide ? 2 : 1);
    for (uint32_t w : widths)
      for (uint32_t padding = 0; padding <= 3; ++padding)
        for (SharpenFrame frame : {SharpenFrame::kCopy, SharpenFrame::kZero, SharpenFrame::kCrop}) {
          const uint32_t h = 3 + (w % 3);
          GuardedRows source(w, h, pixel, padding);
          for (size_t i = 0; i < source.Size(); ++i) source.Bytes()[i] = static_cast<uint8_t>(rng());
          // One draw in four or so is 3.0, which separates the limited 8-bit vector factor (256)
          // from the scalar one (768). The others are thousandths from 0 to 1.
          const double factor = (rng() % 4 == 0) ? 3.0 : (rng() % 1001) / 1000.0;
          const uint32_t shrink = frame == SharpenFrame::kCrop ? 2 : 0;
          for (bool vector : {false, true}) {
            if (vector && !row.hasVector) continue;
            // Destination lines carry the same padding; the last ends at the guard page.
            GuardedRows out(w - shrink, h - shrink, pixel, padding);
            // Both buffers start at zero, so a kernel that writes into padding it should leave
            // alone shows up in the comparison of whole buffers.
            std::vector<uint8_t> expected(out.Size(), 0);
            std::memset(out.Bytes(), 0, out.Size());
            // Frame lines are written without their padding: the last one ends at the guard.
            ReferenceSharpen(source.Const(), {expected.data(), out.Mutable().stride, w - shrink, h - shrink}, row.format,
                             frame, factor, vector, frame == SharpenFrame::kCrop ? 0 : size_t(w) * pixel);
            // The line length is the pixels alone, matching the length given to the reference. The
            // factor is limited under the same condition as the reference's 8-bit vector rules.
            SharpenJob job{source.Const(), out.Mutable(), static_cast<uint32_t>(size_t(w) * pixel), row.format, frame,
                           SharpenFactorOf(factor, vector && !row.format.wide)};
            if (vector)
              SharpenVector(job);
            else
              SharpenScalar(job);
            ASSERT_EQ(std::vector<uint8_t>(out.Bytes(), out.Bytes() + out.Size()),
                      std::vector<uint8_t>(expected.begin(), expected.begin() + out.Size()))
                << std::hex << row.type << std::dec << " w " << w << " padding " << padding << " vector " << vector;
          }
        }
  }
}

// For factors 0 to 1 the vector kernel differs from the scalar one only by rounding negative
// corrections down inside groups (one less) and in the alpha of four-byte pixels.
TEST(SharpenKernelTest, VectorDiffersFromScalarOnlyByTheNamedDifferences) {
  std::mt19937 rng(5);
  for (const TypeRow& row : kTypes) {
    if (!row.hasVector) continue;
    // For mono, width 77 leaves interior pixels both inside and outside the groups, so both
    // roundings are compared.
    const uint32_t w = 77, h = 9, pixel = row.format.channels * (row.format.wide ? 2 : 1);
    GuardedRows source(w, h, pixel, 0);
    // About half of the bytes are 255, which gives large steps of both signs and many clamped
    // results.
    for (size_t i = 0; i < source.Size(); ++i) source.Bytes()[i] = static_cast<uint8_t>(rng() % 2 ? 255 : rng());
    for (double factor : {0.0, 0.2, 0.5, 0.99, 1.0}) {
      GuardedRows scalar(w, h, pixel, 0), vector(w, h, pixel, 0);
      // One job serves both kernels; between the runs just the destination and the factor are
      // replaced.
      SharpenJob job{source.Const(), scalar.Mutable(), w * pixel, row.format, SharpenFrame::kCopy,
                     SharpenFactorOf(factor, false)};
      SharpenScalar(job);
      job.destination = vector.Mutable();
      job.factor = SharpenFactorOf(factor, !row.format.wide);
      SharpenVector(job);
      const Sample a{scalar.Bytes(), w * pixel, row.format}, b{vector.Bytes(), w * pixel, row.format};
      for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
          for (uint32_t c = 0; c < row.format.channels; ++c) {
            // Alpha is left out: the scalar kernel writes 255 there, the vector kernel a sharpened
            // value.
            if (c == 3) continue;
            const int64_t d = b.At(x, y, c) - a.At(x, y, c);
            // The sixteen-bit kernels have to agree exactly. For bytes the vector result may be
            // one lower, never higher.
            ASSERT_TRUE(d == 0 || (d == -1 && !row.format.wide)) << factor << " " << x << "," << y << " " << d;
          }
    }
  }
}

// ---- Worked numbers ----------------------------------------------------------------------

struct Worked {
  const char* what;
  double factor;
  uint32_t centre, neighbours;
  bool sse;
  uint32_t expected;
};

// L is four times the centre minus its four neighbours. Centre 100 among 90s gives L 40, and 51 x
// 40 / 256 = 7 is added. With factor 2 the scalar path adds 512 x 40 / 256 = 80, the limited
// vector path 40. In the clamped rows L is 1000 and -1000.
const Worked kWorked[] = {
    {"k 51, L 40", 0.2, 100, 90, false, 107},
    {"k 51, L 40, group", 0.2, 100, 90, true, 107},
    {"k 51, L -40, scalar truncates", 0.2, 90, 100, false, 83},
    {"k 51, L -40, group rounds down", 0.2, 90, 100, true, 82},
    {"factor 2: scalar k 512", 2.0, 100, 90, false, 180},
    {"factor 2: vector limits k to 256", 2.0, 100, 90, true, 140},
    {"clamped high", 1.0, 250, 0, true, 255},
    {"clamped low", 1.0, 5, 255, false, 0},
};

class SharpenWorkedTest : public ::testing::TestWithParam<Worked> {};

TEST_P(SharpenWorkedTest, Mono8CentreInAGroup) {
  const Worked& c = GetParam();
  AlgorithmRun run("sharpen");
  // Only the factor is set. The check reads the centre at its source position, so it relies on a
  // default border that does not crop.
  run.ParamsAs<CSimpleSharpenParams>().Store().SetNumber(1, c.factor);
  run.Algorithm()->SetUsingSSE(c.sse);
  CImageBitmap source;
  ASSERT_TRUE(source.Resize(pfnc::Mono8, 9, 3, 0, 0));  // pixels 1..7 form the vector group
  std::memset(source.GetRawData(0), static_cast<int>(c.neighbours), source.GetRawDataSize());
  // Pixel 3 of the middle line, the only line that has both vertical neighbours.
  source.GetRawData(1)[3] = static_cast<uint8_t>(c.centre);
  CImageBitmap destination;
  ASSERT_TRUE(run.Execute(&source, &destination));
  EXPECT_EQ(destination.GetRawData(1)[3], c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Worked, SharpenWorkedTest, ::testing::ValuesIn(kWorked), test::NameFromWhat());

TEST(SharpenTest, FramesCropAndFallbacks) {
  // One parameter object serves all the blocks, so a setting stays in force until a later block
  // replaces it.
  AlgorithmRun run("sharpen");
  auto& params = run.ParamsAs<CSimpleSharpenParams>();
  std::mt19937 rng(1);
  {  // crop: 10 x 10 gives 8 x 8 with the source's padding
    params.Store().SetNumber(2, 2);
    CImageBitmap source = test::MakeImage(pfnc::Mono8, 10, 10, 3, 1, rng), destination;
    ASSERT_TRUE(run.Execute(&source, &destination));
    EXPECT_EQ(destination.GetWidth(), 8u);
    EXPECT_EQ(destination.GetHeight(), 8u);
    EXPECT_EQ(destination.GetPaddingX(), 3u);
    EXPECT_EQ(destination.GetPaddingY(), 1u);
  }
  {  // zero frame on RGBa8: opaque black
    params.Store().SetNumber(2, 1);
    CImageBitmap source = test::MakeImage(pfnc::RGBa8, 5, 4, 0, 0, rng), destination;
    ASSERT_TRUE(run.Execute(&source, &destination));
    // Pixel (4, 2) lies on the right edge but in neither the first nor the last line, so this
    // checks the side columns.
    for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(test::SampleAt(destination, 4, 2, c), c == 3 ? 255u : 0u);
  }
  {  // a uniform image keeps its interior whatever the factor
    // Equal neighbours make the difference 0, and even a factor of 1000 times 0 corrects nothing.
    // With the copied frame of border 4, the whole image must equal its source.
    params.Store().SetNumber(1, 1000);
    params.Store().SetNumber(2, 4);
    CImageBitmap source;
    ASSERT_TRUE(source.Resize(pfnc::RGB16, 6, 5, 0, 0));
    for (uint32_t i = 0; i < source.GetRawDataSize(); ++i) source.GetRawData(0)[i] = 0x35;
    CImageBitmap destination;
    ASSERT_TRUE(run.Execute(&source, &destination));
    EXPECT_EQ(test::BytesOf(destination), test::BytesOf(source));
  }
}

}  // namespace
}  // namespace lmvx
