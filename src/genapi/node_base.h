// Engine internals: the base of every node. A node keeps its XML element (the node map
// owns the parsed document) so that its raw properties stay queryable, its links to other
// nodes as pointers resolved at load, and its cached value and access mode with a validity
// flag each. Reading a cached value touches no string, allocates nothing and raises nothing.
#pragma once

#include <memory_resource>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "genapi/arena.h"
#include "genapi/interfaces.h"
#include "genapi/property_names.h"
#include "genapi/xml_document.h"

namespace GenApi {

class CNodeMap;
class CNodeImpl;
class CPortNode;
class CRegisterCore;
namespace detail {
class CBuilder;
class CLoader;

// A property given either as a constant (Min) or by a node (pMin), in 16 bytes: nodes hold
// up to five of them. The link word is 0 (absent), kConstant (the constant), or the node,
// whose alignment leaves the low bit free.
template <typename T>
class TSource {
 public:
  bool Present() const { return link_ != 0; }
  CNodeImpl* Node() const { return link_ & kConstant ? nullptr : reinterpret_cast<CNodeImpl*>(link_); }
  T Constant() const { return constant_; }
  // A constant given after a link leaves the link in force, as the link always wins.
  void SetConstant(T value) {
    constant_ = value;
    if (!link_) link_ = kConstant;
  }
  void SetNode(CNodeImpl* node) { link_ = reinterpret_cast<uintptr_t>(node); }
  // A write of the held constant (no node behind it).
  void StoreConstant(T value) { constant_ = value; }
  T Get(bool ignoreCache = false) const;

 private:
  static constexpr uintptr_t kConstant = 1;
  T constant_ = 0;
  uintptr_t link_ = 0;
};
using CIntSource = TSource<int64_t>;
using CFloatSource = TSource<double>;
}  // namespace detail

// A growable list whose memory comes from the node map's arena (never freed one by one):
// 16 bytes in a node instead of a vector's 32, no heap allocation per link. The arena's
// own type (final) lets its allocation inline.
template <typename T>
class CArenaList {
 public:
  void push_back(T value, detail::CArena* arena) {
    if (size_ == capacity_) Grow(capacity_ ? capacity_ * 2 : 2, arena);
    data_[size_++] = value;
  }
  // Room for `count` more values in one allocation (a list whose length is known ahead).
  void reserve_more(size_t count, detail::CArena* arena) {
    if (capacity_ - size_ < count) Grow(static_cast<uint32_t>(size_ + count), arena);
  }
  T* begin() const { return data_; }
  T* end() const { return data_ + size_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T operator[](size_t i) const { return data_[i]; }

 private:
  void Grow(uint32_t capacity, detail::CArena* arena) {
    T* data = static_cast<T*>(arena->Allocate(capacity * sizeof(T), alignof(T)));
    for (uint32_t i = 0; i < size_; ++i) data[i] = data_[i];
    data_ = data;
    capacity_ = capacity;
  }

  T* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t capacity_ = 0;
};

// A value of one of GenApi's enumerations (all below 256) kept in one byte.
template <typename E>
class CByteEnum {
 public:
  CByteEnum(E value) : value_(static_cast<uint8_t>(value)) {}  // NOLINT: stands for E
  operator E() const { return static_cast<E>(value_); }        // NOLINT

 private:
  uint8_t value_;
};

// The access mode two restrictions leave: the weaker of both (RO with WO leaves NA).
EAccessMode CombineAccess(EAccessMode a, EAccessMode b);
inline bool IsReadable(EAccessMode mode) { return mode == RO || mode == RW; }
inline bool IsWritable(EAccessMode mode) { return mode == WO || mode == RW; }

// Holds the node map's lock (see CNodeMap::Mutex).
class CMapLock {
 public:
  explicit CMapLock(const CNodeImpl& node);
  ~CMapLock() { mutex_.unlock(); }
  CMapLock(const CMapLock&) = delete;
  CMapLock& operator=(const CMapLock&) = delete;

 private:
  std::recursive_mutex& mutex_;
};

// Holds the map's lock and keeps link-following recursion bounded: a chain or a cycle of
// links deeper than the limit raises instead of exhausting the stack.
class CRecursionGuard {
 public:
  explicit CRecursionGuard(const CNodeImpl& node);
  ~CRecursionGuard();
  CRecursionGuard(const CRecursionGuard&) = delete;
  CRecursionGuard& operator=(const CRecursionGuard&) = delete;

 private:
  CMapLock lock_;
  int& depth_;
};

class CNodeImpl : public virtual INode, public virtual IValue, public virtual ISelector {
 public:
  // `element` is the node's XML element.
  CNodeImpl(CNodeMap& map, detail::CXmlElement element);
  ~CNodeImpl() override;
  CNodeImpl(const CNodeImpl&) = delete;
  CNodeImpl& operator=(const CNodeImpl&) = delete;

  // IBase / INode
  EAccessMode GetAccessMode() const final;
  gcstring GetName(bool FullQualified = false) const override;
  ENameSpace GetNameSpace() const override { return nameSpace_; }
  EVisibility GetVisibility() const override;
  EInterfaceType GetPrincipalInterfaceType() const override { return intfIBase; }
  void InvalidateNode() override;
  bool IsCachable() const override { return cachable_; }
  ECachingMode GetCachingMode() const override { return caching_; }
  int64_t GetPollingTime() const override { return Rare().pollingTime; }
  gcstring GetToolTip() const override;
  gcstring GetDescription() const override;
  gcstring GetDisplayName() const override;
  gcstring GetDeviceName() const override;
  gcstring GetEventID() const override;
  bool IsStreamable() const override { return streamable_; }
  bool IsFeature() const override { return isFeature_; }
  bool IsDeprecated() const override { return deprecated_; }
  void GetChildren(node_vector& Children, ELinkType LinkType = ctReadingChildren) const override;
  void GetParents(node_vector& Parents) const override;
  void GetPropertyNames(gcstring_vector& PropertyNames) const override;
  bool GetProperty(const gcstring& PropertyName, gcstring& ValueStr, gcstring& AttributeStr) const override;
  void ImposeAccessMode(EAccessMode ImposedAccessMode) override;
  void ImposeVisibility(EVisibility ImposedVisibility) override;
  INode* GetAlias() const override { return Rare().alias; }
  INode* GetCastAlias() const override { return Rare().castAlias; }
  INodeMap* GetNodeMap() const override;
  // Every class that adds an interface overrides this with InterfaceOf(this, type).
  void* GetInterface(EInterfaceType type) override;

  // IValue: nodes without a value refuse.
  INode* GetNode() override { return this; }
  gcstring ToString(bool Verify = false, bool IgnoreCache = false) override;
  void FromString(const gcstring& ValueStr, bool Verify = true) override;
  bool IsValueCacheValid() const override;

  // ISelector
  bool IsSelector() const override { return !Rare().selected.empty(); }
  void GetSelectedFeatures(FeatureList_t& Features) const override;
  void GetSelectingFeatures(FeatureList_t& Features) const override;

  // ---- engine internals ----
  std::string_view Name() const { return name_; }
  // Kind tests for the engine's own use, cheaper than dynamic_cast across the hierarchy.
  virtual CPortNode* AsPortNode() { return nullptr; }
  virtual CRegisterCore* AsRegister() { return nullptr; }
  CNodeMap& Map() const { return map_; }
  detail::CXmlElement Element() const { return element_; }
  // The element whose properties the node shares besides its own (a StructEntry's
  // StructReg); null for the other kinds.
  detail::CXmlElement Inherited() const { return hasInherited_ ? SharedElement() : detail::CXmlElement(); }
  // Whether `node` is one of this node's pIsImplemented/pIsAvailable/pIsLocked gates.
  bool IsGate(const CNodeImpl* node) const {
    return rare_ && (node == rare_->isImplemented || node == rare_->isAvailable || node == rare_->isLocked);
  }

  // Numeric view of the node, used by links (pValue, pMin, pVariable, ...). Nodes without
  // a number raise LogicalErrorException.
  virtual int64_t ReadInt(bool verify, bool ignoreCache);
  virtual double ReadFloat(bool verify, bool ignoreCache);
  virtual void WriteInt(int64_t value, bool verify);
  virtual void WriteFloat(double value, bool verify);
  virtual int64_t IntMin();
  virtual int64_t IntMax();
  virtual int64_t IntInc() { return 1; }
  virtual double FloatMin();
  virtual double FloatMax();
  // The node's own Representation and Unit elements; without them, those of the node it
  // stands on (PresentationSource), else PureNumber and no unit.
  ERepresentation Representation();
  gcstring UnitText() const;

  // Load: one call per XML child element (true when the node used it), then Finish once
  // every node has read its properties.
  virtual bool Property(detail::CBuilder& builder, detail::EProp id, detail::CXmlElement element);
  virtual void Finish(detail::CBuilder& builder);

  // Marks this node's cached value and access mode invalid, and those of every node that
  // depends on it.
  void Invalidate();
  // After this node wrote: everything depending on it is invalid; its own cache only when
  // `keepOwn` is false.
  void InvalidateAfterWrite(bool keepOwn);

 protected:
  friend class CNodeMap;
  friend class detail::CBuilder;
  friend class detail::CLoader;

  // The access mode of the node's kind before pIsImplemented/pIsAvailable/pIsLocked and
  // imposed restrictions apply.
  virtual EAccessMode OwnAccessMode() const { return RO; }
  void CheckReadable() const;
  void CheckWritable() const;
  // GetAccessMode for a caller that holds the map's lock already.
  EAccessMode AccessHeld() const;
  [[noreturn]] void RefuseRead(EAccessMode mode) const;
  [[noreturn]] void Refuse(const std::string& what) const;  // LogicalErrorException naming the node
  std::string Describe() const;                              // "node 'Name'"
  std::string FaultText() const;
  // Marks the node unusable, with the reason (the first one given stays).
  void SetFault(std::string_view why);

  // The read path with caching: checks access, answers from the cache (`slot`, a member of
  // the kinds that cache a number, placed first in them so that it shares the access mode's
  // cache line) when allowed, else computes and keeps the value when the node may be cached.
  template <typename T, typename Compute>
  T Cached(T& slot, bool ignoreCache, Compute compute) {
    CMapLock lock(*this);
    EAccessMode mode = AccessHeld();
    if (!IsReadable(mode)) RefuseRead(mode);
    if (!ignoreCache && valueValid_) return slot;
    CRecursionGuard guard(*this);
    T value = compute();
    if (cachable_) {
      slot = value;
      valueValid_ = true;
    }
    return value;
  }
  // The read and write paths of nodes whose value is a constant they hold or another node.
  int64_t ReadCachedInt(int64_t& slot, const detail::CIntSource& source, bool ignoreCache);
  double ReadCachedFloat(double& slot, const detail::CFloatSource& source, bool ignoreCache);
  void WriteSource(detail::CIntSource& source, int64_t value, bool verify);
  void WriteSource(detail::CFloatSource& source, double value, bool verify);
  // pValueCopy: every value written through WriteSource also goes to the named node.
  bool AddValueCopy(detail::CBuilder& builder, detail::CXmlElement element);
  void CountCopyWrite();
  // Own access mode of such a node: the linked node's, or read-write for a held constant.
  static EAccessMode SourceAccess(const CNodeImpl* linked) { return linked ? linked->GetAccessMode() : RW; }
  // The node whose representation and unit this one shows when it has none of its own
  // (the pValue of Integer and Float).
  virtual CNodeImpl* PresentationSource() const { return nullptr; }
  // The nodes this node writes (GetChildren with ctWritingChildren), found again from what
  // the node holds rather than kept in a list of its own: by default its value copies, then
  // its presentation source (Integer and Float write what they stand on).
  virtual void WrittenNodes(node_vector& nodes) const;
  // The targets of the value copies and of the `link` elements (EProp::Other: none), in the
  // order the description gives them.
  void WrittenByElements(node_vector& nodes, detail::EProp link) const;
  // The property element with this id that counts, found again: the last of the node's own,
  // else the last of its StructReg's (the order properties are read in, a later one
  // overriding an earlier one); null when there is none.
  detail::CXmlElement LastProperty(detail::EProp id) const;
  // The StructReg element of a StructEntry (only called when hasInherited_ is set).
  virtual detail::CXmlElement SharedElement() const { return {}; }

  // Link lists live in the node map's arena, like the nodes themselves.
  using NodeList = CArenaList<CNodeImpl*>;
  // Links and settings few nodes have, kept apart (null when a node has none of them). The
  // gates are read only while an access mode is worked out anew, not on a cached read.
  struct CRareParts {
    CNodeImpl* isImplemented = nullptr;
    CNodeImpl* isAvailable = nullptr;
    CNodeImpl* isLocked = nullptr;
    CNodeImpl* alias = nullptr;
    CNodeImpl* castAlias = nullptr;
    int64_t pollingTime = -1;
    NodeList selected;
    NodeList selecting;
    NodeList invalidators;
  };
  const CRareParts& Rare() const;
  CRareParts& RareForLoad();  // made on first use, in the map's arena

  // The members are laid out by use, in two cache lines with the kinds' first members: a
  // large description's nodes do not fit in the cache, and loading it walks them several
  // times, so every byte of a node costs load time. First what finding a node by name,
  // linking to it, settling its caching and invalidating it touch, then what reading it
  // touches (the kinds that cache a number hold it first after these), then the settings.
  std::string_view name_;
  NodeList dependents_;  // nodes invalidated when this node changes (readers of this node among them)
  NodeList children_;    // nodes this node reads
  uint32_t stamp_ = 0;   // invalidation walk marker
  CByteEnum<ECachingMode> caching_ = WriteThrough;
  // Cache state. `cachable_` is settled at load: false when this node or anything it reads
  // is NoCache.
  bool cachable_ = true;
  bool accessCachable_ = true;  // false when the access mode follows a value that is not cached
  uint8_t visit_ = 0;           // load-time walk marker

  detail::CXmlElement element_;
  CNodeMap& map_;
  CRareParts* rare_ = nullptr;
  bool valueValid_ = false;
  mutable bool accessValid_ = false;
  mutable CByteEnum<EAccessMode> access_ = NI;
  CByteEnum<EAccessMode> imposed_ = RW;
  CByteEnum<EVisibility> visibility_ = Beginner;
  CByteEnum<ENameSpace> nameSpace_ = Custom;
  CByteEnum<ERepresentation> representation_ = _UndefinedRepresentation;
  bool streamable_ : 1 = false;
  bool isFeature_ : 1 = false;
  bool deprecated_ : 1 = false;
  // The node cannot be used at all (a formula that does not parse): the description still
  // loads, the node is not available and says why (CNodeMap::faults) when accessed.
  bool faulted_ : 1 = false;
  bool hasCopies_ : 1 = false;     // pValueCopy targets in CNodeMap::valueCopies
  bool hasInherited_ : 1 = false;  // a StructEntry (see Inherited)
  bool hasUnit_ : 1 = false;       // a <Unit> element (see LastProperty)
};

// The size every node kind starts from (see the layout note above).
static_assert(sizeof(CNodeImpl) <= 112);

// ConfRom, TextDesc, IntKey, AdvFeatureLock and SmartFeature: kinds of the first schema that
// the later one dropped. They load as not implemented, so descriptions holding them load and
// no feature pretends to work.
class CObsoleteNode final : public CNodeImpl {
 public:
  using CNodeImpl::CNodeImpl;
  static constexpr bool kNothingToRelease = true;
  bool Property(detail::CBuilder&, detail::EProp, detail::CXmlElement) override { return false; }

 protected:
  EAccessMode OwnAccessMode() const override { return NI; }
};

// CMapLock's constructor is defined with CNodeMap (node_map.h), whose mutex it takes.

namespace detail {
template <typename T>
T TSource<T>::Get(bool ignoreCache) const {
  CNodeImpl* node = Node();
  if (!node) return constant_;
  if constexpr (std::is_same_v<T, double>) {
    return node->ReadFloat(false, ignoreCache);
  } else {
    return node->ReadInt(false, ignoreCache);
  }
}
}  // namespace detail

// INode::GetInterface for a node class: the interfaces it derives from, known at compile time.
template <typename Self>
void* InterfaceOf(Self* self, EInterfaceType type) {
  auto as = [self]<typename I>() -> void* {
    if constexpr (std::is_base_of_v<I, Self>) {
      return static_cast<I*>(self);
    } else {
      return nullptr;
    }
  };
  switch (type) {
    case intfIBase: return as.template operator()<IBase>();
    case intfIValue: return as.template operator()<IValue>();
    case intfIInteger: return as.template operator()<IInteger>();
    case intfIBoolean: return as.template operator()<IBoolean>();
    case intfICommand: return as.template operator()<ICommand>();
    case intfIFloat: return as.template operator()<IFloat>();
    case intfIString: return as.template operator()<IString>();
    case intfIRegister: return as.template operator()<IRegister>();
    case intfICategory: return as.template operator()<ICategory>();
    case intfIEnumeration: return as.template operator()<IEnumeration>();
    case intfIEnumEntry: return as.template operator()<IEnumEntry>();
    case intfIPort: return as.template operator()<IPort>();
    case intfISelector: return as.template operator()<ISelector>();
    case intfIChunkPort: return as.template operator()<IChunkPort>();
  }
  return nullptr;
}


}  // namespace GenApi
