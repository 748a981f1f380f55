/*
 * Times calls per thread and aborts the process when one runs past its bound. A CallScope writes
 * its name, start and bound into its thread's record and steps back out when destroyed; the
 * Watchdog's thread scans the records about every 100 ms and hands the first late call it finds to
 * Fail. The fields both sides touch are atomics and a mutex guards the list of records, so a scope
 * takes that lock just once per thread.
 */
#include "soak/soak_watchdog.h"

#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

extern char** environ;

namespace lmvx::soak {
namespace {

using Clock = std::chrono::steady_clock;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// One thread's open calls, innermost last. Written by its thread, read by the watchdog.
struct ThreadCalls {
  // Scopes nested deeper than this still count in depth but get no slot, so readers must cap depth
  // before indexing.
  static constexpr int kDepth = 6;
  long tid = 0;
  std::atomic<int> depth{0};
  // The pointer is kept, not the text: a name must outlive its scope, as a string literal does.
  std::atomic<const char*> name[kDepth] = {};
  std::atomic<int64_t> startNs[kDepth] = {};
  std::atomic<int64_t> boundNs[kDepth] = {};
};

std::mutex g_threadsMutex;
std::deque<std::unique_ptr<ThreadCalls>> g_threads;  // never shrinks: the watchdog keeps pointers

ThreadCalls& Mine() {
  // The initializer runs on a thread's first use, registering its record under the lock; later
  // calls just return the pointer.
  thread_local ThreadCalls* mine = [] {
    auto calls = std::make_unique<ThreadCalls>();
    calls->tid = static_cast<long>(syscall(SYS_gettid));
    std::lock_guard<std::mutex> lock(g_threadsMutex);
    g_threads.push_back(std::move(calls));
    return g_threads.back().get();
  }();
  return *mine;
}

std::mutex g_contextMutex;
uint64_t g_seed = 0;
std::function<std::string()> g_counts;
std::atomic<bool> g_failing{false};

void PrintStacks() {
  const std::string pid = std::to_string(getpid());
  const char* argv[] = {"gdb", "-batch", "-nx", "-p", pid.c_str(), "-ex", "thread apply all bt", nullptr};
  pid_t child = -1;
  if (posix_spawnp(&child, "gdb", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
    std::fprintf(stderr, "soak: gdb could not be started; no stacks\n");
    return;
  }
  // gdb stops this process while it reads it; give it a minute, then go on without it.
  for (int i = 0; i < 600; ++i) {
    int status = 0;
    // With WNOHANG, waitpid returns 0 while gdb still runs, so this matches once it has exited.
    if (waitpid(child, &status, WNOHANG) == child) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  kill(child, SIGKILL);
  // Reaps the killed child; SIGKILL can't be ignored, so the blocking wait is for its exit.
  waitpid(child, nullptr, 0);
}

}  // namespace

void SetFailureContext(uint64_t seed, std::function<std::string()> counts) {
  std::lock_guard<std::mutex> lock(g_contextMutex);
  g_seed = seed;
  g_counts = std::move(counts);
}

void Fail(const std::string& what) {
  // The exchange lets one caller through; the flag is never cleared, so later ones sleep until the
  // abort ends the process.
  if (g_failing.exchange(true)) {
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  uint64_t seed = 0;
  std::string counts;
  {
    std::lock_guard<std::mutex> lock(g_contextMutex);
    seed = g_seed;
    // Runs with g_contextMutex held, so the callback must not call SetFailureContext.
    if (g_counts) counts = g_counts();
  }
  std::fprintf(stderr, "\nSOAK FAILURE: %s\nsoak seed %llu (replay: LMVX_SOAK_SEED=%llu)\n%s\n", what.c_str(),
               static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed), counts.c_str());
  {
    std::lock_guard<std::mutex> lock(g_threadsMutex);
    const int64_t now = NowNs();
    for (const auto& calls : g_threads) {
      const int depth = calls->depth.load();
      for (int i = 0; i < depth && i < ThreadCalls::kDepth; ++i)
        std::fprintf(stderr, "  thread %ld in %s for %.2f s\n", calls->tid, calls->name[i].load(),
                     static_cast<double>(now - calls->startNs[i].load()) / 1e9);
    }
  }
  std::fflush(stderr);
  PrintStacks();
  std::fprintf(stderr, "SOAK FAILURE: %s (seed %llu)\n", what.c_str(), static_cast<unsigned long long>(seed));
  std::fflush(stderr);
  std::abort();
}

double BoundSlack() {
  static const double slack = [] {
    if (const char* text = std::getenv("LMVX_SOAK_SLACK")) {
      const double value = std::atof(text);
      // Text that isn't a number reads as 0 and, like anything below 1.0, falls through to the
      // build's default.
      if (value >= 1.0) return value;
    }
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return 3.0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return 3.0;
#else
    return 1.0;
#endif
#else
    return 1.0;
#endif
  }();
  return slack;
}

CallScope::CallScope(const char* name, double boundSeconds) {
  ThreadCalls& calls = Mine();
  const int depth = calls.depth.load();
  if (depth < ThreadCalls::kDepth) {
    calls.name[depth] = name;
    calls.startNs[depth] = NowNs();
    // In nanoseconds: a bound of 2 s with a slack of 3.0 is stored as 6,000,000,000.
    calls.boundNs[depth] = static_cast<int64_t>(boundSeconds * BoundSlack() * 1e9);
  }
  // Raised after the slot is filled, so a watchdog that sees the new depth finds this call's
  // values there.
  calls.depth = depth + 1;
}

// A call nested in another (a handler's call inside the call that raised the event) pauses the
// outer one's clock: each call is held to its own bound.
bool InsideCall() { return Mine().depth.load() > 0; }

CallScope::~CallScope() {
  ThreadCalls& calls = Mine();
  const int depth = calls.depth.load() - 1;
  // Moves the outer call's start forward by the time spent here. If the outer began at 0 s and
  // this ran from 2 s to 5 s, the outer's start becomes 3 s, and at 6 s it counts as 3 s old.
  if (depth >= 1 && depth < ThreadCalls::kDepth)
    calls.startNs[depth - 1] += NowNs() - calls.startNs[depth].load();
  // Lowered last: the outer call becomes the innermost only once its start has been moved.
  calls.depth = depth;
}

namespace {
std::mutex g_watchMutex;
std::condition_variable g_watchStop;
bool g_watchStopping = false;
// One thread for the whole process, so Watchdogs must not overlap: assigning over a joinable
// std::thread terminates the program.
std::thread g_watchThread;
}  // namespace

Watchdog::Watchdog() {
  {
    std::lock_guard<std::mutex> lock(g_watchMutex);
    g_watchStopping = false;
  }
  g_watchThread = std::thread([] {
    std::unique_lock<std::mutex> lock(g_watchMutex);
    // False after each 100 ms timeout, which runs a scan; true once stopping is set, which ends
    // the loop.
    while (!g_watchStop.wait_for(lock, std::chrono::milliseconds(100), [] { return g_watchStopping; })) {
      std::string late;
      {
        std::lock_guard<std::mutex> threads(g_threadsMutex);
        const int64_t now = NowNs();
        for (const auto& calls : g_threads) {
          // Only the innermost call runs; the ones around it wait for it.
          const int depth = std::min(calls->depth.load(), ThreadCalls::kDepth);
          if (depth > 0 && late.empty()) {
            const int i = depth - 1;
            const int64_t ran = now - calls->startNs[i].load();
            if (ran > calls->boundNs[i].load())
              late = std::string(calls->name[i].load()) + " on thread " + std::to_string(calls->tid) + " ran " +
                     std::to_string(static_cast<double>(ran) / 1e9) + " s, past its bound of " +
                     std::to_string(static_cast<double>(calls->boundNs[i].load()) / 1e9) + " s";
          }
        }
      }
      // Reported after the scan's lock is released, because Fail locks g_threadsMutex itself.
      if (!late.empty()) {
        lock.unlock();
        Fail(late);
      }
    }
  });
}

Watchdog::~Watchdog() {
  {
    std::lock_guard<std::mutex> lock(g_watchMutex);
    // Set under the mutex so the thread can't miss it between testing the flag and going to sleep.
    g_watchStopping = true;
  }
  g_watchStop.notify_all();
  g_watchThread.join();
}

}  // namespace lmvx::soak
