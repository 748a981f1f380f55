// The camera API object: start-up, shut-down and the worker.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <system_error>
#include <thread>

#include "control/lumivex_api.h"
#include "exports/api_slots.h"
#include "lumivex/lmvx.h"
#include "platform/driver.h"
#include "support/thread_census.h"
#include "support/param_name.h"

namespace lmvx {
namespace {

using test::LiveThreadCount;

// Can be registered as a driver, so it is found by name, but it refuses every request sent to it.
class NullDriver : public platform::IDriverDevice {
  bool Control(platform::DriverRequest&) override { return false; }
};

// Reads the state straight after Start without waiting, so it passes only if Start blocks until
// initialisation is over. Once Stop has returned, Enqueue must throw instead of accepting a task
// that nobody would run.
TEST(LumivexApi, StartReturnsAfterInitialisationAndStopJoins) {
  CLumivexAPI api;
  EXPECT_FALSE(api.Initialised());
  api.Start();
  EXPECT_TRUE(api.Initialised());
  EXPECT_TRUE(api.HeartbeatTimerRunning());
  EXPECT_EQ(api.GetAPIVersion(), "3.4.2.0");
  EXPECT_EQ(api.HeartbeatPeriodMs(), 1000u);
  EXPECT_EQ(api.FrameBufferCount(), 10u);
  EXPECT_DOUBLE_EQ(api.TotalTimeoutSeconds(), 3.0);
  EXPECT_DOUBLE_EQ(api.AttemptTimeSeconds(), 1.0);
  EXPECT_EQ(api.StreamPortLow(), 50000);
  EXPECT_EQ(api.StreamPortHigh(), 65000);
  api.Stop();
  EXPECT_THROW(api.Enqueue([] {}), std::runtime_error);
}

// One registry state and the engine expected from it: whether the kernel driver is in use, and the
// packet delay that goes with that choice.
struct EngineCase {
  const char* driverName;  // nullptr: no filter driver
  bool kernel;
  uint32_t packetDelay;
};

class LumivexApiEngine : public testing::TestWithParam<EngineCase> {
 protected:
  // The registry is shared by the whole process, so a driver left in it would be found by the
  // tests that run afterwards.
  void TearDown() override { platform::DriverRegistry::Instance().UnregisterAll(); }
};

TEST_P(LumivexApiEngine, ChoosesTheStreamEngineByFilterDriverPresence) {
  const EngineCase& c = GetParam();
  if (c.driverName != nullptr) {
    platform::DriverRegistry::Instance().Register(c.driverName, std::make_shared<NullDriver>());
  }
  CLumivexAPI api;
  api.Start();
  EXPECT_EQ(api.IsUsingKernelDriver(), c.kernel);
  EXPECT_EQ(api.StreamChannelPacketDelay(), c.packetDelay);
  // Checked while the API object is still alive: the probe must close its handle itself, not leave
  // that to the destructor.
  EXPECT_EQ(platform::DriverRegistry::Instance().OpenHandleCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, LumivexApiEngine,
                         // A driver that refuses every request refuses the stream port too: no
                         // stream would arrive through it, so the socket engine is used.
                         testing::Values(EngineCase{nullptr, false, 300000},
                                         EngineCase{platform::kFilterDriverName, false, 300000},
                                         EngineCase{platform::kFilterDriverGlobalName, false, 300000}),
                         [](const auto& info) {
                           return test::JoinedName(info.param.driverName ? info.param.driverName : "NoDriver");
                         });

// Stop joins the worker, so on the worker it would wait for itself. It must throw
// resource_deadlock_would_occur instead. The outcome travels through a promise, and the bounded
// wait turns a missing answer into a failure.
TEST(LumivexApi, StopFromTheWorkerIsRefusedNotAHang) {
  CLumivexAPI api;
  api.Start();
  std::promise<bool> refused;
  api.Enqueue([&] {
    try {
      api.Stop();
      refused.set_value(false);
    } catch (const std::system_error& e) {
      refused.set_value(e.code() == std::errc::resource_deadlock_would_occur);
    }
  });
  // Taking the future after queueing is fine even if the task has already run, because the promise
  // keeps the value in its shared state.
  auto future = refused.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(future.get());
}

// The ids are 16 bits wide. The first 65535 calls give 1 to 65535; the next increment would wrap
// to 0, which is skipped, so call 65536 gives 1 and the one after it 2.
TEST(LumivexApi, RequestIdWrapsFromTheTopToOneAndIsNeverZero) {
  // Ids need no running worker, so the object is not started; the empty adapter source keeps the
  // machine's own adapters out of it.
  CLumivexAPI api([] { return std::vector<AdapterAddress>{}; });
  uint16_t id = 0;
  for (int i = 0; i < 65535; ++i) {
    id = api.NextRequestId();
    ASSERT_NE(id, 0);
  }
  EXPECT_EQ(id, 65535);
  EXPECT_EQ(api.NextRequestId(), 1);
  EXPECT_EQ(api.NextRequestId(), 2);
}

// Destroying the object must drain the queue, not drop it. The reset returns only after the worker
// is done, so ran can be compared at once, without waiting, and has to be exactly 50.
TEST(LumivexApi, TasksQueuedBeforeShutdownStillRun) {
  auto api = std::make_unique<CLumivexAPI>();
  api->Start();
  std::atomic<int> ran{0};
  for (int i = 0; i < 50; ++i) api->Enqueue([&] { ++ran; });
  api.reset();
  EXPECT_EQ(ran, 50);
}

// The census is taken before construction and again after the inner scope has run the destructor,
// so a thread made by the constructor and left behind shows up as a difference.
TEST(LumivexApi, NeverStartedObjectDestroysCleanly) {
  const size_t before = LiveThreadCount();
  {
    CLumivexAPI api;
    EXPECT_FALSE(api.Initialised());
    EXPECT_FALSE(api.HeartbeatTimerRunning());
    EXPECT_EQ(api.GvcpSockets(), nullptr) << "no socket before start";
    EXPECT_EQ(api.InitFailureCount(), 0u);
    EXPECT_TRUE(api.GetAllDevices().empty());
  }
  EXPECT_EQ(LiveThreadCount(), before) << "every thread it made is gone";
}

// A start-up step that throws is counted, and the steps after it still run.
struct FailingInitCase {
  const char* name;
  bool throwingDriver;    // the filter driver probe throws
  bool throwingAdapters;  // listing the adapters throws
};

// Fails harder than a refusal: the exception leaves OnOpen itself, so it reaches the start-up step
// that probes for the driver.
class ThrowingOpenDriver : public platform::IDriverDevice {
  bool OnOpen(uint64_t) override { throw std::runtime_error("driver fault"); }
  bool Control(platform::DriverRequest&) override { return false; }
};

class LumivexApiFailingInit : public testing::TestWithParam<FailingInitCase> {
 protected:
  void TearDown() override { platform::DriverRegistry::Instance().UnregisterAll(); }
};

TEST_P(LumivexApiFailingInit, LaterStepsStillRunAndTheObjectEndsInitialisedThenStopped) {
  const FailingInitCase& c = GetParam();
  if (c.throwingDriver) {
    platform::DriverRegistry::Instance().Register(platform::kFilterDriverName, std::make_shared<ThrowingOpenDriver>());
  }
  // Both lambdas are converted to AdapterSource by hand, because the two branches of the
  // conditional have unrelated closure types and would not compile otherwise.
  CLumivexAPI api(c.throwingAdapters ? CLumivexAPI::AdapterSource([]() -> std::vector<AdapterAddress> {
    throw std::runtime_error("adapter listing fault");
  })
                                     : CLumivexAPI::AdapterSource([] { return std::vector<AdapterAddress>{}; }));
  api.Start();
  EXPECT_TRUE(api.Initialised());
  // A lower bound, since the same table also holds the case where both the probe and the listing
  // throw.
  EXPECT_GE(api.InitFailureCount(), 1u);
  EXPECT_TRUE(api.HeartbeatTimerRunning()) << "the timers step after the failing one ran";
  EXPECT_FALSE(api.IsUsingKernelDriver());
  api.Stop();
  EXPECT_THROW(api.Enqueue([] {}), std::runtime_error) << "stopped";
}

INSTANTIATE_TEST_SUITE_P(Cases, LumivexApiFailingInit,
                         testing::Values(FailingInitCase{"DriverProbe", true, false},
                                         FailingInitCase{"AdapterListing", false, true},
                                         FailingInitCase{"Both", true, true}),
                         [](const testing::TestParamInfo<FailingInitCase>& info) { return info.param.name; });

// A shutdown step that throws is counted, the steps after it still run, and the object ends
// stopped with every thread it made gone. Each step fails in turn.
TEST(LumivexApiFailingShutdown, LaterStepsStillRunAndTheObjectEndsStopped) {
  const auto noAdapters = [] { return std::vector<AdapterAddress>{}; };
  // The first, undisturbed run records which steps exist and in what order. The loop below takes
  // its cases from that list, so a step added later is covered without editing the test.
  std::vector<int> allSteps;
  {
    CLumivexAPI api(noAdapters);
    api.Start();
    api.SetShutdownStepProbe([&](int step) { allSteps.push_back(step); });
    api.Stop();
  }
  // With fewer than two steps no step could follow a failing one, and the loop would prove
  // nothing.
  ASSERT_GE(allSteps.size(), 2u);
  // Taken after the recording object is gone, so its threads are not part of the baseline.
  const size_t before = LiveThreadCount();
  for (const int failing : allSteps) {
    SCOPED_TRACE("failing step " + std::to_string(failing));
    std::vector<int> seen;
    {
      CLumivexAPI api(noAdapters);
      api.Start();
      ASSERT_TRUE(api.Initialised());
      // Start-up may have counted failures of its own; only the increase during Stop is compared.
      const size_t failures = api.InitFailureCount();
      api.SetShutdownStepProbe([&](int step) {
        // Recorded before the throw, so the failing step is in the list too and seen can equal
        // allSteps exactly.
        seen.push_back(step);
        if (step == failing) throw std::runtime_error("shutdown step fault");
      });
      api.Stop();
      EXPECT_EQ(seen, allSteps) << "every step after the failing one ran";
      EXPECT_EQ(api.InitFailureCount(), failures + 1);
      EXPECT_THROW(api.Enqueue([] {}), std::runtime_error) << "stopped";
      EXPECT_FALSE(api.HeartbeatTimerRunning());
      EXPECT_EQ(api.GvcpSockets(), nullptr);
      EXPECT_TRUE(api.GetAllDevices().empty());
      api.Stop();  // a second stop finds nothing to do
    }
    EXPECT_EQ(LiveThreadCount(), before) << "every thread it made is gone";
  }
}

// Init and Exit from an event handler would wait for the thread they run on: they do nothing.
TEST(LumivexApiLifecycle, InitAndExitFromTheWorkerDoNothing) {
  lmvx_InitCameraAPI();
  const LmvxCameraAPI before = lmvx_GetCameraAPI();
  ASSERT_NE(before, nullptr);
  // First: the object is still the same after Init. Second: it is still the same after Exit.
  std::promise<std::pair<bool, bool>> unchanged;
  // Queued on the exported object's own worker, the thread on which event handlers run. Both calls
  // are made there, and the slot is compared with the earlier handle after each one.
  Slots().camera->Enqueue([&] {
    lmvx_InitCameraAPI();
    const bool afterInit = lmvx_GetCameraAPI() == before;
    lmvx_ExitCameraAPI();
    unchanged.set_value({afterInit, lmvx_GetCameraAPI() == before});
  });
  auto future = unchanged.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const auto [afterInit, afterExit] = future.get();
  EXPECT_TRUE(afterInit) << "Init from the worker replaced the object";
  EXPECT_TRUE(afterExit) << "Exit from the worker destroyed the object";
  // The same call from the test's thread does destroy the object and empties the slot, which also
  // leaves nothing behind for later tests.
  lmvx_ExitCameraAPI();
  EXPECT_EQ(lmvx_GetCameraAPI(), nullptr);
}

}  // namespace
}  // namespace lmvx
