// Lookup table: every sample replaced by the entry its value indexes in its channel's table.
#pragma once

#include "imageproc/algorithm.h"
#include "imageproc/channel_layout.h"
#include "imageproc/lookup_tables.h"
#include "imageproc/pointwise.h"

namespace lmvx {

// The tables applied to prepared views; the count must cover the sample range. 8-bit
// outputs saturate the entry to 255; alpha becomes 255.
void LookUp(const PointwiseImages& images, const ChannelLayout& layout, const CLookupTables& tables);

// The whole execution on bitmaps, shared with gamma: records whether the source is
// monochrome, copies pixel types without tables, and fails (destination untouched) when the
// tables are shorter than the sample range.
bool ApplyLookupTables(const IImageBitmap& source, IImageBitmap* destination, CLookupTables& tables);

class CSimpleLUTTable final : public CAlgorithm {
 public:
  explicit CSimpleLUTTable(IImageProcAPI* api);
  bool CreateParams(IParams** params) override;
  bool DestroyParams(IParams* params) override { return DeleteNodeTree(params); }

 protected:
  bool Process(const IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults* results) override;
  bool WorksInPlace() const override { return true; }
};

}  // namespace lmvx
