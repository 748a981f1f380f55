// USB3 Vision memory access of a connected device: whole transfers and pieces, tries, short
// replies, refusal on the worker, and the port's USB3 Vision branch.
#include <chrono>
#include <future>
#include <memory>
#include <numeric>

#include "u3v/u3v_rig.h"

namespace lmvx::test {
namespace {

using U3vMemory = U3vRig;

// Start address of the transfers in the first three tests; Poke puts its value at the same place
// directly in the camera.
constexpr uint64_t kScratch = 0x20;

// Reads and writes share one control code, so a write is told by the first byte of the request
// head. The empty check has to come before that byte is read.
size_t WritesInLog(const sim::SimU3vDriver& driver) {
  size_t writes = 0;
  for (const auto& entry : driver.Log())
    if (entry.code == kU3vControlTransferCode && !entry.head.empty() && entry.head[0] == kU3vWrite) ++writes;
  return writes;
}

TEST_F(U3vMemory, RoundTripsInPiecesTheRecordCanCarry) {
  CDevice* device = Connected("MEM");
  ASSERT_NE(device, nullptr);
  struct Row {
    uint16_t length;
    size_t writes;  // control transfers a write takes
  };
  // 65,527 bytes is the most that one write carries. 65,528 needs a second transfer for its last
  // byte, and 65,535 splits into 65,527 and 8.
  const Row rows[] = {{4, 1}, {65527, 1}, {65528, 2}, {65535, 2}};
  for (const Row& row : rows) {
    std::vector<uint8_t> data(row.length);
    // The pattern starts at the low byte of the length, for example 0xF7 for 65,527 and 0xF8 for
    // 65,528, so data left by the previous row cannot pass as this row's.
    std::iota(data.begin(), data.end(), static_cast<uint8_t>(row.length));
    driver.ClearLog();
    ASSERT_TRUE(device->SetMemoryU3V(kScratch, row.length, data.data(), nullptr, 0.0, true)) << row.length;
    EXPECT_EQ(WritesInLog(driver), row.writes) << row.length;
    driver.ClearLog();
    std::vector<uint8_t> back(row.length);
    ASSERT_TRUE(device->GetMemoryU3V(kScratch, row.length, back.data(), nullptr, 0.0, true)) << row.length;
    EXPECT_EQ(Requests(kU3vControlTransferCode), 1u) << "a read of any 16-bit length is one request";
    EXPECT_EQ(back, data) << row.length;
  }
}

// Each row sets a fault, makes one read and compares the result, the buffer and the number of
// requests that reached the driver.
TEST_F(U3vMemory, TriesFollowTheTimeOutAndShortRepliesFail) {
  CDevice* device = Connected("TRIES");
  ASSERT_NE(device, nullptr);
  const uint32_t stored = 0x0BADCAFE;
  driver.Find("TRIES")->Poke(kU3vSpaceMemory, kScratch, &stored, 4);
  struct Row {
    const char* name;
    sim::SimFault fault;
    double timeout;
    bool ok;
    size_t requests;
  };
  // The first fault field is how many requests fail. With the default time-out three tries are
  // made, so two failures still end in success and three do not; 1.6 s leaves two tries, both used
  // up. The last row fails no request but shortens the replies.
  const Row rows[] = {
      {"default time-out: third try succeeds", {2, {}, std::nullopt}, 0.0, true, 3},
      {"default time-out: three failures", {3, {}, std::nullopt}, 0.0, false, 3},
      {"1.6 s: two tries", {2, {}, std::nullopt}, 1.6, false, 2},
      {"short replies count as failures", {0, {}, 100}, 0.0, false, 3},
  };
  for (const Row& row : rows) {
    driver.SetFault(kU3vControlTransferCode, row.fault);
    driver.ClearLog();
    // A marker different from the stored value, so that an untouched buffer can be told from a
    // filled one.
    uint32_t value = 0xAAAAAAAA;
    EXPECT_EQ(device->GetMemoryU3V(kScratch, 4, &value, nullptr, row.timeout, true), row.ok) << row.name;
    EXPECT_EQ(value, row.ok ? stored : 0xAAAAAAAAu) << row.name << ": a failed read leaves the buffer";
    EXPECT_EQ(Requests(kU3vControlTransferCode), row.requests) << row.name;
    driver.ClearFaults();
  }
}

TEST_F(U3vMemory, RefusedWithoutARequestOnTheWorkerOrWhenNotConnected) {
  CDevice* device = Connected("WORKER");
  ASSERT_NE(device, nullptr);
  driver.ClearLog();
  // Shared with the task, which outlives this test if the worker hangs in the call.
  auto result = std::make_shared<std::promise<bool>>();
  auto onWorker = result->get_future();
  // The task runs on the API's own worker. A memory call that waited there for the worker could
  // not finish, so it has to return false at once, before a request is sent.
  api.Enqueue([device, result] {
    uint32_t value = 0;
    result->set_value(device->GetMemoryU3V(kScratch, 4, &value, nullptr, 0.0, true));
  });
  ASSERT_EQ(onWorker.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the worker waited for itself";
  EXPECT_FALSE(onWorker.get());
  EXPECT_EQ(Requests(kU3vControlTransferCode), 0u) << "the worker sent a request";
  // The second refusal: with the device disconnected, reads and writes from an application thread
  // fail as well, again without a request.
  device->Disconnect();
  driver.ClearLog();
  uint32_t value = 0;
  EXPECT_FALSE(device->GetMemoryU3V(kScratch, 4, &value, nullptr, 0.0, true));
  EXPECT_FALSE(device->SetMemoryU3V(kScratch, 4, &value, nullptr, 0.0, true));
  EXPECT_EQ(Requests(kU3vControlTransferCode), 0u);
}

TEST_F(U3vMemory, PortGoesInPiecesAndRaisesOnFailure) {
  CDevice* device = Connected("PORT");
  ASSERT_NE(device, nullptr);
  // Longer than the 16-bit length of one memory call, so the port must split it: 65,535 bytes
  // (65,527 + 8) and then 4,465, which makes three write transfers.
  std::vector<uint8_t> data(70000);
  // The values repeat after 256 bytes while the pieces break at 65,527 and 65,535, neither a
  // multiple of 256. A later piece stored at the start by mistake would not match.
  std::iota(data.begin(), data.end(), uint8_t{1});
  driver.ClearLog();
  device->Write(data.data(), 0x100, static_cast<int64_t>(data.size()));
  std::vector<uint8_t> back(data.size());
  device->Read(back.data(), 0x100, static_cast<int64_t>(back.size()));
  EXPECT_EQ(back, data);
  EXPECT_EQ(WritesInLog(driver), 3u) << "65,535 bytes in two transfers, then the rest";
  // With no limit on the failures, the retries run out too. Read and Write return nothing, so an
  // exception is how the caller learns of it.
  driver.SetFault(kU3vControlTransferCode, {-1, {}, std::nullopt});
  EXPECT_THROW(device->Read(back.data(), 0x100, 4), GenICam::RuntimeException);
  EXPECT_THROW(device->Write(data.data(), 0x100, 4), GenICam::RuntimeException);
  driver.ClearFaults();
}

}  // namespace
}  // namespace lmvx::test
