#include "platform/genicam_root.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>

namespace lmvx {

namespace {

// The real path of a folder, or empty when it does not exist.
std::string RealFolder(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) == nullptr ? std::string() : std::string(resolved);
}

// The real path of `candidate` when it holds an xml/ folder, else empty.
std::string RootHoldingXml(const std::string& candidate) {
  const std::string root = RealFolder(candidate);
  struct stat xml{};
  if (root.empty() || ::stat((root + "/xml").c_str(), &xml) != 0 || !S_ISDIR(xml.st_mode)) return {};
  return root;
}

// The folder of the file this code was loaded from (the shared library, or a program that
// links the library's objects).
std::string OwnFolder() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&OwnFolder), &info) == 0 || info.dli_fname == nullptr) return {};
  const std::string file(info.dli_fname);
  const size_t slash = file.rfind('/');
  return RealFolder(slash == std::string::npos ? "." : file.substr(0, slash));
}

// The library's own tree: installed, it lies at a path relative to the library's folder that
// the build sets from the install layout; run from its build tree (the folder the build put it
// in), the library uses its source tree's. A program that links the objects itself lies in
// neither place and finds nothing.
std::string OwnRoot() {
  const std::string folder = OwnFolder();
  if (folder.empty()) return {};
#ifdef LMVX_GENICAM_ROOT_FROM_LIBDIR
  if (std::string installed = RootHoldingXml(folder + "/" LMVX_GENICAM_ROOT_FROM_LIBDIR); !installed.empty())
    return installed;
#endif
#if defined(LMVX_BUILD_TREE_LIBRARY_DIR) && defined(LMVX_BUILD_TREE_GENICAM_ROOT)
  if (folder == RealFolder(LMVX_BUILD_TREE_LIBRARY_DIR)) return RootHoldingXml(LMVX_BUILD_TREE_GENICAM_ROOT);
#endif
  return {};
}

}  // namespace

std::optional<std::string> LookUpPathVariable(std::string_view name) {
  const std::string variable(name);
  if (const char* value = variable.empty() ? nullptr : std::getenv(variable.c_str())) return std::string(value);
  if (variable != kGenICamRootVariable) return std::nullopt;
  static const std::string own = OwnRoot();  // the library does not move
  if (own.empty()) return std::nullopt;
  return own;
}

}  // namespace lmvx
