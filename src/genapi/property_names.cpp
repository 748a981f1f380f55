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

// Open addressing over 256 slots (about a third full): the hash is taken while the name is
// scanned for its end, so the name is read once.
constexpr size_t kSlots = 256;

constexpr uint32_t Step(uint32_t h, char c) { return (h ^ static_cast<unsigned char>(c)) * 16777619u; }
constexpr uint32_t kSeed = 2166136261u;

constexpr uint32_t HashOf(std::string_view name) {
  uint32_t h = kSeed;
  for (char c : name) h = Step(h, c);
  return h;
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

EProp PropertyId(const char* name) {
  uint32_t h = kSeed;
  const char* p = name;
  for (; *p; ++p) h = Step(h, *p);
  std::string_view text(name, static_cast<size_t>(p - name));
  for (size_t slot = h % kSlots;; slot = (slot + 1) % kSlots) {
    uint8_t id = kTable[slot];
    if (!id) return EProp::Other;
    if (kNames[id] == text) return static_cast<EProp>(id);
  }
}

std::string_view PropertyName(EProp id) {
  size_t index = static_cast<size_t>(id);
  return index < kCount ? kNames[index] : std::string_view();
}

}  // namespace GenApi::detail
