// The memory the test process holds, for checks that a flood costs bounded memory.
#pragma once

#include <malloc.h>

#include <cstddef>
#include <fstream>
#include <string>

// Whether resident memory follows what the code frees: AddressSanitizer and ThreadSanitizer
// keep freed memory in quarantine, so there a bound on resident memory says nothing (g++ names
// them with __SANITIZE_*__, clang with __has_feature).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LMVX_TEST_RESIDENT_MEMORY_COMPARABLE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LMVX_TEST_RESIDENT_MEMORY_COMPARABLE 0
#endif
#endif
#ifndef LMVX_TEST_RESIDENT_MEMORY_COMPARABLE
#define LMVX_TEST_RESIDENT_MEMORY_COMPARABLE 1
#endif

#if !LMVX_TEST_RESIDENT_MEMORY_COMPARABLE
#include <sanitizer/allocator_interface.h>
#endif

namespace lmvx::test {

// Resident set size of this process in kilobytes (0 when it cannot be read).
inline size_t ResidentKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6));
  return 0;
}

// Bytes the process has allocated and not freed, with or without a sanitizer (which counts
// them itself, freed memory in quarantine excluded).
inline size_t AllocatedBytes() {
#if LMVX_TEST_RESIDENT_MEMORY_COMPARABLE
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;  // the heap's blocks in use and the mapped ones
#else
  return __sanitizer_get_current_allocated_bytes();
#endif
}

}  // namespace lmvx::test
