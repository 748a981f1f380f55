// Switches one locale category for the scope of a test, generating the locale into a
// temporary directory when the system has not installed it: LC_NUMERIC to German (decimal
// comma), or LC_CTYPE to Turkish (whose case mapping of 'I' is not the ASCII one).
#pragma once

#include <string>

namespace lmvx::test {

class ScopedLocale {
 public:
  ~ScopedLocale();
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;
  // True when the category now has the wanted locale.
  bool Active() const { return active_; }

 protected:
  // language: the localedef source ("de_DE"); check: whether the category behaves as wanted.
  ScopedLocale(int category, const char* language, bool (*check)());

 private:
  int category_;
  std::string previous_;
  bool active_ = false;
};

class ScopedGermanNumericLocale final : public ScopedLocale {
 public:
  ScopedGermanNumericLocale();
};

class ScopedTurkishCharacterLocale final : public ScopedLocale {
 public:
  ScopedTurkishCharacterLocale();
};

}  // namespace lmvx::test
