// Engine internals: the memory of one node map. Nodes, link lists and built names are
// carved from 64 KiB blocks and all returned at once with the map. Blocks stay below the C
// library's threshold for mapping memory from the system, so a map loaded after another
// reuses heap memory instead of faulting in fresh pages (image objects load a chunk node
// map each).
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory_resource>
#include <new>
#include <vector>

namespace GenApi::detail {

class CArena final : public std::pmr::memory_resource {
 public:
  CArena() = default;
  ~CArena() override {
    for (void* block : blocks_) std::free(block);
  }
  CArena(const CArena&) = delete;
  CArena& operator=(const CArena&) = delete;

  // The usual case inline (a bump of the offset), a new block out of line.
  [[gnu::always_inline]] void* Allocate(size_t bytes, size_t alignment) {
    size_t at = (used_ + alignment - 1) & ~(alignment - 1);
    if (current_ && at + bytes <= kBlockSize && alignment <= alignof(std::max_align_t)) {
      used_ = at + bytes;
      return current_ + at;
    }
    return Refill(bytes, alignment);
  }

 private:
  static constexpr size_t kBlockSize = 64 * 1024;

  void* do_allocate(size_t bytes, size_t alignment) override { return Allocate(bytes, alignment); }
  [[gnu::noinline]] void* Refill(size_t bytes, size_t alignment) {
    if (alignment > alignof(std::max_align_t)) throw std::bad_alloc();  // never asked for here
    if (bytes > kBlockSize / 4) return Block(bytes);  // large: a block of its own
    current_ = static_cast<char*>(Block(kBlockSize));
    used_ = bytes;
    return current_;
  }
  void do_deallocate(void*, size_t, size_t) override {}
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

  void* Block(size_t bytes) {
    // Room for the entry first, so that a failing push cannot lose the block.
    if (blocks_.size() == blocks_.capacity()) blocks_.reserve(blocks_.empty() ? 16 : blocks_.size() * 2);
    void* block = std::malloc(bytes);
    if (!block) throw std::bad_alloc();
    blocks_.push_back(block);
    return block;
  }

  std::vector<void*> blocks_;
  char* current_ = nullptr;
  size_t used_ = 0;
};

}  // namespace GenApi::detail
