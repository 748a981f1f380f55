// Threads of this process that are alive. A joined thread can stay listed under
// /proc/self/task for a moment after join returns: the kernel wakes the joiner before it has
// finished the thread's exit. Such a thread is marked exiting from the start of its exit, so
// counting only threads without that mark gives an exact answer without waiting.
#pragma once

#include <cstddef>

namespace lmvx::test {

size_t LiveThreadCount();

}  // namespace lmvx::test
