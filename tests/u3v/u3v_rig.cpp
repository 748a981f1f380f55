/*
 * Records what the API reports to its event sink and runs the API over the simulated driver for
 * the USB3 Vision tests. Deliveries are stored under a mutex and then passed to an optional
 * handler, while test threads read copies or wait for a count. A test adds cameras, then finds or
 * connects them through a discovery; teardown stops the API and checks that no driver handle is
 * left open.
 */
#include "u3v/u3v_rig.h"

#include <chrono>
#include <cstdlib>

#include "support/camera/camera_description.h"

namespace lmvx::test {

void RecordingSink::OnDeviceConnected(IDevice* device) {
  threads_.Note();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back("connected");
  }
  // Called after the lock is released, so a handler may use the sink's own getters, which take the
  // same non-recursive mutex. The other deliveries follow the same order.
  if (onConnected) onConnected(device);
}

void RecordingSink::OnDeviceDisconnected(IDevice* device) {
  threads_.Note();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back("disconnected");
  }
  if (onDisconnected) onDisconnected(device);
}

void RecordingSink::OnLog(IDevice*, LogEventRecord record) {
  threads_.Note();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    logs_.push_back(record.text);
  }
  if (onLog) onLog();
}

void RecordingSink::OnDeviceNotification(IDevice* device, std::string serialNumber) {
  threads_.Note();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    notifications_.push_back(std::move(serialNumber));
  }
  changed_.notify_all();
  if (onNotification) onNotification(device);
}

std::vector<std::string> RecordingSink::Notifications() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return notifications_;
}

std::vector<std::string> RecordingSink::Events() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

std::vector<std::string> RecordingSink::Logs() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return logs_;
}

bool RecordingSink::WaitForNotifications(size_t count) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // The count is tested before waiting, so notifications that came earlier are seen too. After
  // five seconds without enough of them the result is false.
  return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return notifications_.size() >= count; });
}

U3vRig::U3vRig() : api([] { return std::vector<AdapterAddress>{}; }) {}

void U3vRig::SetUp() {
  // The final 0 keeps a value already set in the environment.
  setenv("LUMIVEX_GENICAM_ROOT_V3_0", LMVX_SOURCE_DIR, 0);
  api.Start();
  api.RegisterCallback(&sink);
}

void U3vRig::TearDown() {
  api.UnregisterCallback();
  api.Stop();
  // Checked after Stop, since links still alive before it may hold handles.
  EXPECT_EQ(OpenHandles(), 0u) << "every link closed its handles";
}

sim::SimU3vCamera& U3vRig::AddCamera(const std::string& serial, const std::string& service,
                                     const std::string& version) {
  sim::SimU3vCameraConfig config;
  config.serial = serial;
  config.serviceName = service;
  config.driverVersion = version;
  // Makes the product id depend on the serial's length: "CAM1" gives 0x0304.
  config.productId = static_cast<uint16_t>(0x0300 + serial.size());
  return driver.AddCamera(config);
}

void U3vRig::PublishDescription(sim::SimU3vCamera& camera) {
  const std::string text = CameraDescription();
  camera.AddManifestFile(0x10000, std::vector<uint8_t>(text.begin(), text.end()), false);
}

CDevice* U3vRig::Find(const std::string& serial) {
  api.FindAllDevices(0.1, 0, 0);
  return static_cast<CDevice*>(api.GetDeviceBySerialNumber(serial));
}

CDevice* U3vRig::Connected(const std::string& serial) {
  sim::SimU3vCamera* camera = driver.Find(serial);
  if (camera == nullptr) camera = &AddCamera(serial);
  // Published before discovery and connect, so the description is in place when the device is
  // opened. A camera already added is reused, not added twice.
  PublishDescription(*camera);
  CDevice* device = Find(serial);
  if (device == nullptr || !device->Connect()) return nullptr;
  return device;
}

size_t U3vRig::Requests(uint32_t code) const {
  size_t count = 0;
  for (const auto& entry : driver.Log()) count += entry.code == code ? 1 : 0;
  return count;
}

}  // namespace lmvx::test
