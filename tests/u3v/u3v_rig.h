// A camera API object over the simulated USB3 Vision driver, with no network adapter (no
// broadcast leaves the process) and an event sink that records what it is told.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "control/lumivex_api.h"
#include "control/u3v_device_link.h"
#include "support/drivers/sim_u3v_driver.h"
#include "support/handler_thread.h"

namespace lmvx::test {

class RecordingSink : public ICallbackEvent {
 public:
  void OnDeviceConnected(IDevice* device) override;
  void OnDeviceDisconnected(IDevice* device) override;
  void OnLog(IDevice* device, LogEventRecord record) override;
  void OnDeviceNotification(IDevice* device, std::string serialNumber) override;

  // Called on the worker inside the notification and log deliveries, when set.
  std::function<void(IDevice*)> onNotification;
  std::function<void()> onLog;
  std::function<void(IDevice*)> onConnected;
  std::function<void(IDevice*)> onDisconnected;

  std::vector<std::string> Notifications() const;
  std::vector<std::string> Events() const;  // "connected", "disconnected", in order
  std::vector<std::string> Logs() const;
  bool WaitForNotifications(size_t count) const;

 private:
  HandlerThreadCheck threads_;  // each delivery must come on the worker or an application thread
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> notifications_;
  std::vector<std::string> events_;
  std::vector<std::string> logs_;
};

class U3vRig : public testing::Test {
 protected:
  U3vRig();
  void SetUp() override;
  void TearDown() override;

  sim::SimU3vCamera& AddCamera(const std::string& serial, const std::string& service = "u3vDruvelo",
                               const std::string& version = "3.0.1.7");
  // Puts the feature description in the camera's memory and its manifest.
  static void PublishDescription(sim::SimU3vCamera& camera);
  // One discovery; the device with that serial number, or null.
  CDevice* Find(const std::string& serial);
  // Found, published and connected.
  CDevice* Connected(const std::string& serial);
  // Requests of one code in the driver's log since the last ClearLog.
  size_t Requests(uint32_t code) const;
  size_t OpenHandles() const { return platform::DriverRegistry::Instance().OpenHandleCount(); }

  sim::SimU3vDriver driver;
  RecordingSink sink;
  CLumivexAPI api;
};

}  // namespace lmvx::test
