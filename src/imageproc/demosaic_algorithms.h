// The eight demosaic algorithms of the registry: the Simple family (bilinear,
// high-quality linear, pixel grouping, colorized, OpenCV) and the QRT family (bilinear,
// high-quality linear, raw colour). Each class only names its method; the bitmap handling
// they share is in CDemosaicAlgorithm, the pixels in the kernels of demosaic.h.
#pragma once

#include <cstdint>

#include "imageproc/demosaic/demosaic.h"
#include "imageproc/algorithm.h"

namespace lmvx {

class CDemosaicAlgorithm : public CAlgorithm {
 public:
  // A new demosaic parameter object; null and false when it cannot be made.
  bool CreateParams(IParams** params) override;
  bool DestroyParams(IParams* params) override { return DeleteNodeTree(params); }

 protected:
  CDemosaicAlgorithm(const char* name, const char* description, demosaic::Method method);
  bool Process(const IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults* results) override;

 private:
  demosaic::Method method_;
};

// The Simple family: parameters may be omitted (border mode 0), a mosaic smaller than
// the method's minimum is refused before its pixel type is looked at.
class CSimpleDemosaicBase : public CDemosaicAlgorithm {
 protected:
  CSimpleDemosaicBase(const char* name, demosaic::Method method) : CDemosaicAlgorithm(name, name, method) {}
};

class CSimpleDemosaicBilinear final : public CSimpleDemosaicBase {
 public:
  CSimpleDemosaicBilinear() : CSimpleDemosaicBase("SimpleDemosaicBilinear", demosaic::Method::Bilinear) {}
};

class CSimpleDemosaicHQLinear final : public CSimpleDemosaicBase {
 public:
  CSimpleDemosaicHQLinear() : CSimpleDemosaicBase("SimpleDemosaicHQLinear", demosaic::Method::HQLinear) {}
};

class CSimpleDemosaicPixelGroup final : public CSimpleDemosaicBase {
 public:
  CSimpleDemosaicPixelGroup() : CSimpleDemosaicBase("SimpleDemosaicPixelGroup", demosaic::Method::PixelGroup) {}
};

class CSimpleDemosaicColorized final : public CSimpleDemosaicBase {
 public:
  CSimpleDemosaicColorized() : CSimpleDemosaicBase("SimpleDemosaicColorized", demosaic::Method::Colorized) {}
};

class CSimpleDemosaicOpenCV final : public CSimpleDemosaicBase {
 public:
  CSimpleDemosaicOpenCV() : CSimpleDemosaicBase("SimpleDemosaicOpenCV", demosaic::Method::OpenCV) {}
};

// The QRT family: 8-bit mosaics only, no minimum size; the bilinear and high-quality
// classes need a parameter object.
class CQRTDemosaicBilinear final : public CDemosaicAlgorithm {
 public:
  CQRTDemosaicBilinear() : CDemosaicAlgorithm("qrtdemosaicbilinear", "QRTDemosaicBilinear", demosaic::Method::QrtBilinear) {}
};

class CQRTDemosaicHQLinear final : public CDemosaicAlgorithm {
 public:
  CQRTDemosaicHQLinear() : CDemosaicAlgorithm("qrtdemosaichqlinear", "QRTDemosaicHQLinear", demosaic::Method::QrtHQLinear) {}
};

class CQRTDemosaicRawColor final : public CDemosaicAlgorithm {
 public:
  CQRTDemosaicRawColor() : CDemosaicAlgorithm("qrtdemosaicrawcolor", "QRTDemosaicRawColor", demosaic::Method::QrtRawColor) {}
};

}  // namespace lmvx
