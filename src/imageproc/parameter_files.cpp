#include "imageproc/parameter_files.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <locale>
#include <pugixml.hpp>
#include <sstream>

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

// Sets a field from a "value" attribute; a missing attribute or text that is no number
// keeps the field.
void ApplyValue(CRegisterStore& store, uint32_t reg, pugi::xml_node element, double min = -HUGE_VAL,
                double max = HUGE_VAL) {
  if (const auto value = ParseNumber(element.attribute("value").as_string(nullptr)))
    store.SetNumber(reg, std::clamp(*value, min, max));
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
  const char* begin = text;
  const char* end = text + std::strlen(text);
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (begin < end && blank(*begin)) ++begin;
  while (end > begin && blank(end[-1])) --end;
  if (begin < end && *begin == '+') ++begin;
  double value = 0;
  const auto result = std::from_chars(begin, end, value);
  // Infinities and NaN are no settings: a kernel converting them to integers misbehaves.
  if (result.ec != std::errc() || result.ptr != end || begin == end || !std::isfinite(value)) return std::nullopt;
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
    if (store.Number(kGammaGrayRegister) != 0.0) {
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
    ApplyValue(store, kOverlap, values.child("Other").child("Overlap"), 0, 100);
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

}  // namespace lmvx
