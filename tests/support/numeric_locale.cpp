/*
 * Remembers the LC_NUMERIC name in force, tries the German spellings and, if none works, builds
 * the locale with localedef and tries once more; the destructor puts the remembered name back.
 */
#include "numeric_locale.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace lmvx::test {

namespace {

bool TrySet() {
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
    // The decimal point is checked as well as the name, so success means a comma is in use.
    if (std::setlocale(LC_NUMERIC, name) != nullptr && std::strcmp(std::localeconv()->decimal_point, ",") == 0)
      return true;
  }
  return false;
}

}  // namespace

ScopedGermanNumericLocale::ScopedGermanNumericLocale() {
  const char* current = std::setlocale(LC_NUMERIC, nullptr);
  // Copied, because a later setlocale call may overwrite the returned string.
  previous_ = current ? current : "C";
  active_ = TrySet();
  if (active_) return;
  // Not installed: build it where glibc will look for it (LOCPATH).
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "lmvx-locales";
  std::filesystem::create_directories(dir);
  const std::string command =
      "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
  // Only a failure to launch stops here; a failed localedef shows up in the TrySet below.
  if (std::system(command.c_str()) == -1) return;
  setenv("LOCPATH", dir.c_str(), 1);
  active_ = TrySet();
}

ScopedGermanNumericLocale::~ScopedGermanNumericLocale() { std::setlocale(LC_NUMERIC, previous_.c_str()); }

}  // namespace lmvx::test
