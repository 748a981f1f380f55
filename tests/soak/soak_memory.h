// The soak's view of the process's heap for its `memory` rule: the allocated bytes it compares
// and, on request, where the live bytes were allocated.
#pragma once

#include <cstddef>

namespace lmvx::soak {

class SoakWorld;

// Bytes the process has allocated: the sanitizers' allocator statistics, else malloc's.
size_t AllocatedBytes();

// The allocated bytes once no GigE Vision test camera streams: a camera whose control was just
// given back still builds and sends the frame it had begun (up to about a megabyte of image and
// packets each, the world's memory, not the library's), and a sample taken meanwhile counts it.
// Sets `idle` to whether the cameras went idle within a generous bound (they lose control at
// the latest at their heartbeat time-out once the library lets go).
size_t SettledAllocatedBytes(SoakWorld& world, bool* idle);

// Under AddressSanitizer with LMVX_SOAK_HEAP_PROFILE set: prints the live heap by allocation
// stack to stderr between markers naming `when`, to compare two points of a run (with
// ASAN_OPTIONS=symbolize=0: a symbolizer's pipes would count as descriptors left open).
void PrintLiveHeap(const char* when);

}  // namespace lmvx::soak
