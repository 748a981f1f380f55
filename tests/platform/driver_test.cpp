// Driver handles and device I/O control over the in-process driver registry.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include "platform/driver.h"

namespace lmvx::platform {
namespace {

// Answers every request by echoing its input (plus one) and recording what it saw; code
// 0xB10C blocks until its handle is cancelled.
class EchoDriver : public IDriverDevice {
 public:
  static constexpr uint32_t kBlockingCode = 0x8000B10C;

  // Records the request before choosing a branch, so refused requests leave their addresses and
  // lengths behind too. The tests compare the saved addresses but do not read through them.
  bool Control(DriverRequest& request) override {
    lastInput = request.input;
    lastOutput = request.output;
    lastInputLength = request.inputLength;
    lastOutputLength = request.outputLength;
    if (request.code == kBlockingCode) {
      std::unique_lock<std::mutex> lock(mutex);
      // Set under the mutex and announced before waiting, so a test can tell that the request has
      // arrived. The wait then releases the mutex, which OnCancel needs.
      blocked = true;
      condition.notify_all();
      condition.wait(lock, [&] { return request.Cancelled(); });
      return false;
    }
    if (fail) return false;
    // The shorter length bounds the copy: 4 bytes in and room for 8 give n = 4, and bytesReturned
    // says 4. Each byte is read before the same index is written, so input and output may be one
    // buffer.
    const size_t n = std::min(request.inputLength, request.outputLength);
    auto* out = static_cast<uint8_t*>(request.output);
    const auto* in = static_cast<const uint8_t*>(request.input);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(in[i] + 1);
    request.bytesReturned = n;
    return true;
  }
  // Taking the mutex keeps the notification from falling between the waiter's check of Cancelled()
  // and its going to sleep, where it would be lost.
  void OnCancel(uint64_t) override {
    std::lock_guard<std::mutex> lock(mutex);
    condition.notify_all();
  }

  // Checked after the blocking branch, so it has no effect on kBlockingCode.
  bool fail = false;
  const void* lastInput = nullptr;
  void* lastOutput = nullptr;
  size_t lastInputLength = 0;
  size_t lastOutputLength = 0;
  std::mutex mutex;
  std::condition_variable condition;
  // Guarded by `mutex` and not reset after the wait, so a second blocking request on the same
  // object could not be told from the first.
  bool blocked = false;
};

class DriverTest : public testing::Test {
 protected:
  // The registry is shared by all tests in the process, so a driver left registered could be found
  // by the next one.
  void TearDown() override {
    DriverRegistry::Instance().UnregisterAll();
    EXPECT_EQ(DriverRegistry::Instance().OpenHandleCount(), 0u) << "a handle leaked";
  }
};

TEST_F(DriverTest, NothingRegisteredMeansNoFilterDriver) {
  const DriverHandle handle = OpenFilterDriver();
  EXPECT_FALSE(IsDriverHandleValid(handle));
  EXPECT_EQ(handle, InvalidDriverHandle());
  EXPECT_EQ(handle, ~DriverHandle{0});
  CloseDriverHandle(handle);  // does nothing
  EXPECT_FALSE(IoControlNoBuffers(handle, 0x12082C));
}

TEST_F(DriverTest, FilterDriverFoundUnderEitherName) {
  for (const char* name : {kFilterDriverName, kFilterDriverGlobalName}) {
    // Each name is registered alone and removed before the next turn, so the second cannot pass
    // because the first is still there.
    DriverRegistry::Instance().Register(name, std::make_shared<EchoDriver>());
    const DriverHandle handle = OpenFilterDriver();
    EXPECT_TRUE(IsDriverHandleValid(handle)) << name;
    EXPECT_EQ(DriverRegistry::Instance().OpenHandleCount(), 1u);
    CloseDriverHandle(handle);
    DriverRegistry::Instance().UnregisterAll();
  }
  // The loop would pass with whatever the constants hold, so their spelling is pinned here.
  EXPECT_STREQ(kFilterDriverName, "\\\\.\\Kaldrev");
  EXPECT_STREQ(kFilterDriverGlobalName, "\\\\.\\Globals\\Kaldrev");
}

TEST_F(DriverTest, BufferedRequestsSeeACopyAndDirectOnesTheCallersBuffer) {
  auto driver = std::make_shared<EchoDriver>();
  DriverRegistry::Instance().Register("dev", driver);
  const DriverHandle handle = OpenDriver("dev");
  ASSERT_TRUE(IsDriverHandleValid(handle));

  uint8_t in[4] = {1, 2, 3, 4};
  uint8_t out[8] = {};
  size_t returned = 0;
  // Goes to the registry directly because the byte count is wanted, which the wrapper calls below
  // do not hand back.
  ASSERT_TRUE(DriverRegistry::Instance().Control(handle, 0x120830, in, sizeof in, out, sizeof out, &returned));
  EXPECT_EQ(returned, sizeof in);
  EXPECT_NE(driver->lastInput, static_cast<const void*>(in)) << "buffered requests must not see the caller's buffer";
  EXPECT_EQ(driver->lastInput, driver->lastOutput) << "one system buffer, as the platform does";
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[3], 5);
  EXPECT_EQ(out[4], 0) << "nothing beyond what the driver returned";
  // The wrappers count a reply shorter than the record as failed; a whole one passes.
  EXPECT_FALSE(IoControlInOut(handle, 0x120830, in, sizeof in, out, sizeof out));
  // As long as the input, so the 4 bytes echoed fill it, where the 8-byte `out` above was left
  // half empty.
  uint8_t whole[4] = {};
  EXPECT_TRUE(IoControlInOut(handle, 0x120830, in, sizeof in, whole, sizeof whole));
  EXPECT_EQ(whole[3], 5);

  // The frame-buffer registration request passes the caller's buffer address and length.
  uint8_t frame[64] = {};
  ASSERT_TRUE(IoControlIn(handle, 0x120877, frame, sizeof frame));
  EXPECT_EQ(driver->lastInput, static_cast<const void*>(frame));
  EXPECT_EQ(driver->lastInputLength, sizeof frame);

  // In place: the same buffer in and out.
  uint8_t buffer[3] = {7, 8, 9};
  ASSERT_TRUE(IoControlInPlace(handle, 0x8000E018, buffer, sizeof buffer));
  EXPECT_EQ(buffer[0], 8);
  EXPECT_EQ(buffer[2], 10);

  // A failed request leaves the output untouched.
  driver->fail = true;
  uint8_t untouched[2] = {0xAA, 0xBB};
  // The driver gives up before it writes any output or sets bytesReturned.
  EXPECT_FALSE(IoControlOut(handle, 0x120834, untouched, sizeof untouched));
  EXPECT_EQ(untouched[0], 0xAA);
  CloseDriverHandle(handle);
  EXPECT_FALSE(IoControlNoBuffers(handle, 0x120834)) << "a closed handle serves nothing";
}

TEST_F(DriverTest, ClosingTheHandleCancelsABlockedRequest) {
  auto driver = std::make_shared<EchoDriver>();
  DriverRegistry::Instance().Register("dev", driver);
  const DriverHandle handle = OpenDriver("dev");
  // Needs a thread of its own, since the request does not return until the handle is closed below.
  auto pending = std::async(std::launch::async, [&] { return IoControlNoBuffers(handle, EchoDriver::kBlockingCode); });
  {
    // The close must come after the request has reached the driver; a request on an already closed
    // handle also returns false and would prove nothing about cancelling. The scope drops the lock
    // before the close, because OnCancel takes the same mutex.
    std::unique_lock<std::mutex> lock(driver->mutex);
    ASSERT_TRUE(driver->condition.wait_for(lock, std::chrono::seconds(10), [&] { return driver->blocked; }));
  }
  CloseDriverHandle(handle);
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_FALSE(pending.get());
}

// TearDown adds the second half of this check: a refused open must not leave a handle counted as
// open.
TEST_F(DriverTest, RefusedOpenGivesTheInvalidHandle) {
  class Refusing : public EchoDriver {
    bool OnOpen(uint64_t) override { return false; }
  };
  DriverRegistry::Instance().Register("dev", std::make_shared<Refusing>());
  EXPECT_FALSE(IsDriverHandleValid(OpenDriver("dev")));
}

}  // namespace
}  // namespace lmvx::platform
