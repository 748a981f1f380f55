/*
 * Gives typed access to GenApi nodes through a handle that stores no more than a pointer. An
 * operation recovers the INode from the handle, asks As for the interface it needs, and makes its
 * GenApi calls inside Guard or GuardVoid, which turn a GenICam failure into false, a neutral value
 * or silence. Simple reads go through Query, number writes through SetInteger and SetFloat, which
 * check access and clamp first, and node lists come back through ToHandles as new handles. The
 * setters are const because they change the node, not the handle.
 */
#include "node/node_interface.h"

#include <cmath>

#include "genapi/number_text.h"

namespace lmvx {

using namespace GenApi;

namespace {

// Every node-handle operation turns GenICam failures into its failure value; other
// exceptions (allocation failures, ...) are the caller's.
template <typename Fn, typename R>
R Guard(R failure, Fn&& fn) {
  try {
    return fn();
  } catch (const GenICam::GenericException&) {
    return failure;
  }
}

// For operations with nothing to return: a GenICam failure is dropped here, so the caller gets no
// sign that the call had no effect.
template <typename Fn>
void GuardVoid(Fn&& fn) {
  try {
    fn();
  } catch (const GenICam::GenericException&) {
  }
}

// Decides by the access mode at this moment, which may change as other features change. Each
// setter that uses it therefore asks again on each call and keeps no result.
bool Writable(const IBase* node) {
  EAccessMode mode = node->GetAccessMode();
  return mode == WO || mode == RW;
}

template <typename T>
T Clamp(T value, T min, T max) {
  if (value > max) value = max;
  // The order of the two tests decides inverted limits: Clamp(5, 10, 3) first drops to 3, then
  // rises to 10.
  if (value < min) value = min;  // when min > max, the minimum wins
  return value;
}

// A number in a feature text: surrounding white space allowed, nothing else around it.
bool TextToInt(const std::string& text, int64_t& value) { return detail::ParseInt64(text, value); }

// Feature lists hold IValue pointers, so each one is traced back to its INode, the pointer type a
// handle must store. Whatever the vector held before is lost.
void ToHandles(const value_vector& values, std::vector<INodeInterface>& out) {
  out.clear();
  out.reserve(values.size());
  for (IValue* v : values) out.emplace_back(v->GetNode());
}
void ToHandles(const node_vector& nodes, std::vector<INodeInterface>& out) {
  out.clear();
  out.reserve(nodes.size());
  for (INode* n : nodes) out.emplace_back(n);
}

}  // namespace

// The node as interface I: what dynamic_cast gives, found by the node itself (a cross-cast
// through the virtual bases would cost more than the read it precedes).
template <typename I>
I* INodeInterface::As() const {
  // The cast has to name INode, the type the constructor stored as void*. With virtual bases, a
  // pointer to another interface of the same node may have a different address, so storing one of
  // those in the handle would break this line.
  return NodeCast<I>(static_cast<INode*>(handle_));
}

// ---- Descriptive operations ----

namespace {
// A text of the node, or the empty text for no node or a failure.
std::string NodeText(INode* n, gcstring (INode::*getter)() const) {
  // The conversion to std::string sits inside the lambda, so the getter and the copy finish before
  // Guard returns.
  return n ? Guard(std::string(), [&] { return std::string((n->*getter)()); }) : std::string();
}
}  // namespace

std::string INodeInterface::GetName(bool fullyQualified) const {
  INode* n = GetNode();
  return n ? Guard(std::string(), [&] { return std::string(n->GetName(fullyQualified)); }) : std::string();
}
std::string INodeInterface::GetToolTip() const { return NodeText(GetNode(), &INode::GetToolTip); }
std::string INodeInterface::GetDescription() const { return NodeText(GetNode(), &INode::GetDescription); }
std::string INodeInterface::GetDisplayName() const { return NodeText(GetNode(), &INode::GetDisplayName); }
std::string INodeInterface::GetEventID() const { return NodeText(GetNode(), &INode::GetEventID); }
uint32_t INodeInterface::GetAccessMode() const {
  INode* n = GetNode();
  // The braces fix Guard's R as uint32_t, so the failure value and the converted enum share one
  // type. The undefined mode stands for both no node and a failed query; the three getters below
  // follow the same pattern.
  return n ? Guard(uint32_t{_UndefinedAccesMode}, [&] { return uint32_t{n->GetAccessMode()}; })
           : uint32_t{_UndefinedAccesMode};
}
uint32_t INodeInterface::GetCachingMode() const {
  INode* n = GetNode();
  return n ? Guard(uint32_t{_UndefinedCachingMode}, [&] { return uint32_t{n->GetCachingMode()}; })
           : uint32_t{_UndefinedCachingMode};
}
uint32_t INodeInterface::GetNameSpace() const {
  INode* n = GetNode();
  return n ? Guard(uint32_t{_UndefinedNameSpace}, [&] { return uint32_t{n->GetNameSpace()}; })
           : uint32_t{_UndefinedNameSpace};
}
uint32_t INodeInterface::GetVisibility() const {
  INode* n = GetNode();
  return n ? Guard(uint32_t{_UndefinedVisibility}, [&] { return uint32_t{n->GetVisibility()}; })
           : uint32_t{_UndefinedVisibility};
}
int64_t INodeInterface::GetPollingTime() const {
  INode* n = GetNode();
  // The zero is spelled int64_t{0} because Guard takes its return type from the failure value: a
  // plain 0 would make it int and cut long polling times short.
  return n ? Guard(int64_t{0}, [&] { return n->GetPollingTime(); }) : 0;
}
bool INodeInterface::IsCachable() const {
  INode* n = GetNode();
  // False covers three cases: no node, a failed query and a node that really is not cachable.
  return n && Guard(false, [&] { return n->IsCachable(); });
}
bool INodeInterface::IsStreamable() const {
  INode* n = GetNode();
  return n && Guard(false, [&] { return n->IsStreamable(); });
}
void INodeInterface::InvalidateNode() const {
  if (INode* n = GetNode()) GuardVoid([&] { n->InvalidateNode(); });
}
void INodeInterface::ImposeAccessMode(uint32_t accessMode) const {
  if (INode* n = GetNode()) GuardVoid([&] { n->ImposeAccessMode(static_cast<EAccessMode>(accessMode)); });
}
void INodeInterface::ImposeVisibility(uint32_t visibility) const {
  if (INode* n = GetNode()) GuardVoid([&] { n->ImposeVisibility(static_cast<EVisibility>(visibility)); });
}
INodeInterface INodeInterface::GetAlias() const {
  INode* n = GetNode();
  // No node, a failure and a node without an alias can all end in a handle that holds null, so
  // callers test IsValid before using the result.
  return INodeInterface(n ? Guard(static_cast<INode*>(nullptr), [&] { return n->GetAlias(); }) : nullptr);
}

bool INodeInterface::GetProperty(const std::string& name, std::string& value, std::string& attribute) const {
  INode* n = GetNode();
  if (!n) return false;
  GenICam::gcstring v, a;
  bool found = Guard(false, [&] { return n->GetProperty(name, v, a); });
  // Both texts are copied out even when found is false, so without a match the caller's old
  // strings are replaced by whatever v and a hold, normally empty texts. With no node they stay
  // untouched, as the return above comes first.
  value = v;
  attribute = a;
  return found;
}

void INodeInterface::GetPropertyNames(std::vector<std::string>& names) const {
  names.clear();  // never leave a stale list behind
  INode* n = GetNode();
  if (!n) return;
  GenICam::gcstring_vector list;
  // The lambda returns true only to tell success from Guard's false. On failure the function
  // leaves before the assign, and names stays empty from the clear above.
  if (!Guard(false, [&] {
        n->GetPropertyNames(list);
        return true;
      }))
    return;
  names.assign(list.begin(), list.end());
}

uint32_t INodeInterface::GetNodeType() const {
  // The order of the tests is part of the result, because a node can offer several interfaces and
  // the first match wins. One that answers to both IInteger and IRegister is reported as 3
  // (integer), not 7 (register). Moving a line can change the code callers see for such nodes.
  if (!handle_) return kNodeTypeNone;
  if (As<ICategory>()) return kNodeTypeCategory;
  if (As<IInteger>()) return kNodeTypeInteger;
  if (As<IBoolean>()) return kNodeTypeBoolean;
  if (As<IFloat>()) return kNodeTypeFloat;
  if (As<IString>()) return kNodeTypeString;
  if (As<IRegister>()) return kNodeTypeRegister;
  if (As<IEnumeration>()) return kNodeTypeEnumeration;
  if (As<IEnumEntry>()) return kNodeTypeEnumEntry;
  if (As<IPort>()) return kNodeTypePort;
  if (As<IChunkPort>()) return kNodeTypeChunkPort;
  if (As<ICommand>()) return kNodeTypeCommand;
  return kNodeTypePlain;
}

// ---- Integers ----

bool INodeInterface::GetIntegerNodeValue(int64_t& value) const {
  // Enumerations and their entries count as integers here, while the minimum, maximum and
  // increment queries below accept IInteger alone. The two false arguments ask for a read without
  // verification that may be served from the cache.
  return Guard(false, [&] {
    if (auto* i = As<IInteger>()) {
      value = i->GetValue(false, false);
    } else if (auto* e = As<IEnumeration>()) {
      value = e->GetIntValue(false, false);
    } else if (auto* entry = As<IEnumEntry>()) {
      value = entry->GetValue();
    } else {
      return false;
    }
    return true;
  });
}

namespace {
// Shared shape of the simple reads: a null interface gives false, and the value lands in a local
// first, so out keeps its old content when get throws.
template <typename I, typename T, typename Get>
bool Query(I* node, T& out, Get get) {
  if (!node) return false;
  return Guard(false, [&] {
    T v = get(node);
    out = v;
    return true;
  });
}
}  // namespace

bool INodeInterface::GetIntegerNodeMin(int64_t& value) const {
  return Query(As<IInteger>(), value, [](IInteger* i) { return i->GetMin(); });
}
bool INodeInterface::GetIntegerNodeMax(int64_t& value) const {
  return Query(As<IInteger>(), value, [](IInteger* i) { return i->GetMax(); });
}
bool INodeInterface::GetIntegerNodeIncrement(int64_t& value) const {
  return Query(As<IInteger>(), value, [](IInteger* i) { return i->GetInc(); });
}
bool INodeInterface::GetIntegerNodeRepresentation(uint32_t& representation) const {
  return Query(As<IInteger>(), representation, [](IInteger* i) { return uint32_t{i->GetRepresentation()}; });
}

namespace {
// An out-of-range value is not an error: with limits 0 and 255, a request for 300 writes 255 and
// returns true. Callers that need the exact value must read it back. The increment is not
// considered, so a value between two steps is passed on as it is. Runs inside the caller's Guard,
// since the limit reads and the write can throw.
bool SetInteger(IInteger* i, int64_t value) {
  if (!Writable(i)) return false;
  i->SetValue(Clamp(value, i->GetMin(), i->GetMax()), true);
  return true;
}
bool SetFloat(IFloat* f, double value) {
  if (!Writable(f)) return false;
  // NaN compares false with both limits, so Clamp would hand it back unchanged; the test saves
  // reading the limits from the node. SetValue then decides what becomes of it.
  if (!std::isnan(value)) value = Clamp(value, f->GetMin(), f->GetMax());
  f->SetValue(value, true);
  return true;
}
}  // namespace

bool INodeInterface::SetIntegerNodeValue(int64_t value) const {
  return Guard(false, [&] {
    // An integer that is not writable does not end the call here; it falls through to the
    // enumeration test and normally ends in the final false.
    if (auto* i = As<IInteger>(); i && Writable(i)) return SetInteger(i, value);
    if (auto* e = As<IEnumeration>()) {
      // The number goes on unclamped, because the valid values of an enumeration are a set of
      // entries and not a range. A GenICam refusal becomes false through Guard.
      e->SetIntValue(value, true);
      return true;
    }
    return false;
  });
}

// ---- Floats ----

bool INodeInterface::GetFloatNodeValue(double& value) const {
  return Query(As<IFloat>(), value, [](IFloat* f) { return f->GetValue(false, false); });
}
bool INodeInterface::GetFloatNodeMin(double& value) const {
  return Query(As<IFloat>(), value, [](IFloat* f) { return f->GetMin(); });
}
bool INodeInterface::GetFloatNodeMax(double& value) const {
  return Query(As<IFloat>(), value, [](IFloat* f) { return f->GetMax(); });
}
bool INodeInterface::GetFloatNodeIncrement(double& value) const {
  auto* f = As<IFloat>();
  if (!f) return false;
  return Guard(false, [&] {
    // A float without an increment gives false and leaves value alone, so the caller cannot tell
    // this from a failed read.
    if (!f->HasInc()) return false;
    value = f->GetInc();
    return true;
  });
}
bool INodeInterface::GetFloatNodeRepresentation(uint32_t& representation) const {
  return Query(As<IFloat>(), representation, [](IFloat* f) { return uint32_t{f->GetRepresentation()}; });
}
bool INodeInterface::GetFloatNodeUnit(std::string& unit) const {
  return Query(As<IFloat>(), unit, [](IFloat* f) { return std::string(f->GetUnit()); });
}
bool INodeInterface::SetFloatNodeValue(double value) const {
  auto* f = As<IFloat>();
  return f && Guard(false, [&] { return SetFloat(f, value); });
}

// ---- Booleans ----

bool INodeInterface::GetBooleanNodeValue(bool& value) const {
  return Query(As<IBoolean>(), value, [](IBoolean* b) { return b->GetValue(false, false); });
}
bool INodeInterface::SetBooleanNodeValue(bool value) const {
  auto* b = As<IBoolean>();
  return b && Guard(false, [&] {
           if (!Writable(b)) return false;
           b->SetValue(value, true);
           return true;
         });
}

// ---- Texts ----

bool INodeInterface::GetStringNodeValue(std::string& value) const {
  if (!handle_) return false;
  // From here on a failure leaves value empty, while a null handle has already returned with the
  // old text in place. The new text is built in a local and moved in at the end.
  value.clear();
  return Guard(false, [&] {
    std::string text;
    // The order matters for nodes with several interfaces: one that offers both IFloat and
    // IInteger is printed as a float here, although GetNodeType calls it an integer.
    if (auto* s = As<IString>()) {
      text = s->GetValue(false, false);
    } else if (auto* e = As<IEnumeration>()) {
      text = e->ToString(false, false);
    } else if (auto* entry = As<IEnumEntry>()) {
      text = entry->GetSymbolic();
    } else if (auto* f = As<IFloat>()) {
      text = detail::FormatFixed(f->GetValue(false, false), 6);
    } else if (auto* i = As<IInteger>()) {
      int64_t v = i->GetValue(false, false);
      // Only the HexNumber representation switches to hexadecimal; the other representations come
      // out through FormatInt.
      text = i->GetRepresentation() == HexNumber ? detail::FormatHex(v) : detail::FormatInt(v);
    } else if (auto* b = As<IBoolean>()) {
      text.assign(1, b->GetValue(false, false) ? '1' : '0');
    } else {
      return false;
    }
    value = std::move(text);
    return true;
  });
}

bool INodeInterface::SetStringNodeValue(const std::string& value) const {
  INode* n = GetNode();
  if (!n) return false;
  return Guard(false, [&] {
    // One access check covers every kind below, so a text for a read-only node is refused before
    // it is parsed.
    if (!Writable(n)) return false;
    if (auto* s = As<IString>()) {
      s->SetValue(value, true);
    } else if (auto* e = As<IEnumeration>()) {
      e->FromString(value, true);
    } else if (auto* f = As<IFloat>()) {
      double d = 0;
      // Text that is not a number is refused before anything is written. A number outside the
      // limits is accepted and clamped by SetFloat.
      if (!detail::ParseDouble(value, d)) return false;
      return SetFloat(f, d);
    } else if (auto* i = As<IInteger>()) {
      int64_t v = 0;
      if (!TextToInt(value, v)) return false;
      return SetInteger(i, v);
    } else if (auto* b = As<IBoolean>()) {
      int64_t v = 0;
      if (!TextToInt(value, v)) return false;
      // Booleans are set by number, matching the 1 and 0 that GetStringNodeValue writes: "0" gives
      // false, "2" gives true, and a word such as "true" does not parse and is refused.
      b->SetValue(v != 0, true);
    } else if (auto* c = As<ICommand>()) {
      c->Execute(true);  // a command has no value: setting it by any text runs it
    } else {
      return false;
    }
    return true;
  });
}

bool INodeInterface::GetStringNodeMaxLength(int64_t&) const { return false; }

// ---- Enumerations ----

bool INodeInterface::GetEnumNodeValuesList(std::vector<std::string>& symbolics) const {
  auto* e = As<IEnumeration>();
  if (!e) return false;
  return Guard(false, [&] {
    GenICam::gcstring_vector list;
    // GetSymbolics fills a local list, so a failure leaves the caller's vector as it was.
    e->GetSymbolics(list);
    symbolics.assign(list.begin(), list.end());
    return true;
  });
}

bool INodeInterface::GetEnumNodeEntriesList(std::vector<INodeInterface>& entries) const {
  auto* e = As<IEnumeration>();
  if (!e) return false;
  return Guard(false, [&] {
    node_vector list;
    e->GetEntries(list);
    // The entries are full handles: GetIntegerNodeValue gives the number of one and
    // GetStringNodeValue its symbolic name.
    ToHandles(list, entries);
    return true;
  });
}

// ---- Commands ----

bool INodeInterface::CommandNodeExecute() const {
  auto* c = As<ICommand>();
  return c && Guard(false, [&] {
           c->Execute(true);
           return true;
         });
}
bool INodeInterface::CommandNodeIsDone(bool& done) const {
  // The return value says whether the query worked; only then does done tell whether the command
  // has finished.
  return Query(As<ICommand>(), done, [](ICommand* c) { return c->IsDone(true); });
}

// ---- Registers ----

bool INodeInterface::GetRegisterNodeAddress(int64_t& address) const {
  return Query(As<IRegister>(), address, [](IRegister* r) { return r->GetAddress(); });
}
bool INodeInterface::GetRegisterNodeLength(int64_t& length) const {
  return Query(As<IRegister>(), length, [](IRegister* r) { return r->GetLength(); });
}
bool INodeInterface::GetRegisterNodeValue(uint8_t* buffer, int64_t length) const {
  auto* r = As<IRegister>();
  return r && Guard(false, [&] {
           // The register writes straight into the caller's buffer, with no local copy as in
           // Query, so the content is meaningful only after true. The buffer must have room for
           // length bytes; GetRegisterNodeLength gives the size of the register.
           r->Get(buffer, length, false, false);
           return true;
         });
}
bool INodeInterface::SetRegisterNodeValue(const uint8_t* buffer, int64_t length) const {
  auto* r = As<IRegister>();
  return r && Guard(false, [&] {
           r->Set(buffer, length, true);
           return true;
         });
}

// ---- Selectors and children ----

bool INodeInterface::IsSelector() const {
  auto* s = As<ISelector>();
  return s && Guard(false, [&] { return s->IsSelector(); });
}

void INodeInterface::GetSubFeatures(std::vector<INodeInterface>& features) const {
  INode* n = GetNode();
  if (!n) return;
  GuardVoid([&] {
    // A category lists its features; any other node lists the nodes it reads from. ToHandles runs
    // after the query, so a GenICam failure there leaves the old list in place.
    if (auto* c = As<ICategory>()) {
      value_vector list;
      c->GetFeatures(list);
      ToHandles(list, features);
    } else {
      node_vector list;
      n->GetChildren(list, ctReadingChildren);
      ToHandles(list, features);
    }
  });
}

namespace {
void SelectorList(void* handle, ISelector* s, void (ISelector::*list)(FeatureList_t&) const,
                  std::vector<INodeInterface>& features) {
  if (!handle) return;
  // A valid handle empties the list before the selector test, so a node that is no selector, or
  // whose query fails, yields an empty list and not a stale one.
  features.clear();
  if (!s) return;
  GuardVoid([&] {
    value_vector found;
    (s->*list)(found);
    ToHandles(found, features);
  });
}
}  // namespace

void INodeInterface::GetSelectedFeatures(std::vector<INodeInterface>& features) const {
  SelectorList(handle_, As<ISelector>(), &ISelector::GetSelectedFeatures, features);
}

void INodeInterface::GetSelectingFeatures(std::vector<INodeInterface>& features) const {
  SelectorList(handle_, As<ISelector>(), &ISelector::GetSelectingFeatures, features);
}

}  // namespace lmvx
