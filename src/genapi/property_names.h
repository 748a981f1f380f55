// Engine internals: the element names the loader understands (node kinds and properties),
// each turned into a number once per element, so that nodes pick their properties with a
// switch instead of comparing texts.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace GenApi::detail {

// Every name the loader acts on, spelled as in descriptions.
#define LMVX_GENAPI_ELEMENT_NAMES(X)                                                                        \
  X(AccessMode) X(Address) X(AdvFeatureLock) X(CacheChunkData) X(ConfRom) X(IntKey) X(SmartFeature) X(TextDesc) X(Bit) X(Boolean) X(Cachable) X(Category) X(ChunkID) X(Command) X(CommandValue) \
  X(Constant) X(Converter) X(DisplayNotation) X(DisplayPrecision) X(Endianess) X(EnumEntry) X(Enumeration) \
  X(Expression) X(Float) X(FloatReg) X(Formula) X(FormulaFrom) X(FormulaTo) X(Group) X(ImposedAccessMode)  \
  X(Inc) X(IntConverter) X(IntReg) X(IntSwissKnife) X(Integer) X(IsDeprecated) X(IsSelfClearing) X(LSB)    \
  X(Length) X(MSB) X(MaskedIntReg) X(Max) X(Min) X(Node) X(NumericValue) X(OffValue) X(OnValue)            \
  X(PollingTime) X(Port) X(Register) X(Representation) X(Sign) X(Streamable) X(String) X(StringReg)        \
  X(StructEntry) X(StructReg) X(SwissKnife) X(Symbolic) X(Unit) X(Value) X(ValueDefault) X(ValueIndexed)   \
  X(Visibility) X(pAddress) X(pAlias) X(pChunkID) X(SwapEndianess) X(pValueCopy) X(pBlockPolling) X(pCastAlias) X(pCommandValue) X(pError)            \
  X(pFeature) X(pInc) X(pIndex) X(pInvalidator) X(pIsAvailable) X(pIsImplemented) X(pIsLocked) X(pLength)  \
  X(pMax) X(pMin) X(pPort) X(pSelected) X(pValue) X(pValueDefault) X(pValueIndexed) X(pVariable)

enum class EProp : uint8_t {
  Other,  // any other name: kept as a raw property only
#define LMVX_GENAPI_ENUM_ENTRY(name) name,
  LMVX_GENAPI_ELEMENT_NAMES(LMVX_GENAPI_ENUM_ENTRY)
#undef LMVX_GENAPI_ENUM_ENTRY
};

// Whether the `length` bytes at `a` and `b` are equal; quick for the short texts of names
// (a few overlapping word loads instead of a call to memcmp).
inline bool EqualBytes(const char* a, const char* b, size_t length) {
  auto load8 = [](const char* p) {
    uint64_t v;
    __builtin_memcpy(&v, p, 8);
    return v;
  };
  auto load4 = [](const char* p) {
    uint32_t v;
    __builtin_memcpy(&v, p, 4);
    return v;
  };
  if (length >= 8) {
    for (size_t i = 0; i + 8 < length; i += 8)
      if (load8(a + i) != load8(b + i)) return false;
    return load8(a + length - 8) == load8(b + length - 8);
  }
  if (length >= 4) return load4(a) == load4(b) && load4(a + length - 4) == load4(b + length - 4);
  for (size_t i = 0; i < length; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// Whether two short texts (names) are equal: lengths first, then the bytes without a call.
inline bool EqualText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && EqualBytes(a.data(), b.data(), a.size());
}

// Whether the element names another node: the link properties (pValue, pIsAvailable, ...)
// are the names that begin with a lower-case p.
constexpr bool IsLinkName(EProp id) {
  switch (id) {
#define LMVX_GENAPI_LINK_CASE(name) \
  case EProp::name:                 \
    return #name[0] == 'p';
    LMVX_GENAPI_ELEMENT_NAMES(LMVX_GENAPI_LINK_CASE)
#undef LMVX_GENAPI_LINK_CASE
    case EProp::Other: break;
  }
  return false;
}

// The number of an element name (Other when the loader does not know it).
EProp PropertyId(std::string_view name);

// Names of up to 16 bytes are looked up by a key: their bytes in little-endian order in two
// words, zero after the name, and the length. A perfect hash (its multiplier found at compile
// time) takes each known key to a slot of its own; the slot holds the id, and the id's key
// confirms the match: no probing and no branch on the way from a name to its number.
struct PropertyKey {
  uint64_t low = 0;
  uint64_t high = 0;
  uint64_t length = 0;
};
constexpr size_t kPropertyKeyedLength = 16;
constexpr size_t kPropertySlotBits = 10;
#define LMVX_GENAPI_COUNT_ONE(name) +1
constexpr size_t kPropertyCount = 1 LMVX_GENAPI_ELEMENT_NAMES(LMVX_GENAPI_COUNT_ONE);  // Other too
#undef LMVX_GENAPI_COUNT_ONE
extern const uint64_t kPropertyMultiplier;
extern const std::array<uint8_t, size_t{1} << kPropertySlotBits> kPropertySlots;
extern const std::array<PropertyKey, kPropertyCount> kPropertyKeys;  // by id; id 0 matches no key

constexpr size_t PropertySlot(const PropertyKey& key, uint64_t multiplier) {
  return static_cast<size_t>(((key.low ^ (key.high * 0x9E3779B97F4A7C15ull) ^ key.length) * multiplier) >>
                             (64 - kPropertySlotBits));
}

inline EProp PropertyIdOfKey(const PropertyKey& key) {
  uint8_t id = kPropertySlots[PropertySlot(key, kPropertyMultiplier)];
  const PropertyKey& known = kPropertyKeys[id];
  bool match = ((known.low ^ key.low) | (known.high ^ key.high) | (known.length ^ key.length)) == 0;
  return static_cast<EProp>(match ? id : 0);
}

// PropertyId for a name followed by at least 16 readable bytes (a reader's padded text): the
// name is loaded as two words whatever its length, without a branch on it.
inline EProp PropertyIdInPaddedText(const char* name, size_t length) {
  if (length > kPropertyKeyedLength || std::endian::native != std::endian::little) [[unlikely]]
    return PropertyId({name, length});
  PropertyKey key{0, 0, length};
  __builtin_memcpy(&key.low, name, 8);
  __builtin_memcpy(&key.high, name + 8, 8);
  size_t bits = 8 * length;  // 0 to 128: cut both words to the name
  key.low &= bits >= 64 ? ~uint64_t{0} : ~(~uint64_t{0} << bits);
  key.high &= bits > 64 ? ~uint64_t{0} >> (128 - bits) : 0;
  return PropertyIdOfKey(key);
}
// The name of a number ("" for Other).
std::string_view PropertyName(EProp id);

}  // namespace GenApi::detail
