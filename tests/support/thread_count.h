#pragma once
// Threads of this process, for tests that check an object leaves no thread behind.
#include <cstddef>
#include <filesystem>
#include <thread>

namespace lmvx::test {

inline std::size_t ThreadsOfThisProcess() {
  // Sanitizer runtimes start a helper thread of their own at the first thread start; start one
  // before the first count so that helper is already there and is not counted as left behind.
  static const bool warmed = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)warmed;
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ++count;
  return count;
}

}  // namespace lmvx::test
