// GVCP exchanges against the test camera: retries and time-outs, acknowledge mismatches,
// size limits, a burst with a bounded number of threads, log records and event handlers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <thread>

#include "device/device_test_util.h"  // WaitUntil
#include "support/camera_rig.h"
#include "support/thread_census.h"

namespace lmvx::test {
namespace {

using namespace std::chrono_literals;

// Preloaded into a status variable before a call. No case here expects it as a real status, so
// finding it afterwards proves that the call left the variable alone, which a preset of 0 could
// not tell from success.
constexpr uint32_t kUntouched = 0x1234;
constexpr uint32_t kScratch = 0x1000;  // free registers of the test camera

// Each test gets a fresh fixture, so a fault set to last forever in one test cannot reach the
// next. The tests script faults into the camera, call the device, then compare the caller's
// results with what the camera logged.
class Exchange : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig_.Ok()) << rig_.Error();
    device_ = rig_.Connect(0);
    ASSERT_NE(device_, nullptr);
    rig_.Api().RegisterCallback(&events_);
    // Drops what connecting sent, so that the counts in a test start from its own requests.
    camera().ClearCommands();
  }
  void TearDown() override {
    // The sink is declared after the rig and so is destroyed before it; unregistering here keeps
    // the API from calling a dead sink. This runs even when SetUp failed, hence the check, and
    // also after a test that has already stopped the API.
    if (rig_.Ok()) rig_.Api().UnregisterCallback();
  }
  TestCamera& camera() { return rig_.Camera(0); }
  // Distinct requests of one command the camera saw from us.
  size_t Requests(uint16_t command) {
    // Counts ids, not datagrams: every attempt goes out under a new id, so a read that is dropped
    // three times counts as 3, while one id logged twice counts once.
    std::set<uint16_t> ids;
    for (const auto& c : camera().Commands())
      if (c.command == command) ids.insert(c.requestId);
    return ids.size();
  }

  CameraRig rig_{1};
  CDevice* device_ = nullptr;
  RecordingEvents events_;
};

struct RetryCase {
  const char* name;
  // The last number of a fault says how many requests it hits: 1 spoils the first attempt only, -1
  // spoils all of them.
  std::vector<Fault> faults;
  bool ok;
  size_t requests;
  uint32_t status;  // kUntouched: the out-parameter keeps its value
};

class ReadRegisterRetry : public Exchange, public testing::WithParamInterface<RetryCase> {};

// The time-out of 0.0 selects the default, which gives three attempts on this rig. A row that
// never succeeds therefore expects 3 requests, and one fault that hits once expects 2.
TEST_P(ReadRegisterRetry, ResultStatusAndRequests) {
  const RetryCase& c = GetParam();
  camera().SetRegister(kScratch, 0xDEADBEEF);
  for (const auto& fault : c.faults) camera().AddFault(gvcp::kReadRegCmd, fault);
  uint32_t value = 0;
  uint32_t status = kUntouched;
  EXPECT_EQ(device_->GetRegister(kScratch, &value, &status, 0.0, true), c.ok);
  EXPECT_EQ(status, c.status);
  if (c.ok) {
    EXPECT_EQ(value, 0xDEADBEEFu);
  }
  // A late answer may still be in flight to the camera's log: wait for it to settle.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(Requests(gvcp::kReadRegCmd), c.requests);
}

// The status column shows how far an answer got. Dropped answers, and those with a wrong id,
// source port or length, count as no answer and leave the status untouched. A refusal by the
// camera is retried and its status kept, until a success replaces it with 0. An answer to the
// right request with the wrong content gives 0xFFFF. In the late case the answer takes 700 ms, so
// the 500 ms attempt has ended and the second request succeeds instead.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadRegisterRetry,
    testing::Values(
        RetryCase{"AnsweredFirst", {}, true, 1, 0},
        RetryCase{"AnsweredSecond", {{FaultKind::kDrop, 0, 1}}, true, 2, 0},
        RetryCase{"Never", {{FaultKind::kDrop, 0, -1}}, false, 3, kUntouched},
        RetryCase{"ErrorStatusEveryTime", {{FaultKind::kWrongStatus, 0x8006, -1}}, false, 3, 0x8006},
        RetryCase{"ErrorThenSuccess", {{FaultKind::kWrongStatus, 0x8007, 1}}, true, 2, 0},
        RetryCase{"LateAckIgnored", {{FaultKind::kDelay, 700, 1}}, true, 2, 0},
        RetryCase{"WrongIdIgnored", {{FaultKind::kWrongId, 0, -1}}, false, 3, kUntouched},
        RetryCase{"WrongSourcePortIgnored", {{FaultKind::kWrongSourcePort, 0, -1}}, false, 3, kUntouched},
        RetryCase{"LengthBeyondDatagramIgnored", {{FaultKind::kShort, 10, -1}}, false, 3, kUntouched},
        RetryCase{"WrongCountIsMismatch", {{FaultKind::kWrongCount, 0, -1}}, false, 3, 0xFFFF},
        RetryCase{"HeaderOnlyIsMismatch", {{FaultKind::kHeaderOnly, 0, -1}}, false, 3, 0xFFFF}),
    [](const auto& info) { return std::string(info.param.name); });

// The count is the time-out divided by the attempt length, rounded down and held between 1 and
// kMaxAttempts: 1.2 / 0.5 = 2.4 gives 2, and 0.1 / 0.5 = 0.2 is raised to 1. Zero and NaN mean the
// default, 1.5 / 0.5 = 3. Huge values must be limited before they become an integer, as converting
// an out-of-range double is undefined.
TEST_F(Exchange, AttemptsFollowTheTimeOutAndSurviveNonsense) {
  CLumivexAPI& api = rig_.Api();  // 0.5 s per attempt, 1.5 s by default
  EXPECT_EQ(api.AttemptCount(0.0), 3);
  EXPECT_EQ(api.AttemptCount(1.2), 2);
  EXPECT_EQ(api.AttemptCount(0.1), 1);
  EXPECT_EQ(api.AttemptCount(-5.0), 1);
  EXPECT_EQ(api.AttemptCount(std::nan("")), 3);
  EXPECT_EQ(api.AttemptCount(1e300), kMaxAttempts);
  EXPECT_EQ(api.AttemptCount(std::numeric_limits<double>::infinity()), kMaxAttempts);
  EXPECT_EQ(api.AttemptCount(-std::numeric_limits<double>::infinity()), 1);
  uint32_t value = 0;
  // The same odd time-outs in real exchanges: at least one attempt is sent and its answer
  // accepted.
  EXPECT_TRUE(device_->GetRegister(gvcp::reg::kHeartbeatTimeout, &value, nullptr, std::nan(""), true));
  EXPECT_TRUE(device_->GetRegister(gvcp::reg::kHeartbeatTimeout, &value, nullptr, -1.0, true));
}

// The limits come from the payload: 135 addresses of 4 bytes make 540 bytes, and 67 address and
// value pairs of 8 bytes make 536. One more of either makes 544, which is refused. For memory, the
// 4-byte address travels with the data, so 536 data bytes fill the same 540.
TEST_F(Exchange, SizeLimitsAreCheckedBeforeAnythingIsSent) {
  std::vector<uint32_t> addresses(136);
  for (size_t i = 0; i < addresses.size(); ++i) addresses[i] = kScratch + 4 * static_cast<uint32_t>(i);
  std::vector<uint32_t> values(136, 7);
  uint32_t status = kUntouched;
  uint16_t index = 0;
  EXPECT_TRUE(device_->GetRegisterMulti(135, addresses.data(), values.data(), nullptr, &status, 0.0, true));
  EXPECT_FALSE(device_->GetRegisterMulti(136, addresses.data(), values.data(), nullptr, &status, 0.0, true));
  EXPECT_EQ(status, gvcp::kStatusInvalidParameter);
  EXPECT_TRUE(device_->SetRegisterMulti(67, addresses.data(), values.data(), &index, &status, 0.0, true));
  EXPECT_EQ(index, 67);
  status = kUntouched;
  EXPECT_FALSE(device_->SetRegisterMulti(68, addresses.data(), values.data(), &index, &status, 0.0, true));
  EXPECT_EQ(status, gvcp::kStatusInvalidParameter);
  std::vector<uint8_t> buffer(540);
  EXPECT_TRUE(device_->GetMemory(TestCamera::kDescriptionAddress, 536, buffer.data(), &status, 0.0, true));
  status = kUntouched;
  // 540 is a multiple of four, so only the size can be the reason for the refusal.
  EXPECT_FALSE(rig_.Api().ExecuteReadMemory(device_, 0, 540, buffer.data(), &status, 0.0, 1));
  EXPECT_EQ(status, gvcp::kStatusInvalidParameter);
  status = kUntouched;
  EXPECT_FALSE(device_->SetMemory(kScratch, 540, buffer.data(), &status, 0.0, true));
  EXPECT_EQ(status, gvcp::kStatusInvalidParameter);
  const auto commands = camera().Commands();
  for (const auto& c : commands) EXPECT_LE(c.bytes.size(), gvcp::kBufferSize);
  // One request for each accepted call and none for memory writes: the refused calls never reached
  // the camera.
  EXPECT_EQ(Requests(gvcp::kReadRegCmd), 1u);
  EXPECT_EQ(Requests(gvcp::kWriteRegCmd), 1u);
  EXPECT_EQ(Requests(gvcp::kReadMemCmd), 1u);
  EXPECT_EQ(Requests(gvcp::kWriteMemCmd), 0u);
}

TEST_F(Exchange, RegistersAndMemoryRoundTrip) {
  const uint32_t addresses[] = {kScratch, kScratch + 4, kScratch + 8};
  // The top bit alone and all bits set would show up any signed or narrowed handling of the
  // values.
  const uint32_t values[] = {1, 0x80000000u, 0xFFFFFFFFu};
  uint16_t index = 0;
  uint32_t status = kUntouched;
  ASSERT_TRUE(device_->SetRegisterMulti(3, addresses, values, &index, &status, 0.0, true));
  EXPECT_EQ(index, 3);
  EXPECT_EQ(status, 0u);
  uint32_t read[3] = {};
  ASSERT_TRUE(device_->GetRegisterMulti(3, addresses, read, nullptr, &status, 0.0, true));
  EXPECT_EQ(std::vector<uint32_t>(read, read + 3), std::vector<uint32_t>(values, values + 3));
  const std::vector<uint8_t> data = {9, 8, 7, 6, 5, 4, 3, 2};
  ASSERT_TRUE(device_->SetMemory(kScratch + 0x100, 8, data.data(), &status, 0.0, true));
  // Room for exactly the 7 bytes asked for; the eighth byte written must not be copied here.
  std::vector<uint8_t> back(7);
  ASSERT_TRUE(device_->GetMemory(kScratch + 0x100, 7, back.data(), &status, 0.0, true));  // odd length
  EXPECT_EQ(back, std::vector<uint8_t>(data.begin(), data.begin() + 7));
  EXPECT_EQ(camera().Memory(kScratch + 0x100, 8), data);
}

TEST_F(Exchange, WriteWithoutAcknowledgeReturnsAtOnce) {
  // This fault loses the acknowledge, not the command: the register still changes, as the end of
  // the test checks.
  camera().AddFault(gvcp::kWriteRegCmd, {FaultKind::kDrop, 0, -1});
  uint32_t status = kUntouched;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(device_->SetRegister(kScratch, 5, &status, 0.0, false));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::duration<double>(kRigAttemptSeconds));
  EXPECT_EQ(status, 0u);
  // The call returns before the camera has necessarily handled the write, so poll for up to a
  // second.
  for (int i = 0; i < 100 && camera().Register(kScratch) != 5; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(camera().Register(kScratch), 5u);
}

TEST_F(Exchange, WriteRegIndexMismatchAndMissingIndex) {
  const uint32_t addresses[] = {kScratch, kScratch + 4, kScratch + 8};
  const uint32_t values[] = {1, 2, 3};
  // The 2 is the index the camera will acknowledge, although three registers were written. The
  // caller gets that index even though the call fails.
  camera().AddFault(gvcp::kWriteRegCmd, {FaultKind::kWrongCount, 2, -1});
  uint16_t index = 0;
  uint32_t status = kUntouched;
  EXPECT_FALSE(device_->SetRegisterMulti(3, addresses, values, &index, &status, 0.3, true));
  EXPECT_EQ(status, 0xFFFFu);
  EXPECT_EQ(index, 2);
  // The first fault never runs out by itself and has to go before the next one is tried.
  camera().ClearFaults();
  camera().AddFault(gvcp::kWriteRegCmd, {FaultKind::kHeaderOnly, 0, -1});
  index = 77;
  status = kUntouched;
  EXPECT_FALSE(device_->SetRegisterMulti(3, addresses, values, &index, &status, 0.3, true));
  EXPECT_EQ(status, 0xFFFFu) << "an acknowledge without its index is a mismatch, not stale bytes";
  EXPECT_EQ(index, 77) << "no index arrived";
}

// A refused register read hands the camera's status to the caller, but a refused memory read gives
// only 0xFFFF; there the log record is what names the real cause. The 0.3 s time-out allows one
// attempt, and each failed call leaves one record.
TEST_F(Exchange, FailuresRaiseExactLogRecords) {
  uint32_t value = 0;
  uint32_t status = kUntouched;
  EXPECT_FALSE(device_->GetRegister(0x00FFFFFD, &value, &status, 0.3, true));  // unaligned: camera refuses
  EXPECT_EQ(status, gvcp::kStatusInvalidAddress);
  std::vector<uint8_t> buffer(16);
  status = kUntouched;
  EXPECT_FALSE(device_->GetMemory(0x7FFFFFF0, 16, buffer.data(), &status, 0.3, true));
  EXPECT_EQ(status, 0xFFFFu) << "every failed READMEM reports 0xFFFF";
  const auto logs = events_.Logs();
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[0].text, "LumivexAPI: Reading from register failed. Status = GEV_STATUS_INVALID_ADDRESS");
  EXPECT_EQ(logs[1].text, "LumivexAPI: Reading from memory failed. Status = GEV_STATUS_INVALID_ADDRESS");
  for (const auto& record : logs) {
    EXPECT_EQ(record.kind, 1u);
    EXPECT_EQ(record.severity, 2u);
    EXPECT_EQ(record.code, 0u);
  }
}

// The first failure runs the handler, which unregisters from within its own delivery; waiting for
// that delivery to end would be waiting for itself. The second failure then finds no handler, so
// one record remains.
TEST_F(Exchange, HandlerMayUnregisterItselfDuringADelivery) {
  events_.onLog = [&](IDevice*, const LogEventRecord&) { rig_.Api().UnregisterCallback(); };
  uint32_t value = 0;
  EXPECT_FALSE(device_->GetRegister(0x00FFFFFD, &value, nullptr, 0.3, true));
  EXPECT_FALSE(device_->GetRegister(0x00FFFFFD, &value, nullptr, 0.3, true));
  EXPECT_EQ(events_.Logs().size(), 1u);
}

TEST_F(Exchange, HandlerOnTheWorkerThatStartsAnExchangeFailsFast) {
  std::optional<bool> result;
  std::chrono::steady_clock::duration took{};
  events_.onLog = [&](IDevice*, const LogEventRecord&) {
    // The inner read fails too and may log in turn; only the first record may start an exchange,
    // or the handler would feed itself.
    if (result) return;
    const auto start = std::chrono::steady_clock::now();
    uint32_t v = 0;
    result = device_->GetRegister(kScratch, &v, nullptr, 0.0, true);
    took = std::chrono::steady_clock::now() - start;
  };
  uint32_t value = 0;
  EXPECT_FALSE(device_->GetRegister(0x00FFFFFD, &value, nullptr, 0.3, true));  // logs on the worker
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(*result);
  // Less than one attempt means that the inner read was refused, not left to time out.
  EXPECT_LT(took, std::chrono::duration<double>(kRigAttemptSeconds));
  EXPECT_TRUE(device_->GetRegister(kScratch, &value, nullptr, 0.0, true)) << "the worker is still serving";
}

TEST_F(Exchange, BurstOfReadsKeepsThreadCountBounded) {
  uint32_t value = 0;
  // One read before the baseline, so that a thread started on first use is already counted.
  ASSERT_TRUE(device_->GetRegister(kScratch, &value, nullptr, 0.0, true));
  const size_t before = LiveThreadCount();
  size_t failures = 0;
  for (int i = 0; i < 1000; ++i) failures += device_->GetRegister(kScratch, &value, nullptr, 0.0, true) ? 0 : 1;
  EXPECT_EQ(failures, 0u);
  EXPECT_EQ(LiveThreadCount(), before);
}

// Every acknowledged attempt arms a deadline in the command-timer pool; an answered one takes
// it back at once, so none of a burst's deadlines ever fires.
TEST_F(Exchange, AnsweredAttemptsArmADeadlineAndTakeItBack) {
  CCommandTimerPool& pool = rig_.Api().CommandTimers();
  const uint64_t expiredBefore = pool.ExpiredCount();
  // 300 ms is inside the 500 ms attempt: the read still succeeds first time, but stays open long
  // enough for its armed deadline to be seen.
  camera().AddFault(gvcp::kReadRegCmd, {FaultKind::kDelay, 300, 1});
  std::atomic<bool> done{false};
  std::thread reader([&] {
    uint32_t value = 0;
    EXPECT_TRUE(device_->GetRegister(kScratch, &value, nullptr, 0.0, true));
    done = true;
  });
  // Also stops once the reader is done, so a missed deadline shows in the next check and not as a
  // long wait.
  EXPECT_TRUE(WaitUntil([&] { return pool.ArmedCount() == 1 || done; }));
  EXPECT_FALSE(done) << "answered late, so the deadline was seen armed while it waited";
  reader.join();
  EXPECT_EQ(pool.ArmedCount(), 0u) << "taken back with its answer";
  uint32_t value = 0;
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(device_->GetRegister(kScratch, &value, nullptr, 0.0, true));
  EXPECT_EQ(pool.ArmedCount(), 0u);
  EXPECT_EQ(pool.ExpiredCount(), expiredBefore) << "no answered attempt's deadline ever fired";
}

// An unanswered attempt is ended by its command timer at the deadline, not by the caller's
// backstop: the deadline fires once per attempt and the call returns soon after it.
TEST_F(Exchange, UnansweredAttemptIsEndedByItsCommandTimer) {
  CCommandTimerPool& pool = rig_.Api().CommandTimers();
  camera().AddFault(gvcp::kReadRegCmd, {FaultKind::kDrop, 0, -1});
  const uint64_t expiredBefore = pool.ExpiredCount();
  uint32_t value = 0;
  uint32_t status = kUntouched;
  // Twice the attempt length gives exactly two attempts, hence two expired deadlines below.
  EXPECT_FALSE(device_->GetRegister(kScratch, &value, &status, 2 * kRigAttemptSeconds, true));
  EXPECT_EQ(status, kUntouched);
  EXPECT_EQ(pool.ExpiredCount(), expiredBefore + 2) << "both attempts ended by the pool";
  EXPECT_EQ(pool.ArmedCount(), 0u);
}

TEST_F(Exchange, DisconnectedDeviceRefusesWithoutSending) {
  rig_.Api().ExecuteDisconnect(device_);
  EXPECT_FALSE(device_->IsConnected());
  EXPECT_EQ(camera().Register(gvcp::reg::kControlChannelPrivilege), 0u);
  // Disconnecting gives up control by a command of its own; clear it so that the empty log speaks
  // only for the refused read.
  camera().ClearCommands();
  uint32_t value = 0;
  EXPECT_FALSE(device_->GetRegister(kScratch, &value, nullptr, 0.0, true));
  EXPECT_TRUE(camera().Commands().empty());
  EXPECT_EQ(events_.DisconnectedCount(), 1u);
}

// The time-out of 0.4 s allows one attempt, and the answer comes after 800 ms, when the call has
// already failed. It must not touch the caller's status, yet it puts the heartbeat counter back
// from 0 to 3, since the camera evidently still answers.
TEST_F(Exchange, LateSuccessAnswerStillShowsTheConnectionAlive) {
  device_->SetHeartbeatCounter(0);
  camera().AddFault(gvcp::kWriteRegCmd, {FaultKind::kDelay, 800, 1});
  uint32_t status = kUntouched;
  EXPECT_FALSE(device_->SetRegister(kScratch, 1, &status, 0.4, true)) << "one attempt, answered too late";
  EXPECT_EQ(status, kUntouched);
  for (int i = 0; i < 300 && device_->GetHeartbeatCounter() != 3; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(device_->GetHeartbeatCounter(), 3u);
}

TEST_F(Exchange, ExchangesGoOnWhileTheWorkerIsHeldUpAndAFailedWriteIsNeverSentLater) {
  // A log handler that holds the worker far longer than an attempt.
  std::atomic<bool> holding{false};
  std::atomic<bool> released{false};
  events_.onLog = [&](IDevice*, const LogEventRecord&) {
    // Only the first record sleeps; the one from the failed write below returns at once and does
    // not prolong the hold.
    if (holding.exchange(true)) return;
    // Three attempt lengths, while the two writes below take one attempt each at most, so both
    // finish with the handler still asleep.
    std::this_thread::sleep_for(std::chrono::duration<double>(3 * kRigAttemptSeconds));
    released = true;
  };
  uint32_t value = 0;
  EXPECT_FALSE(device_->GetRegister(0x00FFFFFD, &value, nullptr, 0.1, true));  // its log record holds the worker
  for (int i = 0; i < 200 && !holding; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(holding);
  uint32_t status = kUntouched;
  EXPECT_TRUE(device_->SetRegister(kScratch, 7, &status, 0.1, true)) << "answered without the worker";
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(camera().Register(kScratch), 7u);
  camera().AddFault(gvcp::kWriteRegCmd, {FaultKind::kDrop, 0, 1});
  EXPECT_FALSE(device_->SetRegister(kScratch + 4, 9, nullptr, 0.1, true));
  EXPECT_FALSE(released) << "the worker was held up all along";
  for (int i = 0; i < 400 && !released; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(released);
  std::this_thread::sleep_for(100ms);  // a send left behind would have arrived by now
  size_t writes = 0;
  // The first address of a register write follows the 8-byte header. Matching it leaves out the
  // earlier successful write to the neighbouring register.
  for (const auto& c : camera().Commands())
    writes += c.command == gvcp::kWriteRegCmd && gvcp::Get32(&c.bytes[8]) == kScratch + 4 ? 1 : 0;
  EXPECT_EQ(writes, 1u) << "the failed write went out once, when its caller sent it";
}

TEST_F(Exchange, ThreadsTakeTurnsAndEachGetsItsOwnAnswer) {
  constexpr int kThreads = 4;
  constexpr int kReads = 150;
  // Every thread reads its own register with its own value, so an answer handed to the wrong
  // thread shows as a wrong value.
  for (uint32_t t = 0; t < kThreads; ++t) camera().SetRegister(kScratch + 4 * t, 0xC0DE0000u + t);
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const uint32_t address = kScratch + 4 * static_cast<uint32_t>(t);
      for (int i = 0; i < kReads; ++i) {
        uint32_t value = 0;
        // Each thread writes only its own element, so the counters need no lock; they are read
        // after the joins.
        if (!device_->GetRegister(address, &value, nullptr, 0.0, true) || value != 0xC0DE0000u + t) ++wrong[t];
      }
    });
  }
  // A discovery cycle in between holds the command lock for its whole time.
  EXPECT_TRUE(rig_.Api().FindAllDevices(kRigAttemptSeconds, 0x01, 0));
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
  // The discovery met the camera that is already connected and must not list it twice.
  EXPECT_EQ(rig_.Api().GetAllDevices().size(), 1u);
}

TEST_F(Exchange, ShutdownEndsAWaitingExchangeBeforeItsDeviceGoes) {
  camera().AddFault(gvcp::kReadRegCmd, {FaultKind::kDrop, 0, -1});
  // -1 means that the call has not returned; 0 and 1 are its failure and success.
  std::atomic<int> result{-1};
  std::thread caller([&] {
    uint32_t value = 0;
    result = device_->GetRegister(kScratch, &value, nullptr, 100.0, true) ? 1 : 0;
  });
  // Wait until a request has reached the camera, so that the stop meets an exchange under way and
  // not one yet to start.
  ASSERT_TRUE(WaitUntil([&] { return camera().CountOf(gvcp::kReadRegCmd) > 0; }));
  const auto stopping = std::chrono::steady_clock::now();
  rig_.Api().Stop();  // destroys the devices: only after the exchange has let go of them
  EXPECT_TRUE(WaitUntil([&] { return result != -1; })) << "the 100 s exchange ended with the shutdown";
  caller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, 5s) << "Stop ended the waiting exchange";
  EXPECT_EQ(result, 0);
}

// Setting 0 does not erase an earlier error; only reading with true does, and that read still
// returns the old value.
TEST_F(Exchange, LastErrorIsKeptUntilCleared) {
  CLumivexAPI& api = rig_.Api();
  EXPECT_EQ(api.GetLastError(false), 0u);
  api.SetLastError(kLastErrorNoControl);
  api.SetLastError(0);
  EXPECT_EQ(api.GetLastError(false), kLastErrorNoControl);
  EXPECT_EQ(api.GetLastError(true), kLastErrorNoControl);
  EXPECT_EQ(api.GetLastError(false), 0u);
}

}  // namespace
}  // namespace lmvx::test
