/*
 * Holds, as constant data, the registers of the parameter and result classes, and finds a class by
 * name. Small constexpr builders turn a few arguments into FeatureRow values, an array of these
 * rows describes one class, and kClasses ties the class name to its array and, for some classes,
 * to parameter-file functions. FindNodeTreeClass yields an entry, and RegisterWidth the byte size
 * of a row's register. Nothing here changes at run time, so the spans and pointers handed out stay
 * valid as long as the program runs.
 */
#include "imageproc/feature_table.h"

#include <limits>

#include "imageproc/parameter_files.h"

namespace lmvx {

namespace {

using K = FeatureKind;
using A = FeatureAccess;

// The largest u32. A double holds every 32-bit integer exactly, so integer defaults and limits
// lose nothing by being stored as doubles.
constexpr double kU32Max = 4294967295.0;
constexpr double kBig = 1.0e9;  // float features whose Parts push values of any size
constexpr uint32_t kPathLength = 1024;

// The builders fill FeatureRow by position, so reordering its fields in the header would silently
// shift values here. Fields left out keep the header's defaults: read-write, no group, empty text.
constexpr FeatureRow Float(const char* name, uint32_t reg, double value, double min, double max) {
  return {name, K::kFloat, reg, value, min, max};
}
// Read-only, and its wide default range keeps a computed result from being cut to a narrow limit.
constexpr FeatureRow Result(const char* name, uint32_t reg, double value, double min = -kBig, double max = kBig) {
  return {name, K::kFloat, reg, value, min, max, A::kRO};
}
constexpr FeatureRow Integer(const char* name, uint32_t reg, double value, double min, double max,
                             A access = A::kRW) {
  return {name, K::kInteger, reg, value, min, max, access};
}
constexpr FeatureRow Flag(const char* name, uint32_t reg, bool value) {
  return {name, K::kFlag, reg, value ? 1.0 : 0.0, 0, 1};
}
// The zeros and the empty group only fill the positions before the text fields. The length counts
// the closing zero, so 32 leaves room for 31 characters.
constexpr FeatureRow Text(const char* name, uint32_t reg, const char* value, uint32_t length) {
  return {name, K::kText, reg, 0, 0, 0, A::kRW, {0, 0, 0}, value, length};
}
// Registers a, b and c form the group that a write sets, and a read returns a. The default is a
// plain 0 because the value lives in those three registers; their own rows carry the real
// defaults.
constexpr FeatureRow All(const char* name, uint32_t reg, double min, double max, uint32_t a, uint32_t b,
                         uint32_t c) {
  return {name, K::kFloat, reg, 0, min, max, A::kRW, {a, b, c}};
}
// Has no meaningful default, since the entry behind the register depends on what the class's
// selector registers hold at that moment.
constexpr FeatureRow Indexed(const char* name, uint32_t reg, double max, A access) {
  return {name, K::kIndexed, reg, 0, 0, max, access};
}
constexpr FeatureRow LoadPath(uint32_t reg) {
  return {"LoadParameterFile", K::kLoad, reg, 0, 0, 0, A::kWO, {0, 0, 0}, "", kPathLength};
}
constexpr FeatureRow SavePath(uint32_t reg) {
  return {"SaveParameterFile", K::kSave, reg, 0, 0, 0, A::kWO, {0, 0, 0}, "", kPathLength};
}
// Starts at 0, so it reads as not loaded until a load has succeeded.
constexpr FeatureRow Loaded(uint32_t reg) { return {"ParameterFileLoaded", K::kLoaded, reg, 0, 0, 1, A::kRO}; }

// Ranges: wide enough for every value an algorithm or the colour pipeline pushes by name
// (the node handle clamps set values to them), narrow where a value drives a loop.
// Selectors and modes take their register's whole range: the node handle would otherwise
// turn an out-of-range choice into a different, valid one (channel 4 into "all three",
// bit depth 24 into 16), where the register rules make it select or change nothing.
constexpr double kGainMax = 65535.0;
constexpr double kAverageMax = 65535.0;
constexpr double kExposureMax = 1.0e8;  // microseconds
constexpr double kDecibels = 1000.0;
constexpr double kDecimationMax = 4096.0;  // a sampling step; larger steps only skip the image

constexpr FeatureRow kChangeBitDepth[] = {Integer("BitDepth", 1, 0, 0, kU32Max)};

constexpr FeatureRow kCopyImageBitmap[] = {
    Integer("OffsetX", 1, 0, 0, kU32Max),  Integer("OffsetY", 2, 0, 0, kU32Max),
    Integer("Width", 3, 0, 0, kU32Max),    Integer("Height", 4, 0, 0, kU32Max),
    Integer("PaddingX", 5, 0, 0, kU32Max), Integer("PaddingY", 6, 0, 0, kU32Max),
    Integer("Mode", 7, 2, 0, kU32Max),
};

// The default 0 is the same border mode that the Simple demosaic classes fall back on when they
// are given no parameters.
constexpr FeatureRow kDemosaic[] = {Integer("BorderType", 1, 0, 0, kU32Max)};

// The hue, saturation, lightness and overlap registers take any value a float carries; the
// algorithm's tables limit their own intermediates.
constexpr double kFloatRegisterMax = std::numeric_limits<float>::max();
// The limits are the finite extremes of a float, since the register carries a 4-byte single and
// not the double stored in the row.
constexpr FeatureRow Unclamped(const char* name, uint32_t reg) {
  return Float(name, reg, 0, -kFloatRegisterMax, kFloatRegisterMax);
}

// Hue, saturation and lightness start at registers 1, 17 and 33 and share one colour order, so a
// colour's saturation register is its hue register plus 16: HueGreen is 4, SaturationGreen 20,
// LightnessGreen 36. The \"All\" entries are ordinary registers without a group; writing HueAll
// leaves HueRed and the others untouched, unlike \"Gamma\" in kGamma.
constexpr FeatureRow kColorGimp[] = {
    Unclamped("HueAll", 1),          Unclamped("HueRed", 2),           Unclamped("HueYellow", 3),
    Unclamped("HueGreen", 4),        Unclamped("HueCyan", 5),          Unclamped("HueBlue", 6),
    Unclamped("HueMagenta", 7),      Unclamped("SaturationAll", 17),   Unclamped("SaturationRed", 18),
    Unclamped("SaturationYellow", 19), Unclamped("SaturationGreen", 20), Unclamped("SaturationCyan", 21),
    Unclamped("SaturationBlue", 22), Unclamped("SaturationMagenta", 23), Unclamped("LightnessAll", 33),
    Unclamped("LightnessRed", 34),   Unclamped("LightnessYellow", 35), Unclamped("LightnessGreen", 36),
    Unclamped("LightnessCyan", 37),  Unclamped("LightnessBlue", 38),   Unclamped("LightnessMagenta", 39),
    Unclamped("Overlay", 49),        LoadPath(50),                     SavePath(51),
    Loaded(52),
};

// 261 bytes leave 260 characters for the name and one for its zero.
constexpr FeatureRow kFileSave[] = {Text("FileName", 1, "", 261)};

constexpr FeatureRow kFlipRotate[] = {Text("Flip", 1, "NoFlip", 32), Integer("Rotation", 2, 0, 0, kU32Max)};

constexpr FeatureRow kRGBGain[] = {Float("RedGain", 1, 1, 0, kGainMax), Float("GreenGain", 2, 1, 0, kGainMax),
                                   Float("BlueGain", 3, 1, 0, kGainMax)};

// Writing 100 to GrayAverage (register 8) sets registers 5, 6 and 7 to 100; reading it returns
// register 5, the red average, and not a mean of the three. MaxGainOffset and TargetPixelAverage
// start at 12 and 127.5 here but at 10 and 128 in kColorPipeline, so the two tables cannot simply
// share rows.
constexpr FeatureRow kAutoExposure[] = {
    Float("OldExposure", 1, 20000, 0, kExposureMax),
    Float("MinExposure", 2, 100, 0, kExposureMax),
    Float("MaxExposure", 3, 300000, 0, kExposureMax),
    Float("ExposureThreshold", 4, 10, 0, 100),
    Float("RedAverage", 5, 0, 0, kAverageMax),
    Float("GreenAverage", 6, 0, 0, kAverageMax),
    Float("BlueAverage", 7, 0, 0, kAverageMax),
    All("GrayAverage", 8, 0, kAverageMax, 5, 6, 7),
    Float("DefaultGain", 9, 0, -kDecibels, kDecibels),
    Float("MaxGainOffset", 10, 12, -kDecibels, kDecibels),
    Float("OldGain", 11, 0, -kDecibels, kDecibels),
    Float("TargetPixelAverage", 12, 127.5, 0, kAverageMax),
    LoadPath(13),
    SavePath(14),
    Loaded(15),
};

constexpr FeatureRow kAutoExposureResults[] = {Result("NewExposure", 1, 20000), Result("NewGain", 2, 0)};

// The minimum of 1 matters because the value is a sampling step: a step of 0 would never move on
// through the image.
constexpr FeatureRow kAverage[] = {Integer("PixelDecimation", 1, 8, 1, kDecimationMax)};

// GrayAverage is written out by hand because Result takes no group. With the group {1, 0, 0} a
// read of register 4 returns register 1, the red average; the two zeros are unused slots.
constexpr FeatureRow kAverageResults[] = {
    Result("RedAverage", 1, 0),
    Result("GreenAverage", 2, 0),
    Result("BlueAverage", 3, 0),
    {"GrayAverage", K::kFloat, 4, 0, -kBig, kBig, A::kRO, {1, 0, 0}},
};

constexpr FeatureRow kGamma[] = {
    Float("RedGamma", 1, 1, 0, 100),
    Float("GreenGamma", 2, 1, 0, 100),
    Float("BlueGamma", 3, 1, 0, 100),
    All("Gamma", 4, 0, 100, 1, 2, 3),
    Float("RedGain", 5, 1, 0, kGainMax),
    Float("GreenGain", 6, 1, 0, kGainMax),
    Float("BlueGain", 7, 1, 0, kGainMax),
    All("Gain", 8, 0, kGainMax, 5, 6, 7),
    Float("RedOffset", 9, 0, -kGainMax, kGainMax),
    Float("GreenOffset", 10, 0, -kGainMax, kGainMax),
    Float("BlueOffset", 11, 0, -kGainMax, kGainMax),
    All("Offset", 12, -kGainMax, kGainMax, 9, 10, 11),
    Flag("Inverse", 13, false),
    {"Gray", K::kFlag, kGammaGrayRegister, 0, 0, 1, A::kHidden},
    LoadPath(177),
    SavePath(178),
    Loaded(179),
};

// Count depends on the two selectors, so a client writes SelectedChannel and SelectedIndex before
// reading it. The selectors are writable although this is a result class, and being write-only
// they cannot be read back.
constexpr FeatureRow kHistogramResults[] = {
    Integer("SelectedChannel", 1, 0, 0, kU32Max, A::kWO),
    Integer("SelectedIndex", 2, 0, 0, kU32Max, A::kWO),
    Indexed("Count", 3, kU32Max, A::kRO),
};

// Selectors work as in the histogram results but can be read back, and Value can be written as
// well as read. Each entry is limited to 65535, the largest 16-bit value.
constexpr FeatureRow kLUTTable[] = {
    Integer("SelectedChannel", 1, 0, 0, kU32Max), Integer("SelectedIndex", 2, 0, 0, kU32Max),
    Indexed("Value", 3, 65535, A::kRW),     LoadPath(4),
    SavePath(5),                            Loaded(6),
};

// The register is 3 * first digit + second digit + 1, so Matrix12 is 3 * 1 + 2 + 1 = 6. The
// defaults put 1 on the diagonal and 0 elsewhere, an identity matrix that leaves colours
// unchanged.
constexpr FeatureRow kMatrix[] = {
    Float("Matrix00", 1, 1, -32767, 32767), Float("Matrix01", 2, 0, -32767, 32767),
    Float("Matrix02", 3, 0, -32767, 32767), Float("Matrix10", 4, 0, -32767, 32767),
    Float("Matrix11", 5, 1, -32767, 32767), Float("Matrix12", 6, 0, -32767, 32767),
    Float("Matrix20", 7, 0, -32767, 32767), Float("Matrix21", 8, 0, -32767, 32767),
    Float("Matrix22", 9, 1, -32767, 32767), LoadPath(10),
    SavePath(11),                           Loaded(12),
};

// A single cannot hold 0.2 exactly, so the factor reads back as about 0.200000003; compare it with
// a tolerance.
constexpr FeatureRow kSharpen[] = {Float("SharpenFactor", 1, 0.2, -100, 100),
                                   Integer("BorderType", 2, 4, 0, kU32Max)};

constexpr FeatureRow kWhiteBalance[] = {Float("RedAverage", 1, 0, 0, kAverageMax),
                                        Float("GreenAverage", 2, 0, 0, kAverageMax),
                                        Float("BlueAverage", 3, 0, 0, kAverageMax)};

constexpr FeatureRow kWhiteBalanceResults[] = {Result("RedGain", 1, 1), Result("GreenGain", 2, 1),
                                               Result("BlueGain", 3, 1)};

// Many names repeat those of the single-algorithm classes under other register numbers, so values
// must be matched by name: RedGain is 161 here and 5 in kGamma. Registers are not contiguous
// either. Lightness runs from 97 to 100 for all, red, yellow and green, then continues at 117 to
// 119 for cyan, blue and magenta, after Overlay at 113, so adding a fixed offset to a hue register
// does not work. Hue is held to 180 either way and saturation and lightness to 100, where
// kColorGimp accepts any finite float.
constexpr FeatureRow kColorPipeline[] = {
    Flag("WhiteBalanceEnabled", 1, true),
    Integer("PixelDecimation", 2, 8, 1, kDecimationMax),
    Float("RedGamma", 17, 1, 0, 100),
    Float("GreenGamma", 18, 1, 0, 100),
    Float("BlueGamma", 19, 1, 0, 100),
    Float("SharpenFactor", 33, 0.2, -100, 100),
    Integer("SharpenBorderType", 34, 4, 0, kU32Max),
    Flag("SharpenEnabled", 35, false),
    Float("Matrix00", 49, 1, -32767, 32767),
    Float("Matrix01", 50, 0, -32767, 32767),
    Float("Matrix02", 51, 0, -32767, 32767),
    Float("Matrix10", 52, 0, -32767, 32767),
    Float("Matrix11", 53, 1, -32767, 32767),
    Float("Matrix12", 54, 0, -32767, 32767),
    Float("Matrix20", 55, 0, -32767, 32767),
    Float("Matrix21", 56, 0, -32767, 32767),
    Float("Matrix22", 57, 1, -32767, 32767),
    Float("HueAll", 65, 0, -180, 180),
    Float("HueRed", 66, 0, -180, 180),
    Float("HueYellow", 67, 0, -180, 180),
    Float("HueGreen", 68, 0, -180, 180),
    Float("HueCyan", 69, 0, -180, 180),
    Float("HueBlue", 70, 0, -180, 180),
    Float("HueMagenta", 71, 0, -180, 180),
    Float("SaturationAll", 81, 0, -100, 100),
    Float("SaturationRed", 82, 0, -100, 100),
    Float("SaturationYellow", 83, 0, -100, 100),
    Float("SaturationGreen", 84, 0, -100, 100),
    Float("SaturationCyan", 85, 0, -100, 100),
    Float("SaturationBlue", 86, 0, -100, 100),
    Float("SaturationMagenta", 87, 0, -100, 100),
    Float("LightnessAll", 97, 0, -100, 100),
    Float("LightnessRed", 98, 0, -100, 100),
    Float("LightnessYellow", 99, 0, -100, 100),
    Float("LightnessGreen", 100, 0, -100, 100),
    Float("Overlay", 113, 0, 0, 100),
    Float("LightnessCyan", 117, 0, -100, 100),
    Float("LightnessBlue", 118, 0, -100, 100),
    Float("LightnessMagenta", 119, 0, -100, 100),
    Integer("DemosaicBorderType", 129, 0, 0, kU32Max),
    Flag("DemosaicEnabled", 130, true),
    Text("DemosaicMethod", 131, "Bilinear", 32),
    Flag("ColorCorrectionEnabled", 145, false),
    Text("ColorCorrectionMethod", 146, "Matrix3x3RGB", 32),
    Float("RedGain", 161, 1, 0, kGainMax),
    Float("GreenGain", 162, 1, 0, kGainMax),
    Float("BlueGain", 163, 1, 0, kGainMax),
    Float("OldExposure", 177, 20000, 0, kExposureMax),
    Float("MinExposure", 178, 100, 0, kExposureMax),
    Float("MaxExposure", 179, 300000, 0, kExposureMax),
    Float("ExposureThreshold", 180, 10, 0, 100),
    Float("DefaultGain", 181, 0, -kDecibels, kDecibels),
    Float("MaxGainOffset", 182, 10, -kDecibels, kDecibels),
    Float("OldGain", 183, 0, -kDecibels, kDecibels),
    Float("TargetPixelAverage", 184, 128, 0, kAverageMax),
    Flag("AutoExposureEnabled", 185, false),
};

// GrayAverage is a register of its own here, not a view of the red one as in kAverageResults.
// NewGain starts at 10, while kAutoExposureResults starts it at 0.
constexpr FeatureRow kColorPipelineResults[] = {
    Result("RedAverage", 1, 0),    Result("GreenAverage", 2, 0), Result("BlueAverage", 3, 0),
    Result("GrayAverage", 4, 0),   Result("RedGain", 17, 1),     Result("GreenGain", 18, 1),
    Result("BlueGain", 19, 1),     Result("NewExposure", 33, 20000), Result("NewGain", 34, 10),
};

// The names are the lookup keys and must match exactly what callers pass to FindNodeTreeClass. The
// flag is true for result classes. Entries that name no file functions keep null pointers, so test
// load and save before calling them.
const NodeTreeClass kClasses[] = {
    {"CChangeBitDepthParams", false, kChangeBitDepth},
    {"CColorPipelineParams", false, kColorPipeline},
    {"CColorPipelineResults", true, kColorPipelineResults},
    {"CCopyImageBitmapParams", false, kCopyImageBitmap},
    {"CDemosaicParams", false, kDemosaic},
    {"CQRTColorGimpParams", false, kColorGimp, &LoadColorGimpFile, &SaveColorGimpFile},
    {"CFileSaveParams", false, kFileSave},
    {"CImageFlipRotateParams", false, kFlipRotate},
    {"CSimpleAdjustRGBGainParams", false, kRGBGain},
    {"CSimpleAutoExposureParams", false, kAutoExposure, &LoadAutoExposureFile, &SaveAutoExposureFile},
    {"CSimpleAutoExposureResults", true, kAutoExposureResults},
    {"CSimpleAverageParams", false, kAverage},
    {"CSimpleAverageResults", true, kAverageResults},
    {"CSimpleGammaParams", false, kGamma, &LoadGammaFile, &SaveGammaFile},
    {"CSimpleHistogramResults", true, kHistogramResults},
    {"CSimpleLUTTableParams", false, kLUTTable},
    {"CSimpleMatrixMultRGBParams", false, kMatrix, &LoadMatrixFile, &SaveMatrixFile},
    {"CSimpleSharpenParams", false, kSharpen},
    {"CSimpleWhiteBalanceParams", false, kWhiteBalance},
    {"CSimpleWhiteBalanceResults", true, kWhiteBalanceResults},
};

}  // namespace

std::span<const NodeTreeClass> NodeTreeClasses() { return kClasses; }

// Compares whole names, case included, from the first entry on, so of two entries with the same
// name only the earlier would be found. The pointer leads into kClasses and must not be deleted.
const NodeTreeClass* FindNodeTreeClass(std::string_view name) {
  for (const NodeTreeClass& c : kClasses)
    if (name == c.name) return &c;
  return nullptr;
}

uint32_t RegisterWidth(const FeatureRow& feature) {
  switch (feature.kind) {
    case FeatureKind::kFlag:
    case FeatureKind::kLoaded:
      return 1;
    case FeatureKind::kText:
    case FeatureKind::kLoad:
    case FeatureKind::kSave:
      return feature.textLength;
    // Floats, integers and indexed entries take 4 bytes. A new kind would land here too, so one of
    // another width needs its own case.
    default:
      return 4;
  }
}

}  // namespace lmvx
