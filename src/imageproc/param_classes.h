// The parameter and result classes of the registered algorithms. Each is its class's row of
// the feature table over a node tree; algorithms recognise their own by run-time type test.
// The algorithms built later add their typed accessors (and their kIndexed registers) here.
#pragma once

#include <array>
#include <memory>

#include "imageproc/image_copy.h"
#include "imageproc/node_tree_base.h"

namespace lmvx {

// One class per table row; the name is both the class name and the description file stem.
template <typename Base, const char* Name>
class TNamedNodeTree : public TTableNodeTree<Base> {
 public:
  static constexpr const char* kClassName = Name;
  TNamedNodeTree() : TTableNodeTree<Base>(*FindNodeTreeClass(Name)) {}
};

namespace class_names {
inline constexpr char kChangeBitDepthParams[] = "CChangeBitDepthParams";
inline constexpr char kColorPipelineParams[] = "CColorPipelineParams";
inline constexpr char kColorPipelineResults[] = "CColorPipelineResults";
inline constexpr char kCopyImageBitmapParams[] = "CCopyImageBitmapParams";
inline constexpr char kDemosaicParams[] = "CDemosaicParams";
inline constexpr char kQRTColorGimpParams[] = "CQRTColorGimpParams";
inline constexpr char kFileSaveParams[] = "CFileSaveParams";
inline constexpr char kImageFlipRotateParams[] = "CImageFlipRotateParams";
inline constexpr char kSimpleAdjustRGBGainParams[] = "CSimpleAdjustRGBGainParams";
inline constexpr char kSimpleAutoExposureParams[] = "CSimpleAutoExposureParams";
inline constexpr char kSimpleAutoExposureResults[] = "CSimpleAutoExposureResults";
inline constexpr char kSimpleAverageParams[] = "CSimpleAverageParams";
inline constexpr char kSimpleAverageResults[] = "CSimpleAverageResults";
inline constexpr char kSimpleGammaParams[] = "CSimpleGammaParams";
inline constexpr char kSimpleHistogramResults[] = "CSimpleHistogramResults";
inline constexpr char kSimpleLUTTableParams[] = "CSimpleLUTTableParams";
inline constexpr char kSimpleMatrixMultRGBParams[] = "CSimpleMatrixMultRGBParams";
inline constexpr char kSimpleSharpenParams[] = "CSimpleSharpenParams";
inline constexpr char kSimpleWhiteBalanceParams[] = "CSimpleWhiteBalanceParams";
inline constexpr char kSimpleWhiteBalanceResults[] = "CSimpleWhiteBalanceResults";
}  // namespace class_names

class CChangeBitDepthParams final : public TNamedNodeTree<CParams, class_names::kChangeBitDepthParams> {};
class CColorPipelineParams final : public TNamedNodeTree<CParams, class_names::kColorPipelineParams> {};
class CColorPipelineResults final : public TNamedNodeTree<CResults, class_names::kColorPipelineResults> {};
class CFileSaveParams final : public TNamedNodeTree<CParams, class_names::kFileSaveParams> {};
class CImageFlipRotateParams final : public TNamedNodeTree<CParams, class_names::kImageFlipRotateParams> {};
class CSimpleAdjustRGBGainParams final : public TNamedNodeTree<CParams, class_names::kSimpleAdjustRGBGainParams> {};
class CSimpleGammaParams final : public TNamedNodeTree<CParams, class_names::kSimpleGammaParams> {};
class CSimpleHistogramResults final : public TNamedNodeTree<CResults, class_names::kSimpleHistogramResults> {};
class CSimpleLUTTableParams final : public TNamedNodeTree<CParams, class_names::kSimpleLUTTableParams> {};
class CSimpleWhiteBalanceParams final : public TNamedNodeTree<CParams, class_names::kSimpleWhiteBalanceParams> {};
class CSimpleWhiteBalanceResults final : public TNamedNodeTree<CResults, class_names::kSimpleWhiteBalanceResults> {};

class CSimpleMatrixMultRGBParams final : public TNamedNodeTree<CParams, class_names::kSimpleMatrixMultRGBParams> {
 public:
  // m00, m01, m02, m10, ... m22 (registers 1 to 9).
  std::array<double, 9> Coefficients() const;
};

class CSimpleSharpenParams final : public TNamedNodeTree<CParams, class_names::kSimpleSharpenParams> {
 public:
  double Factor() const { return Store().Number(1); }
  uint32_t BorderType() const { return static_cast<uint32_t>(Store().Number(2)); }
};

class CSimpleAverageParams final : public TNamedNodeTree<CParams, class_names::kSimpleAverageParams> {
 public:
  uint32_t Step() const { return static_cast<uint32_t>(Store().Number(1)); }
};

class CSimpleAverageResults final : public TNamedNodeTree<CResults, class_names::kSimpleAverageResults> {
 public:
  void Set(double red, double green, double blue);
};

// Inputs of one auto-exposure step, by register.
struct AutoExposureInputs {
  double oldExposure, minExposure, maxExposure, threshold, red, green, blue, defaultGain, maxGainOffset, oldGain,
      target;
};

class CSimpleAutoExposureParams final : public TNamedNodeTree<CParams, class_names::kSimpleAutoExposureParams> {
 public:
  AutoExposureInputs Inputs() const;
};

class CSimpleAutoExposureResults final : public TNamedNodeTree<CResults, class_names::kSimpleAutoExposureResults> {
 public:
  void Set(double exposure, double gain) {
    Store().SetNumber(1, exposure);
    Store().SetNumber(2, gain);
  }
};

// The hue, saturation and lightness tables built from the parameters: per hue range (red,
// yellow, green, cyan, blue, magenta) one table of 256 entries each.
struct ColorGimpTables {
  uint8_t hue[6][256];
  uint8_t lightness[6][256];
  uint8_t saturation[6][256];
};

// Hue, saturation and lightness by range ("All", then the six ranges) and the overlap. The
// tables built from them stay until a write changes a value or a file is loaded.
class CQRTColorGimpParams final : public TNamedNodeTree<CParams, class_names::kQRTColorGimpParams> {
 public:
  static constexpr uint32_t kHue = 1, kSaturation = 17, kLightness = 33, kOverlap = 49, kLoad = 50;
  double Hue(uint32_t range) const { return Store().Number(kHue + range); }
  double Saturation(uint32_t range) const { return Store().Number(kSaturation + range); }
  double Lightness(uint32_t range) const { return Store().Number(kLightness + range); }
  double Overlap() const { return Store().Number(kOverlap); }
  // Null until built.
  const ColorGimpTables* Tables() const { return tables_.get(); }
  void SetTables(std::unique_ptr<ColorGimpTables> tables) { tables_ = std::move(tables); }

 protected:
  void WriteRegister(const uint8_t* buffer, uint32_t reg, uint64_t length) override;

 private:
  std::unique_ptr<ColorGimpTables> tables_;
};

class CDemosaicParams final : public TNamedNodeTree<CParams, class_names::kDemosaicParams> {
 public:
  // The border mode (register 1, "BorderType").
  uint32_t BorderType() const { return static_cast<uint32_t>(Store().Number(1)); }
};

class CCopyImageBitmapParams final : public TNamedNodeTree<CParams, class_names::kCopyImageBitmapParams> {
 public:
  CopyRegion Region() const;
};

}  // namespace lmvx
