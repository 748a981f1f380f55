// Table rows for exports that take a handle, a feature name and one out-parameter: the call
// returns the export's result and, as text, the value the export wrote.
#pragma once

#include <sstream>
#include <string>

namespace lmvx::test {

template <typename T>
std::string Text(T value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

// The out-parameter starts at `start`, a value the export under test must not leave there.
template <typename T, typename Export>
auto ReadsOut(Export exported, T start) {
  return [=](auto handle, const char* feature, std::string& out) {
    T value = start;
    const bool ok = exported(handle, feature, &value);
    out = Text(value);
    return ok;
  };
}

}  // namespace lmvx::test
