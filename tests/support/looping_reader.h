// A second thread that checks something in a loop (an image's bytes, say) while the test's own
// thread changes the world around it, counting the passes and the failed checks.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>

namespace lmvx::test {

class LoopingReader {
 public:
  explicit LoopingReader(std::function<bool()> check)
      : check_(std::move(check)), thread_([this] {
          while (!stop_.load()) {
            if (!check_()) ++failed_;
            ++passes_;
          }
        }) {}
  ~LoopingReader() { Finish(); }
  LoopingReader(const LoopingReader&) = delete;
  LoopingReader& operator=(const LoopingReader&) = delete;

  // Lets the reader look at least twice more (within a bound), then stops it; true when it did.
  bool Finish() {
    if (!thread_.joinable()) return finishedLooking_;
    const size_t seen = passes_.load();
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (passes_.load() < seen + 2 && std::chrono::steady_clock::now() < bound) std::this_thread::yield();
    finishedLooking_ = passes_.load() >= seen + 2;
    stop_ = true;
    thread_.join();
    return finishedLooking_;
  }
  size_t Failed() const { return failed_.load(); }

 private:
  std::function<bool()> check_;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> passes_{0};
  std::atomic<size_t> failed_{0};
  bool finishedLooking_ = false;
  std::thread thread_;  // last: starts once everything it reads is there
};

}  // namespace lmvx::test
