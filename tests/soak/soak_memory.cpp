/*
 * Measures the process's allocated bytes and prints its live heap, choosing at compile time
 * between the sanitizer runtime's allocator interface and glibc's malloc statistics.
 */
#include "soak/soak_memory.h"

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "soak/soak_watchdog.h"
#include "soak/soak_world.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LMVX_SOAK_ADDRESS_SANITIZER 1
#endif
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LMVX_SOAK_SANITIZER_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define LMVX_SOAK_ADDRESS_SANITIZER 1
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// ThreadSanitizer replaces malloc too, so mallinfo2 would miss its allocations.
#define LMVX_SOAK_SANITIZER_ALLOCATOR 1
#endif
#ifdef LMVX_SOAK_SANITIZER_ALLOCATOR
#include <sanitizer/allocator_interface.h>
#endif
#ifdef LMVX_SOAK_ADDRESS_SANITIZER
#include <sanitizer/common_interface_defs.h>
#endif

namespace lmvx::soak {

namespace {

// Far beyond a frame's making and a heartbeat time-out, loaded machine and sanitizers included.
constexpr double kStreamsIdleSeconds = 10.0;

}  // namespace

size_t AllocatedBytes() {
#ifdef LMVX_SOAK_SANITIZER_ALLOCATOR
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  // Large blocks are mapped outside the arenas and counted only in hblkhd.
  return info.uordblks + info.hblkhd;
#endif
}

size_t SettledAllocatedBytes(SoakWorld& world, bool* idle) {
  // With a BoundSlack() of 2 this gives 10.0 * 2 * 1000 = 20000 ms.
  const auto bound = std::chrono::milliseconds(static_cast<int64_t>(kStreamsIdleSeconds * BoundSlack() * 1000));
  *idle = world.WaitGigeStreamsIdle(bound);
  // Sampled even after a time-out, so callers must check `idle` before relying on the number.
  return AllocatedBytes();
}

void PrintLiveHeap(const char* when) {
#ifdef LMVX_SOAK_ADDRESS_SANITIZER
  // Being set is enough: an empty value also turns the profile on.
  if (std::getenv("LMVX_SOAK_HEAP_PROFILE") == nullptr) return;
  std::fprintf(stderr, "==== live heap: %s\n", when);
  std::fflush(stderr);
  // Covers 100 percent of the live bytes, in at most 100000 allocation stacks.
  __sanitizer_print_memory_profile(100, 100000);
  std::fprintf(stderr, "==== end of live heap: %s\n", when);
  std::fflush(stderr);
#else
  (void)when;
#endif
}

}  // namespace lmvx::soak
