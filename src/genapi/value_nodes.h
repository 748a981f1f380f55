// Engine internals: the value node kinds that hold a constant or stand on another node
// (Integer, Float, Boolean, String, Enumeration with its entries, Command) and Category.
#pragma once

#include <string>
#include <vector>

#include "genapi/facades.h"
#include "genapi/node_base.h"

namespace GenApi {

// The value of an Integer or Float: Value or pValue, or one chosen by a selector: pIndex
// names the selector node, each ValueIndexed/pValueIndexed (attribute Index) gives the value
// for one selector value, ValueDefault/pValueDefault the value for the others. The selector's
// part lives in the map's arena, made for the nodes that have one.
template <typename Source>
class TValueChoice {
 public:
  using Parse = bool (detail::CBuilder::*)(CNodeImpl*, detail::EProp, detail::CXmlElement, detail::EProp, detail::EProp,
                                           Source&);

  Source& Select() const { return selected_ ? SelectIndexed() : plain_; }
  bool Property(detail::CBuilder& b, CNodeImpl* owner, detail::EProp id, detail::CXmlElement e, Parse parse);
  void Finish(detail::CBuilder& b, CNodeImpl* owner) const;
  CNodeImpl* FirstLinked() const;  // the node lending representation and unit

 private:
  struct Indexed {
    int64_t at;
    Source source;
  };
  struct Selected {
    CNodeImpl* index = nullptr;
    CArenaList<Indexed> indexed;
    Source byDefault;
  };
  Source& SelectIndexed() const;
  Selected& SelectedForLoad(detail::CBuilder& b);

  mutable Source plain_;
  Selected* selected_ = nullptr;  // null: no pIndex, no ValueIndexed, no ValueDefault
};

class CIntegerCore : public CNodeImpl {
 public:
  using CNodeImpl::CNodeImpl;
  // No destructor runs for it (see CNodeMap): its members, and CNodeImpl's, are plain
  // values, views and arena lists. The same holds for the final kinds marked below.
  static constexpr bool kNothingToRelease = true;
  int64_t ReadInt(bool verify, bool ignoreCache) override;
  void WriteInt(int64_t value, bool verify) override;
  int64_t IntMin() override;
  int64_t IntMax() override;
  int64_t IntInc() override;
  bool Property(detail::CBuilder& b, detail::EProp id, detail::CXmlElement e) override;
  void Finish(detail::CBuilder& b) override;

 protected:
  EAccessMode OwnAccessMode() const override { return SourceAccess(value_.Select().Node()); }
  CNodeImpl* PresentationSource() const override { return value_.FirstLinked(); }
  int64_t cached_ = 0;
  TValueChoice<detail::CIntSource> value_;
  detail::CIntSource min_, max_, inc_;
};
using CIntegerNode = TIntegerFacade<CIntegerCore>;

class CFloatCore : public CNodeImpl {
 public:
  using CNodeImpl::CNodeImpl;
  double ReadFloat(bool verify, bool ignoreCache) override;
  void WriteFloat(double value, bool verify) override;
  double FloatMin() override;
  double FloatMax() override;
  bool Property(detail::CBuilder& b, detail::EProp id, detail::CXmlElement e) override;
  void Finish(detail::CBuilder& b) override;

 protected:
  EAccessMode OwnAccessMode() const override { return SourceAccess(value_.Select().Node()); }
  CNodeImpl* PresentationSource() const override { return value_.FirstLinked(); }
  double cached_ = 0;
  TValueChoice<detail::CFloatSource> value_;
  detail::CFloatSource min_, max_, inc_;
  CByteEnum<EDisplayNotation> notation_ = fnAutomatic;
  bool hasPrecision_ = false;  // a <DisplayPrecision>, read again when asked for
};

class CFloatNode final : public TFloatFacade<CFloatCore> {
 public:
  using TFloatFacade<CFloatCore>::TFloatFacade;
  static constexpr bool kNothingToRelease = true;
  bool HasInc() override { return inc_.Present(); }
  double GetInc() override;
  EDisplayNotation GetDisplayNotation() const override { return notation_; }
  int64_t GetDisplayPrecision() const override;
};

class CBooleanNode final : public CNodeImpl, public virtual IBoolean {
 public:
  using CNodeImpl::CNodeImpl;
  static constexpr bool kNothingToRelease = true;
  EInterfaceType GetPrincipalInterfaceType() const override { return intfIBoolean; }
  void* GetInterface(EInterfaceType type) override { return InterfaceOf(this, type); }
  void SetValue(bool Value, bool Verify = true) override { WriteInt(Value ? 1 : 0, Verify); }
  bool GetValue(bool Verify = false, bool IgnoreCache = false) override { return ReadInt(Verify, IgnoreCache) != 0; }
  gcstring ToString(bool Verify = false, bool IgnoreCache = false) override;
  void FromString(const gcstring& ValueStr, bool Verify = true) override;
  int64_t ReadInt(bool verify, bool ignoreCache) override;  // 1 or 0
  void WriteInt(int64_t value, bool verify) override;       // non-zero: on
  bool Property(detail::CBuilder& b, detail::EProp id, detail::CXmlElement e) override;
  void Finish(detail::CBuilder& b) override;

 protected:
  EAccessMode OwnAccessMode() const override { return SourceAccess(value_.Node()); }
  void WrittenNodes(node_vector& nodes) const override { WrittenByElements(nodes, detail::EProp::pValue); }

 private:
  int64_t cached_ = 0;
  detail::CIntSource value_;
  int64_t on_ = 1;
  int64_t off_ = 0;
};

class CStringNode final : public CNodeImpl, public virtual IString {
 public:
  using CNodeImpl::CNodeImpl;
  EInterfaceType GetPrincipalInterfaceType() const override { return intfIString; }
  void* GetInterface(EInterfaceType type) override { return InterfaceOf(this, type); }
  void SetValue(const gcstring& Value, bool Verify = true) override;
  gcstring GetValue(bool Verify = false, bool IgnoreCache = false) override;
  int64_t GetMaxLength() override;
  gcstring ToString(bool Verify = false, bool IgnoreCache = false) override { return GetValue(Verify, IgnoreCache); }
  void FromString(const gcstring& ValueStr, bool Verify = true) override { SetValue(ValueStr, Verify); }
  bool Property(detail::CBuilder& b, detail::EProp id, detail::CXmlElement e) override;

 protected:
  EAccessMode OwnAccessMode() const override;
  void WrittenNodes(node_vector& nodes) const override { WrittenByElements(nodes, detail::EProp::pValue); }

 private:
  gcstring value_;
  CNodeImpl* linked_ = nullptr;
  IString* linkedString_ = nullptr;
};

class CEnumEntryNode final : public CNodeImpl, public virtual IEnumEntry {
 public:
  // `nodeName` and `symbolic` (the element's Name) live as long as the map; the node name
  // ends with the symbolic name (EnumEntry_<enumeration>_<symbolic>), which is kept as its
  // length only.
  CEnumEntryNode(CNodeMap& map, detail::CXmlElement element, std::string_view nodeName, std::string_view symbolic);
  EInterfaceType GetPrincipalInterfaceType() const override { return intfIEnumEntry; }
  void* GetInterface(EInterfaceType type) override { return InterfaceOf(this, type); }
  int64_t GetValue() override { return value_; }
  gcstring GetSymbolic() const override { return gcstring(Symbolic()); }
  double GetNumericValue() override;
  bool IsSelfClearing() override { return selfClearing_; }
  gcstring ToString(bool = false, bool = false) override { return GetSymbolic(); }
  int64_t ReadInt(bool, bool) override { return value_; }
  bool Property(detail::CBuilder& b, detail::EProp id, detail::CXmlElement e) override;
  void Finish(detail::CBuilder& b) override;
  std::string_view Symbolic() const {
    return symbolicElement_ ? detail::TrimSpace(LastProperty(detail::EProp::Symbolic).Text())
                            : name_.substr(name_.size() - symbolicLength_);
  }
  // The most numerous kind: no destructor runs for it (see CNodeMap). Its members, and
  // CNodeImpl's, are plain values, views and arena lists.
  static constexpr bool kNothingToRelease = true;

 private:
  // The entries are the most numerous nodes: a <Symbolic> or <NumericValue> element, which
  // few have, is found again and read when asked for rather than held.
  bool hasValue_ = false;
  bool hasNumeric_ = false;
  bool selfClearing_ = false;
  bool symbolicElement_ = false;
  uint32_t symbolicLength_ = 0;
  int64_t value_ = 0;
};


class CEnumerationNode final : public CNodeImpl, public virtual IEnumeration {
 public:
  using CNodeImpl::CNodeImpl;
  static constexpr bool kNothingToRelease = true;
  EInterfaceType GetPrincipalInterfaceType() const override { return intfIEnumeration; }
  void* GetInterface(EInterfaceType type) override { return InterfaceOf(this, type); }
  void GetSymbolics(gcstring_vector& Symbolics) override;
  void GetEntries(node_vector& Entries) override;
  void SetIntValue(int64_t Value, bool Verify = true) override { WriteInt(Value, Verify); }
  int64_t GetIntValue(bool Verify = false, bool IgnoreCache = false) override { return ReadInt(Verify, IgnoreCache); }
  IEnumEntry* GetEntryByName(const gcstring& Symbolic) override;
  IEnumEntry* GetEntry(int64_t IntValue) override;
  IEnumEntry* GetCurrentEntry(bool Verify = false, bool IgnoreCache = false) override;
  gcstring ToString(bool Verify = false, bool IgnoreCache = false) override;
  void FromString(const gcstring& ValueStr, bool Verify = true) override;
  int64_t ReadInt(bool, bool ignoreCache) override { return ReadCachedInt(cached_, value_, ignoreCache); }
  void WriteInt(int64_t value, bool verify) override;
  bool Property(detail::CBuilder& b, detail::EProp id, detail::CXmlElement e) override;
  void Finish(detail::CBuilder& b) override;
  void ReserveEntries(size_t count);
  void AddEntry(CEnumEntryNode* entry);

 protected:
  EAccessMode OwnAccessMode() const override { return SourceAccess(value_.Node()); }
  void WrittenNodes(node_vector& nodes) const override { WrittenByElements(nodes, detail::EProp::pValue); }

 private:
  CEnumEntryNode* Find(int64_t value) const;
  int64_t cached_ = 0;
  detail::CIntSource value_;
  CArenaList<CEnumEntryNode*> entries_;
};

class CCommandNode final : public CNodeImpl, public virtual ICommand {
 public:
  using CNodeImpl::CNodeImpl;
  static constexpr bool kNothingToRelease = true;
  EInterfaceType GetPrincipalInterfaceType() const override { return intfICommand; }
  void* GetInterface(EInterfaceType type) override { return InterfaceOf(this, type); }
  void Execute(bool Verify = true) override;
  bool IsDone(bool Verify = true) override;
  bool Property(detail::CBuilder& b, detail::EProp id, detail::CXmlElement e) override;
  void Finish(detail::CBuilder& b) override;

 protected:
  EAccessMode OwnAccessMode() const override { return SourceAccess(value_.Node()); }
  void WrittenNodes(node_vector& nodes) const override { WrittenByElements(nodes, detail::EProp::pValue); }

 private:
  detail::CIntSource value_;
  detail::CIntSource commandValue_;
};

class CCategoryNode final : public CNodeImpl, public virtual ICategory {
 public:
  using CNodeImpl::CNodeImpl;
  static constexpr bool kNothingToRelease = true;
  EInterfaceType GetPrincipalInterfaceType() const override { return intfICategory; }
  void* GetInterface(EInterfaceType type) override { return InterfaceOf(this, type); }
  void GetFeatures(FeatureList_t& Features) const override;
  bool Property(detail::CBuilder& b, detail::EProp id, detail::CXmlElement e) override;

 private:
  NodeList features_;
};

// Sizes kept in check: a large description holds thousands of each kind (enumeration entries
// most), and every byte of a node is written at load and read again by the link pass.
static_assert(sizeof(CEnumEntryNode) <= 128);
static_assert(sizeof(CIntegerNode) <= 192 && sizeof(CFloatNode) <= 200);
static_assert(sizeof(CBooleanNode) <= 152 && sizeof(CEnumerationNode) <= 152 && sizeof(CCommandNode) <= 144);
static_assert(sizeof(CCategoryNode) <= 128);

}  // namespace GenApi
