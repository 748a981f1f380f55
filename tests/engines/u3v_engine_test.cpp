// The USB3 Vision stream engine against simulated USB3 Vision cameras: queue life, frames
// fetched, held and popped by their own index, state kept per driver handle, presets of
// failed and short answers, the driver's version, and two cameras streaming on two threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <thread>

#include "acquisition/u3v_image_engine.h"
#include "platform/device_tree.h"
#include "support/drivers/sim_faults.h"
#include "support/drivers/sim_u3v_driver.h"

namespace lmvx {
namespace {

using platform::DriverHandle;
using sim::Failing;
using sim::SimFault;
using sim::Shortened;

sim::SimU3vCameraConfig Config(const std::string& serial) {
  sim::SimU3vCameraConfig config;
  config.serial = serial;
  return config;
}

// A field of the packed driver record by value: gtest binds its arguments to references,
// which a packed member must never be.
template <typename T>
T Field(T value) {
  return value;
}

sim::SimU3vFrame Frame(uint32_t blockId) {
  sim::SimU3vFrame frame;
  frame.blockId = blockId;
  return frame;
}

// Two simulated cameras with one open driver handle each, and one engine shared by both. The tests
// call the engine directly with a handle, without a device or link in between, and look at the
// camera's stream to see what the driver did.
class U3vEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    a_ = &driver_.AddCamera(Config("U3VA"));
    b_ = &driver_.AddCamera(Config("U3VB"));
    handleA_ = platform::OpenDriver(a_->InterfacePath());
    handleB_ = platform::OpenDriver(b_->InterfacePath());
    // A fatal failure in SetUp keeps the test body from running, so the tests can use both handles
    // without checking them.
    ASSERT_TRUE(platform::IsDriverHandleValid(handleA_));
    ASSERT_TRUE(platform::IsDriverHandleValid(handleB_));
  }
  // Closes whatever handles the members hold by then. A test that re-attaches therefore stores the
  // newly opened handle in the member, and the engine closes the one given up.
  void TearDown() override {
    platform::CloseDriverHandle(handleA_);
    platform::CloseDriverHandle(handleB_);
  }
  // The index and held field of the last request of `code`, from the record it carried.
  std::pair<uint32_t, uint32_t> LastRecordSent(uint32_t code) {
    const auto log = driver_.Log();
    // Searches from the newest entry backwards, so earlier requests with the same code do not
    // matter.
    for (auto it = log.rbegin(); it != log.rend(); ++it) {
      // The index occupies bytes 12 to 15 of the record, so a logged head shorter than 16 bytes
      // cannot supply it and is skipped.
      if (it->code != code || it->head.size() < 16) continue;
      uint32_t index = 0;
      // Copied byte by byte because the offset in the logged bytes carries no alignment guarantee
      // for a uint32_t.
      std::memcpy(&index, it->head.data() + 12, 4);
      return {index, 0};
    }
    return {~0u, 0};
  }

  size_t Requests(uint32_t code) const {
    const auto log = driver_.Log();
    return static_cast<size_t>(std::count_if(log.begin(), log.end(), [&](const auto& e) { return e.code == code; }));
  }

  // Declared before the engine, so it is destroyed after it: members go in reverse order. The
  // camera pointers below refer to objects added to this driver.
  sim::SimU3vDriver driver_;
  sim::SimU3vCamera* a_ = nullptr;
  sim::SimU3vCamera* b_ = nullptr;
  DriverHandle handleA_ = platform::kInvalidDriverHandle;
  DriverHandle handleB_ = platform::kInvalidDriverHandle;
  CU3VKernelImageEngine engine_;
};

TEST_F(U3vEngine, NothingBeforeTheQueueIsInitialised) {
  U3VFrameRecord record;
  // The filler makes the zeros checked below prove that the failed get wrote them, rather than
  // that they were there from the start.
  std::memset(&record, 0xEE, sizeof record);
  EXPECT_FALSE(engine_.GetImageInfo(handleA_, &record));
  EXPECT_EQ(Field(record.index), 0u) << "the out record is cleared";
  EXPECT_EQ(Field(record.data), 0u);
  EXPECT_FALSE(engine_.GetImageInfo(handleA_, nullptr));
  EXPECT_FALSE(engine_.PopImage(handleA_, nullptr));
  EXPECT_FALSE(engine_.HoldImage(handleA_, nullptr));
  EXPECT_FALSE(engine_.HoldImage(handleA_, &record));
  // None of the refused calls may leave state behind for the handle; the engine starts to track it
  // when the queue is initialised.
  EXPECT_EQ(engine_.HandleCount(), 0u);
}

TEST_F(U3vEngine, FramesFlowThroughTheDriverQueue) {
  ASSERT_TRUE(engine_.InitImageQueue(handleA_, 4));
  EXPECT_TRUE(a_->Stream().Initialised());
  EXPECT_TRUE(engine_.SetPayloadSize(handleA_, 32));
  EXPECT_EQ(a_->Stream().PayloadSize(), 32u);
  EXPECT_TRUE(engine_.IsBufferEmpty(handleA_));
  for (uint32_t id = 1; id <= 3; ++id) ASSERT_TRUE(a_->Stream().Deliver(Frame(id)));
  EXPECT_EQ(engine_.GetPendingImagesCount(handleA_), 3u);
  // Three frames in a queue of four leave one buffer free.
  EXPECT_FALSE(engine_.IsBufferFull(handleA_));
  for (uint32_t id = 1; id <= 3; ++id) {
    U3VFrameRecord record{};
    ASSERT_TRUE(engine_.GetImageInfo(handleA_, &record));
    // Information is pending from the get until the pop of the same frame, which the check after
    // the pop confirms.
    EXPECT_TRUE(engine_.IsInfoPending(handleA_));
    EXPECT_EQ(Field(record.blockId), id);
    EXPECT_EQ(Field(record.size), 32u);
    // The record carries the buffer's address as an integer, hence the two casts. Byte 31 is the
    // last of the 32-byte payload, so the stamp is seen to reach the end of the buffer.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(Field(record.data)))[31], id);
    ASSERT_TRUE(engine_.PopImage(handleA_, &record));
    EXPECT_FALSE(engine_.IsInfoPending(handleA_));
  }
  EXPECT_EQ(a_->Stream().Outstanding(), 0u);
  uint64_t counters[4];
  ASSERT_TRUE(engine_.GetStatistics(handleA_, counters));
  EXPECT_EQ(counters[0], 3u) << "frames the driver received";
}

TEST_F(U3vEngine, StopAfterAFetchKeepsTheRecordsUntilThePop) {
  ASSERT_TRUE(engine_.InitImageQueue(handleA_, 4));
  ASSERT_TRUE(a_->Stream().Deliver(Frame(1)));
  U3VFrameRecord record{};
  ASSERT_TRUE(engine_.GetImageInfo(handleA_, &record));
  // The stop comes while frame 1 is out. The queue ends at once, but the record has to survive,
  // because the later pop needs it to name the frame to the driver.
  ASSERT_TRUE(engine_.StopQueue(handleA_));
  EXPECT_FALSE(engine_.IsQueueInitialised(handleA_));
  EXPECT_EQ(engine_.RecordCount(handleA_), 1u) << "the fetched frame keeps its record";
  EXPECT_EQ(a_->Stream().Outstanding(), 1u);
  EXPECT_TRUE(engine_.PopImage(handleA_, &record)) << "the pop after the stop frees the records";
  EXPECT_EQ(engine_.RecordCount(handleA_), 0u);
  // With its queue stopped and its last record gone, the handle is no longer tracked at all.
  EXPECT_EQ(engine_.HandleCount(), 0u);
  EXPECT_EQ(a_->Stream().Outstanding(), 0u) << "and gives the frame back to the driver";
  EXPECT_TRUE(engine_.InitImageQueue(handleA_, 4)) << "which then sets up a new queue";
}

TEST_F(U3vEngine, StopRequestsInOrderAndAFailedFirstStepSendsNoSecond) {
  ASSERT_TRUE(engine_.InitImageQueue(handleA_, 4));
  // The fault applies to one request and is then used up: the second stop below succeeds without
  // ClearFaults being called.
  driver_.SetFault(u3v::kStopFirst, Failing(1));
  driver_.ClearLog();
  EXPECT_FALSE(engine_.StopQueue(handleA_));
  // A failed stop leaves the queue marked as initialised, so the caller can try the stop again.
  EXPECT_TRUE(engine_.IsQueueInitialised(handleA_));
  ASSERT_TRUE(engine_.StopQueue(handleA_));
  std::vector<uint32_t> codes;
  for (const auto& entry : driver_.Log()) codes.push_back(entry.code);
  // The failed attempt contributes the first entry alone; the retry contributes the other two.
  // Setup requests are absent because the log was cleared before the first stop.
  EXPECT_EQ(codes, (std::vector<uint32_t>{u3v::kStopFirst, u3v::kStopFirst, u3v::kStopSecond}));
}

TEST_F(U3vEngine, TwoHoldsLeaveThreeRecordsAndEachPopFindsItsOwnFrame) {
  ASSERT_TRUE(engine_.InitImageQueue(handleA_, 4));
  for (uint32_t id = 1; id <= 3; ++id) ASSERT_TRUE(a_->Stream().Deliver(Frame(id)));
  U3VFrameRecord first{}, second{}, third{};
  ASSERT_TRUE(engine_.GetImageInfo(handleA_, &first));
  // A hold turns the current record into a held one and makes room for a new current record. The
  // count thus goes from 1 to 2 with this hold and to 3 with the next.
  ASSERT_TRUE(engine_.HoldImage(handleA_, &first));
  EXPECT_EQ(Field(first.held), 1u) << "the driver rewrote the record";
  ASSERT_TRUE(engine_.GetImageInfo(handleA_, &second));
  ASSERT_TRUE(engine_.HoldImage(handleA_, &second));
  EXPECT_EQ(engine_.RecordCount(handleA_), 3u) << "two held, one current";
  ASSERT_TRUE(engine_.GetImageInfo(handleA_, &third));
  EXPECT_EQ(a_->Stream().Held(), 2u);

  // The pops run in the order first, third, second, so a frame must be found by its index. Popping
  // a held frame removes its record, taking the count from 3 to 2.
  ASSERT_TRUE(engine_.PopImage(handleA_, &first));
  EXPECT_EQ(LastRecordSent(u3v::kPopImage).first, Field(first.index)) << "the held frame's own index";
  EXPECT_EQ(engine_.RecordCount(handleA_), 2u);
  // This frame sits in the current record, which is kept for the next get, so the count does not
  // change here. The pop of the second, held frame then lowers it to 1.
  ASSERT_TRUE(engine_.PopImage(handleA_, &third));
  EXPECT_EQ(engine_.RecordCount(handleA_), 2u) << "the current record stays";
  ASSERT_TRUE(engine_.PopImage(handleA_, &second));
  EXPECT_EQ(engine_.RecordCount(handleA_), 1u);
  EXPECT_EQ(a_->Stream().Outstanding(), 0u);
  U3VFrameRecord stranger{};
  stranger.index = 3;
  EXPECT_FALSE(engine_.PopImage(handleA_, &stranger)) << "no record with that index";
}

TEST_F(U3vEngine, EachHandleKeepsItsOwnQueueState) {
  ASSERT_TRUE(engine_.InitImageQueue(handleA_, 4));
  ASSERT_TRUE(engine_.InitImageQueue(handleB_, 4));
  ASSERT_TRUE(a_->Stream().Deliver(Frame(1)));
  // This frame stays unfetched, so the later get on B fails because its queue was stopped and not
  // for want of a delivered frame.
  ASSERT_TRUE(b_->Stream().Deliver(Frame(100)));
  U3VFrameRecord fromA{};
  ASSERT_TRUE(engine_.GetImageInfo(handleA_, &fromA));
  ASSERT_TRUE(engine_.StopQueue(handleB_));  // disconnecting B leaves A streaming
  EXPECT_TRUE(engine_.IsQueueInitialised(handleA_));
  EXPECT_TRUE(engine_.IsInfoPending(handleA_));
  ASSERT_TRUE(engine_.PopImage(handleA_, &fromA));
  ASSERT_TRUE(a_->Stream().Deliver(Frame(2)));
  U3VFrameRecord next{};
  ASSERT_TRUE(engine_.GetImageInfo(handleA_, &next));
  EXPECT_EQ(Field(next.blockId), 2u);
  U3VFrameRecord none{};
  EXPECT_FALSE(engine_.GetImageInfo(handleB_, &none));

  // Frame 2 was fetched on A and not popped, yet the handle count still falls to 0: a handle given
  // up is no longer counted here.
  engine_.ReleaseHandle(handleA_);  // the link gave that handle up: the engine closed it
  EXPECT_EQ(engine_.HandleCount(), 0u);
  // B's queue can be set up again on the same handle after its stop, which gives Close something
  // to clear.
  ASSERT_TRUE(engine_.InitImageQueue(handleB_, 4));
  engine_.Close();
  EXPECT_EQ(engine_.HandleCount(), 0u) << "Close clears every queue";
  EXPECT_FALSE(engine_.GetImageInfo(handleB_, &none));
}

TEST_F(U3vEngine, FailedAndShortAnswersKeepThePresets) {
  ASSERT_TRUE(engine_.InitImageQueue(handleA_, 2));
  // With both buffers filled, the true answers are not empty, full and 2 pending. The presets
  // expected below are the opposite, so they cannot be mistaken for real driver answers.
  for (uint32_t id = 1; id <= 2; ++id) ASSERT_TRUE(a_->Stream().Deliver(Frame(id)));  // full
  struct Case {
    const char* what;
    SimFault fault;
  };
  // These faults stay in force until ClearFaults, so one setting covers the several state queries
  // of a round. The second cuts each reply to 8 bytes.
  const Case cases[] = {{"failed", Failing()}, {"short", Shortened(8)}};
  for (const Case& c : cases) {
    for (uint32_t code : {u3v::kQueueState, u3v::kStatistics, u3v::kGetImage}) driver_.SetFault(code, c.fault);
    EXPECT_TRUE(engine_.IsBufferEmpty(handleA_)) << c.what;
    EXPECT_FALSE(engine_.IsBufferFull(handleA_)) << c.what;
    EXPECT_EQ(engine_.GetPendingImagesCount(handleA_), 0u) << c.what;
    // Nonzero starting values show that a failed call clears the array; the OR of the four is 0
    // only if each of them is 0.
    uint64_t counters[4] = {9, 9, 9, 9};
    EXPECT_FALSE(engine_.GetStatistics(handleA_, counters)) << c.what;
    EXPECT_EQ(counters[0] | counters[1] | counters[2] | counters[3], 0u) << c.what;
    U3VFrameRecord record{};
    EXPECT_FALSE(engine_.GetImageInfo(handleA_, &record)) << c.what << ": a short record is no frame";
    EXPECT_FALSE(engine_.IsInfoPending(handleA_)) << c.what;
    driver_.ClearFaults();
  }
  // The same query gives the driver's real answer again once the faults are removed, so a failure
  // is not remembered.
  EXPECT_TRUE(engine_.IsBufferFull(handleA_));
  // A handle the driver rejects.
  platform::CloseDriverHandle(handleB_);
  EXPECT_TRUE(engine_.IsBufferEmpty(handleB_));
  EXPECT_FALSE(engine_.IsBufferFull(handleB_));
  // The handle was closed above, so the member is reset to keep TearDown from closing the same
  // value again.
  handleB_ = platform::kInvalidDriverHandle;
}

TEST_F(U3vEngine, CommandsReachTheDriver) {
  // The driver sees the command number with a second value of 0. No queue was set up, so a command
  // does not depend on one.
  EXPECT_TRUE(engine_.SendCommand(handleA_, 2));
  ASSERT_FALSE(a_->Stream().Commands().empty());
  EXPECT_EQ(a_->Stream().Commands().back(), (std::pair<uint32_t, uint32_t>{2, 0}));
  EXPECT_TRUE(engine_.ResetImageQueue(handleA_));
  EXPECT_FALSE(engine_.ClearPendingInfo(handleA_)) << "always false";
}

TEST_F(U3vEngine, DeviceRecordsTakeTheFirstFreeOneAndNoneFreeLeavesTheFrameInTheDriver) {
  ASSERT_TRUE(engine_.InitImageQueue(handleA_, 4));
  for (uint32_t id = 1; id <= 3; ++id) ASSERT_TRUE(a_->Stream().Deliver(Frame(id)));
  // The records belong to the caller and the engine fills them in place. Two records against three
  // delivered frames make the third get run out of places.
  std::array<FrameRecord, 2> records{};
  FrameRecord* out = nullptr;
  ASSERT_TRUE(engine_.GetImageInto(handleA_, records, &out));
  ASSERT_EQ(out, &records[0]);
  EXPECT_EQ(records[0].blockId, 1u);
  EXPECT_EQ(records[0].delivered, 1u);
  EXPECT_EQ(records[0].sizeX, 8u);
  ASSERT_TRUE(engine_.HoldFrom(handleA_, &records[0]));
  EXPECT_EQ(records[0].held, 1u);
  ASSERT_TRUE(engine_.GetImageInto(handleA_, records, &out));
  ASSERT_EQ(out, &records[1]) << "the held image keeps its record";
  EXPECT_EQ(records[0].blockId, 1u);
  EXPECT_EQ(records[1].blockId, 2u);
  ASSERT_TRUE(engine_.GetImageInto(handleA_, records, &out));
  EXPECT_EQ(out, &records[1]) << "not popped: handed out again";
  ASSERT_TRUE(engine_.HoldFrom(handleA_, &records[1]));

  // The output pointer still held &records[1] from the call before, so the null check below shows
  // that a failed get resets it. A free record has to be found before the driver is asked, or the
  // frame would be taken off its queue with nowhere to put it.
  EXPECT_FALSE(engine_.GetImageInto(handleA_, records, &out)) << "every record is held";
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(a_->Stream().Ready(), 1u) << "the frame stays in the driver";

  // The index is read before the pop, since the pop frees the record.
  const uint32_t heldIndex = records[0].index;
  ASSERT_TRUE(engine_.PopFrom(handleA_, &records[0]));
  EXPECT_EQ(LastRecordSent(u3v::kPopImage).first, heldIndex) << "the held frame's own index";
  EXPECT_EQ(records[0].delivered, 0u);
  EXPECT_EQ(a_->Stream().Held(), 1u);
  EXPECT_EQ(a_->Stream().Outstanding(), 1u) << "the second frame is still out";
  // Record 0 is free again while record 1 is still held, so frame 3, which had been waiting in the
  // driver, lands in record 0.
  ASSERT_TRUE(engine_.GetImageInto(handleA_, records, &out));
  ASSERT_EQ(out, &records[0]);
  EXPECT_EQ(records[0].blockId, 3u);
  ASSERT_TRUE(engine_.PopFrom(handleA_, &records[0]));
  // Record 1 is still held at this point; a held record is popped by the same call as a current
  // one.
  ASSERT_TRUE(engine_.PopFrom(handleA_, &records[1]));
  EXPECT_EQ(a_->Stream().Outstanding(), 0u);
  EXPECT_FALSE(engine_.PopFrom(handleA_, nullptr));
}

// The device's side over a link's records: a get while a fetched frame is not popped hands
// out that frame again instead of fetching the next one over it.
TEST_F(U3vEngine, ARepeatedDeviceGetWithoutAPopHandsOutTheSameFrame) {
  ASSERT_TRUE(engine_.InitImageQueue(handleA_, 4));
  for (uint32_t id = 1; id <= 2; ++id) ASSERT_TRUE(a_->Stream().Deliver(Frame(id)));
  std::array<FrameRecord, 4> records{};
  FrameRecord* first = nullptr;
  FrameRecord* again = nullptr;
  ASSERT_TRUE(engine_.GetImageInto(handleA_, records, &first));
  ASSERT_TRUE(engine_.GetImageInto(handleA_, records, &again));
  ASSERT_EQ(again, first);
  EXPECT_EQ(again->blockId, 1u);
  EXPECT_EQ(a_->Stream().Outstanding(), 1u);
  EXPECT_EQ(a_->Stream().Ready(), 1u) << "the second frame waits in the driver";
  // Only after this pop does a get fetch from the driver again, which is how frame 2 is reached.
  ASSERT_TRUE(engine_.PopFrom(handleA_, first));
  FrameRecord* second = nullptr;
  ASSERT_TRUE(engine_.GetImageInto(handleA_, records, &second));
  EXPECT_EQ(second->blockId, 2u);
  ASSERT_TRUE(engine_.PopFrom(handleA_, second));
  EXPECT_EQ(a_->Stream().Outstanding(), 0u);
  EXPECT_FALSE(engine_.PopFrom(handleA_, second)) << "popped already";
}

// A short reply comes after the driver took the frame off its queue: the frame goes back,
// named by its index when the reply reached that far; only a shorter one leaves it out (and
// counted). Nothing is handed out either way.
TEST_F(U3vEngine, AShortGetReplyGivesTheFrameBack) {
  struct Case {
    const char* what;
    size_t replyBytes;
    size_t outAfter;
  };
  // The index ends at byte 16, so a reply of 16 bytes just includes it and one of 14 cuts it in
  // half. The cut case stands last because it leaves a frame out, and the other cases expect
  // counts of 0 on the same camera and engine.
  const Case cases[] = {{"index whole", 16, 0}, {"most of the record", 89, 0}, {"index cut", 14, 1}};
  for (const Case& c : cases) {
    ASSERT_TRUE(engine_.InitImageQueue(handleA_, 4)) << c.what;
    ASSERT_TRUE(a_->Stream().Deliver(Frame(1))) << c.what;
    std::array<FrameRecord, 2> records{};
    FrameRecord* out = nullptr;
    driver_.SetFault(u3v::kGetImage, Shortened(c.replyBytes));
    EXPECT_FALSE(engine_.GetImageInto(handleA_, records, &out)) << c.what;
    driver_.ClearFaults();
    EXPECT_EQ(out, nullptr) << c.what;
    // The record must stay free after the failed get, or the caller would lose a place for later
    // images.
    EXPECT_EQ(records[0].delivered, 0u) << c.what;
    EXPECT_EQ(a_->Stream().Ready(), 0u) << c.what;
    EXPECT_EQ(a_->Stream().Outstanding(), c.outAfter) << c.what;
    EXPECT_EQ(engine_.UnreturnedFrames(), c.outAfter) << c.what;
    // Where the frame went back, a normal get and pop must work at once on the same queue, with no
    // restart.
    if (c.outAfter == 0) {
      ASSERT_TRUE(a_->Stream().Deliver(Frame(2))) << c.what;
      ASSERT_TRUE(engine_.GetImageInto(handleA_, records, &out)) << c.what;
      EXPECT_EQ(out->blockId, 2u) << c.what;
      ASSERT_TRUE(engine_.PopFrom(handleA_, out)) << c.what;
    }
    // Stopping here lets the next case set up its own queue on the same handle.
    ASSERT_TRUE(engine_.StopQueue(handleA_)) << c.what;
  }
}

// What ends a queue while the application has images out: a stop and a new queue on the same
// handle (disconnect, connect), or the handle given up and a new one opened (re-attach, with
// or without the device unplugged). Each image out stays lent through it: its pop gives the
// frame back where it came from, a get that finds a new frame gives back the current one's,
// the new queue streams, and a handle given up closes with its last frame.
TEST_F(U3vEngine, ImagesOutComeBackAcrossDisconnectAndReattach) {
  enum class End { kStopThenNewQueue, kStopPopThenNewQueue, kReattach, kUnplugReattach };
  struct Case {
    const char* what;
    End end;
  };
  const Case cases[] = {{"disconnect, connect", End::kStopThenNewQueue},
                        {"disconnect, pop, connect", End::kStopPopThenNewQueue},
                        {"re-attach", End::kReattach},
                        {"unplug, replug, re-attach", End::kUnplugReattach}};
  // Ids run on through the cases, three to a case: 1 is held, 2 is current and 3 comes from the
  // new queue, then 4, 5 and 6. That is why the held image is later expected to carry id - 2.
  uint32_t id = 0;
  for (const Case& c : cases) {
    ASSERT_TRUE(engine_.InitImageQueue(handleA_, 4)) << c.what;
    std::array<FrameRecord, 3> records{};
    FrameRecord* held = nullptr;
    FrameRecord* current = nullptr;
    ASSERT_TRUE(a_->Stream().Deliver(Frame(++id))) << c.what;
    ASSERT_TRUE(engine_.GetImageInto(handleA_, records, &held)) << c.what;
    ASSERT_TRUE(engine_.HoldFrom(handleA_, held)) << c.what;
    ASSERT_TRUE(a_->Stream().Deliver(Frame(++id))) << c.what;
    ASSERT_TRUE(engine_.GetImageInto(handleA_, records, &current)) << c.what;
    ASSERT_EQ(a_->Stream().Outstanding(), 2u) << c.what;

    // These steps end the old queue; the new one is set up after the switch, the same way for all
    // four cases.
    switch (c.end) {
      case End::kStopThenNewQueue:
        ASSERT_TRUE(engine_.StopQueue(handleA_)) << c.what;
        break;
      case End::kStopPopThenNewQueue:
        ASSERT_TRUE(engine_.StopQueue(handleA_)) << c.what;
        EXPECT_TRUE(engine_.PopFrom(handleA_, held)) << c.what;
        EXPECT_TRUE(engine_.PopFrom(handleA_, current)) << c.what;
        EXPECT_EQ(a_->Stream().Outstanding(), 0u) << c.what << ": pops after the stop give the frames back";
        break;
      // Placed before the plain re-attach so that it can fall through: the unplug and replug come
      // first, then the same release and reopen.
      case End::kUnplugReattach:
        driver_.Unplug("U3VA");
        driver_.Replug("U3VA");
        [[fallthrough]];
      case End::kReattach:
        // The release passes the old handle to the engine to close, so the test must not close it
        // and stores a new one in the member. Two frames are still lent on the old handle, and
        // that keeps it open.
        engine_.ReleaseHandle(handleA_);  // the engine closes it
        EXPECT_EQ(engine_.ReleasedHandlesOpen(), 1u) << c.what << ": open for the frames lent on it";
        handleA_ = platform::OpenDriver(a_->InterfacePath());
        ASSERT_TRUE(platform::IsDriverHandleValid(handleA_)) << c.what;
        break;
    }
    ASSERT_TRUE(engine_.InitImageQueue(handleA_, 4)) << c.what << ": a new queue while frames are lent";
    // Two frames, the held and the current one, are still out unless the case popped them after
    // the stop.
    const size_t stillLent = c.end == End::kStopPopThenNewQueue ? 0 : 2;
    EXPECT_EQ(a_->Stream().Outstanding(), stillLent) << c.what << ": the frames out stay lent";
    EXPECT_EQ(a_->Stream().LentFromEndedQueues(), stillLent) << c.what;

    ASSERT_TRUE(a_->Stream().Deliver(Frame(++id))) << c.what;
    FrameRecord* next = nullptr;
    // This one get does two things: it gives the current frame of the ended queue back, and it
    // fetches the new queue's frame into the records.
    ASSERT_TRUE(engine_.GetImageInto(handleA_, records, &next)) << c.what;
    EXPECT_EQ(next->blockId, id) << c.what;
    if (c.end != End::kStopPopThenNewQueue) {
      EXPECT_EQ(current->delivered, 0u) << c.what << ": the new frame took the current one's place";
      EXPECT_NE(held, next) << c.what << ": a held image keeps its record until its pop";
      EXPECT_EQ(held->blockId, id - 2) << c.what;
      // The handle passed in may be the new one although the frame was lent on the old. The engine
      // has to return the frame where it was lent, not on the handle named in the call.
      EXPECT_TRUE(engine_.PopFrom(handleA_, held)) << c.what;
      EXPECT_EQ(held->delivered, 0u) << c.what;
    }
    // Three frames were out for a moment: the get returned the current one and the pop the held
    // one, which leaves the new frame.
    EXPECT_EQ(a_->Stream().Outstanding(), 1u) << c.what << ": only the new queue's frame is out";
    EXPECT_EQ(engine_.ReleasedHandlesOpen(), 0u) << c.what;
    // The two handles still open are those of camera A, possibly reopened, and camera B.
    EXPECT_EQ(platform::DriverRegistry::Instance().OpenHandleCount(), 2u) << c.what << ": the old handle closed";
    ASSERT_TRUE(engine_.PopFrom(handleA_, next)) << c.what;
    EXPECT_EQ(std::count_if(records.begin(), records.end(), [](const FrameRecord& r) { return r.delivered != 0; }), 0)
        << c.what;
    EXPECT_EQ(a_->Stream().Outstanding(), 0u) << c.what;
    ASSERT_TRUE(engine_.StopQueue(handleA_)) << c.what;
  }
}

// Many cycles of get, repeated get, hold and pop, with short replies, disconnects and
// re-attaches (after an unplug) among them, with images out at every event: the records in
// use and the driver's queue come back to the same state after every cycle.
TEST_F(U3vEngine, SoakKeepsEveryFrameInCirculation) {
  constexpr uint32_t kCycles = 100000;
  ASSERT_TRUE(engine_.InitImageQueue(handleA_, 4));
  std::array<FrameRecord, 4> records{};
  uint32_t id = 0;
  // A fatal assertion in this lambda returns from the lambda and not from the test, so the output
  // pointers start as null in each cycle.
  auto deliverAndGet = [&](FrameRecord** out) {
    ASSERT_TRUE(a_->Stream().Deliver(Frame(++id)));
    ASSERT_TRUE(engine_.GetImageInto(handleA_, records, out));
    ASSERT_EQ((*out)->blockId, id);
  };
  for (uint32_t n = 0; n < kCycles; ++n) {
    // A short reply is mixed in every 97 cycles. Its length runs from 16 to 85 bytes (n = 97 gives
    // 16 + 27 = 43), so the index is always whole and the frame can go back to the driver.
    if (n % 97 == 0) {
      ASSERT_TRUE(a_->Stream().Deliver(Frame(++id)));
      driver_.SetFault(u3v::kGetImage, Shortened(16 + n % 70));
      FrameRecord* lost = nullptr;
      ASSERT_FALSE(engine_.GetImageInto(handleA_, records, &lost));
      driver_.ClearFaults();
    }
    FrameRecord* held = nullptr;
    FrameRecord* current = nullptr;
    // Every fifth cycle has a second image out. Both reconnect events below fall on such cycles,
    // since 10, 510 and their repeats 1000 apart divide by 5, so they run with a held and a
    // current image out.
    if (n % 5 == 0) {
      deliverAndGet(&held);
      ASSERT_TRUE(engine_.HoldFrom(handleA_, held));
    }
    deliverAndGet(&current);
    if (n % 3 == 0) {
      FrameRecord* again = nullptr;
      ASSERT_TRUE(engine_.GetImageInto(handleA_, records, &again));
      ASSERT_EQ(again, current);
    }
    if (n % 1000 == 10) {  // disconnect and connect with images out
      ASSERT_TRUE(engine_.StopQueue(handleA_));
      ASSERT_TRUE(engine_.InitImageQueue(handleA_, 4));
    } else if (n % 1000 == 510) {  // unplugged, found again and re-attached
      driver_.Unplug("U3VA");
      driver_.Replug("U3VA");
      engine_.ReleaseHandle(handleA_);  // closed by the engine once its frames are back
      handleA_ = platform::OpenDriver(a_->InterfacePath());
      ASSERT_TRUE(engine_.InitImageQueue(handleA_, 4));
    }
    // The pops come after a possible reconnect and use whatever handle is stored now, so in those
    // cycles they return frames lent by an ended queue.
    ASSERT_TRUE(engine_.PopFrom(handleA_, current));
    if (held != nullptr) {
      ASSERT_TRUE(engine_.PopFrom(handleA_, held));
    }
    // Checked in each cycle, so a single lost frame stops the test at the cycle that lost it and
    // not when the buffers run out.
    ASSERT_EQ(a_->Stream().Outstanding(), 0u) << "cycle " << n;
    ASSERT_EQ(a_->Stream().Ready(), 0u) << "cycle " << n;
    // The log is emptied now and then so that it does not grow over the whole run. The record
    // checks share the interval to save time.
    if (n % 1024 == 0) {
      driver_.ClearLog();
      ASSERT_EQ(std::count_if(records.begin(), records.end(), [](const FrameRecord& r) { return r.delivered != 0; }),
                0);
      // The engine's own list stays at its one current record, however many images went through
      // the caller's records.
      ASSERT_EQ(engine_.RecordCount(handleA_), 1u);
    }
  }
  EXPECT_EQ(engine_.UnreturnedFrames(), 0u);
  EXPECT_EQ(engine_.HandleCount(), 1u);
  EXPECT_EQ(platform::DriverRegistry::Instance().OpenHandleCount(), 2u) << "every handle given up closed";
  uint64_t counters[4] = {};
  ASSERT_TRUE(engine_.GetStatistics(handleA_, counters));
  // The id rises with each delivery, short replies included: 100000 current, 20000 held and 1031
  // shortened frames make 121031. The driver's counter must therefore run on through new queues
  // and reopened handles.
  EXPECT_EQ(counters[0], id) << "every frame reached the driver's queue";
}

TEST(U3vEngineVersion, FromTheInstalledDriverFile) {
  struct Case {
    const char* what;
    const char* installed;  // null: no file
    const char* expected;
  };
  // The cases cover both sides of the format: four numeric parts of at most 65535 are returned
  // without leading zeros, and anything else, a missing file included, gives "0".
  const Case cases[] = {
      {"no driver file", nullptr, "0"},
      {"four parts", "3.0.1.7", "3.0.1.7"},
      {"leading zeros drop", "03.00.01.0007", "3.0.1.7"},
      {"largest parts", "65535.65535.65535.65535", "65535.65535.65535.65535"},
      {"part over 16 bits", "65536.0.0.1", "0"},
      {"three parts", "3.0.1", "0"},
      {"text", "three", "0"},
  };
  auto& tree = platform::DeviceTree::Instance();
  CU3VKernelImageEngine engine;
  for (const Case& c : cases) {
    // Removing the file first keeps one case's version from reaching the next; the case with no
    // file depends on it. One engine serves all cases, so the version has to be read afresh at
    // each call.
    tree.RemoveDriverFile(kU3vDriverFile);
    if (c.installed != nullptr) tree.InstallDriverFile(kU3vDriverFile, c.installed);
    EXPECT_EQ(engine.GetDriverVersion(), c.expected) << c.what;
  }
  // The device tree is shared beyond this test, so the file must not stay installed for the tests
  // that follow.
  tree.RemoveDriverFile(kU3vDriverFile);
}

TEST_F(U3vEngine, TwoCamerasOnTwoThreadsEachGetOnlyTheirOwnFrames) {
  ASSERT_TRUE(engine_.InitImageQueue(handleA_, 4));
  ASSERT_TRUE(engine_.InitImageQueue(handleB_, 4));
  // The threads share the engine but nothing else that they change: each has its own camera,
  // handle and record. Ids 1 to 2000 and 1000001 to 1002000 do not overlap, so a frame from the
  // wrong queue fails the id check.
  auto stream = [&](sim::SimU3vCamera* camera, DriverHandle handle, uint32_t firstId) {
    for (uint32_t n = 0; n < 2000; ++n) {
      const uint32_t id = firstId + n;
      ASSERT_TRUE(camera->Stream().Deliver(Frame(id)));
      U3VFrameRecord record{};
      ASSERT_TRUE(engine_.GetImageInfo(handle, &record));
      ASSERT_EQ(Field(record.blockId), id);
      const auto* pixels = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(record.data));
      ASSERT_EQ(pixels[0], static_cast<uint8_t>(id));
      if (n % 5 == 0) {
        // The hold rewrites the record, and the pop right after must still find the frame from
        // that rewritten copy.
        ASSERT_TRUE(engine_.HoldImage(handle, &record));
        ASSERT_TRUE(engine_.PopImage(handle, &record));
      } else {
        ASSERT_TRUE(engine_.PopImage(handle, &record));
      }
      // True for n = 499, 999, 1499 and 1999, so each thread restarts its queue four times. The
      // frame was popped just before, so nothing is out at the restart.
      if (n % 500 == 499) {
        // A queue restart of one camera while the other streams.
        ASSERT_TRUE(engine_.StopQueue(handle));
        ASSERT_TRUE(engine_.InitImageQueue(handle, 4));
      }
    }
  };
  std::thread one(stream, a_, handleA_, 1);
  std::thread two(stream, b_, handleB_, 1000001);
  one.join();
  two.join();
  // The last restart follows the last frame, so each handle ends with a fresh queue and its one
  // current record; a held record left behind would raise the count.
  EXPECT_EQ(engine_.RecordCount(handleA_), 1u);
  EXPECT_EQ(engine_.RecordCount(handleB_), 1u);
}

}  // namespace
}  // namespace lmvx
