// Engine internals: building a node map from the text of a GenICam description.
#pragma once

#include <memory>
#include <string_view>

#include "genapi/interfaces.h"

namespace GenApi::detail {

// Raises a GenICam::RuntimeException naming the source, line and node on any fault.
std::unique_ptr<INodeMap> LoadDescription(std::string_view text, std::string_view sourceName,
                                          const gcstring& deviceName);

}  // namespace GenApi::detail
