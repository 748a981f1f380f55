#include "genapi/property_names.h"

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

// A name as two words and its length: its first and last eight bytes (overlapping when
// shorter than 16; names under eight bytes packed into the first word from a few loads).
// Names of up to 16 bytes are told apart by the key alone, so a lookup is one slot, one
// comparison of three numbers, and no reading of the name list.
struct Key {
  uint64_t head = 0;
  uint64_t tail = 0;
  uint64_t length = 0;
};

constexpr size_t kExactKeyLength = 16;

// The bytes in little-endian order, in constant evaluation and at run time alike.
constexpr uint64_t Load(const char* p, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  return v;
}

constexpr Key KeyOf(const char* p, size_t n) {
  Key key;
  key.length = n;
  if (n >= 8) {
    if (std::is_constant_evaluated() || std::endian::native != std::endian::little) {
      key.head = Load(p, 8);
      key.tail = Load(p + n - 8, 8);
    } else {
      __builtin_memcpy(&key.head, p, 8);
      __builtin_memcpy(&key.tail, p + n - 8, 8);
    }
  } else if (n >= 4) {
    uint32_t low = 0, high = 0;
    if (std::is_constant_evaluated() || std::endian::native != std::endian::little) {
      low = static_cast<uint32_t>(Load(p, 4));
      high = static_cast<uint32_t>(Load(p + n - 4, 4));
    } else {
      __builtin_memcpy(&low, p, 4);
      __builtin_memcpy(&high, p + n - 4, 4);
    }
    key.head = low | static_cast<uint64_t>(high) << 32;
  } else if (n > 0) {  // bytes 0, n/2 and n-1 are all of them
    key.head = Load(p, 1) | Load(p + n / 2, 1) << 8 | Load(p + n - 1, 1) << 16;
  }
  return key;
}

// Open addressing over 256 slots (about a third full), one multiplication of the key.
constexpr size_t kSlotBits = 8;
constexpr size_t kSlots = size_t{1} << kSlotBits;

constexpr size_t SlotOf(const Key& key) {
  return static_cast<size_t>(((key.head ^ (key.tail << 1) ^ key.length) * 0xC2B2AE3D27D4EB4Full) >> (64 - kSlotBits));
}

struct Slot {
  uint64_t head = 0;
  uint64_t tail = 0;
  uint64_t lengthAndId = 0;
  constexpr uint8_t Id() const { return static_cast<uint8_t>(lengthAndId >> 32); }
  constexpr bool Matches(const Key& key) const {
    return head == key.head && tail == key.tail && static_cast<uint32_t>(lengthAndId) == key.length;
  }
};

constexpr std::array<Slot, kSlots> BuildTable() {
  std::array<Slot, kSlots> table{};
  for (size_t id = 1; id < kCount; ++id) {
    Key key = KeyOf(kNames[id].data(), kNames[id].size());
    size_t slot = SlotOf(key);
    while (table[slot].lengthAndId) slot = (slot + 1) % kSlots;
    table[slot] = {key.head, key.tail, key.length | static_cast<uint64_t>(id) << 32};
  }
  return table;
}
constexpr std::array<Slot, kSlots> kTable = BuildTable();

// A name longer than 16 bytes, whose key does not cover all of it: compared whole, out of
// the lookup's own code (only one known name is this long).
[[gnu::noinline]] EProp LongNameId(std::string_view name) {
  for (size_t id = 1; id < kCount; ++id)
    if (kNames[id] == name) return static_cast<EProp>(id);
  return EProp::Other;
}

}  // namespace

EProp PropertyId(std::string_view name) {
  if (name.size() > kExactKeyLength) [[unlikely]]
    return LongNameId(name);
  Key key = KeyOf(name.data(), name.size());
  for (size_t slot = SlotOf(key);; slot = (slot + 1) % kSlots) {
    const Slot& s = kTable[slot];
    if (!s.lengthAndId) return EProp::Other;
    if (s.Matches(key)) return static_cast<EProp>(s.Id());
  }
}

std::string_view PropertyName(EProp id) {
  size_t index = static_cast<size_t>(id);
  return index < kCount ? kNames[index] : std::string_view();
}

}  // namespace GenApi::detail
