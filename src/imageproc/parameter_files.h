// Parameter files: small XML documents with the root element "values" in which some
// parameter classes store their settings. Numbers are written and read independently of the
// process locale. A load that cannot read the file, finds no "values" root or holds an
// invalid entry reports failure; a value whose text is no number keeps the current value.
#pragma once

#include <optional>
#include <string>

namespace lmvx {

class CRegisterStore;

// Fixed notation with the given decimals, full stop as decimal point, no grouping.
std::string ToFixedString(double value, int decimals);
// The shortest text with 17 significant digits ("%.17g"), locale-independent.
std::string ToGeneralString(double value);
// A number written by either writer (leading and trailing blanks allowed); nothing when the
// text is no finite number.
std::optional<double> ParseNumber(const char* text);

bool LoadAutoExposureFile(CRegisterStore& store, const std::string& path);
bool SaveAutoExposureFile(CRegisterStore& store, const std::string& path);
bool LoadGammaFile(CRegisterStore& store, const std::string& path);
bool SaveGammaFile(CRegisterStore& store, const std::string& path);
bool LoadMatrixFile(CRegisterStore& store, const std::string& path);
bool SaveMatrixFile(CRegisterStore& store, const std::string& path);
bool LoadColorGimpFile(CRegisterStore& store, const std::string& path);
bool SaveColorGimpFile(CRegisterStore& store, const std::string& path);

// The register of the gamma parameters' grey flag (set by a "Gray" entry; not a port register).
inline constexpr uint32_t kGammaGrayRegister = 1000;

}  // namespace lmvx
