// Engine internals: the node map's index from node names to nodes. Open addressing with
// linear probing over a power-of-two table kept at most half full: a lookup hashes the name
// once and usually compares one entry (loading a description looks up every link). A slot
// holds only the node and the hash (16 bytes): the table of a large description stays
// small enough for the cache, and the name is read from the node on a hash match.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "genapi/node_base.h"

namespace GenApi::detail {

class CNameIndex {
 public:
  void Reserve(size_t count) {
    size_t capacity = 16;
    while (capacity < count * 2) capacity *= 2;
    if (capacity > slots_.size()) Rehash(capacity);
  }

  CNodeImpl* Find(std::string_view name) const {
    if (slots_.empty()) return nullptr;
    uint64_t hash = Hash(name);
    for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (!slot.node) return nullptr;
      if (slot.Matches(hash, name)) return slot.node;
    }
  }

  // False (and nothing stored) when the name is taken.
  bool Insert(std::string_view name, CNodeImpl* node) {
    if ((count_ + 1) * 2 > slots_.size()) Rehash(slots_.empty() ? 16 : slots_.size() * 2);
    uint64_t hash = Hash(name);
    size_t i = hash & mask_;
    for (; slots_[i].node; i = (i + 1) & mask_)
      if (slots_[i].Matches(hash, name)) return false;
    slots_[i] = {node, static_cast<uint32_t>(hash), static_cast<uint32_t>(name.size())};
    ++count_;
    return true;
  }

 private:
  struct Slot {
    CNodeImpl* node = nullptr;
    uint32_t hash = 0;  // low half of the name's hash
    uint32_t length = 0;
    bool Matches(uint64_t fullHash, std::string_view name) const {
      return hash == static_cast<uint32_t>(fullHash) && length == name.size() && node->Name() == name;
    }
  };

  static uint64_t Hash(std::string_view name) {
    uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return h ^ (h >> 29);
  }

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

  std::vector<Slot> slots_;
  size_t mask_ = 0;
  size_t count_ = 0;
};

}  // namespace GenApi::detail
