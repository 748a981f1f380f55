// A USB3 Vision device deleted while another thread is inside a call on it: by an event
// handler on the worker (the camera unplugged) or by an application thread. The call works
// on to its end on a device that is still whole; the device leaves the list at once, later
// calls with its handle fail as for an unknown device, and it goes (its driver handles
// closed) when the call returns. A slow driver keeps the call inside while the delete runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "control/u3v_control.h"
#include "lumivex/lmvx.h"
#include "support/drivers/sim_faults.h"
#include "u3v/u3v_rig.h"

namespace lmvx::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kSlowRequest = 400ms;
constexpr uint32_t kUnknownDevice = 12;

struct CallCase {
  const char* name;
  bool connectFirst;
  uint32_t slowRequest;  // the driver request the call waits in (0: none, it waits itself)
  std::function<void(LmvxDevice)> call;
};

const CallCase kCalls[] = {
    {"Connect reading the description", false, sim::kU3vManifestCode, [](LmvxDevice d) { lmvx_IDevice_Connect(d); }},
    {"feature read", true, kU3vControlTransferCode,
     [](LmvxDevice d) {
       double value = 0;
       lmvx_IDevice_GetFloatNodeValue(d, "Gain", &value);
     }},
    {"memory read", true, kU3vControlTransferCode,
     [](LmvxDevice d) {
       uint32_t value = 0;
       lmvx_IDevice_GetMemoryU3V(d, 0x20, 4, &value, nullptr, 0.0, true);
     }},
    {"image wait", true, 0, [](LmvxDevice d) { lmvx_IDevice_WaitForImage(d, 0.5); }},
};

enum class Deleter { kWorkerHandler, kApplicationThread };

class U3vDeleteDuringCall : public U3vRig {
 protected:
  // The handler of the unplug's events (code 2 or 4, whichever comes first) deletes the
  // device on the worker.
  void DeleteFromWorkerHandler(CDevice* target) {
    const auto deleteOnce = [this, target](IDevice* device) {
      if (device != target || handlerDeleted_.exchange(true)) return;
      lmvx_ICameraAPI_DeleteU3VDevice(&api, device);
      std::lock_guard<std::mutex> lock(mutex_);
      deleted_ = true;
      changed_.notify_all();
    };
    sink.onDisconnected = deleteOnce;
    sink.onNotification = deleteOnce;
  }
  bool WaitForHandlerDelete() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, 5s, [this] { return deleted_; });
  }

  void Run(const CallCase& c, Deleter deleter) {
    const std::string serial = "DEL" + std::to_string(&c - kCalls) + (deleter == Deleter::kWorkerHandler ? "W" : "A");
    sim::SimU3vCamera& camera = AddCamera(serial);
    PublishDescription(camera);
    CDevice* device = Find(serial);
    ASSERT_NE(device, nullptr);
    if (c.connectFirst) {
      ASSERT_TRUE(lmvx_IDevice_Connect(device));
    }
    ASSERT_TRUE(camera.WaitForWaitingRequests(1, 5s)) << "the device's monitor waits";
    if (deleter == Deleter::kWorkerHandler) DeleteFromWorkerHandler(device);
    handlerDeleted_ = false;
    deleted_ = false;

    if (c.slowRequest != 0) driver.SetFault(c.slowRequest, sim::DelayedPastCancel(kSlowRequest));
    std::thread caller([&] { c.call(device); });
    if (c.slowRequest != 0) {
      ASSERT_TRUE(camera.WaitForWaitingRequests(2, 5s)) << "the call waits in the driver";
    } else {
      std::this_thread::sleep_for(100ms);  // inside its wait (either order is sound)
    }

    if (deleter == Deleter::kWorkerHandler) {
      driver.Unplug(serial);
      EXPECT_TRUE(WaitForHandlerDelete());
    } else {
      lmvx_ICameraAPI_DeleteU3VDevice(&api, device);
    }
    EXPECT_EQ(api.GetDeviceBySerialNumber(serial), nullptr) << "unlisted at once";
    caller.join();
    driver.ClearFaults();

    lmvx_ICameraAPI_GetLastError(&api, true);
    EXPECT_FALSE(lmvx_IDevice_IsConnected(device));
    EXPECT_EQ(lmvx_ICameraAPI_GetLastError(&api, true), kUnknownDevice) << "the handle names no device now";
    EXPECT_EQ(OpenHandles(), 0u) << "the device went when the call returned";
    if (!c.connectFirst) {
      for (const std::string& event : sink.Events()) EXPECT_NE(event, "connected") << "no event names it later";
    }
    driver.Unplug(serial);  // not found again by the next case's discovery
  }

 private:
  std::atomic<bool> handlerDeleted_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool deleted_ = false;
};

TEST_F(U3vDeleteDuringCall, AWorkerHandlersDeleteWaitsForTheCallInside) {
  for (const CallCase& c : kCalls) {
    SCOPED_TRACE(c.name);
    Run(c, Deleter::kWorkerHandler);
    // The next case's device gets a fresh handler.
    sink.onDisconnected = nullptr;
    sink.onNotification = nullptr;
    if (HasFatalFailure()) return;
  }
}

TEST_F(U3vDeleteDuringCall, AnApplicationThreadsDeleteWaitsForTheCallInside) {
  for (const CallCase& c : kCalls) {
    SCOPED_TRACE(c.name);
    Run(c, Deleter::kApplicationThread);
    if (HasFatalFailure()) return;
  }
}

// A handler inside the application's own Connect deletes the device: Connect ends on a whole
// device and the device goes as it returns; a handle that names no device fails the same way.
TEST_F(U3vDeleteDuringCall, AHandlerInsideTheCallersOwnConnectDeletesOnceItReturns) {
  sim::SimU3vCamera& camera = AddCamera("DELH");
  PublishDescription(camera);
  CDevice* device = Find("DELH");
  ASSERT_NE(device, nullptr);
  sink.onConnected = [this](IDevice* connected) { lmvx_ICameraAPI_DeleteU3VDevice(&api, connected); };
  lmvx_IDevice_Connect(device);
  sink.onConnected = nullptr;
  EXPECT_EQ(api.GetDeviceBySerialNumber("DELH"), nullptr);
  EXPECT_EQ(OpenHandles(), 0u) << "the device went when Connect returned";
  lmvx_ICameraAPI_GetLastError(&api, true);
  uint32_t value = 0;
  EXPECT_FALSE(lmvx_IDevice_GetMemoryU3V(device, 0x20, 4, &value, nullptr, 0.0, true));
  EXPECT_EQ(lmvx_ICameraAPI_GetLastError(&api, true), kUnknownDevice);

  int notADevice = 0;
  EXPECT_EQ(lmvx_IDevice_GetSerialNumber(reinterpret_cast<LmvxDevice>(&notADevice)), std::string());
  EXPECT_EQ(lmvx_ICameraAPI_GetLastError(&api, true), kUnknownDevice);
  driver.Unplug("DELH");
}

// Shutdown (as Exit runs it) removes every device: one that a call is inside goes once the
// call has returned, within shutdown's bound.
TEST_F(U3vDeleteDuringCall, ShutdownDestroysADeviceOnlyOnceTheCallInsideReturned) {
  sim::SimU3vCamera& camera = AddCamera("DELX");
  PublishDescription(camera);
  CDevice* device = Find("DELX");
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(lmvx_IDevice_Connect(device));
  driver.SetFault(kU3vControlTransferCode, sim::DelayedPastCancel(kSlowRequest));
  std::thread caller([&] { kCalls[1].call(device); });
  ASSERT_TRUE(camera.WaitForWaitingRequests(2, 5s)) << "the call waits in the driver";
  api.Stop();
  caller.join();
  EXPECT_EQ(OpenHandles(), 0u);
}

}  // namespace
}  // namespace lmvx::test
