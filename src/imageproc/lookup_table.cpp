/*
 * Replaces colour samples by the table entries they index. ApplyLookupTables checks the pixel type
 * and table length, prepares the views and hands them to LookUp, which picks the sample width.
 * LookUpTyped then works out, row by row, which channel's table serves each sample slot, and
 * LookUpRow runs the inner loop. That loop does no bounds check, so the length test made
 * beforehand is what keeps its reads inside the tables.
 */
#include "imageproc/lookup_table.h"

#include <algorithm>

#include "acquisition/image_bitmap.h"
#include "imageproc/image_copy.h"
#include "imageproc/param_classes.h"
#include "imageproc/params_factory.h"

namespace lmvx {

namespace {

// slotTable[s]: the table of sample slot s of the row, null for alpha.
template <typename T>
void LookUpRow(const T* in, T* out, uint64_t n, const T* const* slotTable, uint32_t period) {
  uint64_t i = 0;
  if (period == 2) {
    const T* even = slotTable[0];
    const T* odd = slotTable[1];
    for (; i + 2 <= n; i += 2) {
      StoreSample(out, i, even[LoadSample(in, i)]);
      StoreSample(out, i + 1, odd[LoadSample(in, i + 1)]);
    }
    // The pair loop stops short of an odd last sample, which sits in an even column. With n = 5 it
    // handles 0 to 3, and sample 4 goes through the even table here.
    if (i < n) StoreSample(out, i, even[LoadSample(in, i)]);
    return;
  }
  // Whole pixels, unrolled: the three colour tables, alpha (a null table) opaque.
  constexpr T kOpaque = T(~T(0));
  const T* t0 = slotTable[0];
  const T* t1 = slotTable[1];
  const T* t2 = slotTable[2];
  // Steps by whole pixels and touches i + 2 unchecked, so n must be a multiple of 3.
  if (period == 3) {
    for (; i < n; i += 3) {
      StoreSample(out, i, t0[LoadSample(in, i)]);
      StoreSample(out, i + 1, t1[LoadSample(in, i + 1)]);
      StoreSample(out, i + 2, t2[LoadSample(in, i + 2)]);
    }
    return;
  }
  for (; i < n; i += 4) {  // alpha is the last sample of the pixel types with four
    StoreSample(out, i, t0[LoadSample(in, i)]);
    StoreSample(out, i + 1, t1[LoadSample(in, i + 1)]);
    StoreSample(out, i + 2, t2[LoadSample(in, i + 2)]);
    StoreSample(out, i + 3, kOpaque);
  }
}

template <typename T>
void LookUpTyped(const PointwiseImages& images, const ChannelLayout& layout, const T* const* tables) {
  // One sample per pixel still gets two slots, for even and odd columns, because the channel may
  // alternate along a row. ChannelOf also takes y, so the slots are worked out again for every
  // row.
  const uint32_t period = layout.samplesPerPixel == 1 ? 2 : layout.samplesPerPixel;
  for (uint32_t y = 0; y < images.src.height; ++y) {
    const T* slotTable[4] = {};
    for (uint32_t s = 0; s < period; ++s) {
      const uint8_t c = layout.ChannelOf(s, y);
      slotTable[s] = c == kAlpha ? nullptr : tables[c];
    }
    LookUpRow(images.src.Row<T>(y), reinterpret_cast<T*>(images.dst.Row(y)), images.rowSamples, slotTable, period);
  }
}

}  // namespace

void LookUp(const PointwiseImages& images, const ChannelLayout& layout, const CLookupTables& tables) {
  if (layout.sampleBytes == 2) {
    const uint16_t* t[3] = {tables.Table(0), tables.Table(1), tables.Table(2)};
    LookUpTyped<uint16_t>(images, layout, t);
    return;
  }
  // 8-bit outputs saturate the 16-bit entries once per execution, not per sample.
  uint8_t narrow[3][256];
  // The minimum must come before the cast: an entry of 300 becomes 255, while the cast alone would
  // give 44. Reading 256 entries per channel relies on the tables being at least that long.
  for (uint32_t c = 0; c < 3; ++c)
    for (uint32_t i = 0; i < 256; ++i) narrow[c][i] = static_cast<uint8_t>(std::min<uint16_t>(tables.Table(c)[i], 255));
  const uint8_t* t[3] = {narrow[0], narrow[1], narrow[2]};
  LookUpTyped<uint8_t>(images, layout, t);
}

bool ApplyLookupTables(const IImageBitmap& source, IImageBitmap* destination, CLookupTables& tables) {
  uint32_t type = 0;
  if (!source.GetPixelType(&type)) return false;
  // Recorded before any later exit, so the flag is updated even when the image is just copied or
  // the call fails.
  tables.SetGrayscale(IsMonochrome(type));
  const auto layout = ChannelLayoutOf(type);
  if (!layout) return CopyImageWhole(&source, destination);
  // An 8-bit sample can index up to 255 and a 16-bit one up to 65535, hence the two minimum
  // lengths.
  if (tables.Count() < (layout->sampleBytes == 1 ? 256U : 65536U)) return false;
  PointwiseImages images;
  if (!PreparePointwise(source, destination, *layout, &images)) return false;
  LookUp(images, *layout, tables);
  return true;
}

CSimpleLUTTable::CSimpleLUTTable(IImageProcAPI* api)
    : CAlgorithm("SimpleLUTTable", "SimpleLUTTable", algorithm_class::kOther, api) {}

bool CSimpleLUTTable::CreateParams(IParams** params) {
  *params = CreateParamsOfClass(class_names::kSimpleLUTTableParams).release();
  // The caller now owns the raw pointer and gives it back through DestroyParams.
  return *params != nullptr;
}

bool CSimpleLUTTable::Process(const IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults*) {
  auto* lut = As<CSimpleLUTTableParams>(params);
  if (lut == nullptr || source == nullptr || destination == nullptr) return false;
  return ApplyLookupTables(*source, destination, lut->Tables());
}

}  // namespace lmvx
