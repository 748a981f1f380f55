// Engine internals: the node map's index from node names to nodes. Open addressing with
// linear probing over a power-of-two table kept at most half full: a lookup hashes the name
// once and usually compares one entry (loading a description looks up every link).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace GenApi {

class CNodeImpl;

namespace detail {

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
      if (slot.hash == hash && slot.name == name) return slot.node;
    }
  }

  // False (and nothing stored) when the name is taken.
  bool Insert(std::string_view name, CNodeImpl* node) {
    if ((count_ + 1) * 2 > slots_.size()) Rehash(slots_.empty() ? 16 : slots_.size() * 2);
    uint64_t hash = Hash(name);
    size_t i = hash & mask_;
    for (; slots_[i].node; i = (i + 1) & mask_)
      if (slots_[i].hash == hash && slots_[i].name == name) return false;
    slots_[i] = {name, node, hash};
    ++count_;
    return true;
  }

 private:
  struct Slot {
    std::string_view name;
    CNodeImpl* node = nullptr;
    uint64_t hash = 0;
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

}  // namespace detail
}  // namespace GenApi
