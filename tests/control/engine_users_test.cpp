// Callers inside the stream engines: counted per object while inside, waited for by the
// shutdown, let go of when they leave or their thread ends, also past the last per-thread
// slot and when one thread nests its uses.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "control/engine_users.h"

namespace lmvx {
namespace {

using namespace std::chrono_literals;

// Uses held open on threads of their own until released.
class HeldUses {
 public:
  HeldUses(CEngineUsers& users, int threads) {
    for (int i = 0; i < threads; ++i) {
      threads_.emplace_back([this, &users] {
        CEngineUsers::Use use(users);
        entered_.fetch_add(1);
        released_.wait();
      });
    }
  }
  ~HeldUses() { Release(); }
  // Bounded: false when they did not all get inside in time.
  bool AllEntered(int threads) const {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (entered_.load() < threads) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::yield();
    }
    return true;
  }
  void Release() {
    if (threads_.empty()) return;
    release_.set_value();
    for (auto& thread : threads_) thread.join();
    threads_.clear();
  }

 private:
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
  std::atomic<int> entered_{0};
  std::vector<std::thread> threads_;
};

TEST(EngineUsers, UsesOnOneThreadCountForTheirOwnObjectOnly) {
  CEngineUsers users;
  CEngineUsers other;
  EXPECT_EQ(users.Count(), 0);
  EXPECT_TRUE(users.AwaitNone(0ms));
  {
    CEngineUsers::Use outer(users);
    EXPECT_EQ(users.Count(), 1);
    EXPECT_FALSE(users.AwaitNone(1ms));
    {
      CEngineUsers::Use nested(users);
      CEngineUsers::Use elsewhere(other);
      EXPECT_EQ(users.Count(), 2);
      EXPECT_EQ(other.Count(), 1);
    }
    EXPECT_EQ(users.Count(), 1);
    EXPECT_EQ(other.Count(), 0);
    EXPECT_TRUE(other.AwaitNone(0ms));
  }
  EXPECT_EQ(users.Count(), 0);
  EXPECT_TRUE(users.AwaitNone(0ms));
  // The thread's slot is free again for the next use.
  CEngineUsers::Use again(other);
  EXPECT_EQ(other.Count(), 1);
  EXPECT_EQ(users.Count(), 0);
}

TEST(EngineUsers, TheWaitEndsWhenTheLastCallerLeavesAndNotBefore) {
  CEngineUsers users;
  HeldUses held(users, 3);
  ASSERT_TRUE(held.AllEntered(3));
  EXPECT_EQ(users.Count(), 3);
  EXPECT_FALSE(users.AwaitNone(20ms));
  auto waiter = std::async(std::launch::async, [&] { return users.AwaitNone(20s); });
  EXPECT_EQ(waiter.wait_for(10ms), std::future_status::timeout);
  held.Release();
  EXPECT_TRUE(waiter.get());
  EXPECT_EQ(users.Count(), 0);
}

// More threads inside at once than there are per-thread slots, then many short-lived
// threads one after another: every caller is counted while inside, and threads that ended
// leave nothing behind.
TEST(EngineUsers, CallersPastTheLastSlotAndEndedThreadsAreCountedRight) {
  CEngineUsers users;
  {
    constexpr int kThreads = 300;
    HeldUses held(users, kThreads);
    ASSERT_TRUE(held.AllEntered(kThreads));
    EXPECT_EQ(users.Count(), kThreads);
  }
  EXPECT_EQ(users.Count(), 0);
  for (int round = 0; round < 400; ++round) {
    std::thread([&] { CEngineUsers::Use use(users); }).join();
  }
  EXPECT_TRUE(users.AwaitNone(0ms));
  HeldUses last(users, 1);
  ASSERT_TRUE(last.AllEntered(1));
  EXPECT_EQ(users.Count(), 1);
}

}  // namespace
}  // namespace lmvx
