// Creation of parameter and result objects by class name, for the algorithms that only
// need the plain objects of their class.
#pragma once

#include <memory>
#include <string_view>

#include "node/node_tree.h"

namespace lmvx {

// Null when the class is unknown or its description file cannot be loaded.
std::unique_ptr<IParams> CreateParamsOfClass(std::string_view className);
std::unique_ptr<IResults> CreateResultsOfClass(std::string_view className);

}  // namespace lmvx
