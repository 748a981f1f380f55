// The simulated USB3 Vision driver answers the request records as the library sends them:
// control transfers on each address space, the device monitor, unplug and replug, and the
// faults tests ask of it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "support/drivers/sim_u3v_driver.h"
#include "platform/driver.h"
#include "platform/u3v_enumeration.h"

namespace lmvx::sim {
namespace {

using platform::DriverHandle;
using platform::DriverRegistry;
using namespace std::chrono_literals;

// A control-transfer record as the library lays it out, little-endian.
struct Record {
  // Always the full record size and zero-filled, so bytes that the constructor does not set go out
  // as zero.
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kU3vControlRecordSize);

  // Direction 0 reads and 1 writes. The fields are copied bytewise because the 64-bit address
  // starts at offset 12, which is not a multiple of 8. Data is cut to the capacity, but `length`
  // is stored as given, so a record can ask for more than it can hold.
  Record(uint32_t direction, uint32_t space, uint64_t address, uint32_t length, std::vector<uint8_t> data = {}) {
    const uint32_t ack = 1;
    std::memcpy(&bytes[0], &direction, 4);
    std::memcpy(&bytes[4], &ack, 4);
    std::memcpy(&bytes[8], &space, 4);
    std::memcpy(&bytes[12], &address, 8);
    std::memcpy(&bytes[20], &length, 4);
    if (!data.empty()) std::memcpy(&bytes[kU3vControlDataOffset], data.data(), std::min(data.size(), kU3vControlDataCapacity));
  }
  // The reply comes back in the same bytes, so a record that has been sent no longer holds just
  // the request.
  bool Send(DriverHandle handle) {
    return platform::IoControlInPlace(handle, kU3vControlTransferCode, bytes.data(),
                                      static_cast<uint32_t>(bytes.size()));
  }
  // Meaningful as a reply only after Send succeeded; until then these are the bytes the
  // constructor put there.
  std::vector<uint8_t> Data(size_t length) const {
    return {bytes.begin() + kU3vControlDataOffset, bytes.begin() + kU3vControlDataOffset + length};
  }
};

// Leaves out the terminating zero, so a comparison covers just the characters of the text.
std::vector<uint8_t> Text(const std::string& text) { return {text.begin(), text.end()}; }

class SimDriverTest : public testing::Test {
 protected:
  void SetUp() override {
    SimU3vCameraConfig config;
    config.serial = "SERIAL-0123456789AB";  // 19 characters
    // Makes 0x1FFFF the last valid address, which the end-of-memory rows below depend on.
    config.memorySize = 0x20000;
    camera = &driver.AddCamera(config);
    handle = platform::OpenDriver(camera->InterfacePath());
    ASSERT_TRUE(platform::IsDriverHandleValid(handle));
  }
  // Closes the fixture's own handle first, so a count above zero means that the test left another
  // one open.
  void TearDown() override {
    platform::CloseDriverHandle(handle);
    EXPECT_EQ(DriverRegistry::Instance().OpenHandleCount(), 0u);
  }

  // googletest builds a new fixture for each test, so the log starts empty and the tests can
  // expect exact entry counts.
  SimU3vDriver driver;
  SimU3vCamera* camera = nullptr;
  DriverHandle handle = platform::kInvalidDriverHandle;
};

TEST_F(SimDriverTest, ControlTransferRecords) {
  const std::vector<uint8_t> pattern = {0xDE, 0xAD, 0xBE, 0xEF, 0x01};
  // Fills the last five bytes: 0x1FFFB + 5 = 0x20000, the size of the memory.
  camera->Poke(kU3vSpaceMemory, 0x1FFFB, pattern.data(), pattern.size());
  struct Row {
    const char* name;
    Record record;
    bool ok;
    std::vector<uint8_t> data;  // expected at the record's data after a read
  };
  std::vector<Row> rows;
  rows.push_back({"abrm manufacturer", Record(0, kU3vSpaceAbrm, 0x0004, 16), true, Text("Simulated Optics")});
  rows.push_back({"abrm serial", Record(0, kU3vSpaceAbrm, 0x0144, 19), true, Text("SERIAL-0123456789AB")});
  // The rows run in order against one camera, so this write must stay ahead of the read that
  // expects its value.
  rows.push_back({"sirm stream enable written", Record(1, kU3vSpaceSirm, 4, 4, {1, 0, 0, 0}), true, {}});
  rows.push_back({"sirm stream enable read", Record(0, kU3vSpaceSirm, 4, 4), true, {1, 0, 0, 0}});
  rows.push_back({"memory at its very end", Record(0, kU3vSpaceMemory, 0x1FFFB, 5), true, pattern});
  // 0x1FFFC + 5 = 0x20001, one more than the memory size.
  rows.push_back({"memory one byte past its end", Record(0, kU3vSpaceMemory, 0x1FFFC, 5), false, {}});
  // Address plus length wraps to 1 in 64 bits, so a bounds check that merely compared the sum with
  // the size would let this through.
  rows.push_back({"address wrapping around", Record(0, kU3vSpaceMemory, ~uint64_t{0}, 2), false, {}});
  rows.push_back({"unknown space", Record(0, 1, 0, 4), false, {}});
  rows.push_back({"direction neither read nor write", Record(2, kU3vSpaceMemory, 0, 4), false, {}});
  rows.push_back({"whole data field", Record(0, kU3vSpaceMemory, 0, kU3vControlDataCapacity), true, {}});
  rows.push_back({"beyond the data field", Record(0, kU3vSpaceMemory, 0, kU3vControlDataCapacity + 1), false, {}});
  for (auto& row : rows) {
    EXPECT_EQ(row.record.Send(handle), row.ok) << row.name;
    // Successful rows without expected data, such as the write, are checked for their result
    // alone.
    if (row.ok && !row.data.empty()) {
      EXPECT_EQ(row.record.Data(row.data.size()), row.data) << row.name;
    }
  }
  // Peek looks at the camera directly, which shows that the write reached its register and was not
  // just echoed in a reply.
  uint8_t enable[4] = {};
  ASSERT_TRUE(camera->Peek(kU3vSpaceSirm, 4, enable, 4));
  EXPECT_EQ(enable[0], 1);

  // A write lands in memory at the unaligned 64-bit address the record names.
  Record write(1, kU3vSpaceMemory, 0x10003, 3, {7, 8, 9});
  ASSERT_TRUE(write.Send(handle));
  uint8_t written[3] = {};
  camera->Peek(kU3vSpaceMemory, 0x10003, written, 3);
  EXPECT_EQ(std::vector<uint8_t>(written, written + 3), (std::vector<uint8_t>{7, 8, 9}));

  // A record of any other size is refused.
  std::vector<uint8_t> small(kU3vControlRecordSize - 1);
  EXPECT_FALSE(platform::IoControlInPlace(handle, kU3vControlTransferCode, small.data(),
                                          static_cast<uint32_t>(small.size())));

  const auto log = driver.Log();
  // The 11 rows, the separate write and the undersized record make 13 entries: refused requests
  // are logged, Poke and Peek are not.
  ASSERT_EQ(log.size(), rows.size() + 2);
  EXPECT_EQ(log[0].code, kU3vControlTransferCode);
  EXPECT_EQ(log[0].handle, handle);
  // 24 bytes cover the header, whose last field is the length at offset 20. The record has been
  // through Send by now, so this holds only if the header came back as it was logged.
  EXPECT_EQ(log[0].head, std::vector<uint8_t>(rows[0].record.bytes.begin(), rows[0].record.bytes.begin() + 24));
  EXPECT_TRUE(log[0].ok);
  EXPECT_EQ(log[0].bytesReturned, kU3vControlRecordSize);
  // Entry 5 is the read one byte past the end of memory, as the log follows the order of the rows.
  EXPECT_FALSE(log[5].ok);
}

TEST_F(SimDriverTest, FaultsOnCommand) {
  struct Row {
    const char* name;
    SimFault fault;
    bool ok;
  };
  // Each row sets one SimFault field and leaves the others neutral: a number of failures, a delay,
  // or a reply length. The short reply counts as failed because the wrapper wants the whole record
  // back.
  const Row rows[] = {
      {"fails once", {1, 0ms, std::nullopt}, false},
      {"short reply", {0, 0ms, kU3vControlRecordSize - 1}, false},
      {"delayed, then whole", {0, 5ms, std::nullopt}, true},
  };
  for (const auto& row : rows) {
    driver.SetFault(kU3vControlTransferCode, row.fault);
    Record read(0, kU3vSpaceAbrm, 0x0044, 9);
    EXPECT_EQ(read.Send(handle), row.ok) << row.name;
    if (row.ok) {
      EXPECT_EQ(read.Data(9), Text("SimCam U3")) << row.name;
    }
    // Cleared before the second read, so that its success does not depend on the fault having run
    // out by itself.
    driver.ClearFaults();
    Record again(0, kU3vSpaceAbrm, 0x0044, 9);
    EXPECT_TRUE(again.Send(handle)) << row.name << ": the fault is gone";
  }
  const auto log = driver.Log();
  ASSERT_EQ(log.size(), 6u);
  // Each row sends twice, so entry 2 is the first read of the second row, the one with the short
  // reply.
  EXPECT_EQ(log[2].bytesReturned, kU3vControlRecordSize - 1) << "the log shows the short reply";
}

// Needs at least 8 bytes of reply. The word tells how the wait ended: 0 for the end request, 1 for
// an unplugged camera.
uint32_t MonitorWord2(std::vector<uint8_t>& reply) {
  uint32_t word;
  std::memcpy(&word, &reply[4], 4);
  return word;
}

TEST_F(SimDriverTest, MonitorAnswersUnplugAndEndRequest) {
  // A second handle on the same camera: the monitor request stays pending on this one while the
  // fixture's handle sends the request that ends it.
  const DriverHandle monitor = platform::OpenDriver(camera->InterfacePath());
  ASSERT_TRUE(platform::IsDriverHandleValid(monitor));
  std::vector<uint8_t> reply(8);

  // Ended by the end-monitor request on the control handle: second word 0.
  auto ended = std::async(std::launch::async, [&] { return platform::IoControlInPlace(monitor, kU3vMonitorCode, reply.data(), 8); });
  // Makes sure the monitor request is waiting before it is ended; otherwise the end request could
  // arrive first and find nothing to end.
  ASSERT_TRUE(camera->WaitForWaitingRequests(1, 10s));
  uint64_t two = 2;
  ASSERT_TRUE(platform::IoControlInPlace(handle, kU3vMonitorEndCode, &two, 8));
  // The worker's request writes into `reply`, so the buffer may be read only once the future is
  // ready.
  ASSERT_EQ(ended.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(ended.get());
  EXPECT_EQ(MonitorWord2(reply), 0u);

  // Ended by unplugging: second word 1; the old handles serve nothing more.
  reply.assign(8, 0);
  auto gone = std::async(std::launch::async, [&] { return platform::IoControlInPlace(monitor, kU3vMonitorCode, reply.data(), 8); });
  ASSERT_TRUE(camera->WaitForWaitingRequests(1, 10s));
  driver.Unplug(camera->Config().serial);
  ASSERT_EQ(gone.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(gone.get());
  EXPECT_EQ(MonitorWord2(reply), 1u);
  // The unplugged camera is gone in three ways: its open handle fails, its path no longer opens
  // and enumeration does not list it.
  EXPECT_FALSE(Record(0, kU3vSpaceAbrm, 4, 4).Send(handle));
  EXPECT_FALSE(platform::IsDriverHandleValid(platform::OpenDriver(camera->InterfacePath())));
  EXPECT_TRUE(platform::EnumerateUsb3VisionDevices(platform::kUsb3VisionVersionPattern).empty());

  // Replugged: found again with a fresh handle that works; the old one stays dead.
  driver.Replug(camera->Config().serial);
  auto records = platform::EnumerateUsb3VisionDevices(platform::kUsb3VisionVersionPattern);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].status, platform::kU3vUsable);
  EXPECT_EQ(records[0].path, camera->InterfacePath());
  // Enumeration opens a handle for the camera it lists, and that handle is used here without a
  // separate OpenDriver.
  EXPECT_TRUE(Record(0, kU3vSpaceAbrm, 4, 4).Send(records[0].handle));
  EXPECT_FALSE(Record(0, kU3vSpaceAbrm, 4, 4).Send(handle));
  // Must run before TearDown, which would otherwise count the handle that enumeration opened.
  platform::CloseUnclaimedHandles(records);
  platform::CloseDriverHandle(monitor);
}

TEST_F(SimDriverTest, ClosingTheMonitorHandleCancelsTheWait) {
  const DriverHandle monitor = platform::OpenDriver(camera->InterfacePath());
  std::vector<uint8_t> reply(8);
  auto waiting = std::async(std::launch::async, [&] { return platform::IoControlInPlace(monitor, kU3vMonitorCode, reply.data(), 8); });
  ASSERT_TRUE(camera->WaitForWaitingRequests(1, 10s));
  platform::CloseDriverHandle(monitor);
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  // Closing makes the request itself fail, whereas the end request and unplugging complete it with
  // a reply.
  EXPECT_FALSE(waiting.get()) << "a cancelled wait is no report";
  EXPECT_EQ(camera->WaitingRequests(), 0u);
}

TEST_F(SimDriverTest, DelayedRequestEndsOnClose) {
  // The delay is far longer than the 10 seconds allowed below, so finishing in time shows that the
  // close cut it short.
  driver.SetFault(kU3vControlTransferCode, {0, 60s, std::nullopt});
  const DriverHandle other = platform::OpenDriver(camera->InterfacePath());
  auto slow = std::async(std::launch::async, [&] { return Record(0, kU3vSpaceAbrm, 4, 4).Send(other); });
  // Delayed requests count as waiting too, so this confirms that the read is under way before its
  // handle is closed.
  ASSERT_TRUE(camera->WaitForWaitingRequests(1, 10s));
  platform::CloseDriverHandle(other);
  ASSERT_EQ(slow.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(slow.get());
}

// Stands outside the fixture, whose SetUp would add a camera of its own and upset the count of
// two. It therefore checks for leaked handles itself.
TEST(SimDriverEnumeration, ListsEachCameraWithItsStatus) {
  SimU3vDriver driver;
  SimU3vCameraConfig usable;
  SimU3vCameraConfig old = usable;
  // The serial must differ from the default one, since cameras are looked up by it.
  old.serial = "OLD";
  old.driverVersion = "2.9.0.0";
  old.productId = 0x0302;
  driver.AddCamera(usable);
  driver.AddCamera(old);
  auto records = platform::EnumerateUsb3VisionDevices(platform::kUsb3VisionVersionPattern);
  ASSERT_EQ(records.size(), 2u);
  // The records are expected in the order in which the cameras were added.
  EXPECT_EQ(records[0].path, driver.Find(usable.serial)->InterfacePath());
  EXPECT_EQ(records[1].status, platform::kU3vDriverVersionMismatch);
  // The product ID 0x0302 set above appears as four hexadecimal digits with its leading zero; the
  // vendor part comes from the default configuration.
  EXPECT_EQ(platform::Usb3VisionUnusableName(records[1]), "PID_0302 VID_2B1C");
  platform::CloseUnclaimedHandles(records);
  EXPECT_EQ(DriverRegistry::Instance().OpenHandleCount(), 0u);
}

}  // namespace
}  // namespace lmvx::sim
