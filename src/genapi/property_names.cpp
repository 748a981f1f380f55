#include "genapi/property_names.h"

#include <algorithm>
#include <array>
#include <bit>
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
static_assert(kCount < 256 && kCount == kPropertyCount, "ids are bytes");

using Key = PropertyKey;

// The bytes in little-endian order, in constant evaluation and at run time alike.
constexpr uint64_t Load(const char* p, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  return v;
}

constexpr Key KeyOf(const char* p, size_t n) {
  return {Load(p, std::min<size_t>(n, 8)), n > 8 ? Load(p + 8, n - 8) : 0, n};
}

// KeyOf by word loads that stay inside the name (overlapping where it is short).
Key WordKeyOf(const char* p, size_t n) {
  if constexpr (std::endian::native != std::endian::little) return KeyOf(p, n);
  auto load8 = [](const char* at) {
    uint64_t v;
    std::memcpy(&v, at, 8);
    return v;
  };
  auto load4 = [](const char* at) {
    uint32_t v;
    std::memcpy(&v, at, 4);
    return static_cast<uint64_t>(v);
  };
  if (n >= 8) return {load8(p), n > 8 ? load8(p + n - 8) >> (8 * (16 - n)) : 0, n};
  if (n >= 4) return {load4(p) | (load4(p + n - 4) >> (8 * (8 - n))) << 32, 0, n};
  return KeyOf(p, n);
}

constexpr size_t kSlots = size_t{1} << kPropertySlotBits;

constexpr bool Keyed(size_t id) { return kNames[id].size() <= kPropertyKeyedLength; }  // else LongNameId

constexpr size_t SlotOf(size_t id, uint64_t multiplier) {
  return PropertySlot(KeyOf(kNames[id].data(), kNames[id].size()), multiplier);
}

// The first odd multiplier, from a fixed start, under which no two known keys share a slot.
constexpr uint64_t FindMultiplier() {
  for (uint64_t multiplier = 0xC2B2AE3D27D4EB4Full;; multiplier += 0x5851F42D4C957F2Eull) {
    std::array<bool, kSlots> used{};
    bool clash = false;
    for (size_t id = 1; id < kCount && !clash; ++id) {
      if (!Keyed(id)) continue;
      size_t slot = SlotOf(id, multiplier | 1);
      clash = used[slot];
      used[slot] = true;
    }
    if (!clash) return multiplier | 1;
  }
}
constexpr uint64_t kMultiplier = FindMultiplier();

constexpr std::array<uint8_t, kSlots> BuildSlots() {
  std::array<uint8_t, kSlots> slots{};
  for (size_t id = 1; id < kCount; ++id)
    if (Keyed(id)) slots[SlotOf(id, kMultiplier)] = static_cast<uint8_t>(id);
  return slots;
}

// Id 0 (an empty slot) and the names without a key get a length no key has.
constexpr std::array<Key, kCount> BuildKeys() {
  std::array<Key, kCount> keys{};
  keys[0].length = ~uint64_t{0};
  for (size_t id = 1; id < kCount; ++id) keys[id] = Keyed(id) ? KeyOf(kNames[id].data(), kNames[id].size()) : keys[0];
  return keys;
}

// A name longer than 16 bytes, which has no key: compared whole, out of the lookup's own
// code (only one known name is this long).
[[gnu::noinline]] EProp LongNameId(std::string_view name) {
  for (size_t id = 1; id < kCount; ++id)
    if (kNames[id] == name) return static_cast<EProp>(id);
  return EProp::Other;
}

}  // namespace

constexpr uint64_t kPropertyMultiplier = kMultiplier;
alignas(64) constexpr std::array<uint8_t, kSlots> kPropertySlots = BuildSlots();
alignas(64) constexpr std::array<PropertyKey, kPropertyCount> kPropertyKeys = BuildKeys();

EProp PropertyId(std::string_view name) {
  if (name.size() > kPropertyKeyedLength) [[unlikely]]
    return LongNameId(name);
  return PropertyIdOfKey(WordKeyOf(name.data(), name.size()));
}

std::string_view PropertyName(EProp id) {
  size_t index = static_cast<size_t>(id);
  return index < kCount ? kNames[index] : std::string_view();
}

}  // namespace GenApi::detail
