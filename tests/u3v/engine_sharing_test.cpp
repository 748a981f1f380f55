// The stream engines of the camera API object as callers share them: an engine a caller
// still uses while the API shuts down stays alive (closed, answering its presets), and image
// calls racing the shutdown meet no destroyed engine. The filter-driver engine's watcher
// tells its listener of frames the driver readies, with no engine lock held.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "acquisition/filter_driver_requests.h"
#include "acquisition/frame_record.h"
#include "acquisition/kernel_image_engine.h"
#include "control/lumivex_api.h"
#include "support/drivers/sim_filter_driver.h"

namespace lmvx {
namespace {

using sim::SimFilterDriverInstall;

constexpr uint32_t kCamera = 0xA9FE0102;  // 169.254.1.2
constexpr uint32_t kHost = 0xA9FE0101;

sim::SimFilterFrame FrameNumbered(uint32_t blockId) {
  sim::SimFilterFrame frame;
  frame.blockId = blockId;
  return frame;
}

CLumivexAPI::AdapterSource NoAdapters() {
  return [] { return std::vector<AdapterAddress>{}; };
}

gvcp::DiscoveryInfo CameraAt(uint32_t address) {
  gvcp::DiscoveryInfo info;
  info.ip = address;
  return info;
}

// Polls `done` for at most five seconds.
template <typename Done>
bool Eventually(Done done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

// The engines handed out before shutdown, used after it.
TEST(EngineSharing, AnEngineHeldThroughShutdownAnswersItsClosedPresets) {
  for (const bool filterDriver : {true, false}) {
    std::optional<SimFilterDriverInstall> driver;
    if (filterDriver) driver.emplace();
    CLumivexAPI api(NoAdapters());
    api.Start();
    std::shared_ptr<IImageEngine> gige = api.GigeEngine();
    std::shared_ptr<IU3VImageEngine> u3v = api.U3vEngine();
    ASSERT_NE(gige, nullptr);
    ASSERT_NE(u3v, nullptr);
    ASSERT_EQ(api.IsUsingKernelDriver(), filterDriver);
    gige->OpenChannel(kCamera, kHost, 4);  // the socket engine needs an adapter for it
    api.Stop();
    EXPECT_EQ(api.GigeEngine(), nullptr);
    EXPECT_EQ(api.U3vEngine(), nullptr);
    FrameRecord* record = nullptr;
    EXPECT_FALSE(gige->GetImageInfo(kCamera, &record)) << filterDriver;
    EXPECT_EQ(record, nullptr);
    EXPECT_TRUE(gige->IsBufferEmpty(kCamera)) << filterDriver;
    EXPECT_EQ(gige->GetPendingImagesCount(kCamera), 0u);
    EXPECT_TRUE(u3v->IsBufferEmpty(platform::kInvalidDriverHandle));
    if (driver) {
      EXPECT_EQ((*driver)->OpenHandles(), 0u) << "closed at shutdown, though still held";
    }
  }
}

// A started API on the filter driver and a GigE Vision device of its own (not listed, so
// shutdown leaves it), its channel open as after a connect.
class FilterDriverApi : public testing::Test {
 protected:
  void SetUp() override {
    api.Start();
    ASSERT_TRUE(api.IsUsingKernelDriver());
    ASSERT_TRUE(api.GigeEngine()->OpenChannel(kCamera, kHost, 8));
    device.SetConnected(true);
  }
  void TearDown() override {
    device.SetConnected(false);
    api.Stop();
  }

  SimFilterDriverInstall driver;
  CLumivexAPI api{NoAdapters()};
  CDevice device{&api, CameraAt(kCamera)};
};

using EngineSharingRace = FilterDriverApi;
using FilterEngineWait = FilterDriverApi;

// Callers get, pop and wait through a device while the API shuts down; they stop once the
// engines are gone (the device is not the API's, so nothing else goes while they run).
TEST_F(EngineSharingRace, ImageCallsRacingShutdownMeetNoDestroyedEngine) {
  std::atomic<bool> stop{false};
  std::atomic<int> calls{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 3; ++i) {
    callers.emplace_back([&, i] {
      while (!stop) {
        if (i == 0) {  // gets and pops are one thread's, as for the device itself
          FrameRecord* record = nullptr;
          if (api.GetImageInfo(&device, &record)) api.PopImage(&device, record);
        } else if (i == 1) {
          api.WaitForImage(&device, 0.001);
        } else {
          api.IsBufferEmpty(&device);
          api.GetPendingImagesCount(&device);
          api.GetStatistic(&device, 0xC003);
        }
        ++calls;
      }
    });
  }
  std::thread camera([&] {
    for (uint32_t id = 1; !stop; ++id) driver->Deliver(kCamera, FrameNumbered(id));
  });
  api.SetShutdownStepProbe([&](int) {
    if (api.GigeEngine() == nullptr) stop = true;  // the engines are gone: the callers may end
  });
  EXPECT_TRUE(Eventually([&] { return calls >= 100; }));
  api.Stop();
  stop = true;
  for (auto& caller : callers) caller.join();
  camera.join();
  FrameRecord* record = nullptr;
  EXPECT_FALSE(api.GetImageInfo(&device, &record));
  EXPECT_EQ(driver->OpenHandles(), 0u);
}

class Listened {
 public:
  void Heard() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++count_;
    changed_.notify_all();
  }
  bool WaitFor(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return count_ >= count; });
  }
  int Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

TEST(FilterEngineWatch, ReadiedFramesReachTheListenerWhileWatched) {
  SimFilterDriverInstall driver;
  CKernelImageEngine engine;
  Listened listened;
  // The listener asks the engine itself, as the image wait does: it must run unlocked.
  engine.SetFrameListener([&] {
    if (!engine.IsBufferEmpty(kCamera)) listened.Heard();
  });
  ASSERT_TRUE(engine.Open());
  ASSERT_TRUE(engine.OpenChannel(kCamera, kHost, 4));
  EXPECT_EQ(driver->CountOf(filter::kPendingImages), 0u) << "nobody waits: the driver is not asked";
  engine.WatchFrames(true);
  ASSERT_TRUE(driver->Deliver(kCamera, FrameNumbered(1)));
  EXPECT_TRUE(listened.WaitFor(1));
  ASSERT_TRUE(driver->Deliver(kCamera, FrameNumbered(2)));
  EXPECT_TRUE(listened.WaitFor(2)) << "a second ready frame is news again";
  engine.WatchFrames(false);
  engine.Close();
  const size_t asked = driver->CountOf(filter::kPendingImages);
  engine.WatchFrames(true);  // after Close: no watcher again
  EXPECT_EQ(driver->CountOf(filter::kPendingImages), asked);
  EXPECT_EQ(driver->OpenHandles(), 0u);
}

TEST_F(FilterEngineWait, AWaiterOnTheFilterDriverWakesForAFrame) {
  std::atomic<bool> waiting{false};
  std::thread waiter([&] {
    waiting = true;
    EXPECT_TRUE(api.WaitForImage(&device, 10.0));
  });
  ASSERT_TRUE(Eventually([&] { return waiting && api.ImageWaiterCount() > 0; }));
  EXPECT_TRUE(Eventually([&] { return driver->CountOf(filter::kPendingImages) > 0; }))
      << "the watcher asks the driver while somebody waits";
  ASSERT_TRUE(driver->Deliver(kCamera, FrameNumbered(7)));
  waiter.join();
  FrameRecord* record = nullptr;
  ASSERT_TRUE(api.GetImageInfo(&device, &record));
  EXPECT_EQ(record->blockId, 7u);
  EXPECT_TRUE(api.PopImage(&device, record));
}

}  // namespace
}  // namespace lmvx
