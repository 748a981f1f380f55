// The camera API object with the simulated drivers installed: which GigE engine start-up
// picks (and its fall-back), the USB3 Vision engine and both driver versions, the API
// parameters that reach the filter driver, shutdown closing both engines, and the library
// left at exit with a driver handle open.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "acquisition/filter_driver_requests.h"
#include "acquisition/kernel_image_engine.h"
#include "control/api_parameters.h"
#include "control/lumivex_api.h"
#include "lumivex/lmvx.h"
#include "platform/device_tree.h"
#include "support/drivers/sim_faults.h"
#include "support/drivers/sim_filter_driver.h"

namespace lmvx {
namespace {

using sim::SimFilterDriverInstall;

uint32_t ReadU32(CApiParameters& port, uint32_t address) {
  uint32_t value = 0;
  port.Read(&value, address, 4);
  return value;
}

void WriteU32(CApiParameters& port, uint32_t address, uint32_t value) { port.Write(&value, address, 4); }

struct StartCase {
  const char* what;
  bool globalName;
  bool refusePort;
  bool kernel;
};

TEST(ApiEngines, StartUpPicksTheFilterEngineOnlyWhenItTakesTheStreamPort) {
  const StartCase cases[] = {
      {"device name", false, false, true},
      {"global device name", true, false, true},
      {"driver refuses the stream port", false, true, false},
  };
  for (const StartCase& c : cases) {
    SimFilterDriverInstall driver("3.2.0.1", c.globalName);
    if (c.refusePort) driver->SetFault(filter::kStreamPort, sim::Failing());
    CLumivexAPI api([] { return std::vector<AdapterAddress>{}; });
    api.Start();
    EXPECT_EQ(api.InitFailureCount(), 0u) << c.what;
    EXPECT_EQ(api.IsUsingKernelDriver(), c.kernel) << c.what;
    EXPECT_EQ(api.StreamChannelPacketDelay(), c.kernel ? 0u : kSocketEnginePacketDelay) << c.what;
    ASSERT_NE(api.GigeEngine(), nullptr) << c.what;
    EXPECT_EQ(dynamic_cast<CKernelImageEngine*>(api.GigeEngine().get()) != nullptr, c.kernel) << c.what;
    EXPECT_EQ(api.GetGevDriverVersion(), c.kernel ? "3.2.0.1" : "3.4.2.0") << c.what;
    EXPECT_EQ(driver->OpenHandles(), c.kernel ? 1u : 0u) << c.what << ": a refused engine leaves no handle";
    if (c.kernel) {
      EXPECT_EQ(api.GetStreamPort(), driver->StreamPort()) << c.what;
    }
    ASSERT_NE(api.U3vEngine(), nullptr) << c.what;
    api.Stop();
    EXPECT_EQ(driver->OpenHandles(), 0u) << c.what << ": shutdown closed the driver";
    EXPECT_EQ(api.GigeEngine(), nullptr);
    EXPECT_EQ(api.U3vEngine(), nullptr);
  }
}

TEST(ApiEngines, ShutdownClosesEveryChannelInTheDriver) {
  SimFilterDriverInstall driver;
  CLumivexAPI api([] { return std::vector<AdapterAddress>{}; });
  api.Start();
  ASSERT_TRUE(api.IsUsingKernelDriver());
  ASSERT_TRUE(api.GigeEngine()->OpenChannel(0xA9FE0102, 0xA9FE0101, api.FrameBufferCount()));
  EXPECT_EQ(driver->ChannelFrameCount(0xA9FE0102), 10u);
  api.Stop();
  EXPECT_FALSE(driver->HasChannel(0xA9FE0102));
}

// Shutdown while the driver keeps an image call's get or pop request waiting (a request it
// holds): the request ends, shutdown returns well within its bound and leaves the driver no
// channel and no frame.
TEST(ApiEngines, ShutdownEndsAnImageRequestTheDriverKeepsWaiting) {
  constexpr uint32_t kCamera = 0xA9FE0102;
  for (const uint32_t code : {filter::kGetImage, filter::kPopImage}) {
    SimFilterDriverInstall driver;
    CLumivexAPI api([] { return std::vector<AdapterAddress>{}; });
    api.Start();
    ASSERT_TRUE(api.IsUsingKernelDriver());
    const std::shared_ptr<IImageEngine> engine = api.GigeEngine();
    ASSERT_TRUE(engine->OpenChannel(kCamera, 0xA9FE0101, api.FrameBufferCount()));
    sim::SimFilterFrame frame;
    frame.blockId = 1;
    ASSERT_TRUE(driver->Deliver(kCamera, frame));
    FrameRecord* record = nullptr;
    if (code == filter::kPopImage) {
      ASSERT_TRUE(engine->GetImageInfo(kCamera, &record));
    }
    driver->SetFault(code, sim::Delayed(std::chrono::seconds(20)));
    std::thread caller([&] {
      if (code == filter::kPopImage) {
        engine->PopImage(kCamera, record);
      } else {
        engine->GetImageInfo(kCamera, &record);
      }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (driver->Waiting() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_EQ(driver->Waiting(), 1u) << "the request never reached the driver";
    driver->ClearFaults();  // that request stays held; later ones are answered
    const auto start = std::chrono::steady_clock::now();
    api.Stop();
    const auto took = std::chrono::steady_clock::now() - start;
    caller.join();
    EXPECT_LT(took, std::chrono::seconds(5)) << std::hex << code;
    EXPECT_EQ(driver->ChannelCount(), 0u);
    EXPECT_EQ(driver->StrandedFrames(), 0u);
    EXPECT_EQ(driver->OpenHandles(), 0u);
  }
}

TEST(ApiEngines, ParametersReachTheFilterDriver) {
  SimFilterDriverInstall driver;
  CLumivexAPI api([] { return std::vector<AdapterAddress>{}; });
  api.Start();
  ASSERT_TRUE(api.IsUsingKernelDriver());
  CApiParameters& port = api.Parameters();
  // An address the API object does not keep is a driver parameter.
  WriteU32(port, 0xE010, 0xCAFE);
  EXPECT_EQ(driver->Parameter(0xE010), 0xCAFEu);
  EXPECT_EQ(ReadU32(port, 0xE010), 0xCAFEu);

  WriteU32(port, apireg::kPortRangeEnable, 1);
  WriteU32(port, apireg::kPortRangeLow, 65535);
  WriteU32(port, apireg::kPortRangeHigh, 65535);
  WriteU32(port, apireg::kApplyPortRange, 1);
  EXPECT_EQ(api.GetStreamPort(), 65535);
  EXPECT_EQ(driver->StreamPort(), 65535);
  EXPECT_EQ(ReadU32(port, apireg::kStreamPortInUse), 65535u);
  api.Stop();
}

TEST(ApiEngines, DriverVersionsWithoutDrivers) {
  platform::DeviceTree::Instance().RemoveDriverFile(kU3vDriverFile);
  CLumivexAPI api([] { return std::vector<AdapterAddress>{}; });
  api.Start();
  EXPECT_FALSE(api.IsUsingKernelDriver());
  EXPECT_EQ(api.GetU3VDriverVersion(), "0");
  platform::DeviceTree::Instance().InstallDriverFile(kU3vDriverFile, "3.0.1.7");
  EXPECT_EQ(api.GetU3VDriverVersion(), "3.0.1.7");
  platform::DeviceTree::Instance().RemoveDriverFile(kU3vDriverFile);
  api.Stop();
}

// At exit the library's holder destroys a camera API that is still there; its filter engine
// then closes its driver handle, so the driver registry must still be alive.
TEST(ApiEnginesDeathTest, ExitWithTheFilterEngineOpenEndsCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static SimFilterDriverInstall driver;
        lmvx_InitCameraAPI();
        std::exit(lmvx_ICameraAPI_IsUsingKernelDriver(lmvx_GetCameraAPI()) ? 7 : 1);
      },
      testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace lmvx
