// Command timers: one deadline thread, expiry reports the request id once, a withdrawn
// deadline never fires.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "control/command_timer_pool.h"

namespace lmvx {
namespace {

using namespace std::chrono_literals;

class Expiries {
 public:
  void Add(uint16_t id) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ids_.push_back(id);
    }
    changed_.notify_all();
  }
  bool WaitFor(size_t count, std::chrono::milliseconds bound = 10s) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, bound, [&] { return ids_.size() >= count; });
  }
  std::vector<uint16_t> Ids() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ids_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<uint16_t> ids_;
};

class CommandTimers : public testing::Test {
 protected:
  void SetUp() override { pool_.Subscribe([this](uint16_t id) { expiries_.Add(id); }); }
  Expiries expiries_;
  CCommandTimerPool pool_;
};

TEST_F(CommandTimers, ExpiryReportsItsRequestIdOnceAfterItsTime) {
  const auto start = std::chrono::steady_clock::now();
  pool_.Start(42, 50);
  ASSERT_TRUE(expiries_.WaitFor(1));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(expiries_.Ids(), std::vector<uint16_t>{42});
  EXPECT_EQ(pool_.ArmedCount(), 0u);
}

// Deadlines fire in their order, so a withdrawn deadline that would still fire would come
// before the later one the test waits for. Its delay leaves room for a slow machine between
// arming and withdrawing.
TEST_F(CommandTimers, StoppedDeadlineNeverFiresAndOthersStillDo) {
  pool_.Start(1, 1000);
  pool_.Start(2, 1100);
  pool_.Stop(1);
  pool_.Stop(999);  // not armed: nothing happens
  ASSERT_TRUE(expiries_.WaitFor(1));
  EXPECT_EQ(expiries_.Ids(), std::vector<uint16_t>{2});
}

TEST_F(CommandTimers, ManyArmedAtOnceFireInDeadlineOrder) {
  // Far more than an 8-bit index could name, all served by the one timer thread; the later
  // armed, the shorter the delay. A deadline lies between the clock read before and after its
  // Start, so only pairs whose windows do not overlap have a known order: a slow arming loop
  // changes which pairs are judged, never the verdict.
  using Clock = std::chrono::steady_clock;
  struct Window {
    Clock::time_point earliest, latest;
  };
  std::map<uint16_t, Window> due;
  for (uint16_t id = 1; id <= 300; ++id) {
    const auto delay = std::chrono::milliseconds(20 + (300 - id) / 10);
    const auto before = Clock::now();
    pool_.Start(id, static_cast<uint32_t>(delay.count()));
    due[id] = {before + delay, Clock::now() + delay};
  }
  ASSERT_TRUE(expiries_.WaitFor(300));
  const auto ids = expiries_.Ids();
  ASSERT_EQ(std::set<uint16_t>(ids.begin(), ids.end()).size(), 300u);
  size_t inversions = 0;
  std::string first;
  for (size_t i = 0; i < ids.size(); ++i) {
    for (size_t j = i + 1; j < ids.size(); ++j) {
      if (!(due[ids[j]].latest < due[ids[i]].earliest)) continue;
      if (inversions++ == 0) first = std::to_string(ids[j]) + " was due first but fired after " + std::to_string(ids[i]);
    }
  }
  EXPECT_EQ(inversions, 0u) << first;
}

TEST_F(CommandTimers, StopAllWithdrawsEveryDeadline) {
  for (uint16_t id = 1; id <= 5; ++id) pool_.Start(id, 1000);
  pool_.StopAll();
  pool_.Start(6, 1100);  // armed after: any of the five still armed would fire before it
  ASSERT_TRUE(expiries_.WaitFor(1));
  EXPECT_EQ(expiries_.Ids(), std::vector<uint16_t>{6});
}

TEST_F(CommandTimers, RearmingMovesTheDeadline) {
  pool_.Start(7, 10000);
  pool_.Start(7, 30);
  ASSERT_TRUE(expiries_.WaitFor(1, 5s));
}

}  // namespace
}  // namespace lmvx
