#include "imageproc/parameter_files.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <locale>
#include <pugixml.hpp>
#include <sstream>

#include "imageproc/lookup_tables.h"
#include "imageproc/register_store.h"

namespace lmvx {

namespace {

constexpr int kTwoDecimals = 2;

// Parses the file and hands its "values" root to apply; false when the file cannot be read
// or parsed or has no such root (then apply does not run), else apply's answer.
template <typename Apply>
bool LoadValues(const std::string& path, Apply&& apply) {
  pugi::xml_document document;
  if (!document.load_file(path.c_str(), pugi::parse_default, pugi::encoding_auto)) return false;
  const pugi::xml_node values = document.child("values");
  return values && apply(values);
}

// A new document whose "values" root fill appends to, written with one tab per level.
template <typename Fill>
bool SaveValues(const std::string& path, Fill&& fill) {
  pugi::xml_document document;
  fill(document.append_child("values"));
  return document.save_file(path.c_str(), "\t", pugi::format_indent, pugi::encoding_auto);
}

// Sets a field from a "value" attribute; a missing element or attribute, or text that is no
// (finite) number, gives the default of every class here, 0.0.
void ApplyValue(CRegisterStore& store, uint32_t reg, pugi::xml_node element, double min = -HUGE_VAL,
                double max = HUGE_VAL) {
  const double value = ParseNumber(element.attribute("value").as_string(nullptr)).value_or(0.0);
  store.SetNumber(reg, std::clamp(value, min, max));
}

void AppendValue(pugi::xml_node parent, const char* name, const std::string& value) {
  parent.append_child(name).append_attribute("value").set_value(value.c_str());
}

}  // namespace

std::string ToFixedString(double value, int decimals) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out.setf(std::ios::fixed, std::ios::floatfield);
  out.precision(decimals);
  out << value;
  return out.str();
}

std::string ToGeneralString(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17);
  return std::string(buffer, result.ptr);
}

std::optional<double> ParseNumber(const char* text) {
  if (text == nullptr) return std::nullopt;
  // strtod under the C locale whatever the process set: "127,50" is 127 everywhere.
  static const locale_t cLocale = ::newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
  char* end = nullptr;
  const double value = ::strtod_l(text, &end, cLocale);
  // Infinities and NaN are no settings: a kernel converting them to integers misbehaves.
  if (end == text || !std::isfinite(value)) return std::nullopt;
  return value;
}

// ---- Auto exposure: six elements directly inside "values". The threshold element is
// spelled "Treshold" in files written by every version of the library.

namespace {
struct NamedRegister {
  const char* element;
  uint32_t reg;
};
constexpr NamedRegister kAutoExposureElements[] = {{"Target", 12},  {"DefaultGain", 9}, {"Minimum", 2},
                                                   {"Maximum", 3},  {"Treshold", 4},    {"GainOffset", 10}};
}  // namespace

bool LoadAutoExposureFile(CRegisterStore& store, const std::string& path) {
  return LoadValues(path, [&](pugi::xml_node values) {
    for (pugi::xml_node child : values.children())
      for (const NamedRegister& entry : kAutoExposureElements)
        if (std::strcmp(child.name(), entry.element) == 0) ApplyValue(store, entry.reg, child);
    return true;
  });
}

bool SaveAutoExposureFile(CRegisterStore& store, const std::string& path) {
  return SaveValues(path, [&](pugi::xml_node values) {
    for (const NamedRegister& entry : kAutoExposureElements)
      AppendValue(values, entry.element, ToFixedString(store.Number(entry.reg), kTwoDecimals));
  });
}

// ---- Gamma: "color" elements per channel with "Gamma", "Gain" and "Offset"; "Gray" sets
// all three channels. "Other"/"Inverse" holds the inverse flag.

namespace {
struct GammaChannel {
  const char* name;
  uint32_t gamma, gain, offset;
};
constexpr GammaChannel kGammaChannels[] = {{"Red", 1, 5, 9}, {"Green", 2, 6, 10}, {"Blue", 3, 7, 11}};
constexpr GammaChannel kGammaGray = {"Gray", 4, 8, 12};  // the registers that set all three
constexpr uint32_t kGammaInverse = 13;
}  // namespace

bool LoadGammaFile(CRegisterStore& store, const std::string& path) {
  return LoadValues(path, [&](pugi::xml_node values) {
    for (pugi::xml_node color : values.children("color")) {
      const char* channel = color.attribute("channel").as_string();
      const GammaChannel* target = nullptr;
      for (const GammaChannel& c : kGammaChannels)
        if (std::strcmp(channel, c.name) == 0) target = &c;
      if (std::strcmp(channel, kGammaGray.name) == 0) {
        target = &kGammaGray;
        store.SetNumber(kGammaGrayRegister, 1.0);
      }
      if (target == nullptr) continue;
      ApplyValue(store, target->gamma, color.child("Gamma"));
      ApplyValue(store, target->gain, color.child("Gain"));
      ApplyValue(store, target->offset, color.child("Offset"));
    }
    const pugi::xml_attribute inverse = values.child("Other").child("Inverse").attribute("value");
    if (inverse) store.SetNumber(kGammaInverse, inverse.as_bool() ? 1.0 : 0.0);
    return true;
  });
}

bool SaveGammaFile(CRegisterStore& store, const std::string& path) {
  return SaveValues(path, [&](pugi::xml_node values) {
    auto appendChannel = [&](const char* name, const GammaChannel& from) {
      pugi::xml_node color = values.append_child("color");
      color.append_attribute("channel").set_value(name);
      AppendValue(color, "Gamma", ToFixedString(store.Number(from.gamma), kTwoDecimals));
      AppendValue(color, "Gain", ToFixedString(store.Number(from.gain), kTwoDecimals));
      AppendValue(color, "Offset", ToFixedString(store.Number(from.offset), kTwoDecimals));
    };
    // One "Gray" channel only when it loses nothing: after a mono execution the three
    // channels may still differ.
    auto same = [&](uint32_t reg) {
      return store.Number(reg) == store.Number(reg + 1) && store.Number(reg) == store.Number(reg + 2);
    };
    const GammaChannel& red = kGammaChannels[0];
    if (store.Number(kGammaGrayRegister) != 0.0 && same(red.gamma) && same(red.gain) && same(red.offset)) {
      appendChannel(kGammaGray.name, kGammaChannels[0]);
    } else {
      for (const GammaChannel& c : kGammaChannels) appendChannel(c.name, c);
    }
    AppendValue(values.append_child("Other"), "Inverse",
                std::to_string(static_cast<int>(store.Number(kGammaInverse) != 0.0)));
  });
}

// ---- Colour matrix: nine "Matrix" elements with "id" (row digit, column digit) and
// "value". An element with any other id makes the file invalid: the identity is restored.

namespace {
constexpr const char* kMatrixIds[] = {"00", "01", "02", "10", "11", "12", "20", "21", "22"};
constexpr double kMatrixLimit = 32767.0;

// The leading decimal number of an "id" (blanks before it allowed), or nothing when the text
// is missing or starts with no digit: such an element names no coefficient, it does not
// stand for m00.
std::optional<unsigned> MatrixId(const char* text) {
  if (text == nullptr) return std::nullopt;
  while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') ++text;
  if (*text < '0' || *text > '9') return std::nullopt;
  unsigned id = 0;
  for (; *text >= '0' && *text <= '9'; ++text) id = id < 1000 ? id * 10 + static_cast<unsigned>(*text - '0') : id;
  return id;
}
}  // namespace

bool LoadMatrixFile(CRegisterStore& store, const std::string& path) {
  return LoadValues(path, [&](pugi::xml_node values) {
    for (pugi::xml_node child : values.children()) {
      if (child.type() != pugi::node_element) continue;
      const std::optional<unsigned> id = MatrixId(child.attribute("id").as_string(nullptr));
      const unsigned row = id ? *id / 10 : 3;
      const unsigned column = id ? *id % 10 : 3;
      if (row > 2 || column > 2) {
        for (uint32_t reg = 1; reg <= 9; ++reg) store.SetNumber(reg, (reg - 1) % 4 == 0 ? 1.0 : 0.0);
        store.ClearLoaded();
        return false;
      }
      ApplyValue(store, 1 + row * 3 + column, child, -kMatrixLimit, kMatrixLimit);
    }
    return true;
  });
}

bool SaveMatrixFile(CRegisterStore& store, const std::string& path) {
  return SaveValues(path, [&](pugi::xml_node values) {
    for (uint32_t i = 0; i < 9; ++i) {
      pugi::xml_node matrix = values.append_child("Matrix");
      matrix.append_attribute("id").set_value(kMatrixIds[i]);
      matrix.append_attribute("value").set_value(ToGeneralString(store.Number(1 + i)).c_str());
    }
  });
}

// ---- Hue, saturation and lightness: seven "color" elements by range, "Other"/"Overlap".

namespace {
constexpr const char* kRanges[] = {"All", "Red", "Yellow", "Green", "Cyan", "Blue", "Magenta"};
constexpr uint32_t kHue = 1;
constexpr uint32_t kSaturation = 17;
constexpr uint32_t kLightness = 33;
constexpr uint32_t kOverlap = 49;
}  // namespace

bool LoadColorGimpFile(CRegisterStore& store, const std::string& path) {
  return LoadValues(path, [&](pugi::xml_node values) {
    for (pugi::xml_node color : values.children("color")) {
      uint32_t index = 0;
      for (uint32_t i = 0; i < std::size(kRanges); ++i)
        if (std::strcmp(color.attribute("channel").as_string(), kRanges[i]) == 0) index = i;
      ApplyValue(store, kHue + index, color.child("Hue"), -180, 180);
      ApplyValue(store, kSaturation + index, color.child("Saturation"), -100, 100);
      ApplyValue(store, kLightness + index, color.child("Lightness"), -100, 100);
    }
    // Unlike the range values, a missing overlap keeps the current one.
    const pugi::xml_node overlap = values.child("Other").child("Overlap");
    if (overlap.attribute("value")) ApplyValue(store, kOverlap, overlap, 0, 100);
    return true;
  });
}

bool SaveColorGimpFile(CRegisterStore& store, const std::string& path) {
  return SaveValues(path, [&](pugi::xml_node values) {
    for (uint32_t i = 0; i < std::size(kRanges); ++i) {
      pugi::xml_node color = values.append_child("color");
      color.append_attribute("channel").set_value(kRanges[i]);
      AppendValue(color, "Hue", ToGeneralString(store.Number(kHue + i)));
      AppendValue(color, "Saturation", ToGeneralString(store.Number(kSaturation + i)));
      AppendValue(color, "Lightness", ToGeneralString(store.Number(kLightness + i)));
    }
    AppendValue(values.append_child("Other"), "Overlap", ToGeneralString(store.Number(kOverlap)));
  });
}

// ---- Lookup table: "color" elements per channel ("Grayscale" for all three) holding "LUT"
// elements with "index" and "value".

namespace {
constexpr const char* kLutChannels[] = {"Red", "Green", "Blue", "Grayscale"};

// An attribute as an integer: its leading number truncated, 0 when it has none.
int64_t IntegerOf(pugi::xml_attribute attribute) {
  const auto value = ParseNumber(attribute.as_string(nullptr));
  if (!value) return 0;
  return *value >= 9.2e18 ? INT64_MAX : *value <= -9.2e18 ? INT64_MIN : static_cast<int64_t>(*value);
}
}  // namespace

bool LoadLookupTableFile(CLookupTables& tables, const std::string& path) {
  return LoadValues(path, [&](pugi::xml_node values) {
    int64_t highest = -1;
    for (pugi::xml_node color : values.children("color")) {
      const char* channel = color.attribute("channel").as_string();
      uint32_t target = std::size(kLutChannels);
      for (uint32_t c = 0; c < std::size(kLutChannels); ++c)
        if (std::strcmp(channel, kLutChannels[c]) == 0) target = c;
      if (target == std::size(kLutChannels)) continue;
      if (target == CLookupTables::kAllChannels) tables.SetGrayscale(true);
      for (pugi::xml_node entry : color.children("LUT")) {
        // Indices outside the table are refused, not wrapped onto other entries.
        const int64_t index = IntegerOf(entry.attribute("index"));
        if (index < 0 || index >= int64_t(tables.Count())) continue;
        const auto value = static_cast<uint16_t>(static_cast<uint64_t>(IntegerOf(entry.attribute("value"))));
        tables.SetEntry(target, static_cast<uint32_t>(index), value);
        highest = std::max(highest, index);
      }
    }
    tables.SetSavedCount(static_cast<uint32_t>(highest + 1));
    tables.SetLoaded(true);
    return true;
  });
}

bool SaveLookupTableFile(const CLookupTables& tables, const std::string& path) {
  const uint32_t n = std::min(tables.SavedCount(), tables.Count());
  return SaveValues(path, [&](pugi::xml_node values) {
    auto appendChannel = [&](uint32_t name, uint32_t from) {
      pugi::xml_node color = values.append_child("color");
      color.append_attribute("channel").set_value(kLutChannels[name]);
      const uint16_t* table = tables.Table(from);
      for (uint32_t i = 0; i < n; ++i) {
        pugi::xml_node entry = color.append_child("LUT");
        entry.append_attribute("index").set_value(std::to_string(i).c_str());
        entry.append_attribute("value").set_value(std::to_string(table[i]).c_str());
      }
    };
    // One "Grayscale" channel only when it loses nothing.
    if (tables.Grayscale() && tables.ChannelsEqual(n)) {
      appendChannel(CLookupTables::kAllChannels, 0);
    } else {
      for (uint32_t c = 0; c < 3; ++c) appendChannel(c, c);
    }
  });
}

}  // namespace lmvx
