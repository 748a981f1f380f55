// The pointwise colour algorithms work in place: a source that is its own destination gives
// the pixels (and padding) a separate destination gets, and the same result, on every pixel
// type they process or copy, with the SSE switch on and off.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/pixel_type.h"
#include "algorithm_images.h"
#include "imageproc/param_classes.h"

namespace lmvx {
namespace {

struct InPlaceCase {
  const char* key;
  // Called once for a run object, before its first Execute, so the settings have to last through
  // the images that follow.
  std::function<void(test::AlgorithmRun&)> set;  // settings that change every sample
};

// adjustrgbgain appears twice, because neutral gains ask for a plain copy, where source and
// destination are the same memory.
const InPlaceCase kCases[] = {
    {"matrixmultrgb",
     [](test::AlgorithmRun& run) {
       // Each group of three adds up to 1, for instance 1.2 - 0.1 - 0.1. The weights off the
       // diagonal make an output sample depend on its neighbours in the pixel, so storing one
       // result before the other inputs are read would change the outcome.
       const double m[9] = {1.2, -0.1, -0.1, -0.15, 1.3, -0.15, -0.05, -0.2, 1.25};
       // The matrix entries are numbers 1 to 9 in the store, hence the 1 + i.
       for (uint32_t i = 0; i < 9; ++i) run.ParamsAs<CSimpleMatrixMultRGBParams>().Store().SetNumber(1 + i, m[i]);
     }},
    {"adjustrgbgain", [](test::AlgorithmRun& run) { run.ParamsAs<CSimpleAdjustRGBGainParams>().SetValues({1.5, 0.7, 2.0}); }},
    {"adjustrgbgain", [](test::AlgorithmRun&) {}},  // neutral gains: a copy onto itself
    {"luttable",
     [](test::AlgorithmRun& run) {
       CLookupTables& tables = run.ParamsAs<CSimpleLUTTableParams>().Tables();
       // The tables differ by channel, so a mix-up of channels shows: entry 1 is 7 in channel 0
       // and 7 + 2 * 91 = 189 in channel 2. The remainder keeps values within 16 bits; entry 9363
       // of channel 0 would be 65541 and becomes 5.
       for (uint32_t c = 0; c < 3; ++c)
         for (uint32_t i = 0; i < tables.Count(); ++i) tables.Table(c)[i] = static_cast<uint16_t>((i * 7 + c * 91) % 65536);
     }},
    {"gamma", [](test::AlgorithmRun& run) { ASSERT_TRUE(run.Params()->SetFloatNodeValue("Gamma", 0.45)); }},
    {"colorgimp",
     [](test::AlgorithmRun& run) {
       auto& store = run.ParamsAs<CQRTColorGimpParams>().Store();
       store.SetNumber(CQRTColorGimpParams::kHue, 10);
       store.SetNumber(CQRTColorGimpParams::kSaturation, 20);
       store.SetNumber(CQRTColorGimpParams::kOverlap, 50);
     }},
};

const uint32_t kTypes[] = {pfnc::Mono8,  pfnc::BayerRG8, pfnc::Mono16, pfnc::BayerGR16, pfnc::RGB8,
                           pfnc::BGR8,   pfnc::RGBa8,    pfnc::BGRa8,  pfnc::RGB16,     pfnc::Mono12Packed};

// The run with a separate destination is the reference, including its return value: an algorithm
// may refuse a type, but then it must refuse it in place too.
TEST(InPlaceTest, PointwiseAlgorithmsGiveTheSeparateDestinationsResult) {
  for (const InPlaceCase& c : kCases)
    for (const bool sse : {true, false}) {
      test::AlgorithmRun run(c.key);
      c.set(run);
      run.Algorithm()->SetUsingSSE(sse);
      for (const uint32_t type : kTypes)
        for (const uint32_t width : {1u, 7u, 33u, 70u})
          for (uint32_t padding = 0; padding <= 3; ++padding) {
            const uint32_t height = 5, paddingY = padding % 2;
            // same copies the generator before any number is drawn, so both MakeImage calls below
            // produce identical pixels. Copying it after the first call would give two different
            // images.
            std::mt19937 rng(width * 31 + padding), same(rng);
            const CImageBitmap source = test::MakeImage(type, width, height, padding, paddingY, rng);
            CImageBitmap image = test::MakeImage(type, width, height, padding, paddingY, same), separate;
            // Execute takes a non-const pointer. The object itself is const, so writing through
            // the cast pointer would be undefined behaviour, and the run has to leave its source
            // alone.
            const bool expected = run.Execute(const_cast<CImageBitmap*>(&source), &separate);
            const std::string where = std::string(c.key) + (sse ? " SSE " : " scalar ") + "type " +
                                      std::to_string(type) + " width " + std::to_string(width) + " padding " +
                                      std::to_string(padding);
            ASSERT_EQ(run.Execute(&image, &image), expected) << where;
            ASSERT_EQ(test::PixelsOf(image), test::PixelsOf(separate)) << where;
            ASSERT_EQ(test::BytesOf(image).size(), test::BytesOf(separate).size()) << where;
          }
    }
}

// A bitmap of another kind than the library's, free to move its bytes on every resize: the
// old block is kept but overwritten, so a kernel still reading it gets other pixels (and
// would read freed memory on a bitmap that releases it).
class MovingBitmap final : public IImageBitmap {
 public:
  // Takes over the image by move and keeps it behind a pointer, so that Resize can swap the whole
  // block while the MovingBitmap object stays where it is.
  explicit MovingBitmap(CImageBitmap&& initial) : current_(std::make_unique<CImageBitmap>(std::move(initial))) {}
  uint8_t* GetRawData(uint32_t line) override { return current_->GetRawData(line); }
  const uint8_t* GetRawData(uint32_t line) const override { return current_->GetRawData(line); }
  uint32_t GetRawDataSize() const override { return current_->GetRawDataSize(); }
  uint32_t GetLineSize() const override { return current_->GetLineSize(); }
  bool GetSize(uint32_t* w, uint32_t* h) const override { return current_->GetSize(w, h); }
  uint32_t GetWidth() const override { return current_->GetWidth(); }
  uint32_t GetHeight() const override { return current_->GetHeight(); }
  bool GetPadding(uint32_t* x, uint32_t* y) const override { return current_->GetPadding(x, y); }
  uint32_t GetPaddingX() const override { return current_->GetPaddingX(); }
  uint32_t GetPaddingY() const override { return current_->GetPaddingY(); }
  bool GetPixelType(uint32_t* t) const override { return current_->GetPixelType(t); }
  // The new block is made first, and a failure returns before the old one is touched. After that
  // the old pixels are overwritten and the block retired, so a successful resize changes the
  // address even when the geometry stays the same.
  bool Resize(uint32_t type, uint32_t w, uint32_t h, uint32_t px, uint32_t py) override {
    auto fresh = std::make_unique<CImageBitmap>();
    if (!fresh->Resize(type, w, h, px, py)) return false;
    // Neither block holds the source pixels after a resize: the new one is 0x5A throughout and the
    // old one 0xA5. A kernel that reads either of them gets a result that differs from the
    // separate one.
    if (fresh->GetRawDataSize() != 0) std::memset(fresh->GetRawData(0), 0x5A, fresh->GetRawDataSize());
    if (current_->GetRawDataSize() != 0) std::memset(current_->GetRawData(0), 0xA5, current_->GetRawDataSize());
    // Retired blocks live as long as the bitmap, so a stale pointer reads wrong pixels, which the
    // comparison finds, instead of freed memory.
    retired_.push_back(std::move(current_));
    current_ = std::move(fresh);
    return true;
  }
  void Reset() override { current_->Reset(); }

 private:
  std::unique_ptr<CImageBitmap> current_;
  std::vector<std::unique_ptr<CImageBitmap>> retired_;
};

// To pass, an algorithm must take what it needs from the source before it resizes the destination,
// or not resize an image that already has the right shape. Fetching the source pointer first is
// not enough, since the old block is overwritten.
TEST(InPlaceTest, ABitmapThatMovesItsBytesOnResizeStillGetsTheSeparateResult) {
  for (const InPlaceCase& c : kCases) {
    test::AlgorithmRun run(c.key);
    c.set(run);
    for (const uint32_t type : {pfnc::RGB8, pfnc::BGRa8, pfnc::RGB16, pfnc::Mono8}) {
      std::mt19937 rng(type), same(rng);
      const CImageBitmap source = test::MakeImage(type, 9, 4, 2, 1, rng);
      MovingBitmap image(test::MakeImage(type, 9, 4, 2, 1, same));
      CImageBitmap separate;
      const bool expected = run.Execute(const_cast<CImageBitmap*>(&source), &separate);
      const std::string where = std::string(c.key) + " type " + std::to_string(type);
      ASSERT_EQ(run.Execute(&image, &image), expected) << where;
      ASSERT_EQ(test::PixelsOf(image), test::PixelsOf(separate)) << where;
    }
  }
}

}  // namespace
}  // namespace lmvx
