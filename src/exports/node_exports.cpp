// Exported functions of the node family: each wraps the application's node pointer in a
// node handle and runs the handle's operation of the same name. A null pointer is no error:
// the operation gives its failure value.
#include "exports/export_helpers.h"
#include "lumivex/lmvx.h"

using lmvx::Guarded;
using lmvx::INodeInterface;

namespace {
// Gives callers access to a single node: its texts, modes, related nodes, and typed values. Calls
// build a temporary INodeInterface around the raw pointer and run one operation on it under a
// guard. Numbers and flags return directly or through the caller's pointer, while texts and lists
// are kept in per-thread places picked by the constants below. A place is reused by the next call
// with the same number on that thread, so results that must be held side by side need different
// numbers.
constexpr int kTextName = 0;
constexpr int kTextToolTip = 1;
constexpr int kTextDescription = 2;
constexpr int kTextDisplayName = 3;
constexpr int kTextEventID = 4;
constexpr int kTextPropertyValue = 5;
constexpr int kTextPropertyAttribute = 6;
constexpr int kTextUnit = 7;
constexpr int kTextString = 8;
// Text lists are numbered separately from single texts, so 0 here does not clash with kTextName.
// The node tree functions carry on from these numbers, so a new constant must avoid theirs too.
constexpr int kTextListPropertyNames = 0;
constexpr int kTextListEnum = 1;
// A third series, for node arrays. The three feature lists have a place each, so a caller can hold
// the sub-features, selected and selecting nodes of one node at the same time.
constexpr int kNodeArraySubFeatures = 0;
constexpr int kNodeArraySelected = 1;
constexpr int kNodeArraySelecting = 2;
constexpr int kNodeArrayEnum = 3;
}  // namespace

// The returned text lives in place 0 of the calling thread. Asking for node A's name and then node
// B's replaces the first text, so A's must be copied before the second call. An exception gives an
// empty string.
LMVX_API const char* lmvx_INode_GetName(LmvxNode node, lmvx_bool fullyQualified) {
  return lmvx::ReturnTextOf(kTextName, [&] { return INodeInterface(node).GetName(fullyQualified); });
}

LMVX_API const char* lmvx_INode_GetToolTip(LmvxNode node) {
  return lmvx::ReturnTextOf(kTextToolTip, [&] { return INodeInterface(node).GetToolTip(); });
}

LMVX_API const char* lmvx_INode_GetDescription(LmvxNode node) {
  return lmvx::ReturnTextOf(kTextDescription, [&] { return INodeInterface(node).GetDescription(); });
}

LMVX_API const char* lmvx_INode_GetDisplayName(LmvxNode node) {
  return lmvx::ReturnTextOf(kTextDisplayName, [&] { return INodeInterface(node).GetDisplayName(); });
}

LMVX_API const char* lmvx_INode_GetEventID(LmvxNode node) {
  return lmvx::ReturnTextOf(kTextEventID, [&] { return INodeInterface(node).GetEventID(); });
}

// One operation fills two texts, so two TextOut calls are nested: the outer supplies the
// attribute's place, the inner the value's. When GetProperty throws, the inner TextOut catches it,
// ok stays false, and the outer one still sets *attribute.
LMVX_API lmvx_bool lmvx_INode_GetProperty(LmvxNode node, const char* propertyName, const char** value, const char** attribute) {
  // Declared outside both lambdas so that the inner one can report the operation's result to the
  // outer one and to the final return.
  bool ok = false;
  lmvx::TextOut(kTextPropertyAttribute, attribute, [&](std::string& attributeText) {
    lmvx::TextOut(kTextPropertyValue, value, [&](std::string& valueText) {
      ok = INodeInterface(node).GetProperty(propertyName, valueText, attributeText);
      return ok;
    });
    return ok;
  });
  // The pointers are set on failure as well, so a non-null value or attribute is no sign of
  // success; only this result is.
  return ok;
}

LMVX_API void lmvx_INode_GetPropertyNames(LmvxNode node, const char*** names, uint32_t* count) {
  lmvx::TextListOut(kTextListPropertyNames, names, count, [&](std::vector<std::string>& list) {
    INodeInterface(node).GetPropertyNames(list);
    // The constant true has no effect on the caller, since the result of TextListOut is dropped.
    // After an exception the caller simply gets whatever the list held at that moment.
    return true;
  });
}

// An exception gives 5 here, but 3 for the caching mode, 2 for the name space, 99 for the
// visibility and 0 for the node type. No single number can therefore be used to test these getters
// for failure.
LMVX_API uint32_t lmvx_INode_GetAccessMode(LmvxNode node) {
  return Guarded(5u, [&] { return INodeInterface(node).GetAccessMode(); });
}

LMVX_API uint32_t lmvx_INode_GetCachingMode(LmvxNode node) {
  return Guarded(3u, [&] { return INodeInterface(node).GetCachingMode(); });
}

LMVX_API uint32_t lmvx_INode_GetNameSpace(LmvxNode node) {
  return Guarded(2u, [&] { return INodeInterface(node).GetNameSpace(); });
}

LMVX_API uint32_t lmvx_INode_GetVisibility(LmvxNode node) {
  return Guarded(99u, [&] { return INodeInterface(node).GetVisibility(); });
}

LMVX_API int64_t lmvx_INode_GetPollingTime(LmvxNode node) {
  return Guarded(int64_t{0}, [&] { return INodeInterface(node).GetPollingTime(); });
}

LMVX_API uint32_t lmvx_INode_GetNodeType(LmvxNode node) {
  return Guarded(0u, [&] { return INodeInterface(node).GetNodeType(); });
}

LMVX_API LmvxNode lmvx_INode_GetAlias(LmvxNode node) {
  // GetAlias yields a handle object; GetNode() takes the raw pointer out of it before the
  // temporary goes away, and that pointer is what callers can pass back in.
  return Guarded<LmvxNode>(nullptr, [&] { return INodeInterface(node).GetAlias().GetNode(); });
}

LMVX_API lmvx_bool lmvx_INode_IsCachable(LmvxNode node) {
  return Guarded(false, [&] { return INodeInterface(node).IsCachable(); });
}

LMVX_API lmvx_bool lmvx_INode_IsStreamable(LmvxNode node) {
  return Guarded(false, [&] { return INodeInterface(node).IsStreamable(); });
}

LMVX_API lmvx_bool lmvx_INode_IsSelector(LmvxNode node) {
  return Guarded(false, [&] { return INodeInterface(node).IsSelector(); });
}

LMVX_API void lmvx_INode_InvalidateNode(LmvxNode node) {
  // Guarded needs a result, hence the dummy 0. This function and the two Impose functions return
  // void, so an exception goes unnoticed by the caller.
  Guarded(0, [&] {
    INodeInterface(node).InvalidateNode();
    return 0;
  });
}

LMVX_API void lmvx_INode_ImposeAccessMode(LmvxNode node, uint32_t accessMode) {
  Guarded(0, [&] {
    INodeInterface(node).ImposeAccessMode(accessMode);
    return 0;
  });
}

LMVX_API void lmvx_INode_ImposeVisibility(LmvxNode node, uint32_t visibility) {
  Guarded(0, [&] {
    INodeInterface(node).ImposeVisibility(visibility);
    return 0;
  });
}

LMVX_API void lmvx_INode_GetSubFeatures(LmvxNode node, LmvxNode** features, uint32_t* count) {
  // The nodes are collected in a local vector and then copied to the thread's array. As the lambda
  // returns true, only an exception empties the list; the caller sees that as a node without
  // sub-features.
  lmvx::NodeListOut(kNodeArraySubFeatures, features, count, [&](std::vector<INodeInterface>& list) {
    INodeInterface(node).GetSubFeatures(list);
    return true;
  });
}

LMVX_API void lmvx_INode_GetSelectedFeatures(LmvxNode node, LmvxNode** features, uint32_t* count) {
  lmvx::NodeListOut(kNodeArraySelected, features, count, [&](std::vector<INodeInterface>& list) {
    INodeInterface(node).GetSelectedFeatures(list);
    return true;
  });
}

LMVX_API void lmvx_INode_GetSelectingFeatures(LmvxNode node, LmvxNode** features, uint32_t* count) {
  lmvx::NodeListOut(kNodeArraySelecting, features, count, [&](std::vector<INodeInterface>& list) {
    INodeInterface(node).GetSelectingFeatures(list);
    return true;
  });
}

LMVX_API lmvx_bool lmvx_INode_GetIntegerNodeValue(LmvxNode node, int64_t* value) {
  // The pointer is dereferenced to bind the operation's reference parameter, so a null value
  // pointer is not allowed, even though a null node is. The same holds for the other getters that
  // write a number or flag.
  return Guarded(false, [&] { return INodeInterface(node).GetIntegerNodeValue(*value); });
}

LMVX_API lmvx_bool lmvx_INode_SetIntegerNodeValue(LmvxNode node, int64_t value) {
  // False covers both a value the operation turned down and an exception; the reason is not passed
  // on.
  return Guarded(false, [&] { return INodeInterface(node).SetIntegerNodeValue(value); });
}

LMVX_API lmvx_bool lmvx_INode_GetIntegerNodeMin(LmvxNode node, int64_t* value) {
  return Guarded(false, [&] { return INodeInterface(node).GetIntegerNodeMin(*value); });
}

LMVX_API lmvx_bool lmvx_INode_GetIntegerNodeMax(LmvxNode node, int64_t* value) {
  return Guarded(false, [&] { return INodeInterface(node).GetIntegerNodeMax(*value); });
}

LMVX_API lmvx_bool lmvx_INode_GetIntegerNodeIncrement(LmvxNode node, int64_t* value) {
  return Guarded(false, [&] { return INodeInterface(node).GetIntegerNodeIncrement(*value); });
}

LMVX_API lmvx_bool lmvx_INode_GetIntegerNodeRepresentation(LmvxNode node, uint32_t* representation) {
  return Guarded(false, [&] { return INodeInterface(node).GetIntegerNodeRepresentation(*representation); });
}

LMVX_API lmvx_bool lmvx_INode_GetFloatNodeValue(LmvxNode node, double* value) {
  return Guarded(false, [&] { return INodeInterface(node).GetFloatNodeValue(*value); });
}

LMVX_API lmvx_bool lmvx_INode_SetFloatNodeValue(LmvxNode node, double value) {
  return Guarded(false, [&] { return INodeInterface(node).SetFloatNodeValue(value); });
}

LMVX_API lmvx_bool lmvx_INode_GetFloatNodeMin(LmvxNode node, double* value) {
  return Guarded(false, [&] { return INodeInterface(node).GetFloatNodeMin(*value); });
}

LMVX_API lmvx_bool lmvx_INode_GetFloatNodeMax(LmvxNode node, double* value) {
  return Guarded(false, [&] { return INodeInterface(node).GetFloatNodeMax(*value); });
}

LMVX_API lmvx_bool lmvx_INode_GetFloatNodeIncrement(LmvxNode node, double* value) {
  return Guarded(false, [&] { return INodeInterface(node).GetFloatNodeIncrement(*value); });
}

LMVX_API lmvx_bool lmvx_INode_GetFloatNodeRepresentation(LmvxNode node, uint32_t* representation) {
  return Guarded(false, [&] { return INodeInterface(node).GetFloatNodeRepresentation(*representation); });
}

// The unit has place 7 and the string value place 8, so reading one leaves the other's text
// intact.
LMVX_API lmvx_bool lmvx_INode_GetFloatNodeUnit(LmvxNode node, const char** unit) {
  return lmvx::TextOut(kTextUnit, unit, [&](std::string& text) { return INodeInterface(node).GetFloatNodeUnit(text); });
}

LMVX_API lmvx_bool lmvx_INode_GetBooleanNodeValue(LmvxNode node, lmvx_bool* value) {
  return Guarded(false, [&] { return INodeInterface(node).GetBooleanNodeValue(*value); });
}

LMVX_API lmvx_bool lmvx_INode_SetBooleanNodeValue(LmvxNode node, lmvx_bool value) {
  return Guarded(false, [&] { return INodeInterface(node).SetBooleanNodeValue(value); });
}

// Only a pointer is handed out, with no length, so a text containing a zero byte appears to end
// there.
LMVX_API lmvx_bool lmvx_INode_GetStringNodeValue(LmvxNode node, const char** value) {
  return lmvx::TextOut(kTextString, value, [&](std::string& text) { return INodeInterface(node).GetStringNodeValue(text); });
}

LMVX_API lmvx_bool lmvx_INode_SetStringNodeValue(LmvxNode node, const char* value) {
  return Guarded(false, [&] { return INodeInterface(node).SetStringNodeValue(value); });
}

LMVX_API lmvx_bool lmvx_INode_GetStringNodeMaxLength(LmvxNode node, int64_t* length) {
  return Guarded(false, [&] { return INodeInterface(node).GetStringNodeMaxLength(*length); });
}

// On failure, texts the operation had already added are still handed out, so check the result
// before using the list. GetEnumNodeEntriesList differs: its list is emptied.
LMVX_API lmvx_bool lmvx_INode_GetEnumNodeValuesList(LmvxNode node, const char*** values, uint32_t* count) {
  return lmvx::TextListOut(kTextListEnum, values, count,
                           [&](std::vector<std::string>& list) { return INodeInterface(node).GetEnumNodeValuesList(list); });
}

// NodeListOut clears the nodes when the operation returns false. If two entries were added before
// the failure, the caller still gets false and a count of 0.
LMVX_API lmvx_bool lmvx_INode_GetEnumNodeEntriesList(LmvxNode node, LmvxNode** entries, uint32_t* count) {
  return lmvx::NodeListOut(kNodeArrayEnum, entries, count,
                           [&](std::vector<INodeInterface>& list) { return INodeInterface(node).GetEnumNodeEntriesList(list); });
}

LMVX_API lmvx_bool lmvx_INode_CommandNodeExecute(LmvxNode node) {
  return Guarded(false, [&] { return INodeInterface(node).CommandNodeExecute(); });
}

// Two answers come back: the return value says whether the query worked, *done whether the command
// has finished. Read *done only after a true return.
LMVX_API lmvx_bool lmvx_INode_CommandNodeIsDone(LmvxNode node, lmvx_bool* done) {
  return Guarded(false, [&] { return INodeInterface(node).CommandNodeIsDone(*done); });
}

LMVX_API lmvx_bool lmvx_INode_GetRegisterNodeAddress(LmvxNode node, int64_t* address) {
  return Guarded(false, [&] { return INodeInterface(node).GetRegisterNodeAddress(*address); });
}

LMVX_API lmvx_bool lmvx_INode_GetRegisterNodeLength(LmvxNode node, int64_t* length) {
  return Guarded(false, [&] { return INodeInterface(node).GetRegisterNodeLength(*length); });
}

// Buffer and length are passed on without a check here, so the buffer must have room for length
// bytes. Length is signed, so a negative number also reaches the operation.
LMVX_API lmvx_bool lmvx_INode_GetRegisterNodeValue(LmvxNode node, uint8_t* buffer, int64_t length) {
  return Guarded(false, [&] { return INodeInterface(node).GetRegisterNodeValue(buffer, length); });
}

LMVX_API lmvx_bool lmvx_INode_SetRegisterNodeValue(LmvxNode node, const uint8_t* buffer, int64_t length) {
  return Guarded(false, [&] { return INodeInterface(node).SetRegisterNodeValue(buffer, length); });
}
