#include "platform/genicam_root.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>

namespace lmvx {

namespace {

// The installed tree, relative to the folder of the library file; the build sets it from the
// install layout, and a build tree has no such folder, so nothing is found there.
std::string InstalledRoot() {
#ifdef LMVX_GENICAM_ROOT_FROM_LIBDIR
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&InstalledRoot), &info) == 0 || info.dli_fname == nullptr) return {};
  std::string library(info.dli_fname);
  const size_t slash = library.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : library.substr(0, slash);
  const std::string candidate = folder + "/" LMVX_GENICAM_ROOT_FROM_LIBDIR;
  char resolved[PATH_MAX];
  struct stat xml{};
  if (::realpath(candidate.c_str(), resolved) == nullptr) return {};
  if (::stat((std::string(resolved) + "/xml").c_str(), &xml) != 0 || !S_ISDIR(xml.st_mode)) return {};
  return resolved;
#else
  return {};
#endif
}

}  // namespace

std::optional<std::string> LookUpPathVariable(std::string_view name) {
  const std::string variable(name);
  if (const char* value = variable.empty() ? nullptr : std::getenv(variable.c_str())) return std::string(value);
  if (variable != kGenICamRootVariable) return std::nullopt;
  static const std::string installed = InstalledRoot();  // the library does not move
  if (installed.empty()) return std::nullopt;
  return installed;
}

}  // namespace lmvx
