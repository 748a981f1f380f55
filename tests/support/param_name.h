// Test names for parameterised tests whose rows carry a describing text: every character
// that gtest does not allow in a name becomes '_'.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

namespace lmvx::test {

inline std::string SanitizedName(std::string text) {
  for (char& c : text)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return text;
}

// Names each row by its `what` member.
struct NameFromWhat {
  template <typename Info>
  std::string operator()(const Info& info) const {
    return SanitizedName(info.param.what);
  }
};

// A name joined from the fields that tell a row apart, '_' between them (texts sanitized,
// numbers in decimal; PixelTypeText gives a pixel type in hex).
template <typename... Fields>
std::string JoinedName(const Fields&... fields) {
  std::ostringstream text;
  const char* separator = "";
  ((text << separator << fields, separator = "_"), ...);
  return SanitizedName(text.str());
}

inline std::string PixelTypeText(uint32_t type) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(type));
  return text;
}

// Names each row, a pixel type, by its code.
struct NameFromPixelType {
  template <typename Info>
  std::string operator()(const Info& info) const {
    return PixelTypeText(info.param);
  }
};

}  // namespace lmvx::test
