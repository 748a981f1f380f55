#pragma once
// Where the GenICam description tree (the folder holding xml/) is found.
#include <optional>
#include <string>
#include <string_view>

namespace lmvx {

inline constexpr const char* kGenICamRootVariable = "LUMIVEX_GENICAM_ROOT_V3_0";

// The value of a "$(NAME)" in a description path: the environment variable when set; for the
// GenICam root when it is unset, the library's own tree (installed beside it, or the source
// tree of the build tree it runs from), so neither needs set-up; nothing otherwise.
std::optional<std::string> LookUpPathVariable(std::string_view name);

}  // namespace lmvx
