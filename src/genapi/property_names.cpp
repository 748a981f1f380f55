#include "genapi/property_names.h"

#include <array>
#include <cstring>

namespace GenApi::detail {

namespace {

constexpr std::string_view kNames[] = {
    "",
#define LMVX_GENAPI_NAME_ENTRY(name) #name,
    LMVX_GENAPI_ELEMENT_NAMES(LMVX_GENAPI_NAME_ENTRY)
#undef LMVX_GENAPI_NAME_ENTRY
};
constexpr size_t kCount = std::size(kNames);
static_assert(kCount < 256, "ids are bytes");

// Open addressing over 512 slots (about a sixth full). The hash mixes the length with the
// first, middle and last characters: cheap, and it tells the known names apart well, so a
// lookup is usually one slot and one comparison.
constexpr size_t kSlots = 512;

constexpr uint32_t HashOf(std::string_view name) {
  if (name.empty()) return 0;
  auto at = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(name[i])); };
  return static_cast<uint32_t>(name.size()) * 67 + at(0) * 5 + at(name.size() / 2) * 11 + at(name.size() - 1) * 3;
}

constexpr std::array<uint8_t, kSlots> BuildTable() {
  std::array<uint8_t, kSlots> table{};
  for (size_t id = 1; id < kCount; ++id) {
    size_t slot = HashOf(kNames[id]) % kSlots;
    while (table[slot]) slot = (slot + 1) % kSlots;
    table[slot] = static_cast<uint8_t>(id);
  }
  return table;
}
constexpr std::array<uint8_t, kSlots> kTable = BuildTable();

}  // namespace

EProp PropertyId(std::string_view name) {
  for (size_t slot = HashOf(name) % kSlots;; slot = (slot + 1) % kSlots) {
    uint8_t id = kTable[slot];
    if (!id) return EProp::Other;
    std::string_view known = kNames[id];
    if (known.size() == name.size() && EqualBytes(known.data(), name.data(), name.size()))
      return static_cast<EProp>(id);
  }
}

std::string_view PropertyName(EProp id) {
  size_t index = static_cast<size_t>(id);
  return index < kCount ? kNames[index] : std::string_view();
}

}  // namespace GenApi::detail
