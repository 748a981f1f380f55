// An application's event handler that calls back into the library for the device whose
// event it handles, through the C interface against the test camera. Each round either works
// (what the handler asked for is done) or fails at once with a last-error code; none waits
// for a lock its own thread holds. Every round ends within a bound; afterwards the device's
// state and the camera's control register agree with what the calls did.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "device/device_test_util.h"  // WaitUntil
#include "lumivex/lmvx.h"
#include "support/camera/camera_description.h"
#include "support/camera_rig.h"

namespace lmvx::test {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kCodeConnected = 1;
constexpr uint32_t kCodeDisconnected = 2;
constexpr uint32_t kCodeLog = 3;
constexpr uint32_t kLastErrorOnLibraryThread = 10;
// A round that has not ended by then waits on its own thread for good.
constexpr auto kRoundBound = 30s;

// What the handler does, once, on the first event that matches.
struct Reaction {
  uint32_t code = 0;
  const char* logText = nullptr;  // code 3: the record's text must contain it
  std::function<void(LmvxCameraAPI, LmvxDevice)> call;
  std::atomic<bool> fired{false};
  std::atomic<bool> done{false};
};

std::mutex g_reactionMutex;
std::shared_ptr<Reaction> g_reaction;

void OnEvent(LmvxCameraAPI api, LmvxDevice device, uint32_t code, const lmvx_EventData* data) {
  std::shared_ptr<Reaction> reaction;
  {
    std::lock_guard<std::mutex> lock(g_reactionMutex);
    reaction = g_reaction;
  }
  if (!reaction || code != reaction->code) return;
  if (reaction->logText != nullptr && (data->text == nullptr || std::strstr(data->text, reaction->logText) == nullptr))
    return;
  if (reaction->fired.exchange(true)) return;
  reaction->call(api, device);
  reaction->done = true;
}

// Where the round starts, what starts it, and what the handler calls.
enum class Start { kDisconnected, kConnected };
enum class Trigger { kConnect, kDisconnect, kLoseCamera };
enum class HandlerCall { kConnect, kDisconnect, kReadWidth, kGetAllDevices };

struct Round {
  const char* name;
  Start start;
  Trigger trigger;
  uint32_t code;
  const char* logText;
  HandlerCall call;
  bool connectedAfter;   // the device, and the camera's control, at the end
  bool handlerCallOk;    // what the handler's call returned (or found)
  uint32_t lastError;    // set by the handler's call (0: not looked at)
};

void PrintTo(const Round& round, std::ostream* out) { *out << round.name; }

const Round kRounds[] = {
    {"DisconnectOnConnected", Start::kDisconnected, Trigger::kConnect, kCodeConnected, nullptr,
     HandlerCall::kDisconnect, false, true, 0},
    {"DisconnectOnConnectedRecord", Start::kDisconnected, Trigger::kConnect, kCodeLog, "Connected to device.",
     HandlerCall::kDisconnect, false, true, 0},
    {"ReadFeatureOnConnected", Start::kDisconnected, Trigger::kConnect, kCodeConnected, nullptr,
     HandlerCall::kReadWidth, true, true, 0},
    {"GetAllDevicesOnConnected", Start::kDisconnected, Trigger::kConnect, kCodeConnected, nullptr,
     HandlerCall::kGetAllDevices, true, true, 0},
    {"ReconnectOnDisconnected", Start::kConnected, Trigger::kDisconnect, kCodeDisconnected, nullptr,
     HandlerCall::kConnect, true, true, 0},
    {"ReconnectOnDisconnectedRecord", Start::kConnected, Trigger::kDisconnect, kCodeLog,
     "Disconnected from device.", HandlerCall::kConnect, true, true, 0},
    // A lost camera is reported on the library's worker, which runs every exchange: there
    // the calls fail at once.
    {"ReconnectOnLostOnTheWorker", Start::kConnected, Trigger::kLoseCamera, kCodeDisconnected, nullptr,
     HandlerCall::kConnect, false, false, kLastErrorOnLibraryThread},
    {"DisconnectOnLostOnTheWorker", Start::kConnected, Trigger::kLoseCamera, kCodeDisconnected, nullptr,
     HandlerCall::kDisconnect, false, true, kLastErrorOnLibraryThread},
};

class HandlerCalls : public ::testing::TestWithParam<Round> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig_.Ok()) << rig_.Error();
    lmvx_InitCameraAPI();
    api_ = lmvx_GetCameraAPI();
    ASSERT_NE(api_, nullptr);
    ASSERT_TRUE(lmvx_ICameraAPI_SetHeartbeatTime(api_, 0.125));  // a lost camera is seen soon
    ASSERT_TRUE(lmvx_ICameraAPI_FindGevDevice(api_, rig_.Host(0).CameraAddress(), 0.0));
    LmvxDevice* devices = nullptr;
    uint32_t count = 0;
    lmvx_ICameraAPI_GetDeviceByIp(api_, rig_.Host(0).CameraAddress(), &devices, &count);
    ASSERT_EQ(count, 1u);
    device_ = devices[0];
    ASSERT_TRUE(lmvx_ICameraAPI_RegisterCallback(api_, OnEvent));
  }

  void TearDown() override {
    {
      std::lock_guard<std::mutex> lock(g_reactionMutex);
      g_reaction.reset();
    }
    if (api_ != nullptr) lmvx_ICameraAPI_UnregisterCallback(api_, OnEvent);
    lmvx_ExitCameraAPI();
  }

  // Runs `action` on a thread of its own; a round that outlives the bound ends the program,
  // as that thread cannot be stopped.
  void Bounded(const char* what, std::function<void()> action) {
    std::packaged_task<void()> task(std::move(action));
    std::future<void> finished = task.get_future();
    std::thread(std::move(task)).detach();
    if (finished.wait_for(kRoundBound) == std::future_status::ready) return;
    std::fprintf(stderr, "%s: %s did not end within the bound: a handler's call waits for its own thread\n",
                 GetParam().name, what);
    std::_Exit(1);
  }

  CameraRig rig_{1, false, CameraDescription()};
  LmvxCameraAPI api_ = nullptr;
  LmvxDevice device_ = nullptr;
};

TEST_P(HandlerCalls, EndsAndLeavesTheStateTheCallsMade) {
  const Round& round = GetParam();
  if (round.start == Start::kConnected) {
    ASSERT_TRUE(lmvx_IDevice_Connect(device_));
  }
  lmvx_ICameraAPI_GetLastError(api_, true);

  std::atomic<bool> callOk{false};
  std::atomic<uint32_t> lastError{0};
  auto reaction = std::make_shared<Reaction>();
  reaction->code = round.code;
  reaction->logText = round.logText;
  reaction->call = [&, expected = device_](LmvxCameraAPI api, LmvxDevice device) {
    bool ok = false;
    switch (round.call) {
      case HandlerCall::kConnect:
        ok = lmvx_IDevice_Connect(device);
        break;
      case HandlerCall::kDisconnect:
        lmvx_IDevice_Disconnect(device);
        ok = !lmvx_IDevice_IsConnected(device);
        break;
      case HandlerCall::kReadWidth: {
        int64_t width = 0;
        ok = lmvx_IDevice_GetIntegerNodeValue(device, "Width", &width) && width == 640;
        break;
      }
      case HandlerCall::kGetAllDevices: {
        LmvxDevice* devices = nullptr;
        uint32_t count = 0;
        lmvx_ICameraAPI_GetAllDevices(api, &devices, &count);
        ok = count == 1 && devices[0] == expected;
        break;
      }
    }
    lastError = lmvx_ICameraAPI_GetLastError(api, false);
    callOk = ok;
  };
  {
    std::lock_guard<std::mutex> lock(g_reactionMutex);
    g_reaction = reaction;
  }

  switch (round.trigger) {
    case Trigger::kConnect:
      Bounded("Connect", [&] { EXPECT_TRUE(lmvx_IDevice_Connect(device_)); });
      break;
    case Trigger::kDisconnect:
      Bounded("Disconnect", [&] { lmvx_IDevice_Disconnect(device_); });
      break;
    case Trigger::kLoseCamera:
      rig_.Camera(0).SetAnswering(false);
      break;
  }
  // On the caller's thread the handler ran inside the call; on the worker it runs soon.
  Bounded("the handler", [&] { WaitUntil([&] { return reaction->done.load(); }); });
  ASSERT_TRUE(reaction->done) << "the handler was not called";
  EXPECT_EQ(callOk, round.handlerCallOk);
  if (round.lastError != 0) {
    EXPECT_EQ(lastError, round.lastError);
  }

  EXPECT_EQ(lmvx_IDevice_IsConnected(device_), round.connectedAfter);
  const uint32_t host = rig_.Host(0).HostAddress();
  if (round.connectedAfter) {
    EXPECT_EQ(rig_.Camera(0).ControllerAddress(), host);
  } else {
    // A camera that stopped answering gives control back at its heartbeat timeout.
    EXPECT_TRUE(WaitUntil([&] { return rig_.Camera(0).ControllerAddress() == 0; }));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, HandlerCalls, ::testing::ValuesIn(kRounds),
                         [](const auto& info) { return std::string(info.param.name); });

// The device array GetAllDevices returns keeps its place and entries when another export
// that returns a device array runs on the same thread.
TEST(CameraApiArrays, GetAllDevicesKeepsItsArrayAcrossGetDeviceByIp) {
  CameraRig rig{2, false};
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  lmvx_InitCameraAPI();
  LmvxCameraAPI api = lmvx_GetCameraAPI();
  ASSERT_NE(api, nullptr);
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(lmvx_ICameraAPI_FindGevDevice(api, rig.Host(i).CameraAddress(), 0.0));

  LmvxDevice* all = nullptr;
  uint32_t count = 0;
  lmvx_ICameraAPI_GetAllDevices(api, &all, &count);
  ASSERT_EQ(count, 2u);
  ASSERT_NE(all, nullptr);
  const LmvxDevice first = all[0];
  const LmvxDevice second = all[1];
  EXPECT_NE(first, second);
  EXPECT_EQ(lmvx_IDevice_GetIpAddress(first), rig.Host(0).CameraAddress());
  EXPECT_EQ(lmvx_IDevice_GetIpAddress(second), rig.Host(1).CameraAddress());

  LmvxDevice* byIp = nullptr;
  uint32_t found = 0;
  lmvx_ICameraAPI_GetDeviceByIp(api, rig.Host(1).CameraAddress(), &byIp, &found);
  ASSERT_EQ(found, 1u);
  EXPECT_EQ(byIp[0], second);
  EXPECT_NE(byIp, all);
  EXPECT_EQ(all[0], first);
  EXPECT_EQ(all[1], second);
  lmvx_ExitCameraAPI();
}

}  // namespace
}  // namespace lmvx::test
