// RGB gain, white balance, lookup table and gamma: the worked numbers, the registers their
// parameter objects serve, the failures, and the lookup-table and gamma parameter files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "acquisition/image_bitmap.h"
#include "acquisition/pixel_type.h"
#include "imageproc/gamma.h"
#include "imageproc/image_proc_api.h"
#include "imageproc/param_classes.h"
#include "imageproc/parameter_files.h"
#include "imageproc/white_balance.h"
#include "support/scoped_locale.h"
#include "support/scratch_dir.h"

namespace lmvx {
namespace {

// Gives null when the object is of another class.
template <typename T>
T* Own(INodeTree* tree) {
  return dynamic_cast<T*>(tree);
}

// One algorithm of the registry with its parameter object.
class AlgorithmFixture {
 public:
  // api_ is declared first, so it is built before this lookup and destroyed after the destructor
  // body has returned the parameters.
  explicit AlgorithmFixture(const char* key) : algorithm_(api_.GetAlgorithmByName(key)) {
    EXPECT_TRUE(algorithm_->CreateParams(&params_));
  }
  // The parameter object goes back to the algorithm that created it, so tests must not destroy it
  // themselves.
  ~AlgorithmFixture() { algorithm_->DestroyParams(params_); }
  IAlgorithm* operator->() const { return algorithm_; }
  IParams* Params() const { return params_; }
  // T must be the parameter class that belongs to the key: the cast's result is dereferenced
  // without a check.
  template <typename T>
  T& As() const {
    return *Own<T>(params_);
  }
  bool Run(const IImageBitmap& source, IImageBitmap& destination) {
    // Execute takes a non-const source, hence the cast. No results object is passed, so algorithms
    // that need one are run without this fixture.
    return algorithm_->Execute(const_cast<IImageBitmap*>(&source), &destination, params_, nullptr);
  }

 private:
  CImageProcAPI api_;
  IAlgorithm* algorithm_;
  IParams* params_ = nullptr;
};

// An image without padding, filled from samples in memory order. The list must not be longer than
// the image holds, as nothing checks its length.
CImageBitmap Image(uint32_t type, uint32_t w, uint32_t h, std::initializer_list<uint32_t> samples) {
  CImageBitmap image;
  EXPECT_TRUE(image.Resize(type, w, h, 0, 0));
  // Bits 16 to 23 of a pixel type give the bits one pixel occupies, not one sample. Mono12
  // occupies 16 and is stored as two bytes per sample; the 24-bit and 32-bit colour types named
  // here also pass the test but have one-byte samples, so they are excluded by name.
  const uint32_t bytes = (type >> 16 & 0xFF) >= 16 && type != pfnc::RGBa8 && type != pfnc::BGRa8 &&
                                 type != pfnc::RGB8 && type != pfnc::BGR8
                             ? 2
                             : 1;
  uint32_t i = 0;
  for (uint32_t s : samples) {
    if (bytes == 1) {
      image.GetRawData(0)[i] = static_cast<uint8_t>(s);
    } else {
      const auto v = static_cast<uint16_t>(s);
      std::memcpy(image.GetRawData(0) + 2 * i, &v, 2);
    }
    ++i;
  }
  return image;
}

// The index counts 16-bit samples from the start of the image, so this suits images without
// padding.
uint32_t Sample16(const IImageBitmap& image, uint32_t i) {
  uint16_t v;
  std::memcpy(&v, image.GetRawData(0) + 2 * i, 2);
  return v;
}

// ---- RGB gain: the worked numbers, by path.

struct GainRow {
  // One gain on one sample, with the value each path must give; the two differ where the vector
  // path limits the gain.
  const char* what;
  uint32_t type;
  double gain;            // all three
  uint32_t sample;        // first sample (the second is alpha for RGBa8)
  uint32_t scalar, vector;
};

TEST(RgbGainTest, WorkedNumbers) {
  // The 8-bit gains act as whole 64ths: 0.99 x 64 = 63.36 gives 63, and 64 x 63 / 64 = 63. For 5.0
  // the scalar path gives 10 x 320 / 64 = 50. The vector path's 3.9 becomes 249, and 10 x 249 / 64
  // = 38.9 is cut to 38.
  const GainRow rows[] = {
      {"1.5 x 200 clamps", pfnc::Mono8, 1.5, 200, 255, 255},
      {"0.99 is factor 63", pfnc::Mono8, 0.99, 64, 63, 63},
      {"5.0: the vector path limits to 3.9", pfnc::Mono8, 5.0, 10, 50, 38},
      {"negative gains give 0, also in unsigned lanes", pfnc::Mono8, -1.0, 200, 0, 0},
      {"NaN gives factor 0", pfnc::Mono8, NAN, 200, 0, 0},
      {"16-bit products beyond 32 bits saturate", pfnc::Mono16, 600.0, 65535, 65535, 65535},
      {"16-bit within range", pfnc::Mono16, 1.5, 40000, 60000, 60000},
  };
  for (bool sse : {false, true})
    for (const GainRow& row : rows) {
      SCOPED_TRACE(::testing::Message() << row.what << (sse ? " (SSE)" : " (scalar)"));
      AlgorithmFixture gain("adjustrgbgain");
      gain->SetUsingSSE(sse);
      gain.As<CSimpleAdjustRGBGainParams>().SetValues({row.gain, row.gain, row.gain});
      // A single pixel is far less than a vector holds, yet with SSE on it must still follow the
      // vector rule: 38, not 50, for the gain of 5.
      const CImageBitmap source = Image(row.type, 1, 1, {row.sample});
      CImageBitmap destination;
      ASSERT_TRUE(gain.Run(source, destination));
      const uint32_t out = row.type == pfnc::Mono16 ? Sample16(destination, 0) : destination.GetRawData(0)[0];
      EXPECT_EQ(out, sse ? row.vector : row.scalar);
    }
}

TEST(RgbGainTest, AlphaAndBayerPositions) {
  for (bool sse : {false, true}) {
    AlgorithmFixture gain("adjustrgbgain");
    gain->SetUsingSSE(sse);
    gain.As<CSimpleAdjustRGBGainParams>().SetValues({2.0, 1.0, 1.0});
    const CImageBitmap rgba = Image(pfnc::RGBa8, 1, 1, {10, 20, 30, 100});
    CImageBitmap out;
    ASSERT_TRUE(gain.Run(rgba, out));
    const uint8_t* p = out.GetRawData(0);
    // Red doubles from 10 to 20 and the other colours stay. Alpha depends on the path: the vector
    // path keeps 100, the scalar path writes 255.
    EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{20, 20, 30, sse ? 100 : 255}));
    // Only the red sites of BayerRG8 (even row, even column) change with the red gain.
    gain.As<CSimpleAdjustRGBGainParams>().SetValues({0.5, 1.0, 1.0});
    const CImageBitmap bayer = Image(pfnc::BayerRG8, 2, 2, {100, 100, 100, 100});
    ASSERT_TRUE(gain.Run(bayer, out));
    const uint8_t* b = out.GetRawData(0);
    // The red gain of 0.5 halves the first site alone. The other three hold the same 100, so a
    // gain applied to the wrong site would show.
    EXPECT_EQ(std::vector<int>(b, b + 4), (std::vector<int>{50, 100, 100, 100}));
  }
}

TEST(RgbGainTest, NeutralGainsAndOtherTypesCopyAndFailuresAreReported) {
  AlgorithmFixture gain("adjustrgbgain");
  const CImageBitmap mono12 = Image(pfnc::Mono12, 2, 1, {4095, 7});
  CImageBitmap out;
  ASSERT_TRUE(gain.Run(mono12, out));  // gains 1, 1, 1: the copy
  // Four bytes are the whole image: two samples of two bytes.
  EXPECT_EQ(std::memcmp(out.GetRawData(0), mono12.GetRawData(0), 4), 0);
  // Gains other than 1 rule out the neutral copy, so the next run shows that the pixel type alone
  // leads to a copy.
  gain.As<CSimpleAdjustRGBGainParams>().SetValues({2.0, 2.0, 2.0});
  CImageBitmap other;
  ASSERT_TRUE(gain.Run(mono12, other));  // a type without channels: copied unchanged
  EXPECT_EQ(std::memcmp(other.GetRawData(0), mono12.GetRawData(0), 4), 0);
  // A null parameter object and a null source are each reported as a failed execution.
  EXPECT_FALSE(gain->Execute(const_cast<CImageBitmap*>(&mono12), &out, nullptr, nullptr));
  EXPECT_FALSE(gain->Execute(nullptr, &out, gain.Params(), nullptr));
  // A source whose buffer is smaller than its geometry is never read.
  CImageBitmap empty;
  EXPECT_FALSE(gain.Run(empty, out));
}

// ---- White balance.

TEST(WhiteBalanceTest, GainsFromAverages) {
  struct Row {
    // Both arrays are in the order red, green, blue.
    std::array<double, 3> averages, gains;
  };
  // The rows follow the largest average divided by each channel's own, held between 0.25 and 4.
  // For 100, 200, 50 that is 2, 1, 4; for 100, 1000, 100 the outer ratios of 10 are held at 4.
  // With -5, -1, -2 the largest is -1, so red's 0.2 is raised to 0.25. A NaN average, or a zero
  // one that is also the largest, gives 4.
  const Row rows[] = {
      {{100, 200, 50}, {2.0, 1.0, 4.0}},   {{100, 1000, 100}, {4.0, 1.0, 4.0}},
      {{7, 7, 7}, {1.0, 1.0, 1.0}},        {{0, 0, 0}, {4.0, 4.0, 4.0}},
      {{-5, -1, -2}, {0.25, 1.0, 0.5}},    {{0, 50, 50}, {4.0, 1.0, 1.0}},
      {{-10, 10, 10}, {0.25, 1.0, 1.0}},   {{NAN, 10, 10}, {4.0, 1.0, 1.0}},
      {{NAN, NAN, NAN}, {4.0, 4.0, 4.0}},  {{0, 0, -3}, {4.0, 4.0, 0.25}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.averages[0] << " " << row.averages[1] << " " << row.averages[2]);
    // The comparison is exact, which works because each expected gain is a power of two.
    EXPECT_EQ(WhiteBalanceGains(row.averages), row.gains);
  }
}

TEST(WhiteBalanceTest, ExecuteFillsTheResultsWhichRefuseWrites) {
  CImageProcAPI api;
  IAlgorithm* wb = api.GetAlgorithmByName("whitebalance");
  IParams* params = nullptr;
  IResults* results = nullptr;
  ASSERT_TRUE(wb->CreateParams(&params) && wb->CreateResults(&results));
  ASSERT_TRUE(params->SetFloatNodeValue("RedAverage", 100) && params->SetFloatNodeValue("GreenAverage", 200) &&
              params->SetFloatNodeValue("BlueAverage", 50));
  // White balance works on averages rather than images, so null images are accepted. The parameter
  // object and the results object are both required, and each is left out once.
  EXPECT_FALSE(wb->Execute(nullptr, nullptr, params, nullptr));
  EXPECT_FALSE(wb->Execute(nullptr, nullptr, nullptr, results));
  ASSERT_TRUE(wb->Execute(nullptr, nullptr, params, results));
  double red = 0, green = 0, blue = 0;
  // The write's return value is not looked at; what counts is that the green gain read below is
  // still the computed 1.0 and not 3.0.
  results->SetFloatNodeValue("GreenGain", 3.0);
  ASSERT_TRUE(results->GetFloatNodeValue("RedGain", red) && results->GetFloatNodeValue("GreenGain", green) &&
              results->GetFloatNodeValue("BlueGain", blue));
  EXPECT_EQ((std::array<double, 3>{red, green, blue}), (std::array<double, 3>{2.0, 1.0, 4.0}));
  // This test uses no fixture, so it returns both objects itself.
  wb->DestroyParams(params);
  wb->DestroyResults(results);
}

// ---- Lookup table.

TEST(LookupTableTest, EntriesThroughTheRegisters) {
  AlgorithmFixture lut("luttable");
  IParams* p = lut.Params();
  int64_t value = -1;
  // Channel 3 writes all three tables; the read gives red.
  ASSERT_TRUE(p->SetIntegerNodeValue("SelectedChannel", 3) && p->SetIntegerNodeValue("SelectedIndex", 5));
  // A value goes to the channel and index selected beforehand, so both selections must come first.
  ASSERT_TRUE(p->SetIntegerNodeValue("Value", 7));
  ASSERT_TRUE(p->GetIntegerNodeValue("Value", value));
  EXPECT_EQ(value, 7);
  const CLookupTables& t = lut.As<CSimpleLUTTableParams>().Tables();
  // All three tables are inspected directly, because the register read above shows red alone.
  EXPECT_EQ(std::vector<int>({t.Table(0)[5], t.Table(1)[5], t.Table(2)[5]}), (std::vector<int>{7, 7, 7}));
  EXPECT_EQ(t.SavedCount(), 6U);  // the highest index written + 1
  // Green entries count as well.
  ASSERT_TRUE(p->SetIntegerNodeValue("SelectedChannel", 1) && p->SetIntegerNodeValue("SelectedIndex", 300));
  auto& port = lut.As<CSimpleLUTTableParams>();
  // 65537, whose low 16 bits are 1.
  const uint32_t wide = 65535 + 2;
  port.Write(&wide, 3, 4);  // the register takes the low 16 bits
  EXPECT_EQ(t.Table(1)[300], 1);
  // The count covers the highest index written in any channel: index 300 in green raises it from 6
  // to 301 for all of them.
  EXPECT_EQ(t.SavedCount(), 301U);
  // Out-of-range selections: reads leave the buffer, writes change nothing.
  uint8_t buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  // 65536 is one past the last table index, and 4 one past the channel value that addresses all
  // the tables.
  const uint32_t bigIndex = 65536, badChannel = 4, one = 1;
  for (auto [reg, v] : {std::pair{2U, bigIndex}, std::pair{1U, badChannel}}) {
    port.Write(&v, reg, 4);
    // The marker 0xEE survives only if the read stores nothing, not even a zero.
    port.Read(buffer, 3, 4);
    EXPECT_EQ(buffer[0], 0xEE);
    port.Write(&one, 3, 4);
  }
  // A write accepted for an index beyond 300 would have raised the count.
  EXPECT_EQ(t.SavedCount(), 301U);
}

TEST(LookupTableTest, AppliedEntriesSaturateAndShortTablesFail) {
  AlgorithmFixture lut("luttable");
  CLookupTables& t = lut.As<CSimpleLUTTableParams>().Tables();
  // One entry maps to 0 and one lies above the 8-bit range. Sample 12 has no entry written, so it
  // shows the identity a new table starts with.
  ASSERT_TRUE(t.SetEntry(0, 10, 0) && t.SetEntry(0, 11, 300));
  const CImageBitmap mono = Image(pfnc::Mono8, 3, 1, {10, 11, 12});
  CImageBitmap out;
  ASSERT_TRUE(lut.Run(mono, out));
  EXPECT_EQ(std::vector<int>(out.GetRawData(0), out.GetRawData(0) + 3), (std::vector<int>{0, 255, 12}));
  // A new object is the identity, but alpha becomes 255.
  AlgorithmFixture fresh("luttable");
  const CImageBitmap bgra = Image(pfnc::BGRa8, 1, 1, {1, 2, 3, 4});
  ASSERT_TRUE(fresh.Run(bgra, out));
  // The colours come back unchanged, but alpha 4 turns into 255, so even identity tables are not a
  // plain copy.
  EXPECT_EQ(std::vector<int>(out.GetRawData(0), out.GetRawData(0) + 4), (std::vector<int>{1, 2, 3, 255}));
  // Tables shorter than the sample range: failure, destination untouched.
  t.Resize(1024);
  CImageBitmap untouched = Image(pfnc::Mono8, 1, 1, {99});
  // A 16-bit image can index up to 65535, so 1024 entries are too few even though its single
  // sample, 5, would fit.
  EXPECT_FALSE(lut.Run(Image(pfnc::Mono16, 1, 1, {5}), untouched));
  EXPECT_EQ(untouched.GetRawData(0)[0], 99);
  // The type and height are not compared; the old sample and the old width stand for the untouched
  // image.
  EXPECT_EQ(untouched.GetWidth(), 1U);
  // Mono12 has no tables here: copied unchanged.
  const CImageBitmap mono12 = Image(pfnc::Mono12, 1, 1, {4000});
  ASSERT_TRUE(lut.Run(mono12, out));
  EXPECT_EQ(Sample16(out, 0), 4000U);
}

// ---- Gamma.

TEST(GammaTest, CurveEntries) {
  // One curve setting, the table length, and the entry expected at one index. The highest output
  // is n - 1, so 256 entries saturate at 255.
  struct Row {
    const char* what;
    double gamma, gain, offset;
    bool inverse;
    uint32_t n, index, entry;
  };
  // Offsets count in full ranges, so 1 lifts any entry to the top and -1 drops any to 0. A gamma
  // of 0.5 takes the square root: a quarter of the range, 64, goes to half of it, 128. Results
  // that are infinite or NaN must end as 0, and huge gains must saturate rather than wrap when
  // converted to an integer.
  const Row rows[] = {
      {"square root: 64 -> 128", 0.5, 1, 0, false, 256, 64, 128},
      {"offset 1 lifts all to the top", 1, 1, 1, false, 256, 3, 255},
      {"offset -1 drops all to 0", 1, 1, -1, false, 256, 200, 0},
      {"inverse with gain 0: infinite, 0", 1, 0, 0, true, 256, 100, 0},
      {"inverse with gain 0 at 0: NaN, 0", 1, 0, 0, true, 256, 0, 0},
      {"a gain beyond 32 bits saturates", 1, 1e12, 0, false, 256, 1, 255},
      {"a negative gain beyond 32 bits saturates at 0", 1, -1e12, 0, false, 256, 1, 0},
      {"16-bit identity", 1, 1, 0, false, 65536, 40000, 40000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<uint16_t> table(row.n);
    FillGammaCurve(table.data(), row.n, row.gamma, row.gain, row.offset, row.inverse);
    EXPECT_EQ(table[row.index], row.entry);
  }
}

TEST(GammaTest, TablesAreCachedUntilACurveValueChanges) {
  AlgorithmFixture gamma("gamma");
  IParams* p = gamma.Params();
  // The reference stays valid through the test, and Count tells the state of the cache: 0 after a
  // curve value changed, 256 after an 8-bit run, 65536 after construction or a 16-bit run.
  CLookupTables& tables = gamma.As<CSimpleGammaParams>().Tables();
  const CImageBitmap mono = Image(pfnc::Mono8, 2, 1, {64, 255});
  CImageBitmap out;
  // Neutral values copy and keep the construction tables.
  ASSERT_TRUE(gamma.Run(mono, out));
  EXPECT_EQ(tables.Count(), 65536U);
  ASSERT_TRUE(p->SetFloatNodeValue("Gamma", 0.5));  // all three
  EXPECT_EQ(tables.Count(), 0U);
  double red = 0;
  ASSERT_TRUE(p->GetFloatNodeValue("Gamma", red));
  // The combined node reads back the red value.
  EXPECT_EQ(red, 0.5);
  ASSERT_TRUE(gamma.Run(mono, out));
  // 64 became 128, so this run rebuilt the tables before applying them.
  EXPECT_EQ(out.GetRawData(0)[0], 128);
  EXPECT_EQ(tables.Count(), 256U);
  // A rebuild would restore 128 here, so the 1 in the later output shows that the tables were
  // reused.
  tables.Table(0)[64] = 1;  // marks the cache
  ASSERT_TRUE(p->SetFloatNodeValue("RedGamma", 0.5));  // the same value: the cache stays
  ASSERT_TRUE(gamma.Run(mono, out));
  EXPECT_EQ(out.GetRawData(0)[0], 1);
  // The curve is the same, but 256 entries cannot serve 16-bit samples.
  ASSERT_TRUE(gamma.Run(Image(pfnc::Mono16, 1, 1, {0}), out));
  EXPECT_EQ(tables.Count(), 65536U);  // another depth rebuilds
  // Any channel's value drops the tables, also one that a mono image would not use.
  ASSERT_TRUE(p->SetFloatNodeValue("BlueGain", 2.0));
  EXPECT_EQ(tables.Count(), 0U);
  // Inverse with otherwise neutral values applies the identity through the tables.
  AlgorithmFixture inverse("gamma");
  ASSERT_TRUE(inverse.Params()->SetBooleanNodeValue("Inverse", true));
  ASSERT_TRUE(inverse.Run(Image(pfnc::RGBa8, 1, 1, {1, 2, 3, 4}), out));
  // Alpha 255 instead of 4 shows that the tables were applied; the neutral copy would have kept
  // it.
  EXPECT_EQ(std::vector<int>(out.GetRawData(0), out.GetRawData(0) + 4), (std::vector<int>{1, 2, 3, 255}));
}

// ---- Parameter files of the lookup table and gamma.

using ToneFileTest = test::ScratchDirTest;

TEST_F(ToneFileTest, LookupTableFileTextAndOneChannelForm) {
  CLookupTables t;
  // Index 1 in blue is the highest written, so each channel is saved with two entries. Those never
  // written show the identity, such as value 1 at index 1 in red.
  t.SetEntry(0, 0, 9);
  t.SetEntry(2, 1, 65535);
  ASSERT_TRUE(SaveLookupTableFile(t, Path("a.xml")));
  // The text is compared byte for byte: the tabs, the line ends and the space before each closing
  // slash are all part of the format.
  EXPECT_EQ(Read("a.xml"),
            "<?xml version=\"1.0\"?>\n<values>\n"
            "\t<color channel=\"Red\">\n\t\t<LUT index=\"0\" value=\"9\" />\n\t\t<LUT index=\"1\" value=\"1\" />\n\t</color>\n"
            "\t<color channel=\"Green\">\n\t\t<LUT index=\"0\" value=\"0\" />\n\t\t<LUT index=\"1\" value=\"1\" />\n\t</color>\n"
            "\t<color channel=\"Blue\">\n\t\t<LUT index=\"0\" value=\"0\" />\n\t\t<LUT index=\"1\" value=\"65535\" />\n\t</color>\n"
            "</values>\n");
  // After a mono execution the channels still differ: all three are kept.
  t.SetGrayscale(true);
  ASSERT_TRUE(SaveLookupTableFile(t, Path("b.xml")));
  // The grayscale mark alone must not merge channels whose entries differ, since green and blue
  // would be lost.
  EXPECT_EQ(Read("b.xml"), Read("a.xml"));
  // Channel 3 writes all three tables, so they now agree over the saved range and one section can
  // stand for them.
  t.SetEntry(3, 0, 4);
  t.SetEntry(3, 1, 5);
  ASSERT_TRUE(SaveLookupTableFile(t, Path("c.xml")));
  EXPECT_EQ(Read("c.xml"),
            "<?xml version=\"1.0\"?>\n<values>\n"
            "\t<color channel=\"Grayscale\">\n\t\t<LUT index=\"0\" value=\"4\" />\n\t\t<LUT index=\"1\" value=\"5\" />\n"
            "\t</color>\n</values>\n");
  CLookupTables back;
  ASSERT_TRUE(LoadLookupTableFile(back, Path("c.xml")));
  EXPECT_TRUE(back.Grayscale() && back.Loaded());
  // The single section has to fill all three tables when it is loaded.
  EXPECT_EQ(std::vector<int>({back.Table(0)[1], back.Table(1)[1], back.Table(2)[1]}), (std::vector<int>{5, 5, 5}));
}

TEST_F(ToneFileTest, FullSixteenBitTablesRoundTrip) {
  CLookupTables t;
  // Each channel has its own slope, so swapped channels are noticed. The values wrap at 16 bits:
  // in channel 0, index 21845 gives 65552, stored as 16.
  for (uint32_t c = 0; c < 3; ++c)
    for (uint32_t i = 0; i < 65536; ++i) t.SetEntry(c, i, static_cast<uint16_t>(i * (c + 3) + 17));
  ASSERT_TRUE(SaveLookupTableFile(t, Path("full.xml")));
  CLookupTables back;
  // An entry set beforehand shows that loading replaces it: the file holds 17 at index 0.
  back.SetEntry(0, 0, 1);
  ASSERT_TRUE(LoadLookupTableFile(back, Path("full.xml")));
  EXPECT_EQ(back.SavedCount(), 65536U);
  for (uint32_t c = 0; c < 3; ++c)
    ASSERT_TRUE(std::equal(t.Table(c), t.Table(c) + 65536, back.Table(c))) << c;
}

TEST_F(ToneFileTest, LookupTableIndicesOutsideTheTableAreRefused) {
  Write("i.xml",
        "<values><color channel=\"Red\">"
        "<LUT index=\"65541\" value=\"1\"/>"   // would wrap onto 5
        "<LUT index=\"-1\" value=\"2\"/>"
        "<LUT index=\"7abc\" value=\"3\"/>"    // the leading number
        "<LUT index=\"3\" value=\"70000\"/>"   // the low 16 bits of the value
        "<LUT value=\"9\"/>"                   // no index reads as 0
        "</color><color channel=\"red\"><LUT index=\"20\" value=\"1\"/></color></values>");
  CLookupTables t;
  ASSERT_TRUE(LoadLookupTableFile(t, Path("i.xml")));
  // Still the identity: index 65541 was refused and not cut to its low 16 bits.
  EXPECT_EQ(t.Table(0)[5], 5);
  EXPECT_EQ(t.Table(0)[7], 3);
  // 4464. An oversized value is cut to 16 bits, whereas an oversized index drops its entry.
  EXPECT_EQ(t.Table(0)[3], 70000 - 65536);
  EXPECT_EQ(t.Table(0)[0], 9);
  EXPECT_EQ(t.Table(0)[20], 20);  // channel names keep their case
  // The highest accepted index is 7. Neither the refused 65541 nor the 20 in the section with the
  // unknown channel name raises the count.
  EXPECT_EQ(t.SavedCount(), 8U);  // the highest accepted index + 1
  EXPECT_FALSE(t.Grayscale());
  // A root of another name changes nothing.
  Write("r.xml", "<value><color channel=\"Red\"><LUT index=\"1\" value=\"0\"/></color></value>");
  EXPECT_FALSE(LoadLookupTableFile(t, Path("r.xml")));
  // Index 1 keeps its identity value, so the failed load did not apply the 0 from the file.
  EXPECT_EQ(t.Table(0)[1], 1);
}

// A German numeric locale writes a comma as the decimal sign and groups thousands with dots, so
// number formatting that follows the locale would spoil the file.
TEST_F(ToneFileTest, LookupTableFileThroughTheRegistersUnderAGermanLocale) {
  test::ScopedGermanNumericLocale german;
  if (!german.Active()) GTEST_SKIP() << "no German locale can be made here";
  AlgorithmFixture lut("luttable");
  IParams* p = lut.Params();
  // Four digits are needed here: grouping would turn 1234 into 1.234 and the text searched for
  // below would be missing.
  ASSERT_TRUE(p->SetIntegerNodeValue("SelectedIndex", 2) && p->SetIntegerNodeValue("Value", 1234));
  // Writing a path to this string node performs the save; the load node further down works the
  // same way.
  ASSERT_TRUE(p->SetStringNodeValue("SaveParameterFile", Path("l.xml")));
  EXPECT_NE(Read("l.xml").find("<LUT index=\"2\" value=\"1234\" />"), std::string::npos);
  AlgorithmFixture back("luttable");
  bool loaded = true;
  ASSERT_TRUE(back.Params()->GetBooleanNodeValue("ParameterFileLoaded", loaded));
  // A new object starts with the flag cleared, so the later true can only come from the load.
  EXPECT_FALSE(loaded);
  ASSERT_TRUE(back.Params()->SetStringNodeValue("LoadParameterFile", Path("l.xml")));
  ASSERT_TRUE(back.Params()->GetBooleanNodeValue("ParameterFileLoaded", loaded));
  EXPECT_TRUE(loaded);
  EXPECT_EQ(back.As<CSimpleLUTTableParams>().Tables().Table(0)[2], 1234);
  // Index 2 is the highest one saved, which makes three entries.
  EXPECT_EQ(back.As<CSimpleLUTTableParams>().Tables().SavedCount(), 3U);
}

TEST_F(ToneFileTest, GammaWritesOneGrayChannelOnlyWhenTheChannelsAgree) {
  AlgorithmFixture gamma("gamma");
  IParams* p = gamma.Params();
  // Red and green differ, so a single gray section could not hold both values.
  ASSERT_TRUE(p->SetFloatNodeValue("RedGamma", 2.2) && p->SetFloatNodeValue("GreenGamma", 1.8));
  CImageBitmap out;
  // Running a mono image marks the parameters as gray, the condition for writing one channel; the
  // unequal values must still prevent it.
  ASSERT_TRUE(gamma.Run(Image(pfnc::Mono8, 1, 1, {1}), out));  // gray now
  ASSERT_TRUE(p->SetStringNodeValue("SaveParameterFile", Path("g.xml")));
  const std::string three = Read("g.xml");
  EXPECT_NE(three.find("channel=\"Green\""), std::string::npos);
  // The value is written with two decimals, so 1.8 appears as 1.80.
  EXPECT_NE(three.find("<Gamma value=\"1.80\" />"), std::string::npos);
  // Sets all three channels to 2.2. The gray mark from the run above still holds, so now both
  // conditions for the single section are met.
  ASSERT_TRUE(p->SetFloatNodeValue("Gamma", 2.2));
  ASSERT_TRUE(p->SetStringNodeValue("SaveParameterFile", Path("one.xml")));
  const std::string one = Read("one.xml");
  EXPECT_NE(one.find("channel=\"Gray\""), std::string::npos);
  EXPECT_EQ(one.find("channel=\"Green\""), std::string::npos);
  // Loading frees the cached tables.
  ASSERT_TRUE(gamma.Run(Image(pfnc::Mono8, 1, 1, {1}), out));
  // Confirms that tables exist before the load; otherwise the count of 0 afterwards would prove
  // nothing.
  ASSERT_EQ(gamma.As<CSimpleGammaParams>().Tables().Count(), 256U);
  ASSERT_TRUE(p->SetStringNodeValue("LoadParameterFile", Path("g.xml")));
  EXPECT_EQ(gamma.As<CSimpleGammaParams>().Tables().Count(), 0U);
  double green = 0;
  ASSERT_TRUE(p->GetFloatNodeValue("GreenGamma", green));
  // Green was 2.2 just before the load, so 1.8 has to come from the three-channel file.
  EXPECT_NEAR(green, 1.8, 1e-6);
}

}  // namespace
}  // namespace lmvx
