// Engine internals: the node map's index from node names to nodes. Open addressing with
// linear probing over a power-of-two table kept at most half full: a lookup hashes the name
// once and usually compares one entry (loading a description looks up every link). A slot
// holds only the node and the hash (16 bytes): the table of a large description stays
// small enough for the cache, and the name is read from the node on a hash match.
// Names come from the camera's description: the hash is keyed with a secret drawn once per
// process, so a description cannot be written whose names all land on one probe chain.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "genapi/node_base.h"

namespace GenApi::detail {

// The process's secret key for name hashes (from the kernel's random source).
uint64_t NameHashSeed();

// A text's hash under `seed`, eight bytes at a time (the tail as overlapping words): names
// are hashed for every node and every link, so this is on the loader's main path.
inline uint64_t KeyedHash(std::string_view name, uint64_t seed) {
  // The full 128-bit product folded: every input bit reaches the low bits the table uses.
  auto mix = [](uint64_t h, uint64_t word) {
    unsigned __int128 m = static_cast<unsigned __int128>(h ^ word) * 0x9FB21C651E98DF25ull;
    return static_cast<uint64_t>(m) ^ static_cast<uint64_t>(m >> 64);
  };
  const char* p = name.data();
  size_t n = name.size();
  uint64_t h = seed ^ (n + 1) * 0x9E3779B97F4A7C15ull;
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t word;
    __builtin_memcpy(&word, p, 8);
    h = mix(h, word);
  }
  uint64_t tail = 0;
  if (n >= 4) {
    uint32_t low, high;
    __builtin_memcpy(&low, p, 4);
    __builtin_memcpy(&high, p + n - 4, 4);
    tail = low | static_cast<uint64_t>(high) << 32;
  } else if (n > 0) {
    tail = static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[n / 2]) << 8 |
           static_cast<unsigned char>(p[n - 1]) << 16;
  }
  return mix(h, tail);
}

// Texts from a description hashed with the process's key, for hash tables of them (a
// description cannot pick texts that share one bucket).
struct CKeyedTextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return KeyedHash(text, NameHashSeed()); }
};

class CNameIndex {
 public:
  explicit CNameIndex(uint64_t seed = NameHashSeed()) : seed_(seed) {}

  void Reserve(size_t count) {
    size_t capacity = 16;
    while (capacity < count * 2) capacity *= 2;
    if (capacity > slots_.size()) Rehash(capacity);
  }

  CNodeImpl* Find(std::string_view name) const {
    if (slots_.empty()) return nullptr;
    uint64_t hash = HashOf(name);
    for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (!slot.node) return nullptr;
      if (slot.Matches(hash, name)) return slot.node;
    }
  }

  // A node with its name's hash, taken while the node is at hand: filing the entry later
  // reads the node again only when another name has the same hash and length.
  struct Entry {
    CNodeImpl* node;
    uint64_t hash;
    uint32_t length;
  };
  void Fill(Entry& entry, CNodeImpl* node) const {
    std::string_view name = node->Name();
    entry.node = node;
    entry.hash = HashOf(name);
    entry.length = static_cast<uint32_t>(name.size());
  }

  uint64_t HashOf(std::string_view name) const { return KeyedHash(name, seed_); }

  // Files entries in order; returns the first whose name is taken (nothing stored for it),
  // else null. The slots of entries a little ahead are fetched early: each lands at a
  // random place of a table larger than the first-level cache.
  CNodeImpl* InsertAll(std::span<const Entry> entries) {
    Reserve(count_ + entries.size());
    constexpr size_t kAhead = 8;
    for (size_t i = 0; i < entries.size(); ++i) {
      if (i + kAhead < entries.size()) __builtin_prefetch(&slots_[entries[i + kAhead].hash & mask_], 1);
      if (!Insert(entries[i])) return entries[i].node;
    }
    return nullptr;
  }

  // False (and nothing stored) when the name is taken.
  bool Insert(const Entry& entry) {
    if ((count_ + 1) * 2 > slots_.size()) Rehash(slots_.empty() ? 16 : slots_.size() * 2);
    size_t i = entry.hash & mask_;
    for (; slots_[i].node; i = (i + 1) & mask_)
      if (slots_[i].hash == static_cast<uint32_t>(entry.hash) && slots_[i].length == entry.length &&
          slots_[i].node->Name() == entry.node->Name())
        return false;
    slots_[i] = {entry.node, static_cast<uint32_t>(entry.hash), entry.length};
    ++count_;
    return true;
  }

 private:
  struct Slot {
    CNodeImpl* node = nullptr;
    uint32_t hash = 0;  // low half of the name's hash
    uint32_t length = 0;
    bool Matches(uint64_t fullHash, std::string_view name) const {
      return hash == static_cast<uint32_t>(fullHash) && length == name.size() &&
             EqualBytes(node->Name().data(), name.data(), name.size());
    }
  };

  void Rehash(size_t capacity) {
    std::vector<Slot> old(capacity);
    old.swap(slots_);
    mask_ = capacity - 1;
    for (const Slot& slot : old) {
      if (!slot.node) continue;
      size_t i = slot.hash & mask_;
      while (slots_[i].node) i = (i + 1) & mask_;
      slots_[i] = slot;
    }
  }

  uint64_t seed_;
  std::vector<Slot> slots_;
  size_t mask_ = 0;
  size_t count_ = 0;
};

}  // namespace GenApi::detail
