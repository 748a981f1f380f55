// Switches LC_NUMERIC to a German locale (decimal comma) for the scope of a test, generating
// the locale into a temporary directory when the system has not installed it.
#pragma once

#include <string>

namespace lmvx::test {

class ScopedGermanNumericLocale {
 public:
  ScopedGermanNumericLocale();
  ~ScopedGermanNumericLocale();
  ScopedGermanNumericLocale(const ScopedGermanNumericLocale&) = delete;
  ScopedGermanNumericLocale& operator=(const ScopedGermanNumericLocale&) = delete;
  // True when the process now formats numbers with a decimal comma.
  bool Active() const { return active_; }

 private:
  std::string previous_;
  bool active_ = false;
};

}  // namespace lmvx::test
