/*
 * Loads, reads and writes the nodes whose value is a constant or comes from another node, and the
 * categories that list nodes. During loading, Property gets one child element at a time and files
 * it in a member or passes it to CNodeImpl; Finish then checks that the required elements came. At
 * run time a write checks access first, then the value where the kind restricts it, and ends in
 * WriteSource, while numeric reads go through a per-node cached_ value. Integer and Float first
 * pick their source with TValueChoice, which may read a selector node, so their limits and access
 * mode can change with that selector.
 */
#include "genapi/value_nodes.h"

#include <cassert>
#include <cfloat>
#include <cstring>
#include <limits>

#include "genapi/builder.h"
#include "genapi/node_map.h"
#include "genapi/number_text.h"

namespace GenApi {

namespace {
// [[noreturn]] lets CBooleanNode::ReadInt end in this call without a return statement after it.
[[noreturn]] void OutOfRange(const std::string& what) { GENICAM_THROW(GenICam::OutOfRangeException, what); }
}  // namespace

// ---- Value, or a value chosen by a selector ----

template <typename Source>
Source& TValueChoice<Source>::SelectIndexed() const {
  // Select() comes here only when selected_ is set, so the dereference holds.
  Selected& selected = *selected_;
  // A ValueIndexed or ValueDefault without a pIndex also creates selected_; with no selector to
  // ask, the plain value stands.
  if (!selected.index) return plain_;
  // The selector is read again at each selection, and with ignoreCache false even if the caller's
  // own read bypasses the cache.
  int64_t selector = selected.index->ReadInt(false, false);
  // Linear search in load order: if two entries carry the same Index, the first one wins.
  for (auto& [at, source] : selected.indexed)
    if (at == selector) return source;
  // With entries for 0 and 2, a selector value of 1 ends here: the default is taken if there is
  // one, otherwise the call throws. A plain Value is not a fallback once a pIndex exists.
  if (selected.byDefault.Present()) return selected.byDefault;
  GENICAM_THROW(GenICam::OutOfRangeException, "no value for selector value " + std::to_string(selector) + " of '" +
                                                  std::string(selected.index->Name()) + "'");
}

// Creates the selector part on first use, in the map's arena, so nodes without one pay for a null
// pointer only. Nothing here destroys it, so Selected must not gain members that need a
// destructor.
template <typename Source>
typename TValueChoice<Source>::Selected& TValueChoice<Source>::SelectedForLoad(detail::CBuilder& b) {
  if (!selected_) selected_ = new (b.Map().Arena()->Allocate(sizeof(Selected), alignof(Selected))) Selected();
  return *selected_;
}

// Returns false when the element does not belong to the value, so that the owner can try its other
// elements. `parse` is the CBuilder member for the source type, IntSource or FloatSource, and
// likewise returns false for ids other than the two it is given.
template <typename Source>
bool TValueChoice<Source>::Property(detail::CBuilder& b, CNodeImpl* owner, detail::EProp id, detail::CXmlElement e,
                                    Parse parse) {
  if (id == detail::EProp::pIndex) {
    CNodeImpl* index = b.Read(owner, e);
    SelectedForLoad(b).index = index;
    return true;
  }
  if ((b.*parse)(owner, id, e, detail::EProp::Value, detail::EProp::pValue, plain_)) return true;
  // The id is tested before the call because evaluating SelectedForLoad(b) as an argument would
  // create the selector part for every unrelated element.
  if (id == detail::EProp::ValueDefault || id == detail::EProp::pValueDefault)
    return (b.*parse)(owner, id, e, detail::EProp::ValueDefault, detail::EProp::pValueDefault,
                      SelectedForLoad(b).byDefault);
  // Parsed into a local first, so nothing is allocated or appended until the element proves to be
  // a ValueIndexed or pValueIndexed.
  Source entry;
  if (!(b.*parse)(owner, id, e, detail::EProp::ValueIndexed, detail::EProp::pValueIndexed, entry)) return false;
  int64_t at = 0;
  // Index has no default: a missing or malformed one is reported instead of being filed under
  // selector value 0.
  if (!detail::ParseInt64(e.Attribute("Index"), at)) b.Fail(owner, e, "<" + std::string(e.Name()) + "> needs an Index");
  SelectedForLoad(b).indexed.push_back({at, entry}, b.Map().Arena());
  return true;
}

// Checks that SelectIndexed has something to return. Without a pIndex that can only be the plain
// value; with one, an indexed or default value is needed, and a plain value does not count because
// it is never selected then.
template <typename Source>
void TValueChoice<Source>::Finish(detail::CBuilder& b, CNodeImpl* owner) const {
  CNodeImpl* index = selected_ ? selected_->index : nullptr;
  if (!index && !plain_.Present()) b.Fail(owner, owner->Element(), "needs <Value> or <pValue>");
  if (index && selected_->indexed.empty() && !selected_->byDefault.Present())
    b.Fail(owner, owner->Element(), "<pIndex> needs <ValueIndexed> or <ValueDefault> values");
}

// Does not read the selector, so the answer stays the same whatever is selected. The order is
// plain value, indexed values as loaded, then the default; null means that all of them are
// constants.
template <typename Source>
CNodeImpl* TValueChoice<Source>::FirstLinked() const {
  if (CNodeImpl* node = plain_.Node()) return node;
  if (!selected_) return nullptr;
  for (const auto& [at, source] : selected_->indexed)
    if (CNodeImpl* node = source.Node()) return node;
  return selected_->byDefault.Node();
}

// The node kinds' inline members (PresentationSource) use it beyond this file.
template class TValueChoice<detail::CIntSource>;
// The member definitions are in this .cpp, so a further Source type needs its own line here or its
// users will not link.
template class TValueChoice<detail::CFloatSource>;

// ---- Integer ----

int64_t CIntegerCore::ReadInt(bool, bool ignoreCache) { return ReadCachedInt(cached_, value_.Select(), ignoreCache); }

// The range is enforced even when verify is false; only the increment check depends on it.
void CIntegerCore::WriteInt(int64_t value, bool verify) {
  CheckWritable();
  int64_t min = IntMin(), max = IntMax();
  if (value < min || value > max)
    OutOfRange(Describe() + ": " + std::to_string(value) + " outside [" + std::to_string(min) + ", " +
               std::to_string(max) + "]");
  if (verify) {
    int64_t inc = IntInc();
    // The subtraction is unsigned because value - min can overflow int64_t, for example with min
    // at the lowest int64_t and value 0. With min 10 and inc 4, 18 passes (8 % 4 = 0) and 20
    // throws (10 % 4 = 2). Requiring inc > 1 also keeps zero and negative increments out of the
    // modulo.
    if (inc > 1 && (static_cast<uint64_t>(value) - static_cast<uint64_t>(min)) % static_cast<uint64_t>(inc) != 0)
      OutOfRange(Describe() + ": " + std::to_string(value) + " is not " + std::to_string(min) + " plus a multiple of " +
                 std::to_string(inc));
  }
  WriteSource(value_.Select(), value, verify);
}

// The node's own Min wins, then the minimum of the currently selected linked node, then the lowest
// int64_t. The guard comes first because both min_.Get() and the linked node may lead back here if
// links form a loop.
int64_t CIntegerCore::IntMin() {
  CRecursionGuard guard(*this);
  if (min_.Present()) return min_.Get();
  CNodeImpl* linked = value_.Select().Node();
  return linked ? linked->IntMin() : std::numeric_limits<int64_t>::min();
}
// Same order of precedence as IntMin, ending at the highest int64_t.
int64_t CIntegerCore::IntMax() {
  CRecursionGuard guard(*this);
  if (max_.Present()) return max_.Get();
  CNodeImpl* linked = value_.Select().Node();
  return linked ? linked->IntMax() : std::numeric_limits<int64_t>::max();
}
// Unlike the limits, the increment is not taken from the linked node. The fallback of 1 makes
// WriteInt skip its step check.
int64_t CIntegerCore::IntInc() {
  if (inc_.Present()) return inc_.Get();
  return 1;
}
bool CIntegerCore::Property(detail::CBuilder& b, detail::EProp id, detail::CXmlElement e) {
  if (id == detail::EProp::pValueCopy) return AddValueCopy(b, e);
  if (value_.Property(b, this, id, e, &detail::CBuilder::IntSource)) return true;
  // Each call returns false for an element that is not its own, so the chain stops at the first
  // taker and CNodeImpl gets what is left.
  if (b.IntSource(this, id, e, detail::EProp::Min, detail::EProp::pMin, min_) || b.IntSource(this, id, e, detail::EProp::Max, detail::EProp::pMax, max_) ||
      b.IntSource(this, id, e, detail::EProp::Inc, detail::EProp::pInc, inc_))
    return true;
  return CNodeImpl::Property(b, id, e);
}

void CIntegerCore::Finish(detail::CBuilder& b) {
  value_.Finish(b, this);
}

// ---- Float ----

double CFloatCore::ReadFloat(bool, bool ignoreCache) { return ReadCachedFloat(cached_, value_.Select(), ignoreCache); }

// Checks the range whatever verify says. The increment is not checked here; it is only reported
// through CFloatNode::GetInc.
void CFloatCore::WriteFloat(double value, bool verify) {
  CheckWritable();
  double min = FloatMin(), max = FloatMax();
  if (value < min || value > max)
    OutOfRange(Describe() + ": " + detail::FormatShortest(value) + " outside [" + detail::FormatShortest(min) + ", " +
               detail::FormatShortest(max) + "]");
  WriteSource(value_.Select(), value, verify);
}

// The last resort is -DBL_MAX, not DBL_MIN, which is the smallest positive normal double.
double CFloatCore::FloatMin() {
  CRecursionGuard guard(*this);
  if (min_.Present()) return min_.Get();
  CNodeImpl* linked = value_.Select().Node();
  return linked ? linked->FloatMin() : -DBL_MAX;
}
double CFloatCore::FloatMax() {
  CRecursionGuard guard(*this);
  if (max_.Present()) return max_.Get();
  CNodeImpl* linked = value_.Select().Node();
  return linked ? linked->FloatMax() : DBL_MAX;
}
bool CFloatCore::Property(detail::CBuilder& b, detail::EProp id, detail::CXmlElement e) {
  if (id == detail::EProp::pValueCopy) return AddValueCopy(b, e);
  if (value_.Property(b, this, id, e, &detail::CBuilder::FloatSource)) return true;
  if (b.FloatSource(this, id, e, detail::EProp::Min, detail::EProp::pMin, min_) || b.FloatSource(this, id, e, detail::EProp::Max, detail::EProp::pMax, max_) ||
      b.FloatSource(this, id, e, detail::EProp::Inc, detail::EProp::pInc, inc_))
    return true;
  if (id == detail::EProp::DisplayNotation) {
    notation_ = b.DisplayNotation(this, e);
  } else if (id == detail::EProp::DisplayPrecision) {
    // The parsed number is dropped on purpose: the call is only there to reject bad text at load,
    // and GetDisplayPrecision parses it again.
    b.Int(this, e);  // checked here, read when asked for
    hasPrecision_ = true;
  } else {
    return CNodeImpl::Property(b, id, e);
  }
  return true;
}

void CFloatCore::Finish(detail::CBuilder& b) {
  value_.Finish(b, this);
}

// Gives 6 when there is no DisplayPrecision element. ParseInt64's result goes untested because
// Property has already checked the text.
int64_t CFloatNode::GetDisplayPrecision() const {
  int64_t precision = 6;
  if (hasPrecision_) detail::ParseInt64(LastProperty(detail::EProp::DisplayPrecision).Text(), precision);
  return precision;
}

double CFloatNode::GetInc() {
  if (!inc_.Present()) return TFloatFacade<CFloatCore>::GetInc();
  return inc_.Get();
}

// ---- Boolean ----

int64_t CBooleanNode::ReadInt(bool, bool ignoreCache) {
  // cached_ belongs to the raw value, not to the 1 or 0 returned. With OnValue 5 and OffValue 2, a
  // raw 5 gives 1, a raw 2 gives 0 and a raw 3 throws.
  int64_t raw = ReadCachedInt(cached_, value_, ignoreCache);
  if (raw == on_) return 1;
  if (raw == off_) return 0;
  OutOfRange(Describe() + ": value " + std::to_string(raw) + " is neither the on value " + std::to_string(on_) +
             " nor the off value " + std::to_string(off_));
}

// The reverse of ReadInt: any non-zero value is written as on_, zero as off_.
void CBooleanNode::WriteInt(int64_t value, bool verify) {
  CheckWritable();
  WriteSource(value_, value != 0 ? on_ : off_, verify);
}

gcstring CBooleanNode::ToString(bool Verify, bool IgnoreCache) { return GetValue(Verify, IgnoreCache) ? "1" : "0"; }

// Surrounding space is ignored but case counts: "True" is accepted, "TRUE" throws. The "1" and "0"
// from ToString are read back.
void CBooleanNode::FromString(const gcstring& ValueStr, bool Verify) {
  std::string_view t = detail::TrimSpace(ValueStr);
  if (t == "1" || t == "true" || t == "True" || t == "Yes") {
    SetValue(true, Verify);
  } else if (t == "0" || t == "false" || t == "False" || t == "No") {
    SetValue(false, Verify);
  } else {
    GENICAM_THROW(GenICam::InvalidArgumentException, Describe() + ": '" + ValueStr + "' is not a boolean");
  }
}

bool CBooleanNode::Property(detail::CBuilder& b, detail::EProp id, detail::CXmlElement e) {
  if (id == detail::EProp::pValueCopy) return AddValueCopy(b, e);
  // Taken before IntSource sees it, so that words are accepted besides numbers. The constant is
  // held as 1 or 0 for now because OnValue and OffValue may still follow in the description.
  if (id == detail::EProp::Value) {
    std::string_view t = detail::CBuilder::Text(e);
    if (t == "true" || t == "Yes") {
      value_.SetConstant(1);  // resolved against OnValue in Finish
    } else if (t == "false" || t == "No") {
      value_.SetConstant(0);
    } else {
      value_.SetConstant(b.Int(this, e) != 0 ? 1 : 0);
    }
    return true;
  }
  if (b.IntSource(this, id, e, detail::EProp::Value, detail::EProp::pValue, value_)) return true;
  if (id == detail::EProp::OnValue) {
    on_ = b.Int(this, e);
  } else if (id == detail::EProp::OffValue) {
    off_ = b.Int(this, e);
  } else {
    return CNodeImpl::Property(b, id, e);
  }
  return true;
}

// Equal on and off values are refused because ReadInt could not tell the two states apart.
void CBooleanNode::Finish(detail::CBuilder& b) {
  if (!value_.Present()) b.Fail(this, element_, "needs <Value> or <pValue>");
  if (on_ == off_) b.Fail(this, element_, "<OnValue> equals <OffValue>");
  // Turns the provisional 1 or 0 into the raw value ReadInt expects: with OnValue 5, a Value of
  // true goes from 1 to 5. This must run only once; with OffValue 2, a second pass would take the
  // stored 2 for on.
  if (!value_.Node()) value_.StoreConstant(value_.Constant() ? on_ : off_);
}

// ---- String ----

EAccessMode CStringNode::OwnAccessMode() const { return SourceAccess(linked_); }

gcstring CStringNode::GetValue(bool Verify, bool IgnoreCache) {
  CMapLock lock(*this);
  CheckReadable();
  // A link takes precedence over a Value element, both here and in SetValue.
  if (linkedString_) {
    CRecursionGuard guard(*this);
    return linkedString_->GetValue(Verify, IgnoreCache);
  }
  return value_;
}

void CStringNode::SetValue(const gcstring& Value, bool Verify) {
  CMapLock lock(*this);
  CheckWritable();
  if (linkedString_) {
    CRecursionGuard guard(*this);
    linkedString_->SetValue(Value, Verify);
  } else {
    value_ = Value;
  }
  // Reached only if the write did not throw, so a failed write invalidates nothing.
  InvalidateAfterWrite(false);
}

// A string held in the node itself has no length limit, reported as the highest int64_t.
int64_t CStringNode::GetMaxLength() {
  CRecursionGuard guard(*this);
  return linkedString_ ? linkedString_->GetMaxLength() : std::numeric_limits<int64_t>::max();
}

bool CStringNode::Property(detail::CBuilder& b, detail::EProp id, detail::CXmlElement e) {
  if (id == detail::EProp::Value) {
    value_ = gcstring(e.Text());
  } else if (id == detail::EProp::pValue) {
    linked_ = b.Read(this, e);
    // linked_ and linkedString_ are the same node under two types: SourceAccess needs the
    // CNodeImpl, reading and writing need the IString. The dynamic_cast also tells whether the
    // target is a string at all.
    linkedString_ = dynamic_cast<IString*>(linked_);
    if (!linkedString_) b.Fail(this, e, "<pValue> must name a string node");
  } else {
    return CNodeImpl::Property(b, id, e);
  }
  return true;
}

// ---- Enumeration entries ----

CEnumEntryNode::CEnumEntryNode(CNodeMap& map, detail::CXmlElement element, std::string_view nodeName,
                               std::string_view symbolic)
    : CNodeImpl(map, element) {
  // Symbolic() cuts the name from the end of name_, so this must hold. For "EnumEntry_Gain_Auto"
  // and "Auto" the length 4 is kept, and the last 4 of 19 characters are returned.
  assert(nodeName.ends_with(symbolic));  // the loader names entries so
  name_ = nodeName;
  symbolicLength_ = static_cast<uint32_t>(symbolic.size());  // attribute values stay below 4 GiB
}

// An entry without a NumericValue element reports its integer value instead.
double CEnumEntryNode::GetNumericValue() {
  if (!hasNumeric_) return static_cast<double>(value_);
  double numeric = 0;
  detail::ParseDouble(LastProperty(detail::EProp::NumericValue).Text(), numeric);  // checked at load
  return numeric;
}

bool CEnumEntryNode::Property(detail::CBuilder& b, detail::EProp id, detail::CXmlElement e) {
  if (id == detail::EProp::Value) {
    value_ = b.Int(this, e);
    hasValue_ = true;
  } else if (id == detail::EProp::NumericValue) {
    b.Float(this, e);  // checked here, read when asked for
    hasNumeric_ = true;
  } else if (id == detail::EProp::IsSelfClearing) {
    selfClearing_ = b.Bool(this, e, selfClearing_);
  } else if (id == detail::EProp::Symbolic) {
    // Only the presence is noted; from then on Symbolic() returns this element's text instead of
    // the tail of the node name.
    symbolicElement_ = true;
  } else {
    return CNodeImpl::Property(b, id, e);
  }
  return true;
}

// The flag is needed because value_ starts at 0, which is also a valid entry value.
void CEnumEntryNode::Finish(detail::CBuilder& b) {
  if (!hasValue_) b.Fail(this, element_, "needs <Value>");
}

// ---- Enumeration ----

CEnumEntryNode* CEnumerationNode::Find(int64_t value) const {
  // If entries share a value, the first one added is found. Null means no entry has it, and each
  // caller decides whether that is an error.
  for (CEnumEntryNode* e : entries_)
    if (e->GetValue() == value) return e;
  return nullptr;
}

// Leaves out entries that are not implemented or not available; GetEntries returns them all.
void CEnumerationNode::GetSymbolics(gcstring_vector& Symbolics) {
  Symbolics.clear();
  for (CEnumEntryNode* e : entries_)
    if (e->GetAccessMode() != NI && e->GetAccessMode() != NA) Symbolics.emplace_back(e->Symbolic());
}

void CEnumerationNode::ReserveEntries(size_t count) { entries_.reserve_more(count, map_.Arena()); }
void CEnumerationNode::AddEntry(CEnumEntryNode* entry) { entries_.push_back(entry, map_.Arena()); }

void CEnumerationNode::GetEntries(node_vector& Entries) { Entries.assign(entries_.begin(), entries_.end()); }

// The match is exact and case-sensitive, and an entry is returned even if it is not available at
// the moment.
IEnumEntry* CEnumerationNode::GetEntryByName(const gcstring& Symbolic) {
  for (CEnumEntryNode* e : entries_)
    if (e->Symbolic() == Symbolic) return e;
  return nullptr;
}

IEnumEntry* CEnumerationNode::GetEntry(int64_t IntValue) { return Find(IntValue); }

// Returns null when the current value has no entry, where ToString throws.
IEnumEntry* CEnumerationNode::GetCurrentEntry(bool Verify, bool IgnoreCache) {
  return Find(GetIntValue(Verify, IgnoreCache));
}

gcstring CEnumerationNode::ToString(bool Verify, bool IgnoreCache) {
  int64_t value = GetIntValue(Verify, IgnoreCache);
  CEnumEntryNode* entry = Find(value);
  if (!entry)
    GENICAM_THROW(GenICam::OutOfRangeException, Describe() + ": value " + std::to_string(value) + " has no entry");
  return gcstring(entry->Symbolic());
}

// Only maps the name to its value; WriteInt then checks access and the entry's availability.
void CEnumerationNode::FromString(const gcstring& ValueStr, bool Verify) {
  IEnumEntry* entry = GetEntryByName(gcstring(detail::TrimSpace(ValueStr)));
  if (!entry) GENICAM_THROW(GenICam::InvalidArgumentException, Describe() + " has no entry '" + ValueStr + "'");
  WriteInt(entry->GetValue(), Verify);
}

void CEnumerationNode::WriteInt(int64_t value, bool verify) {
  CheckWritable();
  CEnumEntryNode* entry = Find(value);
  if (!entry)
    GENICAM_THROW(GenICam::OutOfRangeException, Describe() + ": no entry has the value " + std::to_string(value));
  // An entry has an access mode of its own, so it can be unavailable while the enumeration itself
  // is writable.
  EAccessMode entryAccess = entry->GetAccessMode();
  if (entryAccess == NI || entryAccess == NA)
    GENICAM_THROW(GenICam::AccessException, Describe() + ": entry '" + std::string(entry->Symbolic()) + "' is not available");
  WriteSource(value_, value, verify);
}

bool CEnumerationNode::Property(detail::CBuilder& b, detail::EProp id, detail::CXmlElement e) {
  if (id == detail::EProp::pValueCopy) return AddValueCopy(b, e);
  if (b.IntSource(this, id, e, detail::EProp::Value, detail::EProp::pValue, value_)) return true;
  if (id == detail::EProp::EnumEntry) return true;  // entries are nodes of their own, added at creation
  return CNodeImpl::Property(b, id, e);
}

// Must run after the last AddEntry, since children_ gets a copy of the list as it stands now.
void CEnumerationNode::Finish(detail::CBuilder& b) {
  if (!value_.Present()) b.Fail(this, element_, "needs <Value> or <pValue>");
  // Reads its entries; the loader noted this on each entry's side when it created them.
  children_.reserve_more(entries_.size(), map_.Arena());
  for (CEnumEntryNode* e : entries_) children_.push_back(e, map_.Arena());
}

// ---- Command ----

void CCommandNode::Execute(bool Verify) {
  CheckWritable();
  // The command value may itself come from a linked node, so it is fetched at each execution.
  int64_t command = commandValue_.Get();
  WriteSource(value_, command, Verify);
}

// A command is done once its target no longer reads as the command value: with command value 1,
// reading 1 means still running and reading 0 means done. A constant target or one that cannot be
// read gives nothing to poll, so it counts as done.
bool CCommandNode::IsDone(bool) {
  CNodeImpl* node = value_.Node();
  if (!node) return true;
  CRecursionGuard guard(*this);
  if (!IsReadable(node->GetAccessMode())) return true;
  // Reads past the cache, since a cached value could still be the one Execute wrote.
  return node->ReadInt(false, true) != commandValue_.Get();
}

bool CCommandNode::Property(detail::CBuilder& b, detail::EProp id, detail::CXmlElement e) {
  if (b.IntSource(this, id, e, detail::EProp::Value, detail::EProp::pValue, value_)) return true;
  if (b.IntSource(this, id, e, detail::EProp::CommandValue, detail::EProp::pCommandValue, commandValue_)) return true;
  return CNodeImpl::Property(b, id, e);
}

void CCommandNode::Finish(detail::CBuilder& b) {
  if (!value_.Present()) b.Fail(this, element_, "needs <Value> or <pValue>");
  if (!commandValue_.Present()) b.Fail(this, element_, "needs <CommandValue> or <pCommandValue>");
}

// ---- Category ----

void CCategoryNode::GetFeatures(FeatureList_t& Features) const {
  // The caller's list is replaced, not extended. Features come in load order, whatever their
  // access mode.
  Features.clear();
  for (CNodeImpl* n : features_) Features.push_back(n);
}

bool CCategoryNode::Property(detail::CBuilder& b, detail::EProp id, detail::CXmlElement e) {
  if (id == detail::EProp::pFeature) {
    CNodeImpl* feature = b.Target(this, e);
    // No check for duplicates: a feature named twice is listed twice.
    features_.push_back(feature, map_.Arena());
    b.MarkFeature(feature);
    return true;
  }
  return CNodeImpl::Property(b, id, e);
}

}  // namespace GenApi
