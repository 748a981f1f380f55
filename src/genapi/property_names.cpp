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
static_assert(kCount < 256, "ids are bytes");

constexpr size_t kMaxKeyedNameLength = 16;

// A name of up to 16 bytes as two words and its length: its bytes in little-endian order,
// zero after its end. The key is the name itself, so names are told apart by their keys
// alone, without reading the name list.
struct Key {
  uint64_t low = 0;
  uint64_t high = 0;
  uint64_t length = 0;
};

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

// A perfect hash: one multiplication takes each known key to a slot of its own, found once
// at compile time. A lookup reads the slot's id and that id's key and compares: no probing
// and no branch, so nothing is mispredicted on the way from a name to its number.
constexpr size_t kSlotBits = 10;
constexpr size_t kSlots = size_t{1} << kSlotBits;

constexpr size_t SlotOf(uint64_t low, uint64_t high, uint64_t length, uint64_t multiplier) {
  return static_cast<size_t>(((low ^ (high * 0x9E3779B97F4A7C15ull) ^ length) * multiplier) >> (64 - kSlotBits));
}

constexpr bool Keyed(size_t id) { return kNames[id].size() <= kMaxKeyedNameLength; }  // else LongNameId

// The first odd multiplier, from a fixed start, under which no two known keys share a slot.
constexpr uint64_t FindMultiplier() {
  for (uint64_t multiplier = 0xC2B2AE3D27D4EB4Full;; multiplier += 0x5851F42D4C957F2Eull) {
    std::array<bool, kSlots> used{};
    bool clash = false;
    for (size_t id = 1; id < kCount && !clash; ++id) {
      if (!Keyed(id)) continue;
      Key key = KeyOf(kNames[id].data(), kNames[id].size());
      size_t slot = SlotOf(key.low, key.high, key.length, multiplier | 1);
      clash = used[slot];
      used[slot] = true;
    }
    if (!clash) return multiplier | 1;
  }
}
constexpr uint64_t kMultiplier = FindMultiplier();

constexpr std::array<uint8_t, kSlots> BuildSlots() {
  std::array<uint8_t, kSlots> slots{};
  for (size_t id = 1; id < kCount; ++id) {
    if (!Keyed(id)) continue;
    Key key = KeyOf(kNames[id].data(), kNames[id].size());
    slots[SlotOf(key.low, key.high, key.length, kMultiplier)] = static_cast<uint8_t>(id);
  }
  return slots;
}
constexpr std::array<uint8_t, kSlots> kSlotIds = BuildSlots();

// The key of each id; id 0 (an empty slot) has a length no name of a key has.
constexpr std::array<Key, kCount> BuildKeys() {
  std::array<Key, kCount> keys{};
  keys[0].length = ~uint64_t{0};
  for (size_t id = 1; id < kCount; ++id) keys[id] = Keyed(id) ? KeyOf(kNames[id].data(), kNames[id].size()) : keys[0];
  return keys;
}
constexpr std::array<Key, kCount> kKeys = BuildKeys();

EProp IdOfKey(const Key& key) {
  uint8_t id = kSlotIds[SlotOf(key.low, key.high, key.length, kMultiplier)];
  const Key& known = kKeys[id];
  bool match = ((known.low ^ key.low) | (known.high ^ key.high) | (known.length ^ key.length)) == 0;
  return static_cast<EProp>(match ? id : 0);
}

// A name longer than 16 bytes, which has no key: compared whole, out of the lookup's own
// code (only one known name is this long).
[[gnu::noinline]] EProp LongNameId(std::string_view name) {
  for (size_t id = 1; id < kCount; ++id)
    if (kNames[id] == name) return static_cast<EProp>(id);
  return EProp::Other;
}

}  // namespace

EProp PropertyId(std::string_view name) {
  if (name.size() > kMaxKeyedNameLength) [[unlikely]]
    return LongNameId(name);
  return IdOfKey(WordKeyOf(name.data(), name.size()));
}

EProp PropertyIdInPaddedText(const char* name, size_t length) {
  if (length > kMaxKeyedNameLength || std::endian::native != std::endian::little) [[unlikely]]
    return PropertyId({name, length});
  uint64_t low, high;
  std::memcpy(&low, name, 8);
  std::memcpy(&high, name + 8, 8);
  size_t bits = 8 * length;  // 8 to 128: cut both words to the name
  low &= bits >= 64 ? ~uint64_t{0} : ~uint64_t{0} >> (64 - bits);
  high &= bits > 64 ? ~uint64_t{0} >> (128 - bits) : 0;
  return IdOfKey({low, high, length});
}

std::string_view PropertyName(EProp id) {
  size_t index = static_cast<size_t>(id);
  return index < kCount ? kNames[index] : std::string_view();
}

}  // namespace GenApi::detail
