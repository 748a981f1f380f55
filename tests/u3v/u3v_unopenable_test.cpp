// USB3 Vision devices the driver serves but whose interface path does not open, or whose
// identity cannot be read: what discovery lists, what a connect reports, and that no driver
// handle or device-information set is left open. Also: a device-lost notification reaches
// only the device that went, never a newer one.
#include <atomic>
#include <future>
#include <memory>

#include "platform/device_tree.h"
#include "support/drivers/sim_faults.h"
#include "u3v/u3v_rig.h"

namespace lmvx::test {
namespace {

// Stands under a camera's interface path in front of the camera itself and refuses opens
// while told to; everything else goes to the camera.
class RefusingPath : public platform::IDriverDevice {
 public:
  explicit RefusingPath(sim::SimU3vCamera& camera)
      : camera_(&camera, [](sim::SimU3vCamera*) {}), path_(camera.InterfacePath()) {}
  ~RefusingPath() override = default;

  // Refuses every open from the `allowed`-th on (0: refuses them all).
  void Install(int allowed) {
    allowed_ = allowed;
    platform::DriverRegistry::Instance().Register(path_, std::shared_ptr<platform::IDriverDevice>(this, [](auto*) {}));
  }
  void Remove() { platform::DriverRegistry::Instance().Register(path_, camera_); }
  int Refused() const { return refused_; }

  bool OnOpen(uint64_t handleId) override {
    if (allowed_-- <= 0) {
      ++refused_;
      return false;
    }
    return camera_->OnOpen(handleId);
  }
  bool Control(platform::DriverRequest& request) override { return camera_->Control(request); }
  void OnCancel(uint64_t handleId) override { camera_->OnCancel(handleId); }
  void OnClose(uint64_t handleId) override { camera_->OnClose(handleId); }

 private:
  std::shared_ptr<sim::SimU3vCamera> camera_;
  std::string path_;
  std::atomic<int> allowed_{0};
  std::atomic<int> refused_{0};
};

class U3vUnopenable : public U3vRig {
 protected:
  void TearDown() override {
    for (auto& path : refusing_) path->Remove();
    U3vRig::TearDown();
  }
  RefusingPath& Refuse(const std::string& serial, int allowed) {
    refusing_.push_back(std::make_unique<RefusingPath>(*driver.Find(serial)));
    refusing_.back()->Install(allowed);
    return *refusing_.back();
  }
  size_t Sets() const { return platform::DeviceTree::Instance().OpenSetCount(); }

  std::vector<std::unique_ptr<RefusingPath>> refusing_;
};

TEST_F(U3vUnopenable, AUsableDeviceWhosePathNeverOpensIsNotListed) {
  AddCamera("SHUT");
  AddCamera("OPEN");
  RefusingPath& shut = Refuse("SHUT", 0);
  const size_t sets = Sets();
  for (int round = 0; round < 20; ++round) {
    EXPECT_TRUE(api.FindAllDevices(0.1, 0, 0)) << round;
    ASSERT_EQ(api.GetAllDevices().size(), 1u) << round;
    EXPECT_EQ(api.GetDeviceBySerialNumber("SHUT"), nullptr) << round;
  }
  EXPECT_GE(shut.Refused(), 20);
  ASSERT_TRUE(driver.Find("OPEN")->WaitForWaitingRequests(1, std::chrono::seconds(5)));
  EXPECT_EQ(OpenHandles(), 2u) << "only the listed camera's control and monitor handles";
  EXPECT_EQ(Sets(), sets) << "every information set is destroyed";
  EXPECT_EQ(api.GetLastError(false), 0u) << "a device that is not listed is no error";

  // Opening again: listed on the next round as any new device.
  shut.Remove();
  CDevice* device = Find("SHUT");
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->GetStatus(), 0u);
  EXPECT_EQ(device->GetDeviceType(), kDeviceTypeU3V);
}

TEST_F(U3vUnopenable, APathThatOpensOnlyOnceLeavesADeviceWithoutAMonitorUsableWhileConnected) {
  sim::SimU3vCamera& camera = AddCamera("ONCE");
  PublishDescription(camera);
  RefusingPath& shut = Refuse("ONCE", 1);  // the enumeration's open succeeds, the monitor's does not
  CDevice* device = Find("ONCE");
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->GetStatus(), 0u);
  EXPECT_TRUE(device->IsOnNetwork());
  EXPECT_FALSE(device->Link()->MonitorActive());
  EXPECT_EQ(camera.WaitingRequests(), 0u);
  EXPECT_EQ(OpenHandles(), 1u) << "the control handle only";

  ASSERT_TRUE(device->Connect()) << "control transfers need no monitor";
  uint32_t value = 0;
  EXPECT_TRUE(device->GetMemoryU3V(0x10000, 4, &value, nullptr, 0.0, true));
  for (int round = 0; round < 20; ++round) api.FindAllDevices(0.1, 0, 0);
  EXPECT_GE(shut.Refused(), 21);
  EXPECT_TRUE(device->IsConnected());
  EXPECT_TRUE(device->IsOnNetwork()) << "a connected device stays on the network";
  EXPECT_EQ(OpenHandles(), 1u);
  EXPECT_TRUE(device->GetMemoryU3V(0x10000, 4, &value, nullptr, 0.0, true));

  // Disconnected, it is no longer found: a connect fails as for any device that is away.
  device->Disconnect();
  api.FindAllDevices(0.1, 0, 0);
  EXPECT_FALSE(device->IsOnNetwork());
  api.GetLastError(true);
  EXPECT_FALSE(device->Connect());
  EXPECT_EQ(api.GetLastError(true), kLastErrorNotFound);
  EXPECT_EQ(OpenHandles(), 1u);
  EXPECT_EQ(sink.Events(), (std::vector<std::string>{"connected", "disconnected"}));
}

TEST_F(U3vUnopenable, AReturningDeviceWhosePathDoesNotOpenStaysAwayAndFailsToConnect) {
  CDevice* device = Connected("BACK");
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(driver.Find("BACK")->WaitForWaitingRequests(1, std::chrono::seconds(5)));
  driver.Unplug("BACK");
  ASSERT_TRUE(sink.WaitForNotifications(1));
  driver.Replug("BACK");
  RefusingPath& shut = Refuse("BACK", 0);
  const size_t handles = OpenHandles();
  for (int round = 0; round < 20; ++round) api.FindAllDevices(0.1, 0, 0);
  EXPECT_GE(shut.Refused(), 20);
  EXPECT_EQ(OpenHandles(), handles) << "nothing opened, nothing left behind";
  EXPECT_EQ(api.GetDeviceBySerialNumber("BACK"), device) << "still listed, as lost";
  EXPECT_FALSE(device->IsOnNetwork());
  EXPECT_FALSE(device->IsConnected());

  api.GetLastError(true);
  EXPECT_FALSE(device->Connect());
  EXPECT_EQ(api.GetLastError(true), kLastErrorNotFound);
  FrameRecord* record = nullptr;
  EXPECT_FALSE(api.GetImageInfo(device, &record));
  EXPECT_EQ(record, nullptr);
  EXPECT_EQ(sink.Notifications().size(), 1u);

  api.DeleteU3VDevice(device);
  EXPECT_EQ(OpenHandles(), 0u) << "the lost device's handles go with it";
}

TEST_F(U3vUnopenable, AnIdentityThatCannotBeReadSkipsTheDeviceAndClosesItsHandle) {
  AddCamera("MUTE");
  driver.SetFault(kU3vControlTransferCode, sim::Failing());
  for (int round = 0; round < 5; ++round) api.FindAllDevices(0.1, 0, 0);
  EXPECT_EQ(api.GetDeviceBySerialNumber("MUTE"), nullptr);
  EXPECT_TRUE(api.GetAllDevices().empty());
  EXPECT_EQ(OpenHandles(), 0u);
  driver.ClearFaults();
  CDevice* device = Find("MUTE");
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->GetModelName(), "SimCam U3");
}

TEST_F(U3vUnopenable, ANotificationNeverReachesADeviceMadeAfterItsOwnWasRemoved) {
  AddCamera("GONE");
  CDevice* old = Find("GONE");
  ASSERT_NE(old, nullptr);
  // In one worker task: the notification of the old device is queued behind the task, the
  // device is removed and enumeration lists the camera again as a new device (the allocator
  // often hands it the old one's address) before the notification runs.
  std::promise<CDevice*> made;
  api.Enqueue([&] {
    api.PostDeviceNotification(old);
    api.DeleteU3VDevice(old);
    api.UpdateUsb3VisionDevices();
    made.set_value(static_cast<CDevice*>(api.GetDeviceBySerialNumber("GONE")));
  });
  auto done = made.get_future();
  ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  CDevice* fresh = done.get();
  ASSERT_NE(fresh, nullptr);
  api.FindAllDevices(0.1, 0, 0);  // every task queued before this has run
  EXPECT_TRUE(sink.Notifications().empty()) << "same address again: " << (fresh == old);
  EXPECT_TRUE(fresh->IsOnNetwork());

  // The new device's own loss is reported, to it.
  ASSERT_TRUE(driver.Find("GONE")->WaitForWaitingRequests(1, std::chrono::seconds(5)));
  IDevice* told = nullptr;
  sink.onNotification = [&](IDevice* device) { told = device; };
  driver.Unplug("GONE");
  ASSERT_TRUE(sink.WaitForNotifications(1));
  EXPECT_EQ(sink.Notifications(), std::vector<std::string>{"GONE"});
  api.FindAllDevices(0.1, 0, 0);
  EXPECT_EQ(told, fresh);
}

}  // namespace
}  // namespace lmvx::test
