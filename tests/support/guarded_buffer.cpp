#include "support/guarded_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <vector>

namespace lmvx::test {

namespace {

// Small mappings are kept for reuse by the thread that lets them go: tests that make many small
// guarded buffers otherwise spend most of their time mapping, protecting, faulting in and
// unmapping pages. A reused mapping is zeroed, as a fresh one is, and keeps its guard page.
constexpr std::size_t kLargestKept = std::size_t(1) << 20;
constexpr std::size_t kMostKept = 16;

struct Mapping {
  std::uint8_t* base;
  std::size_t mapped;
};

struct KeptMappings {
  std::vector<Mapping> free;
  KeptMappings() { free.reserve(kMostKept); }  // the destructor's push_back never allocates
  ~KeptMappings() {
    for (const Mapping& m : free) munmap(m.base, m.mapped);
  }
};

thread_local KeptMappings tKept;

std::uint8_t* TakeKept(std::size_t mapped) {
  auto& free = tKept.free;
  for (auto it = free.begin(); it != free.end(); ++it) {
    if (it->mapped != mapped) continue;
    std::uint8_t* base = it->base;
    free.erase(it);
    return base;
  }
  return nullptr;
}

}  // namespace

GuardedBuffer::GuardedBuffer(std::size_t bytes) : size_(bytes) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t body = (bytes + page - 1) / page * page;
  mapped_ = body + page;
  if (std::uint8_t* kept = TakeKept(mapped_)) {
    base_ = kept;
    std::memset(base_, 0, body);
  } else {
    void* p = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    base_ = static_cast<std::uint8_t*>(p);
    mprotect(base_ + body, page, PROT_NONE);
  }
  data_ = base_ + body - bytes;
}

GuardedBuffer::~GuardedBuffer() {
  if (mapped_ <= kLargestKept && tKept.free.size() < kMostKept) {
    tKept.free.push_back({base_, mapped_});
    return;
  }
  munmap(base_, mapped_);
}

}  // namespace lmvx::test
