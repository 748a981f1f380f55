// Threads, timers and callback lists. Timing bounds are tolerant on purpose: lower bounds
// prove "not early" and "no catching up", upper bounds only catch hangs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/callback_list.h"
#include "platform/thread.h"

namespace lmvx {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Records the time of every tick.
class TickRecorder {
 public:
  void Tick() {
    std::lock_guard<std::mutex> lock(mutex_);
    ticks_.push_back(Clock::now());
  }
  std::vector<Clock::time_point> Ticks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ticks_;
  }
  size_t Count() const { return Ticks().size(); }
  bool WaitForCount(size_t n, std::chrono::milliseconds limit = 10s) const {
    const auto deadline = Clock::now() + limit;
    while (Count() < n) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Clock::time_point> ticks_;
};

long long Ms(Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

TEST(CallbackList, IdsCountFromOneAndFireInOrder) {
  CallbackList<> list;
  std::vector<int> order;
  EXPECT_EQ(list.Subscribe([&] { order.push_back(1); }), 1);
  EXPECT_EQ(list.Subscribe([&] { order.push_back(2); }), 2);
  EXPECT_EQ(list.Subscribe([&] { order.push_back(3); }), 3);
  list.Fire();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  list.Clear();
  EXPECT_EQ(list.Subscribe([] {}), 4) << "clearing does not reset the ids";
}

TEST(CallbackList, PassesTheRequestId) {
  CallbackList<uint16_t> list;
  std::vector<uint16_t> seen;
  list.Subscribe([&](uint16_t id) { seen.push_back(id); });
  list.Subscribe([&](uint16_t id) { seen.push_back(static_cast<uint16_t>(id + 1)); });
  list.Fire(41);
  EXPECT_EQ(seen, (std::vector<uint16_t>{41, 42}));
}

TEST(Thread, StartRightAfterConstructionRunsExactlyOnce) {
  std::atomic<int> runs{0};
  CThread thread;
  thread.Callbacks().Subscribe([&] { ++runs; });
  thread.Start();
  const auto deadline = Clock::now() + 5s;
  while (runs == 0 && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
  thread.WaitIdle();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(runs, 1);
}

TEST(Thread, StopCancelsAStartNotYetActedOn) {
  // Many rounds, so the Stop lands both before and after the thread's wake-up. Every round
  // looks well past the tick, so a Start that survived its Stop shows as a run; it looks
  // before waiting for the thread, which a surviving periodic run would keep busy for good.
  constexpr auto kInterval = 10ms;
  constexpr auto kPastTheTick = 4 * kInterval;
  for (int round = 0; round < 200; ++round) {
    std::atomic<int> runs{0};
    CTimer timer;
    timer.Ticks().Subscribe([&] { ++runs; });
    const auto started = Clock::now();
    timer.Start(static_cast<uint32_t>(kInterval.count()));
    timer.Stop();
    // A Stop held up for a whole interval (a loaded machine) may rightly come after the tick.
    const bool beforeTheTick = Clock::now() - started < kInterval;
    std::this_thread::sleep_until(started + kPastTheTick);
    if (beforeTheTick) {
      ASSERT_EQ(runs, 0) << "round " << round;
    }
    timer.WaitIdle();
  }
}

struct TimingCase {
  const char* name;
  uint32_t intervalMs;
  uint32_t callbackMs;
  bool oneShot;
};

class TimerTiming : public testing::TestWithParam<TimingCase> {};

// First tick one interval after Start; the period is interval plus callback time;
// a one-shot timer fires once.
TEST_P(TimerTiming, FiresOnSchedule) {
  const TimingCase& c = GetParam();
  TickRecorder recorder;
  CTimer timer;
  timer.Ticks().Subscribe([&] {
    recorder.Tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(c.callbackMs));
  });
  timer.SetOneShot(c.oneShot);
  const auto start = Clock::now();
  timer.Start(c.intervalMs);
  const size_t wanted = c.oneShot ? 1 : 3;
  ASSERT_TRUE(recorder.WaitForCount(wanted));
  if (c.oneShot) std::this_thread::sleep_for(std::chrono::milliseconds(3 * c.intervalMs + 50));
  timer.Stop();
  timer.WaitIdle();
  const auto ticks = recorder.Ticks();
  ASSERT_GE(ticks.size(), wanted);
  EXPECT_GE(Ms(ticks[0] - start), c.intervalMs * 9 / 10) << "first tick came early";
  EXPECT_LT(Ms(ticks[0] - start), c.intervalMs + 3000);
  if (c.oneShot) {
    EXPECT_EQ(ticks.size(), 1u);
  } else {
    for (size_t i = 1; i < ticks.size(); ++i) {
      EXPECT_GE(Ms(ticks[i] - ticks[i - 1]), (c.intervalMs + c.callbackMs) * 9 / 10) << "tick " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TimerTiming,
                         testing::Values(TimingCase{"Periodic", 100, 0, false},
                                         TimingCase{"PeriodIncludesCallbackTime", 100, 60, false},
                                         TimingCase{"OneShot", 80, 0, true},
                                         TimingCase{"ZeroIntervalBackToBack", 0, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Timer, OneShotRearmsWithStart) {
  TickRecorder recorder;
  CTimer timer;
  timer.Ticks().Subscribe([&] { recorder.Tick(); });
  timer.SetOneShot(true);
  timer.Start(30);
  ASSERT_TRUE(recorder.WaitForCount(1));
  timer.WaitIdle();
  timer.Start(30);
  ASSERT_TRUE(recorder.WaitForCount(2));
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(recorder.Count(), 2u);
}

TEST(Timer, StopDuringWaitEndsPeriodWithoutFiringAndRestartIsAFullInterval) {
  TickRecorder recorder;
  CTimer timer;
  timer.Ticks().Subscribe([&] { recorder.Tick(); });
  const auto started = Clock::now();
  timer.Start(300);
  std::this_thread::sleep_for(100ms);
  timer.Stop();
  const bool stoppedDuringWait = Clock::now() - started < 300ms;  // not so on a loaded machine
  timer.WaitIdle();
  std::this_thread::sleep_for(400ms);
  const size_t before = recorder.Count();
  if (stoppedDuringWait) {
    EXPECT_EQ(before, 0u);
  }
  const auto restart = Clock::now();
  timer.Start(300);
  ASSERT_TRUE(recorder.WaitForCount(before + 1));
  EXPECT_GE(Ms(recorder.Ticks()[before] - restart), 270);
}

// A Stop followed at once by a Start, while the timer waits for its tick, restarts the
// interval: the waiting period must not survive the Stop and fire early (or twice, one-shot).
TEST(Timer, StopThenStartAtOnceRestartsTheInterval) {
  for (int round = 0; round < 5; ++round) {
    TickRecorder recorder;
    CTimer timer;
    timer.Ticks().Subscribe([&] { recorder.Tick(); });
    timer.SetOneShot(true);
    const auto started = Clock::now();
    timer.Start(300);
    std::this_thread::sleep_for(150ms);
    timer.Stop();
    const auto restart = Clock::now();
    timer.Start(300);
    ASSERT_TRUE(recorder.WaitForCount(1));
    std::this_thread::sleep_for(500ms);
    timer.Stop();
    timer.WaitIdle();
    // A Stop held up past the first period (a loaded machine) may rightly follow its tick.
    if (restart - started >= 300ms) continue;
    const auto ticks = recorder.Ticks();
    EXPECT_EQ(ticks.size(), 1u) << "round " << round;
    EXPECT_GE(Ms(ticks[0] - restart), 270) << "round " << round << ": the stopped period fired";
  }
}

TEST(Timer, DestructionWaitsForRunningCallback) {
  std::atomic<bool> entered{false};
  std::atomic<bool> finished{false};
  auto timer = std::make_unique<CTimer>();
  timer->Ticks().Subscribe([&] {
    entered = true;
    std::this_thread::sleep_for(200ms);
    finished = true;
  });
  timer->Start(1);
  const auto deadline = Clock::now() + 5s;
  while (!entered && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(entered) << "the tick never came";
  timer.reset();
  EXPECT_TRUE(finished) << "the destructor returned while the callback still ran";
}

TEST(Timer, DestructionFromOwnCallbackIsSafe) {
  std::atomic<bool> destroyed{false};
  CTimer* raw = new CTimer;
  raw->Ticks().Subscribe([&] {
    delete raw;  // the thread cannot join itself; it must end on its own without a crash
    destroyed = true;
  });
  raw->Start(1);
  const auto deadline = Clock::now() + 5s;
  while (!destroyed && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(destroyed);
  std::this_thread::sleep_for(50ms);  // let the detached thread leave
}

TEST(Thread, StopOnIdleThreadThenStartStillRuns) {
  std::atomic<int> runs{0};
  CThread thread;
  thread.Callbacks().Subscribe([&] { ++runs; });
  thread.Stop();
  thread.Start();
  const auto deadline = Clock::now() + 5s;
  while (runs == 0 && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace lmvx
