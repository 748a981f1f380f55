/*
 * Implements the behaviour that node kinds share: access modes, property lookup, invalidation and
 * the read and write paths. A read through ReadCachedInt or ReadCachedFloat checks the access mode
 * first, then answers from the cached slot or asks the linked node. A write through WriteSource
 * goes to the linked node or held constant, then to the value copies, and last invalidates what
 * depends on the node. Property runs at load and fills in the links and settings these paths use.
 * The recursion depth and the count of copy writes sit in the node map, shared by its nodes, and
 * are changed under its lock.
 */
#include "genapi/node_base.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_set>

#include "genapi/builder.h"
#include "genapi/node_map.h"
#include "genapi/number_text.h"

namespace GenApi {

namespace {
// Deep enough for any real description's chains of links, far from the stack's end.
constexpr int kMaxRecursion = 1024;
// Far more value copies than one write in a real description makes.
constexpr uint32_t kMaxCopyWrites = 4096;

}  // namespace

// The undefined mode is neutral, and NI is tested before NA so that NI wins when both meet. RW
// then yields to the other side: RW with RO gives RO. Only RO with WO gets to the last line, since
// nothing is left that both allow.
EAccessMode CombineAccess(EAccessMode a, EAccessMode b) {
  if (a == _UndefinedAccesMode) return b;
  if (b == _UndefinedAccesMode) return a;
  if (a == NI || b == NI) return NI;
  if (a == NA || b == NA) return NA;
  if (a == b) return a;
  if (a == RW) return b;
  if (b == RW) return a;
  return NA;  // RO with WO
}

// lock_ is declared before depth_ and so is taken before the shared counter is touched. 1024
// nested guards pass and the next one raises.
CRecursionGuard::CRecursionGuard(const CNodeImpl& node) : lock_(node), depth_(node.Map().recursionDepth) {
  // Depth 0 means this is the outermost guard, so the copy limit applies to one whole operation
  // and not to the map's lifetime.
  if (depth_ == 0) node.Map().copyWrites = 0;
  if (++depth_ > kMaxRecursion) {
    // A constructor that throws never gets its destructor run, so the increment is undone here.
    // The lock is still released, as lock_ is already a complete member.
    --depth_;
    GENICAM_THROW(GenICam::LogicalErrorException,
                  "node '" + std::string(node.Name()) + "': links form a cycle or a chain too deep to follow");
  }
}
// The body runs before lock_ is destroyed, so the counter drops while the lock is still held.
CRecursionGuard::~CRecursionGuard() { --depth_; }

// name_ is a view that owns no text, so the parsed document must outlive the node. A NameSpace
// value other than "Standard" leaves the default, Custom.
CNodeImpl::CNodeImpl(CNodeMap& map, detail::CXmlElement element) : element_(element), map_(map) {
  for (const detail::CXmlAttribute& a : element.Attributes()) {
    if (detail::EqualText(a.Name(), "Name")) {
      name_ = a.Value();
    } else if (detail::EqualText(a.Name(), "NameSpace") && detail::EqualText(a.Value(), "Standard")) {
      nameSpace_ = Standard;
    }
  }
}

CNodeImpl::~CNodeImpl() = default;

// Nodes without rare parts share one empty instance, so callers can read gates and lists with no
// null check; the polling time then reads as -1.
const CNodeImpl::CRareParts& CNodeImpl::Rare() const {
  static const CRareParts kNone;
  return rare_ ? *rare_ : kNone;
}

// Only for code that is about to store something: each first call takes arena memory for the node.
// Plain readers go through Rare.
CNodeImpl::CRareParts& CNodeImpl::RareForLoad() {
  if (!rare_) rare_ = new (map_.Arena()->Allocate(sizeof(CRareParts), alignof(CRareParts))) CRareParts();
  return *rare_;
}

INodeMap* CNodeImpl::GetNodeMap() const { return &map_; }
void* CNodeImpl::GetInterface(EInterfaceType type) { return InterfaceOf(this, type); }

std::string CNodeImpl::Describe() const { return "node '" + std::string(name_) + "'"; }

void CNodeImpl::Refuse(const std::string& what) const {
  GENICAM_THROW(GenICam::LogicalErrorException, Describe() + " " + what);
}

EAccessMode CNodeImpl::GetAccessMode() const {
  CMapLock lock(*this);
  return AccessHeld();
}

// The caller must hold the map's lock. The mode is built in a fixed order: implemented, the kind's
// own mode, available, locked, and last the imposed mode.
EAccessMode CNodeImpl::AccessHeld() const {
  if (accessValid_) return access_;
  // Taken only after the cached answer was ruled out, so a cached mode costs no depth. Gates are
  // nodes with gates of their own, which is how a cycle can arise.
  CRecursionGuard guard(*this);
  // A gate that cannot be read (itself not implemented or not available, a failing port, a
  // cycle) answers for the node instead of raising: not implemented, not available, or
  // locked. Such an answer is not kept: the gate may read again later.
  bool unsure = false;
  // `failed` is the answer when the read raises: false for implemented and available, true for
  // locked, so a failing gate always restricts.
  auto gate = [&](CNodeImpl* node, bool failed) {
    try {
      return node->ReadInt(false, false) != 0;
    } catch (const GenICam::GenericException&) {
      unsure = true;
      return failed;
    }
  };
  const CRareParts& gates = Rare();
  EAccessMode mode;
  if (gates.isImplemented && !gate(gates.isImplemented, false)) {
    mode = NI;
  } else {
    try {
      // A faulted node skips OwnAccessMode and is NA, but still passes through the gates below.
      mode = faulted_ ? NA : OwnAccessMode();
    } catch (const GenICam::GenericException&) {
      mode = NA;  // what it stands on cannot be read now (a selector without a value, ...)
      unsure = true;
    }
    // NI is left as it is, since it says more than NA.
    if (mode != NI && gates.isAvailable && !gate(gates.isAvailable, false)) mode = NA;
    // The lock gate is read only when there is write access to take away. RW becomes RO, and WO
    // becomes NA because nothing remains.
    if (gates.isLocked && IsWritable(mode) && gate(gates.isLocked, true)) mode = mode == RW ? RO : NA;
    mode = CombineAccess(mode, imposed_);
  }
  // Keeping an unsure answer would pin the node to it until the next invalidation, even after the
  // gate could be read again.
  if (accessCachable_ && !unsure) {
    access_ = mode;
    accessValid_ = true;
  }
  return mode;
}

void CNodeImpl::CheckReadable() const {
  EAccessMode mode = GetAccessMode();
  if (!IsReadable(mode)) RefuseRead(mode);
}

// The fault of the node, or of a node it reads (one link away: a node standing on a broken
// formula says which), as ": why"; empty when there is none.
std::string CNodeImpl::FaultText() const {
  // at() throws for a node without an entry, so this may be called only for nodes marked as
  // faulted.
  auto why = [this](const CNodeImpl* node) { return std::string(map_.faults.at(node)); };
  if (faulted_) return ": " + why(this);
  for (const CNodeImpl* child : children_)
    if (child->faulted_) return ": it reads " + child->Describe() + ", whose " + why(child);
  return {};
}

void CNodeImpl::SetFault(std::string_view why) {
  if (faulted_) return;
  // The reason is stored before the flag is set, because FaultText looks it up as soon as it sees
  // the flag.
  map_.faults.emplace(this, map_.Keep({why}));
  faulted_ = true;
}

void CNodeImpl::RefuseRead(EAccessMode mode) const {
  GENICAM_THROW(GenICam::AccessException,
                Describe() + " is not readable (access mode " + std::to_string(mode) + ")" + FaultText());
}

void CNodeImpl::CheckWritable() const {
  EAccessMode mode = GetAccessMode();
  if (!IsWritable(mode))
    GENICAM_THROW(GenICam::AccessException,
                  Describe() + " is not writable (access mode " + std::to_string(mode) + ")" + FaultText());
}

gcstring CNodeImpl::GetName(bool FullQualified) const {
  if (!FullQualified) return gcstring(name_);
  return gcstring(nameSpace_ == Standard ? "Std::" : "Cust::") + gcstring(name_);
}

namespace {
// An element of the node's own wins even when its text is empty; the inherited one is consulted
// only when the element is absent.
gcstring ChildText(detail::CXmlElement element, detail::CXmlElement inherited, const char* name) {
  detail::CXmlElement child = element.Child(name);
  if (!child && inherited) child = inherited.Child(name);
  return child ? gcstring(detail::CBuilder::Text(child)) : gcstring();
}
}  // namespace

gcstring CNodeImpl::GetToolTip() const { return ChildText(element_, Inherited(), "ToolTip"); }
gcstring CNodeImpl::GetDescription() const { return ChildText(element_, Inherited(), "Description"); }
gcstring CNodeImpl::GetDisplayName() const {
  gcstring text = ChildText(element_, Inherited(), "DisplayName");
  // Covers both a missing DisplayName and an empty one.
  return text.empty() ? gcstring(name_) : text;
}
gcstring CNodeImpl::GetDeviceName() const { return map_.GetDeviceName(); }
gcstring CNodeImpl::GetEventID() const { return ChildText(element_, Inherited(), "EventID"); }

void CNodeImpl::InvalidateNode() { Invalidate(); }
void CNodeImpl::Invalidate() { map_.InvalidateFrom(this, true); }
// The map's flag says whether to drop this node's own cache too, the opposite sense of keepOwn,
// hence the negation.
void CNodeImpl::InvalidateAfterWrite(bool keepOwn) { map_.InvalidateFrom(this, !keepOwn); }

void CNodeImpl::GetChildren(node_vector& Children, ELinkType LinkType) const {
  const NodeList* list = &children_;
  switch (LinkType) {
    case ctParentNodes: GetParents(Children); return;
    case ctReadingChildren: list = &children_; break;
    case ctWritingChildren:
      // WrittenNodes appends, so the caller's list is emptied first; the other cases replace it.
      Children.clear();
      WrittenNodes(Children);
      return;
    case ctInvalidatingChildren: list = &Rare().invalidators; break;
    case ctDependingNodes: list = &dependents_; break;
  }
  Children.assign(list->begin(), list->end());
}

// The readers of this node: the dependents that hold it among their children.
void CNodeImpl::GetParents(node_vector& Parents) const {
  Parents.clear();
  // dependents_ also holds nodes that are merely invalidated by this one, so each is checked for
  // really reading it.
  for (CNodeImpl* d : dependents_)
    for (CNodeImpl* c : d->children_)
      if (c == this) {
        // Keeps a reader listed once even if it occurs several times among the dependents.
        if (std::find(Parents.begin(), Parents.end(), d) == Parents.end()) Parents.push_back(d);
        break;
      }
}

void CNodeImpl::GetSelectedFeatures(FeatureList_t& Features) const {
  Features.clear();
  for (CNodeImpl* n : Rare().selected) Features.push_back(n);
}
void CNodeImpl::GetSelectingFeatures(FeatureList_t& Features) const {
  Features.clear();
  for (CNodeImpl* n : Rare().selecting) Features.push_back(n);
}

void CNodeImpl::GetPropertyNames(gcstring_vector& PropertyNames) const {
  PropertyNames.clear();
  // A set, not a scan of the list: a hostile description may give a node any number of
  // distinct property names.
  std::unordered_set<std::string_view> seen;
  // Names come out in order of first appearance: attributes, own elements, then inherited
  // elements.
  auto add = [&](std::string_view name) {
    if (seen.insert(name).second) PropertyNames.emplace_back(name);
  };
  for (const detail::CXmlAttribute& a : element_.Attributes()) add(a.Name());
  for (detail::CXmlElement c = element_.FirstChild(); c; c = c.NextSibling()) add(c.Name());
  if (detail::CXmlElement inherited = Inherited())
    for (detail::CXmlElement c = inherited.FirstChild(); c; c = c.NextSibling())
      if (c.Id() != detail::EProp::StructEntry) add(c.Name());
}

// Repeated elements are joined with tabs, so two elements with the texts A and B give "A", a tab,
// "B". Attributes are collected as name=value pairs, also tab-separated.
bool CNodeImpl::GetProperty(const gcstring& PropertyName, gcstring& ValueStr, gcstring& AttributeStr) const {
  ValueStr.clear();
  AttributeStr.clear();
  bool found = false;
  auto scan = [&](detail::CXmlElement parent) {
    for (detail::CXmlElement c = parent.Child(PropertyName); c; c = c.NextNamed()) {
      // Tests `found` and not an empty ValueStr, so an empty first value keeps its place: an empty
      // text and then B give a tab followed by B.
      if (found) ValueStr += '\t';
      ValueStr += detail::CBuilder::Text(c);
      for (const detail::CXmlAttribute& a : c.Attributes()) {
        if (!AttributeStr.empty()) AttributeStr += '\t';
        AttributeStr += a.Name();
        AttributeStr += '=';
        AttributeStr += a.Value();
      }
      found = true;
    }
  };
  scan(element_);
  detail::CXmlElement inherited = Inherited();
  // Inherited elements stand in only when the node has none of that name; the two sets are never
  // merged.
  if (!found && inherited && PropertyName != "StructEntry") scan(inherited);
  if (!found) {
    // Last resort: an attribute of the node's element itself. Only ValueStr is filled then.
    if (const detail::CXmlAttribute* a = element_.FindAttribute(PropertyName)) {
      ValueStr = gcstring(a->Value());
      found = true;
    }
  }
  return found;
}

void CNodeImpl::ImposeAccessMode(EAccessMode ImposedAccessMode) {
  CMapLock lock(*this);
  imposed_ = ImposedAccessMode;
  // The cached mode was combined with the former imposed one, so it has to be worked out again,
  // here and in dependents. A new imposed mode replaces the last one and may loosen it.
  Invalidate();
}

EVisibility CNodeImpl::GetVisibility() const {
  CMapLock lock(*this);
  return visibility_;
}

bool CNodeImpl::IsValueCacheValid() const {
  CMapLock lock(*this);
  return valueValid_;
}

void CNodeImpl::ImposeVisibility(EVisibility ImposedVisibility) {
  CMapLock lock(*this);
  if (ImposedVisibility == _UndefinedVisibility) return;
  // Visibility can only become more restricted: after Guru is imposed on a Beginner node, imposing
  // Beginner changes nothing.
  if (visibility_ == _UndefinedVisibility || ImposedVisibility > visibility_) visibility_ = ImposedVisibility;
}

gcstring CNodeImpl::ToString(bool, bool) { Refuse("has no value to show as text"); }
void CNodeImpl::FromString(const gcstring&, bool) { Refuse("has no value to set from text"); }

int64_t CNodeImpl::ReadInt(bool, bool) { Refuse("has no numeric value"); }
// Built on the virtual ReadInt, so an integer kind need override only that one. Magnitudes above
// 2^53 may lose their low digits in the double.
double CNodeImpl::ReadFloat(bool verify, bool ignoreCache) { return static_cast<double>(ReadInt(verify, ignoreCache)); }
void CNodeImpl::WriteInt(int64_t, bool) { Refuse("takes no numeric value"); }
void CNodeImpl::WriteFloat(double value, bool verify) {
  // Integer-valued nodes take the nearest integer; float kinds override this.
  WriteInt(detail::SaturatingToInt64(std::nearbyint(value)), verify);
}
int64_t CNodeImpl::IntMin() { return std::numeric_limits<int64_t>::min(); }
int64_t CNodeImpl::IntMax() { return std::numeric_limits<int64_t>::max(); }
double CNodeImpl::FloatMin() { return static_cast<double>(IntMin()); }
// The largest int64_t has no exact double, so the default limit comes out as 2^63, one above the
// integer limit.
double CNodeImpl::FloatMax() { return static_cast<double>(IntMax()); }

// For single-valued settings a later element overwrites an earlier one, while pSelected elements
// add up. A kind that overrides this has to handle its own elements first, as some ids are refused
// below.
bool CNodeImpl::Property(detail::CBuilder& b, detail::EProp id, detail::CXmlElement e) {
  if (id == detail::EProp::pIsImplemented) {
    CNodeImpl* gate = b.Read(this, e);
    RareForLoad().isImplemented = gate;
  } else if (id == detail::EProp::pIsAvailable) {
    CNodeImpl* gate = b.Read(this, e);
    RareForLoad().isAvailable = gate;
  } else if (id == detail::EProp::pIsLocked) {
    CNodeImpl* gate = b.Read(this, e);
    RareForLoad().isLocked = gate;
  } else if (id == detail::EProp::ImposedAccessMode) {
    imposed_ = b.AccessMode(this, e);
  } else if (id == detail::EProp::Visibility) {
    visibility_ = b.Visibility(this, e);
  } else if (id == detail::EProp::Cachable) {
    caching_ = b.CachingMode(this, e);
  } else if (id == detail::EProp::PollingTime) {
    RareForLoad().pollingTime = b.Int(this, e);
  } else if (id == detail::EProp::Streamable) {
    streamable_ = b.Bool(this, e, streamable_);
  } else if (id == detail::EProp::IsDeprecated) {
    deprecated_ = b.Bool(this, e, deprecated_);
  } else if (id == detail::EProp::pAlias) {
    RareForLoad().alias = b.Target(this, e);
  } else if (id == detail::EProp::pCastAlias) {
    RareForLoad().castAlias = b.Target(this, e);
  } else if (id == detail::EProp::pInvalidator) {
    b.InvalidatedBy(this, b.Target(this, e));
  } else if (id == detail::EProp::pSelected) {
    CNodeImpl* selected = b.Target(this, e);
    RareForLoad().selected.push_back(selected, map_.Arena());
  } else if (id == detail::EProp::Representation) {
    representation_ = b.Representation(this, e);
  } else if (id == detail::EProp::Unit) {
    hasUnit_ = true;  // found again when asked for (LastProperty)
  } else if (id == detail::EProp::pError || id == detail::EProp::pBlockPolling) {
    b.Target(this, e);  // checked, not used
  } else if (id == detail::EProp::pValueCopy || id == detail::EProp::pChunkID || id == detail::EProp::CacheChunkData ||
             id == detail::EProp::SwapEndianess) {
    // Kinds that act on these read them before this point; elsewhere they would be dropped.
    b.Fail(this, e, "<" + std::string(e.Name()) + "> is not supported on this node kind");
  } else {
    return false;  // kept as a raw property only
  }
  return true;
}

void CNodeImpl::Finish(detail::CBuilder&) {}

ERepresentation CNodeImpl::Representation() {
  if (representation_ != _UndefinedRepresentation) return representation_;
  CNodeImpl* source = PresentationSource();
  if (!source) return PureNumber;
  // Sources can link back to each other; the guard turns such a cycle into an exception.
  CRecursionGuard guard(*this);
  return source->Representation();
}

gcstring CNodeImpl::UnitText() const {
  // An own Unit ends the search even when its text is empty, so a node can hide the unit of its
  // source.
  if (hasUnit_) return gcstring(detail::CBuilder::Text(LastProperty(detail::EProp::Unit)));
  CNodeImpl* source = PresentationSource();
  if (!source) return {};
  CRecursionGuard guard(*this);
  return source->UnitText();
}

detail::CXmlElement CNodeImpl::LastProperty(detail::EProp id) const {
  auto last = [id](detail::CXmlElement parent) {
    detail::CXmlElement found;
    for (detail::CXmlElement c = parent.FirstChild(); c; c = c.NextSibling())
      if (c.Id() == id) found = c;
    return found;
  };
  detail::CXmlElement own = last(element_);
  detail::CXmlElement inherited = Inherited();
  return own || !inherited ? own : last(inherited);
}

void CNodeImpl::WrittenNodes(node_vector& nodes) const {
  // Other stands for no link element, so this call adds the value copies alone.
  WrittenByElements(nodes, detail::EProp::Other);
  if (CNodeImpl* source = PresentationSource()) nodes.push_back(source);
}

// The names were resolved at load; finding them again costs a lookup each, on a call that
// is not on any hot path.
void CNodeImpl::WrittenByElements(node_vector& nodes, detail::EProp link) const {
  // Spares the walk over the elements when neither copies nor a link kind could match.
  if (!hasCopies_ && link == detail::EProp::Other) return;
  for (detail::CXmlElement c = element_.FirstChild(); c; c = c.NextSibling())
    if ((c.Id() == detail::EProp::pValueCopy && hasCopies_) || (c.Id() == link && link != detail::EProp::Other))
      nodes.push_back(map_.Find(detail::CBuilder::Text(c)));
}

int64_t CNodeImpl::ReadCachedInt(int64_t& slot, const detail::CIntSource& source, bool ignoreCache) {
  // ignoreCache is used twice: it skips this node's slot and is passed to the linked node, so a
  // forced read reaches down the chain.
  return Cached(slot, ignoreCache, [&] { return source.Get(ignoreCache); });
}

double CNodeImpl::ReadCachedFloat(double& slot, const detail::CFloatSource& source, bool ignoreCache) {
  return Cached(slot, ignoreCache, [&] { return source.Get(ignoreCache); });
}

// The recursion guard bounds depth, not breadth: if each node had two copies, 20 levels would make
// over two million writes. 4096 copy writes pass within one outermost guard and the next raises.
void CNodeImpl::CountCopyWrite() {
  if (++map_.copyWrites > kMaxCopyWrites)
    GENICAM_THROW(GenICam::LogicalErrorException, Describe() + ": value copies fan out too far or form a cycle");
}

bool CNodeImpl::AddValueCopy(detail::CBuilder& b, detail::CXmlElement e) {
  CNodeImpl* target = b.Target(this, e);
  // A target named twice is kept twice and written twice. The entry must exist before hasCopies_
  // is set, as WriteSource relies on at() finding it.
  map_.valueCopies[this].push_back(target);
  hasCopies_ = true;
  return true;
}

void CNodeImpl::WriteSource(detail::CIntSource& source, int64_t value, bool verify) {
  // Holds the lock across the source, the copies and the invalidation, so other threads that take
  // the lock never see a half-done write.
  CRecursionGuard guard(*this);
  if (CNodeImpl* node = source.Node()) {
    node->WriteInt(value, verify);
  } else {
    source.StoreConstant(value);
  }
  // The flag is tested first because at() throws for a node that has no entry.
  if (hasCopies_)
    for (CNodeImpl* copy : map_.valueCopies.at(this)) {
      // Counted before the write, so the limit stops a cycle of copies before it goes round again.
      CountCopyWrite();
      copy->WriteInt(value, verify);
    }
  // Comes after the writes, and passes false so that this node's own slot, which may still hold
  // the old value, is dropped too.
  InvalidateAfterWrite(false);
}

void CNodeImpl::WriteSource(detail::CFloatSource& source, double value, bool verify) {
  CRecursionGuard guard(*this);
  if (CNodeImpl* node = source.Node()) {
    node->WriteFloat(value, verify);
  } else {
    source.StoreConstant(value);
  }
  if (hasCopies_)
    for (CNodeImpl* copy : map_.valueCopies.at(this)) {
      CountCopyWrite();
      // Copies receive the unrounded double, and each converts it in its own way: a copy with the
      // default WriteFloat turns 2.6 into 3.
      copy->WriteFloat(value, verify);
    }
  InvalidateAfterWrite(false);
}

}  // namespace GenApi
