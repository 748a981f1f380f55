#include "imageproc/color_pipeline.h"

#include <array>
#include <cstring>
#include <string>

#include "acquisition/image_bitmap.h"
#include "imageproc/algorithm_registry.h"
#include "imageproc/channel_layout.h"
#include "imageproc/image_proc_api.h"
#include "imageproc/param_classes.h"
#include "imageproc/params_factory.h"

namespace lmvx {

namespace {

// Registry keys of the stage instances, in the order of the stage enumeration.
constexpr const char* kStageKeys[] = {
    "average",         "whitebalance",  "gamma",     "demosaicbilinear", "demosaichqlinear",
    "demosaicopencv",  "demosaicpixelgroup", "demosaiccolorized", "matrixmultrgb", "colorgimp",
    "sharpen",         "autoexposure",  "copyimagebitmap",
};

constexpr const char* kDemosaicMethods[] = {"Bilinear", "HQLinear", "OpenCV", "PixelGroup", "Colorized"};

// Own registers of the pipeline parameters.
constexpr uint32_t kWhiteBalanceEnabled = 1;
constexpr uint32_t kGammas = 17;
constexpr uint32_t kSharpenEnabled = 35;
constexpr uint32_t kMatrixCoefficients = 49;  // row-major
constexpr uint32_t kHue = 65, kSaturation = 81;
constexpr uint32_t kLightness[7] = {97, 98, 99, 100, 117, 118, 119};
constexpr uint32_t kOverlap = 113;
constexpr uint32_t kDemosaicEnabled = 130;
constexpr uint32_t kDemosaicMethod = 131;
constexpr uint32_t kCorrectionEnabled = 145;
constexpr uint32_t kCorrectionMethod = 146;
constexpr uint32_t kGains = 161;
constexpr uint32_t kExposureSettings = 177;  // 177 to 184
constexpr uint32_t kAutoExposureEnabled = 185;

// Registers of the pipeline results.
constexpr uint32_t kAverages = 1;  // red, green, blue, grey
constexpr uint32_t kResultGains = 17;
constexpr uint32_t kNewExposure = 33, kNewGain = 34;

constexpr const char* kRanges[] = {"All", "Red", "Yellow", "Green", "Cyan", "Blue", "Magenta"};
constexpr const char* kColours[] = {"Red", "Green", "Blue"};
constexpr const char* kExposureFeatures[] = {"OldExposure", "MinExposure", "MaxExposure", "ExposureThreshold",
                                             "DefaultGain", "MaxGainOffset", "OldGain", "TargetPixelAverage"};
// The push order of the exposure settings: the target first.
constexpr uint32_t kExposurePushOrder[] = {7, 0, 1, 2, 3, 4, 5, 6};

std::string Named(const char* prefix, const char* name) { return std::string(prefix) + name; }

// Reads a stage result into a results field; the field keeps its value when the read fails.
void Pull(INodeTree* from, const std::string& feature, CRegisterStore& into, uint32_t reg) {
  double value = 0;
  if (from->GetFloatNodeValue(feature, value)) into.SetNumber(reg, value);
}

}  // namespace

CColorPipeline::CColorPipeline(IImageProcAPI* api)
    : CAlgorithm("colorpipeline", "ColorPipeline", algorithm_class::kOther, api) {
  // Private instances, made as the registry makes its own: the API and SSE settings of the
  // application do not reach them.
  for (size_t s = 0; s < kStages; ++s)
    for (const AlgorithmRow& row : AlgorithmRegistry())
      if (std::strcmp(row.key, kStageKeys[s]) == 0) stages_[s] = row.factory(api);
}

CColorPipeline::~CColorPipeline() {
  for (size_t s = kStages; s-- > 0;) stages_[s].reset();
}

bool CColorPipeline::CreateParams(IParams** params) {
  *params = CreateParamsOfClass(class_names::kColorPipelineParams).release();
  return *params != nullptr;
}

bool CColorPipeline::CreateResults(IResults** results) {
  *results = CreateResultsOfClass(class_names::kColorPipelineResults).release();
  return *results != nullptr;
}

bool CColorPipeline::Run(Stage stage, const IImageBitmap* source, IImageBitmap* destination, IParams* params,
                         IResults* results) const {
  IAlgorithm* algorithm = stages_[stage].get();
  if (algorithm == nullptr) return false;
  auto* src = const_cast<IImageBitmap*>(source);  // stages only read their source
  return Api() != nullptr ? Api()->ExecuteAlgorithm(algorithm, src, destination, params, results)
                          : algorithm->Execute(src, destination, params, results);
}

bool CColorPipeline::Process(const IImageBitmap* source, IImageBitmap* destination, IParams* params,
                             IResults* results) {
  auto* p = As<CColorPipelineParams>(params);
  auto* r = As<CColorPipelineResults>(results);
  if (p == nullptr || r == nullptr || source == nullptr || destination == nullptr || source->GetRawDataSize() == 0)
    return false;
  uint32_t type = 0;
  if (!source->GetPixelType(&type)) return false;
  const CRegisterStore& own = p->Store();
  CRegisterStore& out = r->Store();
  auto on = [&](uint32_t reg) { return own.Number(reg) != 0.0; };
  const bool colour = !IsMonochrome(type);
  const bool whiteBalance = on(kWhiteBalanceEnabled) && colour;
  const bool autoExposure = on(kAutoExposureEnabled);
  const bool sharpen = on(kSharpenEnabled);
  const bool demosaic = colour && on(kDemosaicEnabled);
  const bool correct = colour && on(kCorrectionEnabled);

  // An unknown method would leave the destination unwritten or stale: refuse before any stage.
  Stage demosaicStage = kStages;
  if (demosaic) {
    for (size_t i = 0; i < std::size(kDemosaicMethods); ++i)
      if (own.Text(kDemosaicMethod) == kDemosaicMethods[i]) demosaicStage = static_cast<Stage>(kBilinear + i);
    if (demosaicStage == kStages) return false;
  }

  using PS = CColorPipelineParams;
  using RS = CColorPipelineResults;
  // Statistics and the exposure proposal; these stages write no pixels, so their failures
  // leave the last values in the results and the pipeline goes on.
  if (whiteBalance || autoExposure) {
    INodeTree* averages = r->StageResults(RS::kAverage);
    Run(kAverage, source, nullptr, p->StageParams(PS::kAverage), r->StageResults(RS::kAverage));
    if (colour) {
      for (uint32_t c = 0; c < 3; ++c) Pull(averages, Named(kColours[c], "Average"), out, kAverages + c);
    } else {
      Pull(averages, "GrayAverage", out, kAverages + 3);
    }
    if (autoExposure) {
      INodeTree* ae = p->StageParams(PS::kAutoExposure);
      if (colour) {
        for (uint32_t c = 0; c < 3; ++c) ae->SetFloatNodeValue(Named(kColours[c], "Average"), out.Number(kAverages + c));
      } else {
        ae->SetFloatNodeValue("GrayAverage", out.Number(kAverages + 3));
      }
      for (uint32_t i : kExposurePushOrder) ae->SetFloatNodeValue(kExposureFeatures[i], own.Number(kExposureSettings + i));
      Run(kAutoExposure, nullptr, nullptr, p->StageParams(PS::kAutoExposure), r->StageResults(RS::kAutoExposure));
      Pull(r->StageResults(RS::kAutoExposure), "NewExposure", out, kNewExposure);
      Pull(r->StageResults(RS::kAutoExposure), "NewGain", out, kNewGain);
    }
  }

  std::array<double, 3> gains{}, gammas{};
  if (whiteBalance) {
    INodeTree* wb = p->StageParams(PS::kWhiteBalance);
    for (uint32_t c = 0; c < 3; ++c) wb->SetFloatNodeValue(Named(kColours[c], "Average"), out.Number(kAverages + c));
    Run(kWhiteBalance, nullptr, nullptr, p->StageParams(PS::kWhiteBalance), r->StageResults(RS::kWhiteBalance));
    for (uint32_t c = 0; c < 3; ++c)
      Pull(r->StageResults(RS::kWhiteBalance), Named(kColours[c], "Gain"), out, kResultGains + c);
    for (uint32_t c = 0; c < 3; ++c) gains[c] = out.Number(kResultGains + c);
  } else {
    for (uint32_t c = 0; c < 3; ++c) gains[c] = own.Number(kGains + c);
  }
  INodeTree* gamma = p->StageParams(PS::kGamma);
  bool curve = false;
  for (uint32_t c = 0; c < 3; ++c) {
    gammas[c] = own.Number(kGammas + c);
    // Unchanged values keep the gamma stage's cached tables.
    gamma->SetFloatNodeValue(Named(kColours[c], "Gain"), gains[c]);
    gamma->SetFloatNodeValue(Named(kColours[c], "Gamma"), gammas[c]);
    curve = curve || !(gains[c] == 1.0) || !(gammas[c] == 1.0);
  }

  // Targets: a scratch image where a later stage still works on the pixels.
  IImageBitmap* gammaTarget = demosaic || sharpen ? r->Scratch(0) : destination;
  IImageBitmap* laterTarget = sharpen ? r->Scratch(1) : destination;
  const IImageBitmap* current = source;
  if (curve) {
    if (!Run(kGamma, source, gammaTarget, p->StageParams(PS::kGamma), nullptr)) return false;
    current = gammaTarget;
  }
  if (demosaic) {
    if (!Run(demosaicStage, current, laterTarget, p->StageParams(PS::kDemosaic), nullptr)) return false;
    current = laterTarget;
  } else if (current == source && (!sharpen || correct)) {
    // Mono, or colour without demosaic: the destination (or the image colour correction works
    // on) must hold the image; a copy nobody sees is skipped.
    if (!Run(kCopy, source, laterTarget, nullptr, nullptr)) return false;
    current = laterTarget;
  }

  if (correct && current->GetRawDataSize() != 0) {
    auto* image = const_cast<IImageBitmap*>(current);  // a scratch image or the destination
    const std::string& method = own.Text(kCorrectionMethod);
    if (method == "Matrix3x3RGB") {
      INodeTree* matrix = p->StageParams(PS::kMatrix);
      for (uint32_t i = 0; i < 9; ++i)
        matrix->SetFloatNodeValue("Matrix" + std::to_string(i / 3) + std::to_string(i % 3), own.Number(kMatrixCoefficients + i));
      if (!Run(kMatrix, image, image, p->StageParams(PS::kMatrix), nullptr)) return false;
    } else if (method == "ColorGimp") {
      INodeTree* hsl = p->StageParams(PS::kColorGimp);
      for (uint32_t i = 0; i < 7; ++i) {
        hsl->SetFloatNodeValue(Named("Hue", kRanges[i]), own.Number(kHue + i));
        hsl->SetFloatNodeValue(Named("Saturation", kRanges[i]), own.Number(kSaturation + i));
        hsl->SetFloatNodeValue(Named("Lightness", kRanges[i]), own.Number(kLightness[i]));
      }
      hsl->SetFloatNodeValue("Overlay", own.Number(kOverlap));
      if (!Run(kColorGimp, image, image, p->StageParams(PS::kColorGimp), nullptr)) return false;
    }
  }

  if (sharpen && !Run(kSharpen, current, destination, p->StageParams(PS::kSharpen), nullptr)) return false;
  return true;
}

}  // namespace lmvx
