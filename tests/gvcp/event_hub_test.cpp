// Event registration from any thread, including from inside a delivery.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "control/event_hub.h"
#include "control/task_queue.h"
#include "platform/library_thread.h"

namespace lmvx {
namespace {

using namespace std::chrono_literals;

class Sink : public ICallbackEvent {
 public:
  void OnDeviceConnected(IDevice*) override {}
  void OnDeviceDisconnected(IDevice*) override {}
  void OnLog(IDevice*, LogEventRecord record) override {
    last = record;
    ++logs;
    if (during) during();
  }
  void OnDeviceNotification(IDevice*, std::string) override {}
  std::atomic<int> logs{0};
  LogEventRecord last;
  std::function<void()> during;
};

TEST(EventHub, LogRecordCarriesSourceKindSeverityAndTime) {
  CEventHub hub;
  Sink sink;
  EXPECT_FALSE(hub.NotifyLog(nullptr, 1, 2, 0, "dropped")) << "nothing registered";
  hub.Register(&sink);
  const auto before = std::chrono::system_clock::now();
  ASSERT_TRUE(hub.NotifyLog(nullptr, 2, 1, 0, "Connected to device."));
  EXPECT_EQ(sink.last.text, "LumivexAPI: Connected to device.");
  EXPECT_EQ(sink.last.kind, 2u);
  EXPECT_EQ(sink.last.severity, 1u);
  EXPECT_EQ(sink.last.code, 0u);
  EXPECT_GE(sink.last.time, std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count());
}

TEST(EventHub, HandlerThatUnregistersItselfDoesNotDeadlockAndGetsNothingMore) {
  CEventHub hub;
  Sink sink;
  sink.during = [&] { hub.Unregister(); };
  hub.Register(&sink);
  EXPECT_TRUE(hub.NotifyLog(nullptr, 1, 0, 0, "first"));
  EXPECT_FALSE(hub.NotifyLog(nullptr, 1, 0, 0, "second"));
  EXPECT_EQ(sink.logs, 1);
}

TEST(EventHub, UnregisterWaitsForADeliveryRunningOnAnotherThread) {
  CEventHub hub;
  Sink sink;
  std::promise<void> entered;
  std::atomic<bool> release{false};
  std::atomic<bool> finished{false};
  sink.during = [&] {
    entered.set_value();
    while (!release) std::this_thread::sleep_for(1ms);
    finished = true;
  };
  hub.Register(&sink);
  std::thread deliverer([&] { hub.NotifyLog(nullptr, 1, 0, 0, "slow"); });
  entered.get_future().wait();
  auto unregistered = std::async(std::launch::async, [&] { hub.Unregister(); });
  EXPECT_EQ(unregistered.wait_for(100ms), std::future_status::timeout) << "returned while a delivery ran";
  release = true;
  unregistered.wait();
  EXPECT_TRUE(finished) << "the running delivery ended before Unregister returned";
  deliverer.join();
}

// A handler of one hub's event that unregisters from another hub, whose own handler is
// running on a second thread and waits for the first: it must not wait for that delivery.
TEST(EventHub, UnregisterFromInsideAnyDeliveryNeverWaits) {
  CEventHub outer;
  CEventHub inner;
  Sink outerSink;
  Sink innerSink;
  std::promise<void> innerEntered;
  std::atomic<bool> unregistered{false};
  innerSink.during = [&] {
    innerEntered.set_value();
    // Waits (bounded, so the old behaviour fails rather than hangs) for the other handler.
    for (int i = 0; i < 3000 && !unregistered; ++i) std::this_thread::sleep_for(1ms);
  };
  inner.Register(&innerSink);
  std::thread deliverer([&] { inner.NotifyLog(nullptr, 1, 0, 0, "slow"); });
  innerEntered.get_future().wait();
  std::chrono::steady_clock::duration took{};
  outerSink.during = [&] {
    const auto start = std::chrono::steady_clock::now();
    inner.Unregister();
    took = std::chrono::steady_clock::now() - start;
    unregistered = true;
  };
  outer.Register(&outerSink);
  EXPECT_TRUE(outer.NotifyLog(nullptr, 1, 0, 0, "unregister the other"));
  deliverer.join();
  EXPECT_LT(took, 1s) << "waited for the other thread's delivery from inside a delivery";
  EXPECT_FALSE(inner.HasSink());
}

TEST(EventHub, ThrowingHandlerLosesOnlyItsEvent) {
  CEventHub hub;
  Sink sink;
  sink.during = [] { throw std::runtime_error("handler bug"); };
  hub.Register(&sink);
  EXPECT_TRUE(hub.NotifyLog(nullptr, 1, 0, 0, "a"));
  EXPECT_TRUE(hub.NotifyLog(nullptr, 1, 0, 0, "b"));
  EXPECT_EQ(sink.logs, 2);
}

}  // namespace
}  // namespace lmvx

namespace lmvx {
namespace {

// Connection events as delivered: 'U' connected, 'D' disconnected, 'L' a log record, with
// the thread each came on.
class ConnectionSink : public ICallbackEvent {
 public:
  void OnDeviceConnected(IDevice*) override { Add('U'); }
  void OnDeviceDisconnected(IDevice*) override { Add('D'); }
  void OnLog(IDevice*, LogEventRecord) override { Add('L'); }
  void OnDeviceNotification(IDevice*, std::string) override {}
  std::string Seen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }
  std::vector<std::thread::id> Threads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_;
  }
  std::function<void(char)> during;

 private:
  void Add(char what) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      seen_ += what;
      threads_.push_back(std::this_thread::get_id());
    }
    if (during) during(what);
  }
  mutable std::mutex mutex_;
  std::string seen_;
  std::vector<std::thread::id> threads_;
};

void Report(CEventHub& hub, const ConnectionEventsPtr& device, ConnectionNews news, uint64_t number) {
  hub.Deliver(device, news, number, [news](ICallbackEvent& sink) {
    if (news == ConnectionNews::kConnected) {
      sink.OnDeviceConnected(nullptr);
    } else {
      sink.OnDeviceDisconnected(nullptr);
    }
  });
}

// An event older than one delivered, and a "connected" whose connection has ended, are
// dropped; a retired device gets nothing more.
TEST(EventHubConnections, StaleEventsAndThoseOfARetiredDeviceAreDropped) {
  CEventHub hub;
  ConnectionSink sink;
  hub.Register(&sink);
  const auto device = std::make_shared<CConnectionEvents>();
  std::atomic<bool> flag{false};
  const uint64_t up = device->Set(flag, true).number;
  EXPECT_EQ(device->NumberForRecord(flag, ConnectionNews::kConnected), up);
  const CConnectionEvents::Change down = device->Set(flag, false);
  EXPECT_TRUE(down.was);
  EXPECT_GT(down.number, up);
  EXPECT_FALSE(device->Set(flag, false).was) << "no change";
  Report(hub, device, ConnectionNews::kDisconnected, down.number);
  Report(hub, device, ConnectionNews::kConnected, up);  // older: dropped
  const uint64_t again = device->Set(flag, true).number;
  Report(hub, device, ConnectionNews::kDisconnected, down.number);  // as new as the newest delivered: delivered
  Report(hub, device, ConnectionNews::kConnected, again);
  Report(hub, device, ConnectionNews::kDisconnected, down.number);  // older than delivered: dropped
  hub.NotifyLog(nullptr, device, ConnectionNews::kNone, 0, 1, 0, 0, "a record");
  device->Retire();
  hub.NotifyLog(nullptr, device, ConnectionNews::kNone, 0, 1, 0, 0, "after the device went");
  Report(hub, device, ConnectionNews::kConnected, again);
  EXPECT_EQ(sink.Seen(), "DDUL");
}

// While thread A runs a handler of a device's connection event, thread B's event of that
// device is handed to A and delivered after A's handler: B does not wait, and the order holds.
TEST(EventHubConnections, AnotherThreadsEventIsDeliveredAfterTheRunningHandler) {
  CEventHub hub;
  ConnectionSink sink;
  hub.Register(&sink);
  const auto device = std::make_shared<CConnectionEvents>();
  std::atomic<bool> flag{false};
  std::atomic<bool> otherReturned{false};
  sink.during = [&](char what) {
    if (what != 'U') return;
    std::thread other([&] {
      Report(hub, device, ConnectionNews::kDisconnected, device->Set(flag, false).number);
      otherReturned = true;
    });
    other.join();
    EXPECT_EQ(sink.Seen(), "U") << "nothing delivered inside the running handler";
  };
  Report(hub, device, ConnectionNews::kConnected, device->Set(flag, true).number);
  EXPECT_TRUE(otherReturned);
  EXPECT_EQ(sink.Seen(), "UD");
  const auto threads = sink.Threads();
  ASSERT_EQ(threads.size(), 2u);
  EXPECT_EQ(threads[1], std::this_thread::get_id()) << "delivered by the thread that was delivering";
}

// A handler sees the decision its event was delivered on (what tests judge): the device's
// record, the change reported, and the device's latest change and connection as they were
// then, whatever changes while the handler runs; outside any delivery, nothing.
TEST(EventHubConnections, EachHandlerSeesTheDecisionItsEventWasDeliveredOn) {
  CEventHub hub;
  ConnectionSink sink;
  hub.Register(&sink);
  const auto device = std::make_shared<CConnectionEvents>();
  const auto other = std::make_shared<CConnectionEvents>();
  EXPECT_NE(device->Id(), other->Id());
  std::atomic<bool> flag{false};
  std::vector<DeliveryStamp> seen;
  sink.during = [&](char what) {
    seen.push_back(CurrentDeliveryStamp());
    if (what != 'U') return;
    // Changed while the handler runs: its own stamp stays, the event raised now comes after.
    Report(hub, device, ConnectionNews::kDisconnected, device->Set(flag, false).number);
    hub.NotifyLog(nullptr, other, ConnectionNews::kNone, 0, 1, 0, 0, "a record of another device");
    hub.NotifyLog(nullptr, 1, 0, 0, "a record naming no device");
    seen.push_back(CurrentDeliveryStamp());
  };
  Report(hub, device, ConnectionNews::kConnected, device->Set(flag, true).number);
  EXPECT_EQ(CurrentDeliveryStamp().record, 0u);
  ASSERT_EQ(sink.Seen(), "ULLD");
  ASSERT_EQ(seen.size(), 5u);
  const auto expect = [](const DeliveryStamp& stamp, uint64_t record, ConnectionNews news, uint64_t number,
                         uint64_t latest, bool connected) {
    EXPECT_EQ(stamp.record, record);
    EXPECT_EQ(stamp.news, news);
    EXPECT_EQ(stamp.number, number);
    EXPECT_EQ(stamp.latest, latest);
    EXPECT_EQ(stamp.connected, connected);
  };
  expect(seen[0], device->Id(), ConnectionNews::kConnected, 1, 1, true);
  expect(seen[1], other->Id(), ConnectionNews::kNone, 0, 0, false);
  expect(seen[2], 0, ConnectionNews::kNone, 0, 0, false);
  expect(seen[3], device->Id(), ConnectionNews::kConnected, 1, 1, true);
  expect(seen[4], device->Id(), ConnectionNews::kDisconnected, 2, 2, false);
}

}  // namespace
}  // namespace lmvx

namespace lmvx {
namespace {

// A hub with its worker, and a sink that notes on which thread each record came.
class HubWithWorker : public ::testing::Test {
 protected:
  struct Delivery {
    std::string text;
    std::thread::id thread;
    bool onWorker;
  };
  class ThreadSink : public ICallbackEvent {
   public:
    explicit ThreadSink(const TaskQueue& worker) : worker_(worker) {}
    void OnDeviceConnected(IDevice*) override {}
    void OnDeviceDisconnected(IDevice*) override {}
    void OnLog(IDevice*, LogEventRecord record) override {
      std::lock_guard<std::mutex> lock(mutex_);
      seen_.push_back({record.text, std::this_thread::get_id(), worker_.IsWorkerThread()});
    }
    void OnDeviceNotification(IDevice*, std::string) override {}
    std::vector<Delivery> Seen() const {
      std::lock_guard<std::mutex> lock(mutex_);
      return seen_;
    }

   private:
    const TaskQueue& worker_;
    mutable std::mutex mutex_;
    std::vector<Delivery> seen_;
  };

  void SetUp() override {
    worker_.StartWorker();
    hub_.SetWorker(&worker_);
    hub_.Register(&sink_);
  }
  void TearDown() override {
    hub_.Unregister();
    worker_.MarkStopped();
    worker_.JoinWorker();
  }
  // Every task queued so far has run.
  void DrainWorker() {
    std::promise<void> drained;
    worker_.Enqueue([&] { drained.set_value(); });
    drained.get_future().wait();
  }
  static void OnLibraryThreadRun(const std::function<void()>& body) { StartLibraryThread(body).join(); }

  TaskQueue worker_;
  ThreadSink sink_{worker_};
  CEventHub hub_;
};

// The worker and an application thread deliver at once; a record raised on any other thread
// the library started, or asked for the worker, comes on the worker.
TEST_F(HubWithWorker, EachRecordComesOnTheWorkerOrOnTheApplicationThreadThatRaisedIt) {
  const std::thread::id application = std::this_thread::get_id();
  const struct {
    const char* name;
    std::function<void()> raise;
    bool onWorker;
  } rows[] = {
      {"application thread", [&] { hub_.NotifyLog(nullptr, 1, 0, 0, "application thread"); }, false},
      {"application thread, held",
       [&] {
         const CHeldEvents held;
         hub_.NotifyLog(nullptr, 1, 0, 0, "application thread, held");
       },
       false},
      {"library thread", [&] { OnLibraryThreadRun([&] { hub_.NotifyLog(nullptr, 1, 0, 0, "library thread"); }); },
       true},
      {"library thread, held",
       [&] {
         OnLibraryThreadRun([&] {
           const CHeldEvents held;
           hub_.NotifyLog(nullptr, 1, 0, 0, "library thread, held");
         });
       },
       true},
      {"worker", [&] { worker_.Enqueue([&] { hub_.NotifyLog(nullptr, 1, 0, 0, "worker"); }); }, true},
      {"application thread asking for the worker",
       [&] {
         hub_.NotifyLog(nullptr, nullptr, ConnectionNews::kNone, 0, 1, 0, 0, "application thread asking for the worker",
                        CEventHub::Route::kWorker);
       },
       true},
  };
  for (const auto& row : rows) row.raise();
  DrainWorker();
  const std::vector<Delivery> seen = sink_.Seen();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto it = std::find_if(seen.begin(), seen.end(),
                                 [&](const Delivery& d) { return d.text == std::string("LumivexAPI: ") + row.name; });
    ASSERT_NE(it, seen.end()) << "delivered";
    EXPECT_EQ(it->onWorker, row.onWorker);
    if (!row.onWorker) {
      EXPECT_EQ(it->thread, application);
    }
  }
  EXPECT_EQ(seen.size(), std::size(rows)) << "each once";
}

// A record handed to the worker is dropped when its device is gone by then, and once the
// worker is detached nothing a library thread raises is delivered at all.
TEST_F(HubWithWorker, HandedRecordsOfAGoneDeviceOrAfterTheWorkerAreDropped) {
  const auto device = std::make_shared<CConnectionEvents>();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  worker_.Enqueue([released] { released.wait(); });  // the record waits behind this
  OnLibraryThreadRun([&] { hub_.NotifyLog(nullptr, device, ConnectionNews::kNone, 0, 1, 0, 0, "device gone"); });
  device->Retire();
  release.set_value();
  DrainWorker();
  hub_.DetachWorker();
  OnLibraryThreadRun([&] { EXPECT_FALSE(hub_.NotifyLog(nullptr, 1, 0, 0, "after the worker")); });
  EXPECT_TRUE(sink_.Seen().empty());
}

}  // namespace
}  // namespace lmvx
