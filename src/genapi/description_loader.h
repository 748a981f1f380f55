// Engine internals: building a node map from the text of a GenICam description.
#pragma once

#include <pugixml.hpp>

#include <memory>
#include <string_view>

#include "genapi/interfaces.h"

namespace GenApi::detail {

// How descriptions are parsed: pugixml's defaults, plus the text of an element stored in the
// element itself instead of in a child node (property elements hold just a text, so the
// document has about half the nodes; child_value() reads either form).
constexpr unsigned kDescriptionParseOptions = pugi::parse_default | pugi::parse_embed_pcdata;

// Raises a GenICam::RuntimeException naming the source, line and node on any fault.
std::unique_ptr<INodeMap> LoadDescription(std::string_view text, std::string_view sourceName,
                                          const gcstring& deviceName);

}  // namespace GenApi::detail
