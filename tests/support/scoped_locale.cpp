#include "scoped_locale.h"

#include <unistd.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace lmvx::test {

namespace {

bool TrySet(int category, const std::string& language, bool (*check)()) {
  for (const std::string suffix : {".UTF-8", ".utf8", ""}) {
    if (std::setlocale(category, (language + suffix).c_str()) != nullptr && check()) return true;
  }
  return false;
}

// Builds the locale with localedef under a private name, then renames it into place, so a
// process reading the folder never sees half-written files. Another process may get there
// first; its copy is as good.
void MakeLocale(const std::filesystem::path& dir, const std::string& language, const std::string& name) {
  const std::filesystem::path building = dir / (name + ".part-" + std::to_string(::getpid()));
  const std::string command =
      "localedef -i " + language + " -f UTF-8 '" + building.string() + "' >/dev/null 2>&1";
  std::error_code error;
  if (std::system(command.c_str()) != -1 && std::filesystem::exists(building, error)) {
    std::filesystem::rename(building, dir / name, error);
  }
  std::filesystem::remove_all(building, error);
}

}  // namespace

ScopedLocale::ScopedLocale(int category, const char* language, bool (*check)()) : category_(category) {
  const char* current = std::setlocale(category, nullptr);
  previous_ = current ? current : "C";
  active_ = TrySet(category, language, check);
  if (active_) return;
  // Not installed: made once into a folder of the build tree, which glibc then searches
  // (LOCPATH), and kept for later runs: making it takes many seconds.
  const std::filesystem::path dir = std::filesystem::path(LMVX_BINARY_DIR) / "test-locales";
  const std::string name = std::string(language) + ".UTF-8";
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  setenv("LOCPATH", dir.c_str(), 1);
  if (std::filesystem::exists(dir / name, error)) {
    active_ = TrySet(category, language, check);
    if (active_) return;
    std::filesystem::remove_all(dir / name, error);  // left unfinished by an older run
  }
  MakeLocale(dir, language, name);
  active_ = TrySet(category, language, check);
}

ScopedLocale::~ScopedLocale() { std::setlocale(category_, previous_.c_str()); }

ScopedGermanNumericLocale::ScopedGermanNumericLocale()
    : ScopedLocale(LC_NUMERIC, "de_DE", [] { return std::strcmp(std::localeconv()->decimal_point, ",") == 0; }) {}

ScopedTurkishCharacterLocale::ScopedTurkishCharacterLocale()
    : ScopedLocale(LC_CTYPE, "tr_TR", [] { return std::tolower('I') != 'i'; }) {}

}  // namespace lmvx::test
