// The one table behind every parameter and result class: for each class, its features with
// register number, kind, default and range. The register maps of the classes are driven by
// it, and the description files in xml/ImageProcApi/ are generated from it (a test checks
// that the installed files are what the table generates), so the two cannot drift.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace lmvx {

class CRegisterStore;

enum class FeatureKind : uint8_t {
  kFloat,    // a double carried as a 4-byte IEEE single
  kInteger,  // u32, 4 bytes
  kFlag,     // bool, 1 byte
  kText,     // text register; reads return at most `textLength` - 1 characters plus a zero
  kLoad,     // write-only path: loads the class's parameter file
  kSave,     // write-only path: saves the class's parameter file
  kLoaded,   // read-only flag: the outcome of the last load
  kIndexed,  // served by the class itself (an entry chosen by other registers)
};

// kHidden: a field of the object that no port register and no description file shows.
enum class FeatureAccess : uint8_t { kRW, kRO, kWO, kHidden };

struct FeatureRow {
  const char* name;
  FeatureKind kind;
  uint32_t reg;
  double defaultValue = 0.0;
  double min = 0.0;
  double max = 0.0;
  FeatureAccess access = FeatureAccess::kRW;
  // kFloat: registers that a write sets and whose first a read returns (the "all channels"
  // registers); the feature then has no value of its own.
  uint32_t group[3] = {0, 0, 0};
  const char* defaultText = "";
  uint32_t textLength = 0;  // bytes of a text register, its zero included
};

// Parameter-file functions of a class: false when the file cannot be read or written.
using ParameterFileFunction = bool (*)(CRegisterStore& store, const std::string& path);

struct NodeTreeClass {
  const char* name;
  bool results;
  std::span<const FeatureRow> features;
  ParameterFileFunction load = nullptr;
  ParameterFileFunction save = nullptr;
};

std::span<const NodeTreeClass> NodeTreeClasses();
// Null when the table has no such class.
const NodeTreeClass* FindNodeTreeClass(std::string_view name);

// Bytes of the register that carries a feature (4 for numbers, 1 for flags, the text length).
uint32_t RegisterWidth(const FeatureRow& feature);

}  // namespace lmvx
