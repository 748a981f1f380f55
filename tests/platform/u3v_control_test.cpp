// USB3 Vision control transfers against the simulated driver: the records sent, byte for
// byte, the write and read size limits, failed and short replies, the identity strings and
// the log records around the stream-enable register.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "control/callback_event.h"
#include "control/event_hub.h"
#include "control/u3v_control.h"
#include "support/drivers/sim_u3v_driver.h"

namespace lmvx {
namespace {

// Keeps the text of each log record in order of arrival, so that a test can compare the whole
// sequence. The control API works on a bare driver handle, so its records must come with a null
// device, and at severity 2.
class LogSink : public ICallbackEvent {
 public:
  void OnDeviceConnected(IDevice*) override {}
  void OnDeviceDisconnected(IDevice*) override {}
  void OnLog(IDevice* device, LogEventRecord record) override {
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(record.severity, 2u);
    texts.push_back(record.text);
  }
  void OnDeviceNotification(IDevice*, std::string) override {}
  std::vector<std::string> texts;
};

class U3vControlTest : public testing::Test {
 protected:
  void SetUp() override {
    sim::SimU3vCameraConfig config;
    config.serial = "ABCDEFGHIJKLMNOPQRST";  // 20 characters
    // 131072 bytes: the largest read (65552 from address 0) and the largest write (0x10 to 0x10 +
    // 65526) both fit, so the record limits decide those rows and not the end of memory.
    config.memorySize = 0x20000;
    camera = &driver.AddCamera(config);
    handle = platform::OpenDriver(camera->InterfacePath());
    ASSERT_TRUE(platform::IsDriverHandleValid(handle));
    events.Register(&sink);
  }
  void TearDown() override {
    events.Unregister();
    // Closed before the count is read, so a count above zero means a handle was left open
    // elsewhere.
    platform::CloseDriverHandle(handle);
    EXPECT_EQ(platform::DriverRegistry::Instance().OpenHandleCount(), 0u);
  }

  sim::SimU3vDriver driver;
  sim::SimU3vCamera* camera = nullptr;
  platform::DriverHandle handle = platform::kInvalidDriverHandle;
  // Members are destroyed in reverse order: declared this way, the hub outlives the API object
  // that points to it, and the sink outlives both.
  LogSink sink;
  CEventHub events;
  CUSB3VisionAPI api{&events};
};

// The 24 bytes a request must begin with, in host byte order: direction at 0, acknowledge at 4,
// space at 8, address at 12, length at 20. They are copied one by one because a plain struct would
// usually pad the 8-byte address to offset 16.
std::vector<uint8_t> Header(uint32_t direction, uint32_t ack, uint32_t space, uint64_t address, uint32_t length) {
  std::vector<uint8_t> head(24);
  std::memcpy(&head[0], &direction, 4);
  std::memcpy(&head[4], &ack, 4);
  std::memcpy(&head[8], &space, 4);
  std::memcpy(&head[12], &address, 8);
  std::memcpy(&head[20], &length, 4);
  return head;
}

TEST_F(U3vControlTest, RecordsAndSizeLimits) {
  // One byte more than the data field holds, so the row asking for 65553 bytes still has a whole
  // buffer behind it. The rows share it: the ABRM read replaces its first 64 bytes before the
  // largest write sends it, which leaves the last byte written at 0x5A for the check after the
  // loop.
  std::vector<uint8_t> big(kU3vControlDataCapacity + 1, 0x5A);
  struct Row {
    const char* name;
    uint32_t direction;
    bool ack;
    uint32_t space;
    uint64_t address;
    uint32_t length;
    uint32_t bytesToCopy;
    bool sent;  // reached the driver
    bool ok;
  };
  const Row rows[] = {
      {"abrm read", kU3vRead, true, kU3vSpaceAbrm, 0x0044, 64, 64, true, true},
      {"memory read without acknowledge", kU3vRead, false, kU3vSpaceMemory, 0x123456789, 4, 4, true, false},
      {"largest write", kU3vWrite, true, kU3vSpaceMemory, 0x10, 65527, 65527, true, true},
      {"write one byte too many", kU3vWrite, true, kU3vSpaceMemory, 0x10, 65528, 65528, false, false},
      {"whole data field read", kU3vRead, true, kU3vSpaceMemory, 0, 65552, 65552, true, true},
      {"read beyond the record", kU3vRead, true, kU3vSpaceMemory, 0, 65553, 65553, false, false},
  };
  for (const auto& row : rows) {
    driver.ClearLog();
    EXPECT_EQ(api.ControlTransfer(handle, row.direction, row.ack, row.space, row.address, row.length, big.data(),
                                  row.bytesToCopy),
              row.ok)
        << row.name;
    const auto log = driver.Log();
    // An empty log shows that the size check comes before the driver call. ASSERT also keeps
    // log[0] from being read when nothing was sent.
    ASSERT_EQ(log.size(), row.sent ? 1u : 0u) << row.name;
    if (row.sent) {
      EXPECT_EQ(log[0].code, kU3vControlTransferCode);
      EXPECT_EQ(log[0].head, Header(row.direction, row.ack ? 1 : 0, row.space, row.address, row.length)) << row.name;
    }
  }
  uint8_t last = 0;
  ASSERT_TRUE(camera->Peek(kU3vSpaceMemory, 0x10 + 65526, &last, 1));
  EXPECT_EQ(last, 0x5A) << "the largest write reached memory whole";
}

TEST_F(U3vControlTest, FailedOrShortReplyCopiesNothing) {
  const uint32_t stored = 0x11223344;
  camera->Poke(kU3vSpaceMemory, 0x100, &stored, 4);
  struct Row {
    const char* name;
    sim::SimFault fault;
  };
  // The third field shortens the reply, first to the bytes before the data, then to one byte less
  // than a full record. That last row must fail although the missing byte lies far past the four
  // asked for.
  const Row rows[] = {
      {"refused", {1, {}, std::nullopt}},
      {"reply without the data", {0, {}, kU3vControlDataOffset}},
      {"reply one byte short", {0, {}, kU3vControlRecordSize - 1}},
  };
  for (const auto& row : rows) {
    driver.SetFault(kU3vControlTransferCode, row.fault);
    uint32_t value = 0xCAFEF00D;
    EXPECT_FALSE(api.ControlTransfer(handle, kU3vRead, true, kU3vSpaceMemory, 0x100, 4, &value, 4)) << row.name;
    EXPECT_EQ(value, 0xCAFEF00Du) << row.name;
    driver.ClearFaults();
    // The same read without the fault shows that the failure came from the reply and left the
    // handle usable.
    EXPECT_TRUE(api.ControlTransfer(handle, kU3vRead, true, kU3vSpaceMemory, 0x100, 4, &value, 4));
    EXPECT_EQ(value, stored);
  }
}

TEST_F(U3vControlTest, ReadsIdentityStringsCut) {
  uint8_t record[kDiscoveryRecordSize] = {};
  ASSERT_TRUE(api.ReadDeviceInfo(handle, record));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(record + 80)), "Simulated Optics");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(record + 112)), "SimCam U3");
  // The field runs from 224 to 239, 15 characters and the terminating null, so the 20-character
  // serial cannot run into the string at 240.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(record + 224)), "ABCDEFGHIJKLMNO") << "15 characters kept";
  EXPECT_EQ(std::string(reinterpret_cast<char*>(record + 240)), "sim");

  // A failing read fails the whole read and stops it there.
  driver.ClearLog();
  driver.SetFault(kU3vControlTransferCode, {-1, {}, std::nullopt});
  uint8_t other[kDiscoveryRecordSize] = {};
  EXPECT_FALSE(api.ReadDeviceInfo(handle, other));
  EXPECT_EQ(driver.Log().size(), 1u);
}

TEST_F(U3vControlTest, StreamEnableLogRecords) {
  uint8_t one[4] = {1, 0, 0, 0};
  uint8_t zero[4] = {};
  uint8_t read[4] = {};
  ASSERT_TRUE(api.ControlTransfer(handle, kU3vWrite, true, kU3vSpaceSirm, 4, 4, one, 4));
  ASSERT_TRUE(api.ControlTransfer(handle, kU3vRead, true, kU3vSpaceSirm, 4, 4, read, 4));
  ASSERT_TRUE(api.ControlTransfer(handle, kU3vWrite, true, kU3vSpaceSirm, 4, 4, zero, 4));
  ASSERT_TRUE(api.ControlTransfer(handle, kU3vRead, true, kU3vSpaceSirm, 8, 4, read, 4));  // not the register
  // Writing 1 logs two lines, reading the register back logs the return line alone, writing 0 logs
  // two, and the read at address 8 logs none: 2 + 1 + 2 + 0 = 5.
  const std::vector<std::string> expected = {
      "LumivexAPI: StreamEnable/AcqStart.",  "LumivexAPI: Return from StreamEnable/AcqStart.",
      "LumivexAPI: Return from StreamEnable/AcqStart.", "LumivexAPI: StreamDisable/AcqStop.",
      "LumivexAPI: Return from StreamDisable/AcqStop.",
  };
  EXPECT_EQ(sink.texts, expected);
}

}  // namespace
}  // namespace lmvx
