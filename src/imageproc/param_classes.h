// The parameter and result classes of the registered algorithms. Each is its class's row of
// the feature table over a node tree; algorithms recognise their own by run-time type test.
// The algorithms built later add their typed accessors (and their kIndexed registers) here.
#pragma once

#include <array>
#include <memory>

#include "imageproc/image_copy.h"
#include "imageproc/lookup_tables.h"
#include "imageproc/node_tree_base.h"

namespace lmvx {

class IImageBitmap;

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

class CChangeBitDepthParams final : public TNamedNodeTree<CParams, class_names::kChangeBitDepthParams> {
 public:
  uint32_t BitDepth() const { return static_cast<uint32_t>(Store().Number(1)); }
};
class CFileSaveParams final : public TNamedNodeTree<CParams, class_names::kFileSaveParams> {
 public:
  const std::string& FileName() const { return Store().Text(1); }
};
class CImageFlipRotateParams final : public TNamedNodeTree<CParams, class_names::kImageFlipRotateParams> {
 public:
  const std::string& Flip() const { return Store().Text(1); }
  uint32_t Rotation() const { return static_cast<uint32_t>(Store().Number(2)); }
};
// Counts per sample value of red, green and blue; register 3 reads the count that registers
// 1 (channel, 3 meaning red) and 2 (index) select.
class CSimpleHistogramResults final : public TNamedNodeTree<CResults, class_names::kSimpleHistogramResults> {
 public:
  // Sizes the three channels to `bins` counters each, all 0.
  void Clear(uint32_t bins);
  uint32_t BinCount() const { return binCount_; }
  // Channel 0 red, 1 green, 2 blue; BinCount() counters.
  uint32_t* Bins(uint32_t channel) { return bins_[channel].get(); }
  const uint32_t* Bins(uint32_t channel) const { return bins_[channel].get(); }

 protected:
  void ReadRegister(uint8_t* buffer, uint32_t reg, uint64_t length) override;

 private:
  std::unique_ptr<uint32_t[]> bins_[3];
  uint32_t binCount_ = 0;
};

// Red, green and blue as registers 1, 2 and 3: the gains of RGB gain, the measured averages
// of white balance and the gains it computes.
template <const char* Name, typename Base = CParams>
class TRgbTriple : public TNamedNodeTree<Base, Name> {
 public:
  std::array<double, 3> Values() const {
    return {this->Store().Number(1), this->Store().Number(2), this->Store().Number(3)};
  }
  void SetValues(const std::array<double, 3>& v) {
    for (uint32_t c = 0; c < 3; ++c) this->Store().SetNumber(c + 1, v[c]);
  }
};

class CSimpleAdjustRGBGainParams final : public TRgbTriple<class_names::kSimpleAdjustRGBGainParams> {
 public:
  std::array<double, 3> Gains() const { return Values(); }
};
class CSimpleWhiteBalanceParams final : public TRgbTriple<class_names::kSimpleWhiteBalanceParams> {};
class CSimpleWhiteBalanceResults final : public TRgbTriple<class_names::kSimpleWhiteBalanceResults, CResults> {};

// Tables in the object; registers 3 to 6 are served here: the selected entry, the file
// actions and the loaded flag.
class CSimpleLUTTableParams final : public TNamedNodeTree<CParams, class_names::kSimpleLUTTableParams> {
 public:
  CLookupTables& Tables() { return tables_; }
  const CLookupTables& Tables() const { return tables_; }

 protected:
  void ReadRegister(uint8_t* buffer, uint32_t reg, uint64_t length) override;
  void WriteRegister(const uint8_t* buffer, uint32_t reg, uint64_t length) override;

 private:
  CLookupTables tables_;
};

// The values a gamma curve is built from (registers 1-3, 5-7, 9-11 and 13).
struct GammaCurve {
  std::array<double, 3> gamma{1, 1, 1};
  std::array<double, 3> gain{1, 1, 1};
  std::array<double, 3> offset{0, 0, 0};
  bool inverse = false;
  bool operator==(const GammaCurve&) const = default;
  // The identity: executions copy the image.
  bool Neutral() const { return *this == GammaCurve{}; }
};

// Caches the tables built from the curve; a change of any curve value and every load free
// them. Writes that leave the values as they were keep them.
class CSimpleGammaParams final : public TNamedNodeTree<CParams, class_names::kSimpleGammaParams> {
 public:
  GammaCurve Curve() const;
  void SetGray(bool gray);
  CLookupTables& Tables() { return tables_; }

 protected:
  void WriteRegister(const uint8_t* buffer, uint32_t reg, uint64_t length) override;

 private:
  CLookupTables tables_;
};

// The colour pipeline's settings and one parameter object per stage. Stage-linked registers
// read what the stage object holds; most of them reach it only when the pipeline executes
// (registers 2, 33, 34 and 129 at once).
class CColorPipelineParams final : public TNamedNodeTree<CParams, class_names::kColorPipelineParams> {
 public:
  enum Stage { kGamma, kMatrix, kSharpen, kAverage, kDemosaic, kColorGimp, kAutoExposure, kWhiteBalance, kStages };
  CColorPipelineParams();
  ~CColorPipelineParams() override;
  IParams* StageParams(Stage stage) const { return stages_[stage].get(); }

 protected:
  void ReadRegister(uint8_t* buffer, uint32_t reg, uint64_t length) override;
  void WriteRegister(const uint8_t* buffer, uint32_t reg, uint64_t length) override;

 private:
  std::unique_ptr<IParams> stages_[kStages];
};

// The pipeline's last averages, gains and exposure proposal, the stage result objects and
// the two scratch images between stages, all owned here whoever destroys the object.
class CColorPipelineResults final : public TNamedNodeTree<CResults, class_names::kColorPipelineResults> {
 public:
  enum Stage { kAverage, kAutoExposure, kWhiteBalance, kStages };
  CColorPipelineResults();
  ~CColorPipelineResults() override;
  IResults* StageResults(Stage stage) const { return stages_[stage].get(); }
  IImageBitmap* Scratch(uint32_t i) const { return scratch_[i].get(); }

 private:
  std::unique_ptr<IResults> stages_[kStages];
  std::unique_ptr<IImageBitmap> scratch_[2];
};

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
