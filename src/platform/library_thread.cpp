/*
 * Marks each thread started here through a thread-local flag, set before the body runs and false
 * on other threads.
 */
#include "platform/library_thread.h"

#include <utility>

namespace lmvx {

namespace {
thread_local bool tLibraryThread = false;
}  // namespace

std::thread StartLibraryThread(std::function<void()> body) {
  return std::thread([body = std::move(body)] {
    tLibraryThread = true;
    body();
  });
}

bool OnLibraryThread() { return tLibraryThread; }

}  // namespace lmvx
