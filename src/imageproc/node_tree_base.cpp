/*
 * Serves feature access by name on top of a GenICam node map. LoadXml fills the map and binds this
 * object as its port, and must run before names can be resolved. Value, range and command calls go
 * through OnNode, which looks up the handle and runs the operation on it, while the two access
 * queries ask the node map directly.
 */
#include "imageproc/node_tree_base.h"

namespace lmvx {

CNodeTree::CNodeTree() : nodeMap_("Device") {}

CNodeTree::~CNodeTree() = default;

void CNodeTree::LoadXml(const std::string& className) {
  nodeMap_.LoadXMLFromFile("$(LUMIVEX_GENICAM_ROOT_V3_0)/xml/ImageProcApi/" + className + ".xml");
  // Connecting comes after loading because the port node it binds to is defined in the file.
  if (!nodeMap_.Connect(this))
    GENICAM_THROW(GenICam::RuntimeException, "description of " + className + " has no port to connect");
}

// A lookup that throws ends as a default-constructed handle, which OnNode then rejects through
// IsValid.
INodeInterface CNodeTree::GetNode(const std::string& name) const {
  try {
    return INodeInterface(nodeMap_.GetNode(name));
  } catch (...) {
    return INodeInterface();
  }
}

// The cast selects the const overload; without it this function would call itself without end.
INodeInterface CNodeTree::GetNode(const std::string& name) {
  return static_cast<const CNodeTree*>(this)->GetNode(name);
}

INodeInterface CNodeTree::GetRootNode() { return GetNode(std::string("Root")); }

// The operation runs just on a valid handle, so false can mean either an unknown name or an
// operation that failed. Exceptions thrown by the operation are not caught here.
template <typename Op>
bool CNodeTree::OnNode(const std::string& name, Op&& op) const {
  const INodeInterface node = GetNode(name);
  return node.IsValid() && op(node);
}

// The mode is written only when the result is true. Reading it stays inside the try block because
// GenApi may throw while working it out.
bool CNodeTree::AccessModeOf(const std::string& name, GenApi::EAccessMode& mode) const {
  try {
    GenApi::INode* node = nodeMap_.GetNode(name);
    if (node == nullptr) return false;
    mode = node->GetAccessMode();
    return true;
  } catch (...) {
    return false;
  }
}

bool CNodeTree::IsImplemented(const std::string& name) {
  GenApi::EAccessMode mode{};
  return AccessModeOf(name, mode) && mode != GenApi::NI;
}

// Stricter than IsImplemented: a node whose mode is NA is implemented but not available.
bool CNodeTree::IsAvailable(const std::string& name) {
  GenApi::EAccessMode mode{};
  return AccessModeOf(name, mode) && (mode == GenApi::WO || mode == GenApi::RO || mode == GenApi::RW);
}

// Operation names both the member defined here and the handle method it forwards to. Signature and
// Call bring their own parentheses, so the commas inside them do not split the macro arguments.
// Every signature must call its first parameter name, since the body uses it.
#define LMVX_NODE_OP(Operation, Signature, Call)                                          \
  bool CNodeTree::Operation Signature {                                                   \
    return OnNode(name, [&](const INodeInterface& node) { return node.Operation Call; }); \
  }

// The lambda captures by reference, so the handle works on the caller's own output variable, which
// stays untouched when the name is unknown.
LMVX_NODE_OP(GetIntegerNodeValue, (const std::string& name, int64_t& value), (value))
LMVX_NODE_OP(SetIntegerNodeValue, (const std::string& name, int64_t value), (value))
LMVX_NODE_OP(GetIntegerNodeMin, (const std::string& name, int64_t& value), (value))
LMVX_NODE_OP(GetIntegerNodeMax, (const std::string& name, int64_t& value), (value))
LMVX_NODE_OP(GetIntegerNodeIncrement, (const std::string& name, int64_t& value), (value))
LMVX_NODE_OP(GetIntegerNodeRepresentation, (const std::string& name, uint32_t& representation), (representation))
LMVX_NODE_OP(GetFloatNodeValue, (const std::string& name, double& value), (value))
LMVX_NODE_OP(SetFloatNodeValue, (const std::string& name, double value), (value))
LMVX_NODE_OP(GetFloatNodeMin, (const std::string& name, double& value), (value))
LMVX_NODE_OP(GetFloatNodeMax, (const std::string& name, double& value), (value))
LMVX_NODE_OP(GetFloatNodeIncrement, (const std::string& name, double& value), (value))
LMVX_NODE_OP(GetFloatNodeUnit, (const std::string& name, std::string& unit), (unit))
LMVX_NODE_OP(GetFloatNodeRepresentation, (const std::string& name, uint32_t& representation), (representation))
LMVX_NODE_OP(GetEnumNodeValuesList, (const std::string& name, std::vector<std::string>& values), (values))
LMVX_NODE_OP(GetEnumNodeEntriesList, (const std::string& name, std::vector<INodeInterface>& entries), (entries))
LMVX_NODE_OP(GetStringNodeValue, (const std::string& name, std::string& value), (value))
LMVX_NODE_OP(SetStringNodeValue, (const std::string& name, const std::string& value), (value))
LMVX_NODE_OP(GetStringNodeMaxLength, (const std::string& name, int64_t& length), (length))
LMVX_NODE_OP(GetBooleanNodeValue, (const std::string& name, bool& value), (value))
LMVX_NODE_OP(SetBooleanNodeValue, (const std::string& name, bool value), (value))
LMVX_NODE_OP(CommandNodeExecute, (const std::string& name), ())
LMVX_NODE_OP(CommandNodeIsDone, (const std::string& name, bool& done), (done))

#undef LMVX_NODE_OP

}  // namespace lmvx
