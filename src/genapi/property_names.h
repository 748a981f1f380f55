// Engine internals: the element names the loader understands (node kinds and properties),
// each turned into a number once per element, so that nodes pick their properties with a
// switch instead of comparing texts.
#pragma once

#include <cstdint>
#include <string_view>

namespace GenApi::detail {

// Every name the loader acts on, spelled as in descriptions.
#define LMVX_GENAPI_ELEMENT_NAMES(X)                                                                        \
  X(AccessMode) X(Address) X(Bit) X(Boolean) X(Cachable) X(Category) X(ChunkID) X(Command) X(CommandValue) \
  X(Constant) X(Converter) X(DisplayNotation) X(DisplayPrecision) X(Endianess) X(EnumEntry) X(Enumeration) \
  X(Expression) X(Float) X(FloatReg) X(Formula) X(FormulaFrom) X(FormulaTo) X(Group) X(ImposedAccessMode)  \
  X(Inc) X(IntConverter) X(IntReg) X(IntSwissKnife) X(Integer) X(IsDeprecated) X(IsSelfClearing) X(LSB)    \
  X(Length) X(MSB) X(MaskedIntReg) X(Max) X(Min) X(Node) X(NumericValue) X(OffValue) X(OnValue)            \
  X(PollingTime) X(Port) X(Register) X(Representation) X(Sign) X(Streamable) X(String) X(StringReg)        \
  X(StructEntry) X(StructReg) X(SwissKnife) X(Symbolic) X(Unit) X(Value) X(ValueDefault) X(ValueIndexed)   \
  X(Visibility) X(pAddress) X(pAlias) X(pBlockPolling) X(pCastAlias) X(pCommandValue) X(pError)            \
  X(pFeature) X(pInc) X(pIndex) X(pInvalidator) X(pIsAvailable) X(pIsImplemented) X(pIsLocked) X(pLength)  \
  X(pMax) X(pMin) X(pPort) X(pSelected) X(pValue) X(pValueDefault) X(pValueIndexed) X(pVariable)

enum class EProp : uint8_t {
  Other,  // any other name: kept as a raw property only
#define LMVX_GENAPI_ENUM_ENTRY(name) name,
  LMVX_GENAPI_ELEMENT_NAMES(LMVX_GENAPI_ENUM_ENTRY)
#undef LMVX_GENAPI_ENUM_ENTRY
};

// The number of a zero-terminated element name (Other when the loader does not know it).
EProp PropertyId(const char* name);
// The name of a number ("" for Other).
std::string_view PropertyName(EProp id);

}  // namespace GenApi::detail
