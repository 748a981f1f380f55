/*
 * Creates a uniquely named folder from a cleaned label and deletes the whole tree on destruction.
 */
#include "support/temp_folder.h"

#include <stdlib.h>

#include <cctype>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace lmvx::test {

CTempFolder::CTempFolder(const std::string& label) {
  std::string name = "lmvx-";
  for (const char c : label) name += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ? c : '_';
  std::string pattern = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
  // mkdtemp replaces the X's in place, so pattern then holds the real path.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  }
  path_ = pattern;
}

CTempFolder::~CTempFolder() {
  // Takes removal errors, which would otherwise be thrown from the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace lmvx::test
