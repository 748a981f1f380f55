// Test names for parameterised tests whose rows carry a describing text: every character
// that gtest does not allow in a name becomes '_'.
#pragma once

#include <cctype>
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

}  // namespace lmvx::test
