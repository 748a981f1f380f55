// Exported functions of the node tree family: feature access by name on parameter and
// result objects. Out-parameters of values are written by the operation only on success.
#include "exports/export_helpers.h"
#include "node/node_tree.h"
#include "lumivex/lmvx.h"

using lmvx::Guarded;

namespace {
// Reads and writes features by name on a parameter or result object, without the caller fetching a
// node first. Calls go straight to the tree object: unlike a null node, a null tree is
// dereferenced and is not allowed. Text and list results use the same thread storage as the node
// functions, so the numbers continue theirs: 9 and 10 follow text place 8. Reusing 7 or 8 here
// would let a tree call replace a text obtained from a node.
constexpr int kTextUnit = 9;
constexpr int kTextString = 10;
// Follows the node functions' text lists 0 and 1, so enum values read by name do not replace those
// read from a node.
constexpr int kTextListEnum = 2;
// Follows the node functions' arrays 0 to 3, for the same reason.
constexpr int kNodeArrayEnum = 4;
}  // namespace

LMVX_API LmvxNode lmvx_INodeTree_GetNode(LmvxNodeTree tree, const char* name) {
  // Two different calls share a name: the tree's GetNode looks up the handle object, and the
  // handle's GetNode gives the raw pointer to return. Building the string inside the lambda keeps
  // an allocation failure within the guard.
  return Guarded<LmvxNode>(nullptr, [&] { return tree->GetNode(std::string(name)).GetNode(); });
}

LMVX_API LmvxNode lmvx_INodeTree_GetRootNode(LmvxNodeTree tree) {
  return Guarded<LmvxNode>(nullptr, [&] { return tree->GetRootNode().GetNode(); });
}

LMVX_API lmvx_bool lmvx_INodeTree_IsImplemented(LmvxNodeTree tree, const char* name) {
  // False is also the answer after an exception, so it does not prove that the feature is missing.
  return Guarded(false, [&] { return tree->IsImplemented(name); });
}

LMVX_API lmvx_bool lmvx_INodeTree_IsAvailable(LmvxNodeTree tree, const char* name) {
  return Guarded(false, [&] { return tree->IsAvailable(name); });
}

LMVX_API lmvx_bool lmvx_INodeTree_GetIntegerNodeValue(LmvxNodeTree tree, const char* name, int64_t* value) {
  // The reference is formed from *value, so the pointer must not be null. Since a failed read does
  // not write it, a caller may preset a default and keep it when false comes back.
  return Guarded(false, [&] { return tree->GetIntegerNodeValue(name, *value); });
}

LMVX_API lmvx_bool lmvx_INodeTree_SetIntegerNodeValue(LmvxNodeTree tree, const char* name, int64_t value) {
  return Guarded(false, [&] { return tree->SetIntegerNodeValue(name, value); });
}

LMVX_API lmvx_bool lmvx_INodeTree_GetIntegerNodeMin(LmvxNodeTree tree, const char* name, int64_t* value) {
  return Guarded(false, [&] { return tree->GetIntegerNodeMin(name, *value); });
}

LMVX_API lmvx_bool lmvx_INodeTree_GetIntegerNodeMax(LmvxNodeTree tree, const char* name, int64_t* value) {
  return Guarded(false, [&] { return tree->GetIntegerNodeMax(name, *value); });
}

LMVX_API lmvx_bool lmvx_INodeTree_GetIntegerNodeIncrement(LmvxNodeTree tree, const char* name, int64_t* value) {
  return Guarded(false, [&] { return tree->GetIntegerNodeIncrement(name, *value); });
}

LMVX_API lmvx_bool lmvx_INodeTree_GetIntegerNodeRepresentation(LmvxNodeTree tree, const char* name, uint32_t* representation) {
  return Guarded(false, [&] { return tree->GetIntegerNodeRepresentation(name, *representation); });
}

LMVX_API lmvx_bool lmvx_INodeTree_GetFloatNodeValue(LmvxNodeTree tree, const char* name, double* value) {
  return Guarded(false, [&] { return tree->GetFloatNodeValue(name, *value); });
}

LMVX_API lmvx_bool lmvx_INodeTree_SetFloatNodeValue(LmvxNodeTree tree, const char* name, double value) {
  return Guarded(false, [&] { return tree->SetFloatNodeValue(name, value); });
}

LMVX_API lmvx_bool lmvx_INodeTree_GetFloatNodeMin(LmvxNodeTree tree, const char* name, double* value) {
  return Guarded(false, [&] { return tree->GetFloatNodeMin(name, *value); });
}

LMVX_API lmvx_bool lmvx_INodeTree_GetFloatNodeMax(LmvxNodeTree tree, const char* name, double* value) {
  return Guarded(false, [&] { return tree->GetFloatNodeMax(name, *value); });
}

LMVX_API lmvx_bool lmvx_INodeTree_GetFloatNodeIncrement(LmvxNodeTree tree, const char* name, double* value) {
  return Guarded(false, [&] { return tree->GetFloatNodeIncrement(name, *value); });
}

LMVX_API lmvx_bool lmvx_INodeTree_GetFloatNodeUnit(LmvxNodeTree tree, const char* name, const char** unit) {
  // The text stays valid until the next unit read by name on this thread, whichever tree or
  // feature that concerns.
  return lmvx::TextOut(kTextUnit, unit, [&](std::string& text) { return tree->GetFloatNodeUnit(name, text); });
}

LMVX_API lmvx_bool lmvx_INodeTree_GetFloatNodeRepresentation(LmvxNodeTree tree, const char* name, uint32_t* representation) {
  return Guarded(false, [&] { return tree->GetFloatNodeRepresentation(name, *representation); });
}

// The values of one feature must be copied before asking for another's: both calls rebuild the
// same list and pointer array.
LMVX_API lmvx_bool lmvx_INodeTree_GetEnumNodeValuesList(LmvxNodeTree tree, const char* name, const char*** values, uint32_t* count) {
  return lmvx::TextListOut(kTextListEnum, values, count,
                           [&](std::vector<std::string>& list) { return tree->GetEnumNodeValuesList(name, list); });
}

// The caller gets raw node pointers in the thread's array, not the handle objects, which are
// destroyed when NodeListOut returns. A failure gives an empty list.
LMVX_API lmvx_bool lmvx_INodeTree_GetEnumNodeEntriesList(LmvxNodeTree tree, const char* name, LmvxNode** entries, uint32_t* count) {
  return lmvx::NodeListOut(kNodeArrayEnum, entries, count,
                           [&](std::vector<lmvx::INodeInterface>& list) { return tree->GetEnumNodeEntriesList(name, list); });
}

LMVX_API lmvx_bool lmvx_INodeTree_GetStringNodeValue(LmvxNodeTree tree, const char* name, const char** value) {
  // The pointer is set even when the read fails, so the result, not the pointer, tells whether the
  // text belongs to this feature.
  return lmvx::TextOut(kTextString, value, [&](std::string& text) { return tree->GetStringNodeValue(name, text); });
}

LMVX_API lmvx_bool lmvx_INodeTree_SetStringNodeValue(LmvxNodeTree tree, const char* name, const char* value) {
  return Guarded(false, [&] { return tree->SetStringNodeValue(name, value); });
}

LMVX_API lmvx_bool lmvx_INodeTree_GetStringNodeMaxLength(LmvxNodeTree tree, const char* name, int64_t* length) {
  return Guarded(false, [&] { return tree->GetStringNodeMaxLength(name, *length); });
}

LMVX_API lmvx_bool lmvx_INodeTree_GetBooleanNodeValue(LmvxNodeTree tree, const char* name, lmvx_bool* value) {
  return Guarded(false, [&] { return tree->GetBooleanNodeValue(name, *value); });
}

LMVX_API lmvx_bool lmvx_INodeTree_SetBooleanNodeValue(LmvxNodeTree tree, const char* name, lmvx_bool value) {
  return Guarded(false, [&] { return tree->SetBooleanNodeValue(name, value); });
}

LMVX_API lmvx_bool lmvx_INodeTree_CommandNodeExecute(LmvxNodeTree tree, const char* name) {
  return Guarded(false, [&] { return tree->CommandNodeExecute(name); });
}

// A false return means the query failed and *done still holds what the caller put there; an
// unfinished command gives true with *done false.
LMVX_API lmvx_bool lmvx_INodeTree_CommandNodeIsDone(LmvxNodeTree tree, const char* name, lmvx_bool* done) {
  return Guarded(false, [&] { return tree->CommandNodeIsDone(name, *done); });
}
