// The colour pipeline's parameter and result objects: the register links to the stage
// objects and the objects each owns.
#include <cstring>

#include "acquisition/image_bitmap.h"
#include "imageproc/param_classes.h"
#include "imageproc/params_factory.h"

namespace lmvx {

namespace {

using Stage = CColorPipelineParams::Stage;

// A register whose reads come from a stage object's feature; `atOnce` registers also write it
// there when written.
struct StageLink {
  uint32_t reg;
  Stage stage;
  const char* feature;
  // Selects the form in the register buffer: a 32-bit unsigned integer when set, else a 32-bit
  // float.
  bool integer = false;
  // Set for the registers whose values the pipeline's Process does not hand to a stage itself (2,
  // 33, 34 and 129); without it a written value would stay in the store and the stage would run
  // with its old one.
  bool atOnce = false;
};

// Numbers and features must agree with the register blocks in color_pipeline.cpp, where Process
// adds an index to a block's first register: 53 is 49 + 4, and 4 / 3 = 1 with 4 % 3 = 1 gives
// Matrix11.
constexpr StageLink kLinks[] = {
    {2, Stage::kAverage, "PixelDecimation", true, true},
    {17, Stage::kGamma, "RedGamma"},
    {18, Stage::kGamma, "GreenGamma"},
    {19, Stage::kGamma, "BlueGamma"},
    {33, Stage::kSharpen, "SharpenFactor", false, true},
    {34, Stage::kSharpen, "BorderType", true, true},
    {49, Stage::kMatrix, "Matrix00"},
    {50, Stage::kMatrix, "Matrix01"},
    {51, Stage::kMatrix, "Matrix02"},
    {52, Stage::kMatrix, "Matrix10"},
    {53, Stage::kMatrix, "Matrix11"},
    {54, Stage::kMatrix, "Matrix12"},
    {55, Stage::kMatrix, "Matrix20"},
    {56, Stage::kMatrix, "Matrix21"},
    {57, Stage::kMatrix, "Matrix22"},
    {65, Stage::kColorGimp, "HueAll"},
    {66, Stage::kColorGimp, "HueRed"},
    {67, Stage::kColorGimp, "HueYellow"},
    {68, Stage::kColorGimp, "HueGreen"},
    {69, Stage::kColorGimp, "HueCyan"},
    {70, Stage::kColorGimp, "HueBlue"},
    {71, Stage::kColorGimp, "HueMagenta"},
    {81, Stage::kColorGimp, "SaturationAll"},
    {82, Stage::kColorGimp, "SaturationRed"},
    {83, Stage::kColorGimp, "SaturationYellow"},
    {84, Stage::kColorGimp, "SaturationGreen"},
    {85, Stage::kColorGimp, "SaturationCyan"},
    {86, Stage::kColorGimp, "SaturationBlue"},
    {87, Stage::kColorGimp, "SaturationMagenta"},
    {97, Stage::kColorGimp, "LightnessAll"},
    {98, Stage::kColorGimp, "LightnessRed"},
    {99, Stage::kColorGimp, "LightnessYellow"},
    {100, Stage::kColorGimp, "LightnessGreen"},
    {113, Stage::kColorGimp, "Overlay"},
    {117, Stage::kColorGimp, "LightnessCyan"},
    {118, Stage::kColorGimp, "LightnessBlue"},
    {119, Stage::kColorGimp, "LightnessMagenta"},
    {129, Stage::kDemosaic, "BorderType", true, true},
    {161, Stage::kGamma, "RedGain"},
    {162, Stage::kGamma, "GreenGain"},
    {163, Stage::kGamma, "BlueGain"},
    {177, Stage::kAutoExposure, "OldExposure"},
    {178, Stage::kAutoExposure, "MinExposure"},
    {179, Stage::kAutoExposure, "MaxExposure"},
    {180, Stage::kAutoExposure, "ExposureThreshold"},
    {181, Stage::kAutoExposure, "DefaultGain"},
    {182, Stage::kAutoExposure, "MaxGainOffset"},
    {183, Stage::kAutoExposure, "OldGain"},
    {184, Stage::kAutoExposure, "TargetPixelAverage"},
};

// Returns null for a register without a link, such as 130 or 146, which leaves it to the base
// class and the store.
const StageLink* LinkOf(uint32_t reg) {
  for (const StageLink& link : kLinks)
    if (link.reg == reg) return &link;
  return nullptr;
}

constexpr uint32_t kMethodRegisters[] = {131, 146};
constexpr size_t kMethodMax = 31;

// Stage classes in the order the object creates them.
constexpr std::pair<Stage, const char*> kStageClasses[] = {
    {Stage::kSharpen, class_names::kSimpleSharpenParams},
    {Stage::kDemosaic, class_names::kDemosaicParams},
    {Stage::kAverage, class_names::kSimpleAverageParams},
    {Stage::kMatrix, class_names::kSimpleMatrixMultRGBParams},
    {Stage::kColorGimp, class_names::kQRTColorGimpParams},
    {Stage::kAutoExposure, class_names::kSimpleAutoExposureParams},
    {Stage::kGamma, class_names::kSimpleGammaParams},
    {Stage::kWhiteBalance, class_names::kSimpleWhiteBalanceParams},
};

// Turns a null object into an exception, so the register methods can use the stage objects without
// a null check.
template <typename T>
std::unique_ptr<T> Made(std::unique_ptr<T> object) {
  if (object == nullptr) throw std::bad_alloc();  // a stage's description file did not load
  return object;
}

}  // namespace

CColorPipelineParams::CColorPipelineParams() {
  for (const auto& [stage, cls] : kStageClasses) stages_[stage] = Made(CreateParamsOfClass(cls));
  // These defaults go into the stage objects, not the store; register reads still show them
  // through the links, so a fresh object gives 8 for register 2.
  stages_[kSharpen]->SetFloatNodeValue("SharpenFactor", 0.2);
  stages_[kSharpen]->SetIntegerNodeValue("BorderType", 4);
  stages_[kDemosaic]->SetIntegerNodeValue("BorderType", 0);
  stages_[kAverage]->SetIntegerNodeValue("PixelDecimation", 8);
}

CColorPipelineParams::~CColorPipelineParams() = default;

// Answers a linked register from the stage object, not the store, so a read shows what the stage
// last received: after a run with white balance, 161 gives the computed red gain, while the store
// keeps the written one. If the stage read fails, the buffer stays unchanged.
void CColorPipelineParams::ReadRegister(uint8_t* buffer, uint32_t reg, uint64_t length) {
  if (const StageLink* link = LinkOf(reg)) {
    INodeTree* stage = stages_[link->stage].get();
    if (link->integer) {
      int64_t value = 0;
      if (!stage->GetIntegerNodeValue(link->feature, value)) return;
      const auto v = static_cast<uint32_t>(value);
      // A request shorter than four bytes gets the leading bytes; a longer one leaves the rest of
      // the buffer untouched.
      std::memcpy(buffer, &v, std::min<uint64_t>(length, sizeof v));
    } else {
      double value = 0;
      if (!stage->GetFloatNodeValue(link->feature, value)) return;
      const auto v = static_cast<float>(value);
      std::memcpy(buffer, &v, std::min<uint64_t>(length, sizeof v));
    }
    return;
  }
  // Shortens the stored text itself before the base class reads it: a 40-character name keeps its
  // first 31, and Process compares the shortened name from then on.
  for (uint32_t method : kMethodRegisters)
    if (reg == method && Store().Text(reg).size() > kMethodMax) Store().SetText(reg, Store().Text(reg).substr(0, kMethodMax));
  TNamedNodeTree::ReadRegister(buffer, reg, length);
}

void CColorPipelineParams::WriteRegister(const uint8_t* buffer, uint32_t reg, uint64_t length) {
  // The base write comes first because the push below takes the value from the store.
  TNamedNodeTree::WriteRegister(buffer, reg, length);
  const StageLink* link = LinkOf(reg);
  if (link == nullptr || !link->atOnce) return;
  INodeTree* stage = stages_[link->stage].get();
  if (link->integer)
    stage->SetIntegerNodeValue(link->feature, static_cast<int64_t>(Store().Number(reg)));
  else
    stage->SetFloatNodeValue(link->feature, Store().Number(reg));
}

CColorPipelineResults::CColorPipelineResults() {
  stages_[kAverage] = Made(CreateResultsOfClass(class_names::kSimpleAverageResults));
  stages_[kAutoExposure] = Made(CreateResultsOfClass(class_names::kSimpleAutoExposureResults));
  stages_[kWhiteBalance] = Made(CreateResultsOfClass(class_names::kSimpleWhiteBalanceResults));
  // Process puts gamma output in image 0 when demosaic or sharpening follows, and demosaic or copy
  // output in image 1 when sharpening follows.
  for (auto& scratch : scratch_) scratch = std::make_unique<CImageBitmap>();
}

CColorPipelineResults::~CColorPipelineResults() = default;

}  // namespace lmvx
