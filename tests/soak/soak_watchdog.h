// The soak's referee: every library call the soak makes runs inside a CallScope with a bound;
// a watchdog thread ends the run when one outlives it. Any broken rule ends the run through
// Fail, which prints the seed (to replay the run), what broke, the counts so far and the stacks
// of every thread, then aborts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace lmvx::soak {

// What Fail prints before the stacks: the seed line and the counts.
void SetFailureContext(uint64_t seed, std::function<std::string()> counts);
// Prints what broke, the seed, the counts and every thread's stack (gdb), then aborts. A second
// caller waits for the first one's abort.
[[noreturn]] void Fail(const std::string& what);

// Multiplies every bound: the sanitizers run the library several times slower
// (LMVX_SOAK_SLACK overrides).
double BoundSlack();

// Marks a library call in progress on this thread (nested scopes allowed, up to a few).
class CallScope {
 public:
  CallScope(const char* name, double boundSeconds);
  ~CallScope();
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;
};

// True while this thread is inside a CallScope (a library call of the soak's).
bool InsideCall();

// Checks every open CallScope of every thread ten times a second.
class Watchdog {
 public:
  Watchdog();
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
};

}  // namespace lmvx::soak
