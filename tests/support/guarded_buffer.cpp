#include "support/guarded_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <new>

namespace lmvx::test {

GuardedBuffer::GuardedBuffer(std::size_t bytes) : size_(bytes) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t body = (bytes + page - 1) / page * page;
  mapped_ = body + page;
  void* p = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  base_ = static_cast<std::uint8_t*>(p);
  mprotect(base_ + body, page, PROT_NONE);
  data_ = base_ + body - bytes;
}

GuardedBuffer::~GuardedBuffer() { munmap(base_, mapped_); }

}  // namespace lmvx::test
