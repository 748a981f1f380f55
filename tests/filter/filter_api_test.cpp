// The camera API object over the simulated filter driver: how the driver's version decides
// what a discovered GigE Vision camera is listed as, the application's parameters that the
// API object does not keep travelling to the driver and back, and image waits that only the
// image-wait poll can wake (the driver tells nobody when a frame is ready).
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <vector>

#include "acquisition/filter_driver_requests.h"
#include "control/api_parameters.h"
#include "device/device_test_util.h"  // WaitUntil
#include "device/device.h"
#include "support/camera/camera_description.h"
#include "support/camera_rig.h"
#include "support/drivers/sim_faults.h"
#include "support/drivers/sim_filter_driver.h"

namespace lmvx::test {
namespace {

struct VersionCase {
  const char* what;
  const char* version;
  bool versionFails;
  uint32_t type;
  uint32_t status;
};

TEST(FilterDriverApi, TheDriversVersionDecidesHowCamerasAreListed) {
  const VersionCase cases[] = {
      {"supported version", "3.2.0.1", false, kDeviceTypeGev, 0},
      {"older major version", "2.9.0.4", false, kDeviceTypeGevUnsupported, 1},
      {"newer major version", "4.0.0.0", false, kDeviceTypeGevUnsupported, 1},
      {"version request fails", "3.2.0.1", true, kDeviceTypeGevUnsupported, 1},
  };
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SimFilterDriverInstall driver(c.version);
    CameraRig rig{1, false};
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    if (c.versionFails) driver->SetFault(filter::kVersion, sim::Failing());
    rig.StartApi();
    CLumivexAPI& api = rig.Api();
    ASSERT_TRUE(api.IsUsingKernelDriver()) << "the engine opened whatever the version";
    const uint32_t address = rig.Host(0).CameraAddress();

    // Answers to repeated unicast and broadcast discoveries keep one device per camera.
    for (int round = 0; round < 3; ++round) ASSERT_TRUE(api.FindGevDevice(address, 0.5));
    ASSERT_TRUE(api.FindAllDevices(0.5, 0x01, 0));
    ASSERT_TRUE(api.FindGevDevice(address, 0.5));
    const std::vector<IDevice*> all = api.GetAllDevices();
    ASSERT_EQ(all.size(), 1u);
    auto* device = static_cast<CDevice*>(all[0]);
    EXPECT_EQ(device->GetDeviceType(), c.type);
    EXPECT_EQ(device->GetStatus(), c.status);
    EXPECT_EQ(device->GetIpAddress(), address);
    EXPECT_EQ(device->GetSerialNumber(), "SN0");
    EXPECT_TRUE(device->IsOnNetwork());

    // The type filter for devices under an unsupported driver keeps exactly those.
    ASSERT_TRUE(api.FindAllDevices(0.5, 0x01, 4));
    ASSERT_EQ(api.GetAllDevices().size(), 1u);
    EXPECT_EQ(static_cast<CDevice*>(api.GetAllDevices()[0])->IsOnNetwork(), c.type == kDeviceTypeGevUnsupported);
  }
}

uint64_t LittleValue(const uint8_t* bytes, size_t length) {
  uint64_t value = 0;
  for (size_t i = length; i > 0; --i) value = value << 8 | bytes[i - 1];
  return value;
}

struct WriteCase {
  const char* what;
  uint32_t address;
  std::vector<uint8_t> bytes;  // as written, little-endian
  uint32_t reaches;            // the value the driver receives
};

TEST(FilterDriverApi, WritesOfAddressesTheApiDoesNotKeepReachTheDriver) {
  const WriteCase cases[] = {
      {"4 bytes", 0xE010, {0xBE, 0xBA, 0xFE, 0xCA}, 0xCAFEBABE},
      {"8 bytes: the low 32 bits", 0x0000, {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}, 0x55667788},
      {"2 bytes: high bytes 0", 0xFFFF, {0x34, 0x12}, 0x1234},
      {"1 byte at the highest address", 0xFFFFFFFF, {0xAB}, 0xAB},
      {"more than 8 bytes: the first 8 count", 0x10000, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0x04030201},
      {"the read-only port in use", apireg::kStreamPortInUse, {7, 0, 0, 0}, 7},
  };
  sim::SimFilterDriverInstall driver;
  CLumivexAPI api([] { return std::vector<AdapterAddress>{}; });
  api.Start();
  ASSERT_TRUE(api.IsUsingKernelDriver());
  CApiParameters& port = api.Parameters();
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.what);
    driver->ClearLog();
    port.Write(c.bytes.data(), c.address, static_cast<int64_t>(c.bytes.size()));
    EXPECT_EQ(driver->Parameter(c.address), c.reaches);
    const auto log = driver->Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].code, filter::kSetParameter);
    ASSERT_EQ(log[0].input.size(), 8u) << "address, value";
    EXPECT_EQ(LittleValue(log[0].input.data(), 4), c.address);
    EXPECT_EQ(LittleValue(log[0].input.data() + 4, 4), c.reaches);
  }
  // Settings the API object keeps never reach the driver.
  driver->ClearLog();
  const uint32_t count = 12;
  port.Write(&count, apireg::kFrameBufferCount, 4);
  EXPECT_EQ(driver->CountOf(filter::kSetParameter), 0u);
  EXPECT_EQ(api.FrameBufferCount(), 12u);
  api.Stop();
}

struct ReadCase {
  const char* what;
  uint32_t address;
  size_t length;
  bool driverFails;
  size_t written;  // bytes of the driver's value that land in the buffer
};

TEST(FilterDriverApi, ReadsOfAddressesTheApiDoesNotKeepComeFromTheDriver) {
  const ReadCase cases[] = {
      {"8 bytes", 0xE020, 8, false, 8},
      {"4 bytes", 0xE020, 4, false, 4},
      {"1 byte", 0xE020, 1, false, 1},
      {"more than 8 bytes: 8 written", 0xE020, 12, false, 8},
      {"the apply command", apireg::kApplyPortRange, 4, false, 4},
      {"driver refuses: the preset 0", 0xE020, 8, true, 8},
  };
  sim::SimFilterDriverInstall driver;
  CLumivexAPI api([] { return std::vector<AdapterAddress>{}; });
  api.Start();
  ASSERT_TRUE(api.IsUsingKernelDriver());
  CApiParameters& port = api.Parameters();
  const uint64_t value = 0x8877665544332211ull;
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    driver->SetParameter(c.address, value);
    driver->ClearFaults();
    if (c.driverFails) driver->SetFault(filter::kGetParameter, sim::Failing());
    driver->ClearLog();
    std::vector<uint8_t> buffer(16, 0xEE);
    port.Read(buffer.data(), c.address, static_cast<int64_t>(c.length));
    const uint64_t expected = c.driverFails ? 0 : value;
    for (size_t i = 0; i < buffer.size(); ++i) {
      const uint8_t want = i < c.written ? static_cast<uint8_t>(expected >> (8 * i)) : 0xEE;
      EXPECT_EQ(buffer[i], want) << "byte " << i;
    }
    const auto log = driver->Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].code, filter::kGetParameter);
    ASSERT_EQ(log[0].input.size(), 4u);
    EXPECT_EQ(LittleValue(log[0].input.data(), 4), c.address);
  }
  api.Stop();
}

TEST(FilterDriverApi, BackToBackWaitsAreEachWokenByTheNextFrame) {
  sim::SimFilterDriverInstall driver;
  CameraRig rig{1, false, CameraDescription()};
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  rig.StartApi();
  CLumivexAPI& api = rig.Api();
  ASSERT_TRUE(api.IsUsingKernelDriver());
  CDevice* device = rig.ConnectFull(0);
  ASSERT_NE(device, nullptr);
  const uint32_t camera = rig.Host(0).CameraAddress();
  ASSERT_TRUE(driver->HasChannel(camera));
  // Each wait starts right after the previous one ended and stopped the poll: the new wait
  // must restart it, or it sleeps through its frame until the time-out.
  for (uint32_t id = 1; id <= 100; ++id) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(device->IsBufferEmpty());
    auto waited = std::async(std::launch::async, [&] { return device->WaitForImage(3.0); });
    ASSERT_TRUE(WaitUntil([&] { return api.ImageWaiterCount() == 1; }));
    sim::SimFilterFrame frame;
    frame.blockId = id;
    ASSERT_TRUE(driver->Deliver(camera, frame));
    ASSERT_TRUE(waited.get());
    IImageInfo* image = nullptr;
    ASSERT_TRUE(device->GetImageInfo(&image));
    EXPECT_EQ(image->GetImageID(), id);
    ASSERT_TRUE(device->PopImage(image));
  }
  device->Disconnect();
}

}  // namespace
}  // namespace lmvx::test
