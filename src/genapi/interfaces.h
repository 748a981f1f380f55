// The GenApi node interfaces. A node of a node map offers INode plus the interfaces of its
// kind; callers find them by dynamic_cast from INode*. Every node also offers IValue and
// ISelector (a node without a value refuses ToString/FromString; a node without pSelected
// links answers IsSelector() false).
//
// Read operations take Verify (check the value against the node's limits after reading)
// and IgnoreCache (go to the port even when a cached value is valid); write operations take
// Verify (check range and increment before writing). Failures raise GenICam exceptions.
#pragma once

#include <cstdint>
#include <vector>

#include "genapi/gcbase.h"
#include "genapi/types.h"

namespace GenApi {

using GenICam::gcstring;
using GenICam::gcstring_vector;

struct INode;
struct IValue;
struct INodeMap;

using node_vector = std::vector<INode*>;
using value_vector = std::vector<IValue*>;
using NodeList_t = node_vector;
using FeatureList_t = value_vector;

struct IBase {
  virtual ~IBase() = default;
  virtual EAccessMode GetAccessMode() const = 0;
};

struct INode : virtual IBase {
  // The node's name; fully qualified adds the name-space prefix ("Std::" or "Cust::").
  virtual gcstring GetName(bool FullQualified = false) const = 0;
  virtual ENameSpace GetNameSpace() const = 0;
  virtual EVisibility GetVisibility() const = 0;
  virtual EInterfaceType GetPrincipalInterfaceType() const = 0;
  // Drops this node's cached value (and those of the nodes depending on it).
  virtual void InvalidateNode() = 0;
  virtual bool IsCachable() const = 0;
  virtual ECachingMode GetCachingMode() const = 0;
  virtual int64_t GetPollingTime() const = 0;
  virtual gcstring GetToolTip() const = 0;
  virtual gcstring GetDescription() const = 0;
  virtual gcstring GetDisplayName() const = 0;
  virtual gcstring GetDeviceName() const = 0;
  virtual gcstring GetEventID() const = 0;
  virtual bool IsStreamable() const = 0;
  virtual bool IsFeature() const = 0;
  virtual bool IsDeprecated() const = 0;
  virtual void GetChildren(node_vector& Children, ELinkType LinkType = ctReadingChildren) const = 0;
  virtual void GetParents(node_vector& Parents) const = 0;
  // The raw XML properties of the node: element names (and attributes of the node itself).
  virtual void GetPropertyNames(gcstring_vector& PropertyNames) const = 0;
  // Value: the texts of every element of that name (joined by tabs); Attribute: their
  // attributes as name=value (joined by tabs). False when the node has no such property.
  virtual bool GetProperty(const gcstring& PropertyName, gcstring& ValueStr, gcstring& AttributeStr) const = 0;
  // Further restricts the access mode (never widens it).
  virtual void ImposeAccessMode(EAccessMode ImposedAccessMode) = 0;
  virtual void ImposeVisibility(EVisibility ImposedVisibility) = 0;
  virtual INode* GetAlias() const = 0;
  virtual INode* GetCastAlias() const = 0;
  virtual INodeMap* GetNodeMap() const = 0;
  // The node as the interface `type` stands for (exactly what dynamic_cast to it gives),
  // or null; cheap, unlike a cross-cast through the virtual bases. Use NodeCast below.
  virtual void* GetInterface(EInterfaceType type) = 0;
};

struct IValue : virtual IBase {
  virtual INode* GetNode() = 0;
  virtual gcstring ToString(bool Verify = false, bool IgnoreCache = false) = 0;
  virtual void FromString(const gcstring& ValueStr, bool Verify = true) = 0;
  virtual bool IsValueCacheValid() const = 0;
};

struct IInteger : virtual IValue {
  virtual void SetValue(int64_t Value, bool Verify = true) = 0;
  virtual int64_t GetValue(bool Verify = false, bool IgnoreCache = false) = 0;
  virtual int64_t GetMin() = 0;
  virtual int64_t GetMax() = 0;
  virtual EIncMode GetIncMode() = 0;
  virtual int64_t GetInc() = 0;
  virtual ERepresentation GetRepresentation() = 0;
  virtual gcstring GetUnit() const = 0;
  IInteger& operator=(int64_t Value) { SetValue(Value); return *this; }
  int64_t operator()() { return GetValue(); }
};

struct IFloat : virtual IValue {
  virtual void SetValue(double Value, bool Verify = true) = 0;
  virtual double GetValue(bool Verify = false, bool IgnoreCache = false) = 0;
  virtual double GetMin() = 0;
  virtual double GetMax() = 0;
  virtual bool HasInc() = 0;
  virtual EIncMode GetIncMode() = 0;
  virtual double GetInc() = 0;
  virtual ERepresentation GetRepresentation() = 0;
  virtual gcstring GetUnit() const = 0;
  virtual EDisplayNotation GetDisplayNotation() const = 0;
  virtual int64_t GetDisplayPrecision() const = 0;
  IFloat& operator=(double Value) { SetValue(Value); return *this; }
  double operator()() { return GetValue(); }
};

struct IBoolean : virtual IValue {
  virtual void SetValue(bool Value, bool Verify = true) = 0;
  virtual bool GetValue(bool Verify = false, bool IgnoreCache = false) = 0;
};

struct IString : virtual IValue {
  virtual void SetValue(const gcstring& Value, bool Verify = true) = 0;
  virtual gcstring GetValue(bool Verify = false, bool IgnoreCache = false) = 0;
  virtual int64_t GetMaxLength() = 0;
};

struct IEnumEntry : virtual IValue {
  virtual int64_t GetValue() = 0;
  virtual gcstring GetSymbolic() const = 0;
  virtual double GetNumericValue() = 0;
  virtual bool IsSelfClearing() = 0;
};

struct IEnumeration : virtual IValue {
  // Symbolic names of the entries that are implemented and available, in XML order.
  virtual void GetSymbolics(gcstring_vector& Symbolics) = 0;
  // Every entry node, in XML order.
  virtual void GetEntries(node_vector& Entries) = 0;
  virtual void SetIntValue(int64_t Value, bool Verify = true) = 0;
  virtual int64_t GetIntValue(bool Verify = false, bool IgnoreCache = false) = 0;
  // Null when there is no such entry.
  virtual IEnumEntry* GetEntryByName(const gcstring& Symbolic) = 0;
  virtual IEnumEntry* GetEntry(int64_t IntValue) = 0;
  virtual IEnumEntry* GetCurrentEntry(bool Verify = false, bool IgnoreCache = false) = 0;
};

struct ICommand : virtual IValue {
  virtual void Execute(bool Verify = true) = 0;
  virtual bool IsDone(bool Verify = true) = 0;
};

struct IRegister : virtual IValue {
  // Length must equal the register's length.
  virtual void Set(const uint8_t* pBuffer, int64_t Length, bool Verify = true) = 0;
  virtual void Get(uint8_t* pBuffer, int64_t Length, bool Verify = false, bool IgnoreCache = false) = 0;
  virtual int64_t GetAddress() = 0;
  virtual int64_t GetLength() = 0;
};

struct ICategory : virtual IValue {
  virtual void GetFeatures(FeatureList_t& Features) const = 0;
};

struct ISelector : virtual IBase {
  virtual bool IsSelector() const = 0;
  virtual void GetSelectedFeatures(FeatureList_t& Features) const = 0;
  virtual void GetSelectingFeatures(FeatureList_t& Features) const = 0;
};

// Raw register access. Read receives a zero-filled buffer.
struct IPort : virtual IBase {
  virtual void Read(void* pBuffer, int64_t Address, int64_t Length) = 0;
  virtual void Write(const void* pBuffer, int64_t Address, int64_t Length) = 0;
};

struct IPortConstruct : virtual IPort {};

struct IPortReplay : virtual IBase {};

// A Port node bound to one chunk of a frame buffer (CChunkAdapterGEV).
struct IChunkPort : virtual IBase {
  virtual uint64_t GetChunkID() const = 0;
  virtual int64_t GetChunkLength() const = 0;  // 0 when no chunk is attached
};

struct INodeMap {
  virtual ~INodeMap() = default;
  virtual void GetNodes(node_vector& Nodes) const = 0;
  // Null when the map holds no node of that name.
  virtual INode* GetNode(const gcstring& Name) const = 0;
  virtual void InvalidateNodes() const = 0;
  // Binds a client port to the Port node of that name; false when there is none.
  virtual bool Connect(IPort* pPort, const gcstring& PortName) const = 0;
  // Binds a client port to the Port node named like the device ("Device"), or to the only
  // non-chunk Port node of the map; false when neither exists.
  virtual bool Connect(IPort* pPort) const = 0;
  virtual gcstring GetDeviceName() const = 0;
  virtual void Poll(int64_t ElapsedTime) = 0;
};

template <typename I>
constexpr EInterfaceType InterfaceTypeOf();
template <> constexpr EInterfaceType InterfaceTypeOf<IBase>() { return intfIBase; }
template <> constexpr EInterfaceType InterfaceTypeOf<IValue>() { return intfIValue; }
template <> constexpr EInterfaceType InterfaceTypeOf<IInteger>() { return intfIInteger; }
template <> constexpr EInterfaceType InterfaceTypeOf<IBoolean>() { return intfIBoolean; }
template <> constexpr EInterfaceType InterfaceTypeOf<ICommand>() { return intfICommand; }
template <> constexpr EInterfaceType InterfaceTypeOf<IFloat>() { return intfIFloat; }
template <> constexpr EInterfaceType InterfaceTypeOf<IString>() { return intfIString; }
template <> constexpr EInterfaceType InterfaceTypeOf<IRegister>() { return intfIRegister; }
template <> constexpr EInterfaceType InterfaceTypeOf<ICategory>() { return intfICategory; }
template <> constexpr EInterfaceType InterfaceTypeOf<IEnumeration>() { return intfIEnumeration; }
template <> constexpr EInterfaceType InterfaceTypeOf<IEnumEntry>() { return intfIEnumEntry; }
template <> constexpr EInterfaceType InterfaceTypeOf<IPort>() { return intfIPort; }
template <> constexpr EInterfaceType InterfaceTypeOf<ISelector>() { return intfISelector; }
template <> constexpr EInterfaceType InterfaceTypeOf<IChunkPort>() { return intfIChunkPort; }

// dynamic_cast<I*>(node) for the node interfaces, at the cost of one virtual call.
template <typename I>
I* NodeCast(INode* node) {
  return node ? static_cast<I*>(node->GetInterface(InterfaceTypeOf<I>())) : nullptr;
}

}  // namespace GenApi
