#include "scoped_locale.h"

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace lmvx::test {

namespace {

bool TrySet(int category, const std::string& language, bool (*check)()) {
  for (const std::string suffix : {".UTF-8", ".utf8", ""}) {
    if (std::setlocale(category, (language + suffix).c_str()) != nullptr && check()) return true;
  }
  return false;
}

}  // namespace

ScopedLocale::ScopedLocale(int category, const char* language, bool (*check)()) : category_(category) {
  const char* current = std::setlocale(category, nullptr);
  previous_ = current ? current : "C";
  active_ = TrySet(category, language, check);
  if (active_) return;
  // Not installed: build it where glibc will look for it (LOCPATH).
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "lmvx-locales";
  std::filesystem::create_directories(dir);
  const std::string command = std::string("localedef -i ") + language + " -f UTF-8 '" +
                              (dir / (std::string(language) + ".UTF-8")).string() + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) == -1) return;
  setenv("LOCPATH", dir.c_str(), 1);
  active_ = TrySet(category, language, check);
}

ScopedLocale::~ScopedLocale() { std::setlocale(category_, previous_.c_str()); }

ScopedGermanNumericLocale::ScopedGermanNumericLocale()
    : ScopedLocale(LC_NUMERIC, "de_DE", [] { return std::strcmp(std::localeconv()->decimal_point, ",") == 0; }) {}

ScopedTurkishCharacterLocale::ScopedTurkishCharacterLocale()
    : ScopedLocale(LC_CTYPE, "tr_TR", [] { return std::tolower('I') != 'i'; }) {}

}  // namespace lmvx::test
