// Command timers: one deadline thread, expiry reports the request id once, a withdrawn
// deadline never fires.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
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

TEST_F(CommandTimers, StoppedDeadlineNeverFiresAndOthersStillDo) {
  pool_.Start(1, 80);
  pool_.Start(2, 80);
  pool_.Stop(1);
  pool_.Stop(999);  // not armed: nothing happens
  ASSERT_TRUE(expiries_.WaitFor(1));
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(expiries_.Ids(), std::vector<uint16_t>{2});
}

TEST_F(CommandTimers, ManyArmedAtOnceFireInDeadlineOrder) {
  // Far more than an 8-bit index could name, all served by the one timer thread.
  for (uint16_t id = 1; id <= 300; ++id) pool_.Start(id, 20 + (300 - id) / 10);
  ASSERT_TRUE(expiries_.WaitFor(300));
  const auto ids = expiries_.Ids();
  EXPECT_EQ(std::set<uint16_t>(ids.begin(), ids.end()).size(), 300u);
  EXPECT_GT(ids.front(), ids.back()) << "the shortest deadlines were armed last and fire first";
}

TEST_F(CommandTimers, StopAllWithdrawsEveryDeadline) {
  for (uint16_t id = 1; id <= 5; ++id) pool_.Start(id, 60);
  pool_.StopAll();
  std::this_thread::sleep_for(150ms);
  EXPECT_TRUE(expiries_.Ids().empty());
}

TEST_F(CommandTimers, RearmingMovesTheDeadline) {
  pool_.Start(7, 10000);
  pool_.Start(7, 30);
  ASSERT_TRUE(expiries_.WaitFor(1, 5s));
}

}  // namespace
}  // namespace lmvx
