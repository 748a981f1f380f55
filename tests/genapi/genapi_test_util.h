// Small helpers of the GenApi engine tests.
#pragma once

#include <stdexcept>
#include <string>

#include "genapi/genapi.h"
#include "support/genapi_memory_port.h"

namespace lmvx::test {

// The node `name` as interface I; throws (failing the test) when absent or of another kind.
template <typename I>
I& Node(const GenApi::CNodeMapRef& map, const std::string& name) {
  GenApi::INode* node = map.GetNode(name);
  if (!node) throw std::runtime_error("no node '" + name + "'");
  auto* typed = dynamic_cast<I*>(node);
  if (!typed) throw std::runtime_error("node '" + name + "' lacks the interface asked for");
  return *typed;
}

// A node map loaded from node elements and connected to `port`.
inline void LoadConnected(GenApi::CNodeMapRef& map, const std::string& nodes, CMemoryPort& port) {
  map.LoadXMLFromString(DescriptionWith(nodes));
  if (!map.Connect(&port)) throw std::runtime_error("port not connected");
}

// True when the node's own interface lookup agrees with dynamic_cast for every interface.
inline bool NodeCastAgrees(GenApi::INode* node) {
  using namespace GenApi;
  auto same = [node]<typename I>() { return NodeCast<I>(node) == dynamic_cast<I*>(node); };
  return same.operator()<IBase>() && same.operator()<IValue>() && same.operator()<IInteger>() &&
         same.operator()<IBoolean>() && same.operator()<ICommand>() && same.operator()<IFloat>() &&
         same.operator()<IString>() && same.operator()<IRegister>() && same.operator()<ICategory>() &&
         same.operator()<IEnumeration>() && same.operator()<IEnumEntry>() && same.operator()<IPort>() &&
         same.operator()<ISelector>() && same.operator()<IChunkPort>();
}

}  // namespace lmvx::test
