#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "control/task_queue.h"

namespace lmvx {
namespace {

TEST(TaskQueue, RunsTasksInOrderAndSurvivesAThrowingTask) {
  TaskQueue queue;
  queue.StartWorker();
  std::vector<int> order;
  std::promise<void> done;
  queue.Enqueue([&] { order.push_back(1); });
  queue.Enqueue([] { throw std::runtime_error("task failure"); });
  queue.Enqueue([&] { order.push_back(2); });
  queue.Enqueue([&] { order.push_back(3); done.set_value(); });
  ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  queue.Enqueue([&] { queue.MarkStopped(); });
  queue.JoinWorker();
}

TEST(TaskQueue, TasksAfterTheStoppingTaskNeverRunAndEnqueueIsRefused) {
  TaskQueue queue;
  queue.StartWorker();
  std::atomic<bool> gate{false};
  std::atomic<int> ran{0};
  queue.Enqueue([&] { while (!gate) std::this_thread::yield(); ++ran; });
  queue.Enqueue([&] { ++ran; queue.MarkStopped(); });
  queue.Enqueue([&] { ran += 100; });  // queued after the stopping task
  gate = true;
  queue.JoinWorker();
  EXPECT_EQ(ran, 2);
  try {
    queue.Enqueue([] {});
    FAIL() << "enqueue after stop must throw";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "enqueue on stopped ThreadPool");
  }
  EXPECT_FALSE(queue.TryEnqueue([] {}));
}

// Once the stopping task is queued, nothing can be queued behind it: a task there would be
// dropped unseen and its waiter would sit out its whole time-out.
TEST(TaskQueue, EnqueueIsRefusedOnceTheStoppingTaskIsQueued) {
  TaskQueue queue;
  queue.StartWorker();
  std::atomic<bool> gate{false};
  queue.Enqueue([&] { while (!gate) std::this_thread::yield(); });
  ASSERT_TRUE(queue.EnqueueLast([&] { queue.MarkStopped(); }));
  EXPECT_THROW(queue.Enqueue([] {}), std::runtime_error);
  EXPECT_FALSE(queue.TryEnqueue([] {}));
  EXPECT_FALSE(queue.EnqueueLast([] {})) << "a second stopping task";
  gate = true;
  queue.JoinWorker();
}

TEST(TaskQueue, JoiningFromTheWorkerIsRefused) {
  TaskQueue queue;
  queue.StartWorker();
  std::promise<bool> refused;
  queue.Enqueue([&] {
    try {
      queue.JoinWorker();
      refused.set_value(false);
    } catch (const std::system_error& e) {
      refused.set_value(e.code() == std::errc::resource_deadlock_would_occur);
    }
    queue.MarkStopped();
  });
  EXPECT_TRUE(refused.get_future().get());
  queue.JoinWorker();
}

// A task destroys the queue's owner, and the queue with it, on the worker: the worker then
// leaves without reading the destroyed queue (AddressSanitizer sees any such read). The
// test learns that the worker is past that point when the task's captures go.
TEST(TaskQueue, ATaskThatDestroysTheQueueLeavesWithoutTouchingIt) {
  struct Signal {
    std::promise<void> gone;
    ~Signal() { gone.set_value(); }
  };
  auto signal = std::make_unique<Signal>();
  std::future<void> gone = signal->gone.get_future();
  auto* queue = new TaskQueue;
  queue->StartWorker();
  queue->Enqueue([queue, held = std::shared_ptr<Signal>(std::move(signal))] { delete queue; });
  EXPECT_EQ(gone.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace
}  // namespace lmvx
