// A device's connection events (connected, disconnected, and the log records that say so)
// reach the application in the order the connection changed, also when the camera is lost
// while Connect still works, when another thread disconnects while Connect's handlers run,
// and when a handler deletes the device; and the last error a Connect leaves is its own.
// Both transports: the GigE Vision test camera and the simulated USB3 Vision driver.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "control/lumivex_api.h"
#include "device/device_test_util.h"
#include "support/camera/camera_description.h"
#include "support/camera_rig.h"
#include "u3v/u3v_rig.h"

namespace lmvx::test {
namespace {

using namespace std::chrono_literals;

// What the application was told, in order; connection events say "connected" or
// "disconnected", other records are kept with their text.
class Timeline : public ICallbackEvent {
 public:
  struct Entry {
    IDevice* device;
    std::string what;  // "connected", "disconnected" or a log text
    bool connection;
  };

  void OnDeviceConnected(IDevice* device) override { Add(device, "connected", true); }
  void OnDeviceDisconnected(IDevice* device) override { Add(device, "disconnected", true); }
  void OnLog(IDevice* device, LogEventRecord record) override {
    const std::string& text = record.text;
    if (text.find("Connected to device.") != std::string::npos) {
      Add(device, "connected", true);
    } else if (text.find("Disconnected from device.") != std::string::npos ||
               text.find("Lost connection to device.") != std::string::npos) {
      Add(device, "disconnected", true);
    } else {
      Add(device, text, false);
    }
  }
  void OnDeviceNotification(IDevice*, std::string) override {}

  // Runs once, on the first connection event that `which` accepts ("": any), after it was recorded.
  void ReactOnce(std::string which, std::function<void(IDevice*)> reaction) {
    std::lock_guard<std::mutex> lock(mutex_);
    which_ = std::move(which);
    reaction_ = std::move(reaction);
  }

  std::vector<Entry> Entries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
  }
  // What the last connection event said ("" when none came).
  std::string LastWord() const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
      if (it->connection) return it->what;
    return {};
  }
  std::string Story() const {
    std::string story;
    for (const Entry& entry : Entries())
      if (entry.connection) story += entry.what + "; ";
    return story;
  }

 private:
  void Add(IDevice* device, const std::string& what, bool connection) {
    std::function<void(IDevice*)> reaction;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      entries_.push_back({device, what, connection});
      if (connection && reaction_ && (which_.empty() || which_ == what)) reaction = std::exchange(reaction_, nullptr);
    }
    if (reaction) reaction(device);
  }

  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  std::string which_;
  std::function<void(IDevice*)> reaction_;
};

std::string SaysConnected(const IDevice& device) { return device.IsConnected() ? "connected" : "disconnected"; }

// Thread A connects; its handler of the first connection event lets thread B disconnect
// the device and waits until B's Disconnect has returned. Afterwards the events' last
// word is B's.
void ExpectDisconnectDuringConnectHandlersWins(CLumivexAPI& api, CDevice* device) {
  Timeline timeline;
  api.RegisterCallback(&timeline);
  std::atomic<bool> disconnectReturned{false};
  timeline.ReactOnce("", [&](IDevice*) {
    auto other = std::async(std::launch::async, [&] { device->Disconnect(); });
    disconnectReturned = other.wait_for(20s) == std::future_status::ready;
  });
  EXPECT_TRUE(device->Connect());
  api.UnregisterCallback();
  EXPECT_TRUE(disconnectReturned) << "the other thread's Disconnect returned while the handler waited";
  EXPECT_FALSE(device->IsConnected());
  EXPECT_EQ(timeline.LastWord(), "disconnected") << timeline.Story();
}

// A Connect of a connected device keeps its connection: code 1 comes once, for the
// connection made, not again for the Connect that found it there.
void ExpectRepeatedConnectIsNoNews(CLumivexAPI& api, CDevice* device) {
  RecordingEvents events;
  api.RegisterCallback(&events);
  EXPECT_TRUE(device->Connect());
  EXPECT_TRUE(device->Connect());
  api.UnregisterCallback();
  EXPECT_TRUE(device->IsConnected());
  EXPECT_EQ(events.ConnectedCount(), 1u) << "code 1 for each Connect";
  EXPECT_EQ(events.DisconnectedCount(), 0u);
}

class GevConnectionEvents : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(rig_.Ok()) << rig_.Error(); }
  void TearDown() override { rig_.Api().UnregisterCallback(); }

  CameraRig rig_{2, true, CameraDescription()};
};

// The camera gives control, then falls silent: the heartbeat reports the loss while Connect
// still writes its registers, and Connect fails. Nothing said afterwards claims a connection.
TEST_F(GevConnectionEvents, CameraLostWhileConnectingHasTheLastWord) {
  CLumivexAPI& api = rig_.Api();
  ASSERT_TRUE(api.SetHeartbeatTime(0.125));
  CDevice* device = rig_.Discover(0);
  ASSERT_NE(device, nullptr);
  Timeline timeline;
  api.RegisterCallback(&timeline);
  rig_.Camera(0).FallSilentOnceControlled();
  EXPECT_FALSE(device->Connect());
  // A loss reported on the worker comes within a few heartbeat periods.
  WaitUntil([&] { return timeline.LastWord() == "disconnected"; });
  std::this_thread::sleep_for(300ms);
  api.UnregisterCallback();
  EXPECT_FALSE(device->IsConnected());
  EXPECT_EQ(timeline.LastWord(), SaysConnected(*device)) << timeline.Story();
}

TEST_F(GevConnectionEvents, OtherThreadsDisconnectDuringConnectHandlersHasTheLastWord) {
  CDevice* device = rig_.Discover(0);
  ASSERT_NE(device, nullptr);
  ExpectDisconnectDuringConnectHandlersWins(rig_.Api(), device);
  EXPECT_EQ(rig_.Camera(0).ControllerAddress(), 0u) << "control given back";
}

// A handler of Connect's code 1 disconnects: the records Connect still holds ("Connected to
// device.") do not come after the disconnection.
TEST_F(GevConnectionEvents, HandlersOwnDisconnectOnConnectedHasTheLastWord) {
  CLumivexAPI& api = rig_.Api();
  CDevice* device = rig_.Discover(0);
  ASSERT_NE(device, nullptr);
  Timeline timeline;
  timeline.ReactOnce("connected", [&](IDevice*) { device->Disconnect(); });
  api.RegisterCallback(&timeline);
  EXPECT_TRUE(device->Connect());
  api.UnregisterCallback();
  EXPECT_FALSE(device->IsConnected());
  EXPECT_EQ(timeline.LastWord(), "disconnected") << timeline.Story();
}

// A Connect that fails after the camera gave control says why (last error 11); a handler
// of its events whose own call fails (another camera not found: 8) does not replace that.
TEST_F(GevConnectionEvents, ConnectFailingAfterControlKeepsItsOwnLastError) {
  CLumivexAPI& api = rig_.Api();
  CDevice* device = rig_.Discover(0);
  CDevice* absent = rig_.Discover(1);
  ASSERT_NE(device, nullptr);
  ASSERT_NE(absent, nullptr);
  rig_.Camera(1).SetAnswering(false);
  for (const bool handlerFails : {false, true}) {
    SCOPED_TRACE(handlerFails ? "a handler's call fails" : "no handler call");
    // The claim of control is answered; every later register write is refused.
    rig_.Camera(0).ClearFaults();
    rig_.Camera(0).AddFault(gvcp::kWriteRegCmd, {FaultKind::kDelay, 0, 1});
    rig_.Camera(0).AddFault(gvcp::kWriteRegCmd, {FaultKind::kWrongStatus, 0x8006, -1});
    Timeline timeline;
    std::atomic<uint32_t> handlerSaw{0};
    if (handlerFails) {
      timeline.ReactOnce("disconnected", [&](IDevice*) {
        EXPECT_FALSE(absent->Connect());
        handlerSaw = api.GetLastError(false);
      });
    }
    api.RegisterCallback(&timeline);
    api.GetLastError(true);
    EXPECT_FALSE(device->Connect());
    api.UnregisterCallback();
    EXPECT_FALSE(device->IsConnected());
    EXPECT_EQ(api.GetLastError(false), kLastErrorSetupFailed);
    if (handlerFails) {
      EXPECT_EQ(handlerSaw, kLastErrorNotFound) << "the handler's own call failed, and saw why";
    }
    rig_.Camera(0).ClearFaults();
  }
}

TEST_F(GevConnectionEvents, RepeatedConnectIsNoNews) {
  CDevice* device = rig_.Discover(0);
  ASSERT_NE(device, nullptr);
  ExpectRepeatedConnectIsNoNews(rig_.Api(), device);
}

// While Connect sets the camera up (again: the other thread needs a connection to send
// anything), another thread's WRITEMEMs to it go unanswered; Connect never sends one and
// the camera answers each of its steps. Connect succeeds: the rule that its first unanswered
// step ends it is about its own exchanges only.
TEST_F(GevConnectionEvents, AnotherThreadsUnansweredWriteDoesNotFailAConnect) {
  CLumivexAPI& api = rig_.Api();
  CDevice* device = rig_.Discover(0);
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(device->Connect());
  TestCamera& camera = rig_.Camera(0);
  camera.AddFault(gvcp::kWriteMemCmd, {FaultKind::kDrop, 0, -1});
  camera.ClearCommands();
  std::atomic<bool> connecting{true};
  std::atomic<int> unanswered{0};
  std::thread writer([&] {
    // From the first set-up step on (control was given again): the writes then wait their
    // turn between Connect's steps (the packet-size tests leave gaps), each for one attempt.
    WaitUntil([&] { return !WritesTo(camera, gvcp::reg::kHeartbeatTimeout).empty(); });
    const uint32_t word = 0;
    for (int i = 0; i < 3 && (i == 0 || connecting); ++i)
      if (!device->SetMemory(camera_reg::kLongRegister, 4, &word, nullptr, 0.1, true)) ++unanswered;
  });
  api.GetLastError(true);
  const bool connected = device->Connect();
  const uint32_t lastError = api.GetLastError(false);
  connecting = false;
  writer.join();
  EXPECT_TRUE(connected) << "last error " << lastError;
  EXPECT_EQ(lastError, 0u);
  EXPECT_TRUE(device->IsConnected());
  EXPECT_GT(unanswered.load(), 0);
  EXPECT_GT(Received(camera, gvcp::kWriteMemCmd), 0u) << "the other thread's writes went out";
}

using U3vConnectionEvents = U3vRig;

TEST_F(U3vConnectionEvents, RepeatedConnectIsNoNews) {
  PublishDescription(AddCamera("AGAIN"));
  CDevice* device = Find("AGAIN");
  ASSERT_NE(device, nullptr);
  api.UnregisterCallback();
  ExpectRepeatedConnectIsNoNews(api, device);
}

TEST_F(U3vConnectionEvents, OtherThreadsDisconnectDuringConnectHandlersHasTheLastWord) {
  PublishDescription(AddCamera("ORDER"));
  CDevice* device = Find("ORDER");
  ASSERT_NE(device, nullptr);
  api.UnregisterCallback();
  ExpectDisconnectDuringConnectHandlersWins(api, device);
}

// A handler of the first connection event of Connect or Disconnect deletes the device: no
// later event names it (the events still held for it are dropped, not delivered).
TEST_F(U3vConnectionEvents, NoEventNamesADeviceAHandlerDeleted) {
  for (const bool onConnect : {true, false}) {
    SCOPED_TRACE(onConnect ? "deleted by a handler inside Connect" : "deleted by a handler inside Disconnect");
    const std::string serial = onConnect ? "GONE1" : "GONE2";
    PublishDescription(AddCamera(serial));
    CDevice* device = Find(serial);
    ASSERT_NE(device, nullptr);
    if (!onConnect) {
      ASSERT_TRUE(device->Connect());
    }
    Timeline timeline;
    size_t deletedAt = 0;
    timeline.ReactOnce("", [&](IDevice* named) {
      api.DeleteU3VDevice(named);
      deletedAt = timeline.Entries().size();
    });
    api.UnregisterCallback();
    api.RegisterCallback(&timeline);
    if (onConnect) {
      device->Connect();
    } else {
      device->Disconnect();
    }
    api.UnregisterCallback();
    ASSERT_NE(deletedAt, 0u) << "the handler ran";
    EXPECT_EQ(api.GetDeviceBySerialNumber(serial), nullptr) << "deleted";
    const std::vector<Timeline::Entry> entries = timeline.Entries();
    for (size_t i = deletedAt; i < entries.size(); ++i)
      EXPECT_NE(entries[i].device, device) << "event after the delete: " << entries[i].what;
  }
}

}  // namespace
}  // namespace lmvx::test
