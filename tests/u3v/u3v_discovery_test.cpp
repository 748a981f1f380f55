// USB3 Vision devices in the device list: what discovery lists, re-finding without leaking
// handles or piling up monitors, unplug and replug, and removal on request, also from a
// notification handler and while discovery runs.
#include <atomic>
#include <thread>

#include "u3v/u3v_rig.h"

namespace lmvx::test {
namespace {

using U3vDiscovery = U3vRig;

// Each row pairs a driver service and version with the type and status that discovery must give
// them. One matching service at the expected version is usable (status 0); an older version gives
// 2, another service name 3 and no service 4.
TEST_F(U3vDiscovery, ListsEveryStatusWithItsTypeAndName) {
  struct Row {
    const char* serial;
    const char* service;
    const char* version;
    uint32_t type;
    uint32_t status;
  };
  const Row rows[] = {
      {"USABLE", "u3vDruvelo", "3.0.1.7", kDeviceTypeU3V, 0},
      {"OLDDRV", "u3vDruvelo", "2.9.0.0", kDeviceTypeU3VUnusable, 2},
      {"FOREIGN", "u3vDruvelo1", "3.0.1.7", kDeviceTypeU3VUnusable, 3},
      {"NODRIVER", "", "3.0.1.7", kDeviceTypeU3VUnusable, 4},
  };
  // AddCamera derives the product id as 0x0300 plus the length of the serial number. OLDDRV has
  // six letters, hence the PID_0306 expected in its path further down.
  for (const Row& row : rows) AddCamera(row.serial, row.service, row.version);
  ASSERT_TRUE(api.FindAllDevices(0.1, 0, 0));
  const auto devices = api.GetAllDevices();
  ASSERT_EQ(devices.size(), std::size(rows));
  // Rows and devices are matched by index, so this also requires the list to keep the order in
  // which the cameras were added.
  for (size_t i = 0; i < std::size(rows); ++i) {
    auto* device = static_cast<CDevice*>(devices[i]);
    EXPECT_EQ(device->GetDeviceType(), rows[i].type) << rows[i].serial;
    EXPECT_EQ(device->GetStatus(), rows[i].status) << rows[i].serial;
    EXPECT_TRUE(device->IsU3VDevice()) << rows[i].serial;
    EXPECT_TRUE(device->IsOnNetwork()) << rows[i].serial;
    EXPECT_EQ(device->GetIpAddress(), 0u);
  }
  auto* usable = static_cast<CDevice*>(devices[0]);
  EXPECT_EQ(usable->GetSerialNumber(), "USABLE");
  EXPECT_EQ(usable->GetModelName(), "SimCam U3");
  EXPECT_EQ(usable->Link()->Path(), driver.Find("USABLE")->InterfacePath());
  // Unusable devices are named by product id, a blank and vendor id; their serial is unknown.
  EXPECT_EQ(static_cast<CDevice*>(devices[1])->Link()->Path(), "PID_0306 VID_2B1C");
  EXPECT_EQ(static_cast<CDevice*>(devices[1])->GetSerialNumber(), "");
  EXPECT_TRUE(driver.Find("USABLE")->WaitForWaitingRequests(1, std::chrono::seconds(5))) << "its monitor waits";

  // Type filter 3 keeps only the unusable ones on the network.
  api.FindAllDevices(0.1, 0, 3);
  // Filtered-out devices are not dropped from the list. The usable one stays with its network flag
  // cleared, so the flag must equal "is unusable" for whatever the list holds.
  for (IDevice* device : api.GetAllDevices())
    EXPECT_EQ(device->IsOnNetwork(), device->GetDeviceType() == kDeviceTypeU3VUnusable);
}

// Handle and request counts are taken once after the first discovery and compared again after 20
// more rounds, so a leak of even one handle per round would show as 20 extra.
TEST_F(U3vDiscovery, RepeatedDiscoveryKeepsHandlesAndMonitorsFlat) {
  AddCamera("CAM1");
  AddCamera("CAM2");
  AddCamera("BROKEN", "");
  CDevice* first = Find("CAM1");
  ASSERT_NE(first, nullptr);
  // The baseline is read only after CAM1's monitor request has reached the driver.
  ASSERT_TRUE(driver.Find("CAM1")->WaitForWaitingRequests(1, std::chrono::seconds(5)));
  const size_t handles = OpenHandles();
  // Two usable cameras with two handles make 4. BROKEN has no driver service and adds none.
  EXPECT_EQ(handles, 4u) << "a control and a monitor handle per usable camera";
  for (int round = 0; round < 20; ++round) api.FindAllDevices(0.1, 0, 0);
  EXPECT_EQ(OpenHandles(), handles);
  EXPECT_EQ(api.GetAllDevices().size(), 3u) << "the unusable device is replaced, not added again";
  EXPECT_EQ(Find("CAM1"), first) << "the same device object";
  EXPECT_EQ(driver.Find("CAM1")->WaitingRequests(), 1u) << "one monitor, not one per round";
  EXPECT_EQ(driver.Find("CAM2")->WaitingRequests(), 1u);
  EXPECT_EQ(Requests(kU3vReattachRequest), 0u) << "nothing lost, nothing re-attached";
}

TEST_F(U3vDiscovery, UnplugNotifiesOnceAndReplugKeepsTheDeviceWithANewHandle) {
  CDevice* device = Connected("PLUG");
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(device->IsConnected());
  ASSERT_TRUE(driver.Find("PLUG")->WaitForWaitingRequests(1, std::chrono::seconds(5)));
  // Kept by value, to be compared after the replug with the handle of the re-attached link.
  const platform::DriverHandle before = device->Link()->ControlHandle();

  driver.Unplug("PLUG");
  ASSERT_TRUE(sink.WaitForNotifications(1));
  // The monitor clears the flags before it queues the notification.
  EXPECT_FALSE(device->IsConnected());
  EXPECT_FALSE(device->IsOnNetwork());
  api.FindAllDevices(0.1, 0, 0);  // not present: nothing found, nothing re-attached
  EXPECT_FALSE(device->IsOnNetwork());
  EXPECT_EQ(sink.Notifications(), std::vector<std::string>{"PLUG"});

  driver.Replug("PLUG");
  // Clearing here limits the re-attach count below to the one discovery that follows, made by
  // Find.
  driver.ClearLog();
  EXPECT_EQ(Find("PLUG"), device);
  EXPECT_TRUE(device->IsOnNetwork());
  EXPECT_NE(device->Link()->ControlHandle(), before);
  EXPECT_EQ(Requests(kU3vReattachRequest), 1u);
  EXPECT_TRUE(driver.Find("PLUG")->WaitForWaitingRequests(1, std::chrono::seconds(5)));
  EXPECT_EQ(OpenHandles(), 2u) << "the old handles were closed";
  ASSERT_TRUE(device->Connect());
  uint32_t value = 0;
  EXPECT_TRUE(device->GetMemoryU3V(0x10000, 4, &value, nullptr, 0.0, true));
  // Still the one from the unplug: neither coming back nor reconnecting may raise another.
  EXPECT_EQ(sink.Notifications().size(), 1u);
}

TEST_F(U3vDiscovery, DeleteRemovesOnlyListedUsb3VisionDevices) {
  AddCamera("KEEP");
  AddCamera("GONE");
  AddCamera("UNUSABLE", "");
  ASSERT_TRUE(api.FindAllDevices(0.1, 0, 0));
  CDevice* gone = Find("GONE");
  ASSERT_NE(gone, nullptr);
  // Neither of these two pointers is in the list, so all three devices must survive. The second is
  // the address of an int, so a call through it as a device would be undefined behaviour.
  api.DeleteU3VDevice(nullptr);
  int notADevice = 0;
  api.DeleteU3VDevice(reinterpret_cast<IDevice*>(&notADevice));
  EXPECT_EQ(api.GetAllDevices().size(), 3u);
  api.DeleteU3VDevice(gone);
  EXPECT_EQ(api.GetDeviceBySerialNumber("GONE"), nullptr);
  for (IDevice* device : api.GetAllDevices())
    if (device->GetDeviceType() == kDeviceTypeU3VUnusable) api.DeleteU3VDevice(device);
  // KEEP alone is left, and the 2 handles are its control and monitor handles.
  ASSERT_EQ(api.GetAllDevices().size(), 1u);
  EXPECT_EQ(OpenHandles(), 2u) << "the deleted device's handles are closed";
}

TEST_F(U3vDiscovery, DestructionEndsAMonitorTheDriverWillNotEndAndNotifiesNothing) {
  AddCamera("STUCK");
  CDevice* device = Find("STUCK");
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(driver.Find("STUCK")->WaitForWaitingRequests(1, std::chrono::seconds(5)));
  // In these fault records -1 sets no limit on the number of affected requests, unlike a count of
  // 2, which lets the third one through.
  driver.SetFault(sim::kU3vMonitorEndCode, {-1, {}, std::nullopt});  // the end request is ignored
  driver.ClearLog();
  // Deletion has to return although the end request has no effect. The zero waiting requests below
  // show that the pending monitor request was ended in another way.
  api.DeleteU3VDevice(device);
  EXPECT_EQ(Requests(kU3vEndMonitorRequest), 1u) << "sent while the monitor waited";
  EXPECT_EQ(driver.Find("STUCK")->WaitingRequests(), 0u);
  driver.Unplug("STUCK");
  api.FindAllDevices(0.1, 0, 0);  // lets the worker run anything queued
  EXPECT_TRUE(sink.Notifications().empty());
}

TEST_F(U3vDiscovery, NotificationHandlerMayDeleteItsDevice) {
  AddCamera("HANDLED");
  AddCamera("OTHER");
  ASSERT_NE(Find("HANDLED"), nullptr);
  ASSERT_TRUE(driver.Find("HANDLED")->WaitForWaitingRequests(1, std::chrono::seconds(5)));
  // The handler runs on the worker in the middle of a delivery, so the deletion re-enters the API
  // from the very thread that is reporting the device.
  sink.onNotification = [this](IDevice* device) { api.DeleteU3VDevice(device); };
  driver.Unplug("HANDLED");
  ASSERT_TRUE(sink.WaitForNotifications(1));
  // The sink records a notification and wakes waiters before it calls the handler, so the wait
  // above can return while the deletion is still to come. A discovery goes through the worker and
  // so finishes after it.
  api.FindAllDevices(0.1, 0, 0);
  EXPECT_EQ(api.GetDeviceBySerialNumber("HANDLED"), nullptr);
  EXPECT_NE(api.GetDeviceBySerialNumber("OTHER"), nullptr);
  EXPECT_EQ(OpenHandles(), 2u);
}

TEST_F(U3vDiscovery, DeletingWhileDiscoveryRunsLeavesAConsistentList) {
  for (const char* serial : {"R1", "R2", "R3"}) AddCamera(serial);
  AddCamera("RX", "");
  // Atomic because the finder thread sets it while this thread polls it.
  std::atomic<bool> done{false};
  std::thread finder([&] {
    for (int round = 0; round < 20; ++round) api.FindAllDevices(0.1, 0, 0);
    done = true;
  });
  while (!done) {
    // A pointer taken from the list may already be gone when its turn comes, since discovery
    // replaces the unusable RX in each round. Deletion must therefore ignore a pointer that is no
    // longer listed.
    for (IDevice* device : api.GetAllDevices()) api.DeleteU3VDevice(device);
  }
  finder.join();
  // The race may end with any of the devices deleted. One undisturbed discovery after the join
  // brings them back, which makes the counts below exact: three usable cameras plus RX, and 3 x 2
  // handles.
  api.FindAllDevices(0.1, 0, 0);
  EXPECT_EQ(api.GetAllDevices().size(), 4u);
  for (const char* serial : {"R1", "R2", "R3"})
    EXPECT_TRUE(driver.Find(serial)->WaitForWaitingRequests(1, std::chrono::seconds(5))) << serial;
  EXPECT_EQ(OpenHandles(), 6u);
}

}  // namespace
}  // namespace lmvx::test
