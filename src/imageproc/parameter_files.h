// Parameter files: small XML documents with the root element "values" in which some
// parameter classes store their settings. Numbers are written and read independently of the
// process locale. A load that cannot read the file, finds no "values" root or holds an
// invalid entry reports failure; a missing value, or one whose text starts with no number,
// loads as 0.0.
#pragma once

#include <optional>
#include <string>

namespace lmvx {

class CRegisterStore;
class CLookupTables;

// Fixed notation with the given decimals, full stop as decimal point, no grouping.
std::string ToFixedString(double value, int decimals);
// The shortest text with 17 significant digits ("%.17g"), locale-independent.
std::string ToGeneralString(double value);
// The longest leading number of the text as the C locale reads it (leading blanks skipped,
// anything after the number ignored, so "127,50" gives 127); nothing when the text starts
// with no number or the number is not finite.
std::optional<double> ParseNumber(const char* text);

bool LoadAutoExposureFile(CRegisterStore& store, const std::string& path);
bool SaveAutoExposureFile(CRegisterStore& store, const std::string& path);
bool LoadGammaFile(CRegisterStore& store, const std::string& path);
bool SaveGammaFile(CRegisterStore& store, const std::string& path);
bool LoadMatrixFile(CRegisterStore& store, const std::string& path);
bool SaveMatrixFile(CRegisterStore& store, const std::string& path);
bool LoadColorGimpFile(CRegisterStore& store, const std::string& path);
bool SaveColorGimpFile(CRegisterStore& store, const std::string& path);
// Lookup tables: a load accepts the entries whose index lies below the table's count and sets
// the saved-entry count to the highest accepted index + 1.
bool LoadLookupTableFile(CLookupTables& tables, const std::string& path);
bool SaveLookupTableFile(const CLookupTables& tables, const std::string& path);

// The register of the gamma parameters' grey flag (set by a "Gray" entry; not a port register).
inline constexpr uint32_t kGammaGrayRegister = 1000;

}  // namespace lmvx
