/*
 * Runs one demosaic pass from a source bitmap into a destination bitmap. Process settles the
 * border mode from the parameter object, rejects unusable input, maps the pixel type to a mosaic
 * order and depth, plans the output, reshapes the destination and hands both row views to the
 * kernel. The order matters: these checks come before PrepareDestination, so input they refuse
 * leaves the destination as it was. The method fixed at construction decides which checks apply.
 */
#include "imageproc/demosaic_algorithms.h"

#include <optional>

#include "acquisition/image_bitmap.h"
#include "acquisition/pixel_type.h"
#include "imageproc/default_demosaic_params.h"
#include "imageproc/kernel_support/image_view.h"
#include "imageproc/param_classes.h"
#include "imageproc/params_factory.h"

namespace lmvx {
namespace {

using demosaic::BayerOrder;
using demosaic::Method;

struct BayerFormat {
  BayerOrder order;
  unsigned bits;
};

// Empty for a type outside these eight, which Process takes as the sign to copy the image instead
// of failing.
std::optional<BayerFormat> BayerFormatOf(uint32_t pixelType) {
  switch (pixelType) {
    case pfnc::BayerGR8: return BayerFormat{BayerOrder::GR, 8};
    case pfnc::BayerRG8: return BayerFormat{BayerOrder::RG, 8};
    case pfnc::BayerGB8: return BayerFormat{BayerOrder::GB, 8};
    case pfnc::BayerBG8: return BayerFormat{BayerOrder::BG, 8};
    case pfnc::BayerGR16: return BayerFormat{BayerOrder::GR, 16};
    case pfnc::BayerRG16: return BayerFormat{BayerOrder::RG, 16};
    case pfnc::BayerGB16: return BayerFormat{BayerOrder::GB, 16};
    case pfnc::BayerBG16: return BayerFormat{BayerOrder::BG, 16};
    default: return std::nullopt;
  }
}

bool IsQrt(Method m) { return m == Method::QrtBilinear || m == Method::QrtHQLinear || m == Method::QrtRawColor; }

uint32_t PixelTypeOf(demosaic::OutputLayout layout) {
  switch (layout) {
    case demosaic::OutputLayout::Bgra8: return pfnc::BGRa8;
    case demosaic::OutputLayout::Rgb8: return pfnc::RGB8;
    case demosaic::OutputLayout::Rgb16: return pfnc::RGB16;
  }
  return pfnc::BGRa8;
}

}  // namespace

CDemosaicAlgorithm::CDemosaicAlgorithm(const char* name, const char* description, Method method)
    : CAlgorithm(name, description, algorithm_class::kDemosaic), method_(method) {}

// release() gives up ownership, so the caller holds the raw object until it passes it to
// DestroyParams.
bool CDemosaicAlgorithm::CreateParams(IParams** params) {
  *params = CreateParamsOfClass(class_names::kDemosaicParams).release();
  return *params != nullptr;
}

bool CDemosaicAlgorithm::Process(const IImageBitmap* source, IImageBitmap* destination, IParams* params,
                                 IResults*) {
  const bool qrt = IsQrt(method_);
  uint32_t mode = 0;
  if (method_ != Method::QrtRawColor) {  // the raw-colour class never looks at parameters
    const CDemosaicParams* demosaicParams = As<CDemosaicParams>(params);
    if (params != nullptr && demosaicParams == nullptr) return false;  // another class
    if (demosaicParams == nullptr) {
      if (qrt) return false;
      demosaicParams = DefaultDemosaicParams();  // mode 0; should it not load, 0 all the same
    }
    if (demosaicParams != nullptr) mode = demosaicParams->BorderType();
  }
  if (source == nullptr || destination == nullptr || source->GetRawDataSize() == 0) return false;
  uint32_t pixelType = 0, width = 0, height = 0;
  if (!source->GetPixelType(&pixelType) || !source->GetSize(&width, &height)) return false;
  // The Simple family checks the size before the type: a small Mono8 image is refused too.
  if (!qrt && (width < demosaic::MinimumSize(method_, mode) || height < demosaic::MinimumSize(method_, mode)))
    return false;
  const std::optional<BayerFormat> format = BayerFormatOf(pixelType);
  // A 16-bit mosaic is demosaiced by the Simple classes but goes to CopyWhole for the QRT ones. A
  // Mono8 image that got past the size check is copied for both families.
  if (!format || (qrt && format->bits != 8)) return CopyWhole(source, destination);

  demosaic::OutputPlan plan;
  if (!demosaic::PlanOutput(method_, format->bits, width, height, mode, &plan)) return false;
  demosaic::ConstImage src{nullptr, 0, width, height};
  // The row length is worked out in 64 bits so the product cannot wrap: 640 pixels of 16 bits need
  // 640 * 2 = 1280 bytes.
  if (!RowsOf(source, height, uint64_t(width) * (format->bits / 8), &src.data, &src.stride)) return false;
  // A destination that refuses the new geometry (a received image) is never written.
  if (!PrepareDestination(destination, PixelTypeOf(plan.layout), plan.width, plan.height)) return false;
  demosaic::MutableImage dst{nullptr, 0, plan.width, plan.height};
  // Rows are asked for only now, because PrepareDestination may have changed the geometry they
  // depend on.
  if (!RowsOf(destination, plan.height, uint64_t(plan.width) * plan.BytesPerPixel(), &dst.data, &dst.stride))
    return false;
  return demosaic::Demosaic(method_, format->order, format->bits, src, dst, mode, IsUsingSSE());
}

}  // namespace lmvx
