// The filter-driver stream engine against the simulated filter driver: opening and the
// stream port, channels, frames fetched, held and popped, closed channels with frames still
// out, presets of failed or short answers, and the requests that carry the application's
// parameters to the driver.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <thread>
#include <vector>

#include "acquisition/filter_driver_requests.h"
#include "acquisition/kernel_image_engine.h"
#include "support/drivers/sim_faults.h"
#include "support/drivers/sim_filter_driver.h"

namespace lmvx {
namespace {

using sim::Delayed;
using sim::Failing;
using sim::SimFault;
using sim::Shortened;
using sim::SimFilterDriverInstall;
using sim::SimFilterFrame;

constexpr uint32_t kCamera = 0xA9FE0102;  // 169.254.1.2
constexpr uint32_t kHost = 0xA9FE0101;

// Only the block id is chosen here. The tests count on the simulated driver giving such a frame 32
// bytes of pixels that carry the low byte of the id, and check the first or the last of them.
SimFilterFrame Frame(uint32_t blockId) {
  SimFilterFrame frame;
  frame.blockId = blockId;
  return frame;
}

// Starts each test with an open engine and one open channel of four frames. That open has already
// sent one kOpenChannel request, which the tests that count requests include.
class FilterEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(engine_.Open());
    ASSERT_TRUE(engine_.OpenChannel(kCamera, kHost, 4));
  }
  // Folds the two results of a get into one: null when the engine refuses or has nothing ready,
  // whatever was written to the record pointer.
  FrameRecord* Get() {
    FrameRecord* record = nullptr;
    return engine_.GetImageInfo(kCamera, &record) ? record : nullptr;
  }
  // Delivers frame `id` and gets it; null (and a failure) unless that frame is handed out.
  FrameRecord* DeliverAndGet(uint32_t id) {
    EXPECT_TRUE(driver_->Deliver(kCamera, Frame(id)));
    FrameRecord* record = Get();
    // Byte 31 is the last of the frame's 32, so a match shows that the record leads to this
    // frame's pixels and not just to its header. Ids above 255 are compared by their low byte: 300
    // is expected as 44.
    const bool ok = record != nullptr && record->blockId == id && record->Data()[31] == (id & 0xFF);
    EXPECT_TRUE(ok) << "frame " << id;
    return ok ? record : nullptr;
  }

  // Declared before the engine and so destroyed after it: the engine can still reach the driver
  // while it closes.
  SimFilterDriverInstall driver_;
  CKernelImageEngine engine_;
};

TEST(FilterEngineOpen, TellsTheDriverItsPortAndFailsWithoutAUsableDriver) {
  {
    SimFilterDriverInstall driver;
    CKernelImageEngine engine;
    ASSERT_TRUE(CKernelImageEngine::IsDriverPresent());
    ASSERT_TRUE(engine.Open());
    EXPECT_NE(engine.GetStreamPort(), 0);
    EXPECT_EQ(driver->StreamPort(), engine.GetStreamPort());
    EXPECT_EQ(driver->OpenHandles(), 1u);
    engine.Close();
    EXPECT_EQ(driver->OpenHandles(), 0u);
  }
  {
    // A driver that refuses the port would never see a stream: Open fails, nothing stays open.
    SimFilterDriverInstall driver;
    driver->SetFault(filter::kStreamPort, Failing());
    CKernelImageEngine engine;
    EXPECT_FALSE(engine.Open());
    EXPECT_EQ(driver->OpenHandles(), 0u);
  }
  {
    // The engine has to try the global device name when the plain one is absent, or it would miss
    // a driver installed this way.
    SimFilterDriverInstall global("3.1.0.0", true);  // only the global name
    CKernelImageEngine engine;
    EXPECT_TRUE(engine.Open());
  }
  // The driver installations above ended with their blocks, so from here on there is no driver to
  // find.
  EXPECT_FALSE(CKernelImageEngine::IsDriverPresent());
  CKernelImageEngine none;
  EXPECT_FALSE(none.Open());
}

TEST(FilterEngineOpen, VersionText) {
  struct Case {
    const char* what;
    const char* driverVersion;
    SimFault fault;
    const char* expected;
  };
  const Case cases[] = {
      {"plain", "3.2.0.1", {}, "3.2.0.1"},
      {"eight characters without a zero", "31.20.45", {}, "31.20.45"},
      {"longer text cut to eight", "3.2.10.11", {}, "3.2.10.1"},
      {"request fails", "3.2.0.1", Failing(), "0.0.0.0"},
      {"short answer", "3.2.0.1", Shortened(4), "0.0.0.0"},
  };
  for (const Case& c : cases) {
    SimFilterDriverInstall driver(c.driverVersion);
    driver->SetFault(filter::kVersion, c.fault);
    CKernelImageEngine engine;
    ASSERT_TRUE(engine.Open()) << c.what;
    EXPECT_EQ(engine.GetVersion(), c.expected) << c.what;
  }
}

TEST_F(FilterEngine, OpenChannelOnceAndItsRecordReachTheDriver) {
  // The fixture has this channel open already. Opening it again succeeds without reaching the
  // driver, so the count of one below is the fixture's own request.
  EXPECT_TRUE(engine_.OpenChannel(kCamera, kHost, 4));
  EXPECT_EQ(driver_->CountOf(filter::kOpenChannel), 1u) << "an open channel sends no second request";
  EXPECT_EQ(driver_->ChannelHost(kCamera), kHost);
  EXPECT_EQ(driver_->ChannelFrameCount(kCamera), 4u);
  // The fault covers a single request. A channel the driver refused must not stay in the engine's
  // list, so the count remains at the fixture's one.
  driver_->SetFault(filter::kOpenChannel, Failing(1));
  EXPECT_FALSE(engine_.OpenChannel(kCamera + 1, kHost, 4));
  EXPECT_EQ(engine_.ChannelCount(), 1u);
}

TEST_F(FilterEngine, FramesArriveInOrderAndPopsReturnTheirBuffers) {
  EXPECT_EQ(Get(), nullptr) << "nothing ready";
  // All three are queued before the first get, so the order seen below is the order of the
  // driver's queue.
  for (uint32_t id = 1; id <= 3; ++id) ASSERT_TRUE(driver_->Deliver(kCamera, Frame(id)));
  EXPECT_EQ(engine_.GetPendingImagesCount(kCamera), 3u);
  EXPECT_FALSE(engine_.IsBufferEmpty(kCamera));
  for (uint32_t id = 1; id <= 3; ++id) {
    FrameRecord* record = Get();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->blockId, id);
    EXPECT_EQ(record->delivered, 1u);
    ASSERT_EQ(record->size, 32u);
    EXPECT_EQ(record->Data()[31], id) << "the record points at the driver's pixels";
    EXPECT_TRUE(engine_.PopImage(kCamera, record));
    // The record can still be read after its pop because it is the channel's current one, which is
    // kept for the next frame. A held record is freed by its pop and must not be touched
    // afterwards.
    EXPECT_EQ(record->delivered, 0u);
  }
  EXPECT_EQ(driver_->Outstanding(kCamera), 0u);
  EXPECT_TRUE(engine_.IsBufferEmpty(kCamera));
  // A record the engine did not hand out. It is refused both with a valid channel address and with
  // an unknown one.
  FrameRecord foreign{};
  EXPECT_FALSE(engine_.PopImage(kCamera, &foreign)) << "not a record of the channel";
  EXPECT_FALSE(engine_.PopImage(kCamera, nullptr));
  EXPECT_FALSE(engine_.PopImage(kCamera + 1, &foreign)) << "no such channel";
}

// A hold takes the record out of the current place, so the next get needs a new one. With two
// frames held and a third current there are three records. Popping the held ones frees them, 3 to
// 2 to 1, while the current one remains.
TEST_F(FilterEngine, HeldFrameKeepsItsRecordUntilItsOwnPop) {
  for (uint32_t id = 1; id <= 3; ++id) ASSERT_TRUE(driver_->Deliver(kCamera, Frame(id)));
  FrameRecord* first = Get();
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(engine_.HoldImage(kCamera, first));
  EXPECT_EQ(first->held, 1u);
  EXPECT_FALSE(engine_.HoldImage(kCamera, first)) << "only the current record can be held";
  FrameRecord* second = Get();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first) << "the next frame goes to a new record";
  ASSERT_TRUE(engine_.HoldImage(kCamera, second));
  FrameRecord* third = Get();
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(engine_.RecordCount(kCamera), 3u);
  // The ids are compared after all three gets, when a record reused too early would already show a
  // later frame's id.
  EXPECT_EQ(first->blockId, 1u);
  EXPECT_EQ(second->blockId, 2u);
  EXPECT_EQ(third->blockId, 3u);
  EXPECT_EQ(first->Data()[0], 1u);

  // Copied before the pop, because popping a held record frees it and its index could not be read
  // afterwards.
  const uint32_t firstIndex = first->index;
  driver_->ClearLog();
  ASSERT_TRUE(engine_.PopImage(kCamera, first));
  const auto log = driver_->Log();
  ASSERT_EQ(log.size(), 1u);
  uint32_t poppedIndex = 0;
  // The frame index stands in bytes 4 to 7 of the pop request. It is copied out since the logged
  // input is plain bytes.
  std::memcpy(&poppedIndex, log[0].input.data() + 4, 4);
  EXPECT_EQ(poppedIndex, firstIndex) << "a held frame is popped by its own index";
  EXPECT_EQ(engine_.RecordCount(kCamera), 2u) << "a popped held record is freed";
  ASSERT_TRUE(engine_.PopImage(kCamera, second));
  ASSERT_TRUE(engine_.PopImage(kCamera, third));
  EXPECT_EQ(engine_.RecordCount(kCamera), 1u) << "the current record stays for reuse";
  EXPECT_EQ(driver_->Outstanding(kCamera), 0u);
}

TEST_F(FilterEngine, ClosedChannelLivesUntilItsLastRecordReturns) {
  // One frame will be held and one current, so the closed channel has two records to wait for. It
  // must outlast the first pop and go with the second.
  for (uint32_t id = 1; id <= 2; ++id) ASSERT_TRUE(driver_->Deliver(kCamera, Frame(id)));
  FrameRecord* held = Get();
  ASSERT_TRUE(engine_.HoldImage(kCamera, held));
  FrameRecord* current = Get();
  ASSERT_NE(current, nullptr);

  // With frames out the engine only stops the channel for the application and puts off the close
  // request. Closing in the driver now would take away the memory that both records point into.
  engine_.CloseChannel(kCamera);
  EXPECT_TRUE(driver_->HasChannel(kCamera)) << "the driver keeps the channel for the pops of its frames";
  EXPECT_EQ(engine_.ChannelCount(), 1u) << "images are still out";
  EXPECT_FALSE(engine_.IsChannelOpen(kCamera));
  EXPECT_EQ(held->Data()[0], 1u) << "the driver's memory stays valid for the application";

  FrameRecord* none = nullptr;
  EXPECT_FALSE(engine_.GetImageInfo(kCamera, &none));
  EXPECT_EQ(none, nullptr);
  uint8_t buffer[64];
  // The record is the current one and could be held if the channel were open, so the refusal comes
  // from the closing alone.
  EXPECT_FALSE(engine_.HoldImage(kCamera, current)) << "a closed channel holds nothing";
  EXPECT_FALSE(engine_.AddToUserImageQueue(kCamera, buffer, sizeof buffer));
  EXPECT_EQ(engine_.ChannelCount(), 1u) << "refused requests do not drop the channel";

  EXPECT_TRUE(engine_.PopImage(kCamera, held));
  EXPECT_EQ(engine_.ChannelCount(), 1u) << "the current record is still out";
  EXPECT_TRUE(driver_->HasChannel(kCamera));
  // The order in the driver matters here: this last frame goes back first and the close request
  // follows. The other way round the frame would be stranded.
  EXPECT_TRUE(engine_.PopImage(kCamera, current));
  EXPECT_EQ(engine_.ChannelCount(), 0u) << "the last pop takes the channel";
  EXPECT_FALSE(driver_->HasChannel(kCamera)) << "and closes it in the driver";
  EXPECT_EQ(driver_->CountOf(filter::kPopImage), 2u) << "each frame went back first";
  EXPECT_EQ(driver_->StrandedFrames(), 0u);
}

// The close left the driver's channel in place because of the frame out, so opening again only has
// to mark the engine's channel open. A second open request would show in the count.
TEST_F(FilterEngine, ReopeningAChannelKeptForAnImageMakesItReceiveAgain) {
  ASSERT_TRUE(driver_->Deliver(kCamera, Frame(1)));
  FrameRecord* out = Get();
  ASSERT_NE(out, nullptr);
  engine_.CloseChannel(kCamera);
  ASSERT_TRUE(engine_.OpenChannel(kCamera, kHost, 4));
  EXPECT_TRUE(engine_.IsChannelOpen(kCamera));
  EXPECT_TRUE(driver_->HasChannel(kCamera)) << "the driver kept it for the image out";
  EXPECT_EQ(driver_->CountOf(filter::kOpenChannel), 1u) << "taken up again, not opened twice";
  // Delivered while the old frame is still out, to show that the driver's channel takes frames
  // again without waiting for that pop.
  ASSERT_TRUE(driver_->Deliver(kCamera, Frame(7)));
  EXPECT_TRUE(engine_.PopImage(kCamera, out));
  FrameRecord* next = Get();
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->blockId, 7u);
}

TEST_F(FilterEngine, CloseChannelWithNothingOutDropsIt) {
  // With no record out there is nothing to wait for, so this close reaches the driver at once and
  // the channel is gone when the call returns.
  engine_.CloseChannel(kCamera);
  EXPECT_EQ(engine_.ChannelCount(), 0u);
  engine_.CloseChannel(kCamera);  // unknown: no request
  EXPECT_EQ(driver_->CountOf(filter::kCloseChannel), 1u);
}

TEST_F(FilterEngine, FailedAndShortAnswersKeepThePresets) {
  struct Case {
    const char* what;
    uint32_t code;
    SimFault fault;
  };
  // Both stored values differ from zero, so a zero read back under a fault can only be the preset,
  // and the true values must return once the faults are cleared.
  ASSERT_TRUE(engine_.SetDriverParameter(0x4000, 0x12345678));
  ASSERT_TRUE(engine_.SetStatistic(kCamera, 0xC001, 77));
  for (uint32_t id = 1; id <= 4; ++id) ASSERT_TRUE(driver_->Deliver(kCamera, Frame(id)));  // full, not empty
  // Two bytes are half of a four-byte answer. The engine has to discard them, or half of
  // 0x12345678 would pass for the parameter's value.
  const Case cases[] = {{"failed", 0, Failing()}, {"short", 0, Shortened(2)}};
  for (const Case& c : cases) {
    for (uint32_t code : {filter::kBufferEmpty, filter::kBufferFull, filter::kPendingImages, filter::kGetParameter,
                          filter::kGetStatistic, filter::kGetImage})
      driver_->SetFault(code, c.fault);
    // The presets agree with each other: empty, not full and nothing pending, so a caller that
    // cannot reach the driver sees no frame to fetch.
    EXPECT_TRUE(engine_.IsBufferEmpty(kCamera)) << c.what;
    EXPECT_FALSE(engine_.IsBufferFull(kCamera)) << c.what;
    EXPECT_EQ(engine_.GetPendingImagesCount(kCamera), 0u) << c.what;
    EXPECT_EQ(engine_.GetDriverParameter(0x4000), 0u) << c.what;
    EXPECT_EQ(engine_.GetStatistic(kCamera, 0xC001), 0u) << c.what;
    EXPECT_EQ(Get(), nullptr) << c.what;
    driver_->ClearFaults();
  }
  // The two-byte reply to the last get cost the queue one frame, which could not be named and
  // returned. It still occupies its buffer, so three waiting and one out fill the four.
  EXPECT_TRUE(engine_.IsBufferFull(kCamera));
  EXPECT_EQ(engine_.GetDriverParameter(0x4000), 0x12345678u);
  EXPECT_EQ(engine_.GetStatistic(kCamera, 0xC001), 77u);
}

// A frame handed out and not popped is handed out again: fetching the next one over its
// record would leave the earlier frame with the driver for good.
TEST_F(FilterEngine, ARepeatedGetWithoutAPopHandsOutTheSameFrame) {
  for (uint32_t id = 1; id <= 2; ++id) ASSERT_TRUE(driver_->Deliver(kCamera, Frame(id)));
  FrameRecord* first = Get();
  ASSERT_NE(first, nullptr);
  FrameRecord* again = Get();
  ASSERT_EQ(again, first);
  EXPECT_EQ(again->blockId, 1u);
  EXPECT_EQ(again->Data()[31], 1u);
  // The count separates the two possible sources of the repeated frame: it came from the engine's
  // own record, not from a second request that the driver answered.
  EXPECT_EQ(driver_->CountOf(filter::kGetImage), 1u) << "the driver was asked once";
  EXPECT_EQ(driver_->Outstanding(kCamera), 1u);
  EXPECT_EQ(driver_->Ready(kCamera), 1u) << "the second frame waits in the driver";
  ASSERT_TRUE(engine_.PopImage(kCamera, first));
  EXPECT_EQ(driver_->Outstanding(kCamera), 0u);
  FrameRecord* second = Get();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->blockId, 2u) << "it waited in the driver";
  ASSERT_TRUE(engine_.PopImage(kCamera, second));
  EXPECT_EQ(driver_->Outstanding(kCamera), 0u);
}

// A failed get leaves the frame queued. A short reply comes after the driver took the frame
// off its queue: the frame goes back to the driver by the index the reply starts with; only
// a reply too short to name it leaves it out (and counted). Either way the popped record
// stays popped and the next frame arrives in it.
TEST_F(FilterEngine, AFailedOrShortGetLeavesNoFrameOutOfTheDriver) {
  struct Case {
    const char* what;
    SimFault fault;
    size_t readyAfter;
    size_t outAfter;
  };
  // The index is the first four bytes of the reply, so replies of eight and four bytes still name
  // the frame and two do not. The case that leaves a frame out stands last, so that frame cannot
  // disturb the counts of the others.
  const Case cases[] = {{"failed", Failing(1), 1, 0},
                        {"short, index whole", Shortened(8), 0, 0},
                        {"short, only the index", Shortened(4), 0, 0},
                        {"short, index cut", Shortened(2), 0, 1}};
  uint32_t blockId = 0;
  for (const Case& c : cases) {
    engine_.CloseChannel(kCamera);  // a fresh driver channel for each case
    ASSERT_TRUE(engine_.OpenChannel(kCamera, kHost, 4)) << c.what;
    // One full get and pop first, so the channel has a popped record. The broken get that follows
    // must not mark that record as delivered again.
    FrameRecord* record = DeliverAndGet(++blockId);
    ASSERT_NE(record, nullptr) << c.what;
    ASSERT_TRUE(engine_.PopImage(kCamera, record)) << c.what;
    ASSERT_TRUE(driver_->Deliver(kCamera, Frame(++blockId))) << c.what;
    driver_->SetFault(filter::kGetImage, c.fault);
    EXPECT_EQ(Get(), nullptr) << c.what;
    driver_->ClearFaults();
    EXPECT_EQ(record->delivered, 0u) << c.what;
    EXPECT_EQ(driver_->Ready(kCamera), c.readyAfter) << c.what;
    EXPECT_EQ(driver_->Outstanding(kCamera), c.outAfter) << c.what;
    EXPECT_EQ(engine_.UnreturnedFrames(), c.outAfter) << c.what;
    FrameRecord* next = nullptr;
    // After a failed request the frame is still queued: in the first case frame 1 was popped and
    // frame 2 must come now. After a short reply the queue is empty, so a new frame is delivered:
    // 3 popped, 4 returned by its index, 5 fetched.
    if (c.readyAfter == 0) {
      next = DeliverAndGet(++blockId);
    } else {
      next = Get();
      ASSERT_NE(next, nullptr) << c.what;
      EXPECT_EQ(next->blockId, blockId) << c.what << ": the frame that waited";
    }
    ASSERT_EQ(next, record) << c.what;
    ASSERT_TRUE(engine_.PopImage(kCamera, next)) << c.what;
  }
}

// A frame out when the channel closes stays out across its opening again: every get hands it
// out again, unchanged, without asking the driver (so a failing request cannot touch it),
// until its pop; then the next frame.
TEST_F(FilterEngine, AFrameOutAcrossAReopeningIsHandedOutAgainUntilItsPop) {
  ASSERT_TRUE(driver_->Deliver(kCamera, Frame(1)));
  FrameRecord* record = Get();
  ASSERT_NE(record, nullptr);
  const FrameRecord before = *record;
  engine_.CloseChannel(kCamera);
  ASSERT_TRUE(engine_.OpenChannel(kCamera, kHost, 4));
  // This frame waits in the driver during the repeated gets, so an engine that asked the driver
  // after all would have something to overwrite the record with.
  ASSERT_TRUE(driver_->Deliver(kCamera, Frame(2)));
  // A failing, a short and a normal answer in turn. None may change the record, and the normal one
  // matters most, since it would succeed in fetching frame 2.
  for (const SimFault& fault : {Failing(1), Shortened(8), SimFault{}}) {
    driver_->SetFault(filter::kGetImage, fault);
    EXPECT_EQ(Get(), record);
    driver_->ClearFaults();
    EXPECT_EQ(std::memcmp(record, &before, sizeof before), 0);
  }
  ASSERT_TRUE(engine_.PopImage(kCamera, record));
  FrameRecord* next = Get();
  ASSERT_EQ(next, record);
  EXPECT_EQ(next->blockId, 2u);
  ASSERT_TRUE(engine_.PopImage(kCamera, next));
  EXPECT_EQ(driver_->Outstanding(kCamera), 0u);
}

// The camera moved (another address, so another channel) while the application had a held
// and a current frame: their pops go to the channel that lent them, which then goes.
TEST_F(FilterEngine, APopGoesToTheChannelThatLentItsFrame) {
  constexpr uint32_t kMoved = kCamera + 100;
  for (uint32_t id = 1; id <= 2; ++id) ASSERT_TRUE(driver_->Deliver(kCamera, Frame(id)));
  FrameRecord* held = Get();
  ASSERT_NE(held, nullptr);
  ASSERT_TRUE(engine_.HoldImage(kCamera, held));
  FrameRecord* current = Get();
  ASSERT_NE(current, nullptr);
  engine_.CloseChannel(kCamera);
  ASSERT_TRUE(engine_.OpenChannel(kMoved, kHost, 4));

  // The pop names the new address, though the record belongs to the old channel. The engine has to
  // find the lender from the record itself, or the frame would never go back and the old channel
  // would stay.
  EXPECT_TRUE(engine_.PopImage(kMoved, held));
  EXPECT_TRUE(engine_.PopImage(kMoved, current));
  EXPECT_FALSE(driver_->HasChannel(kCamera)) << "the old channel went after its last pop";
  EXPECT_EQ(driver_->StrandedFrames(), 0u);
  EXPECT_EQ(engine_.ChannelCount(), 1u);
  EXPECT_TRUE(engine_.IsChannelOpen(kMoved));
}

// Fifty disconnects and connects, each with a held and a current frame out: every frame goes
// back to the driver at its pop; frames still out at Close go back then. The driver is left
// no frame and no channel.
TEST_F(FilterEngine, FramesOutAcrossReconnectsAllGoBackToTheDriver) {
  uint32_t id = 0;
  // The records are handed back through references because gtest's fatal assertions need a
  // function that returns void. They leave only this lambda, so the callers wrap it in
  // ASSERT_NO_FATAL_FAILURE to stop the test as well.
  const auto holdOneKeepOne = [&](FrameRecord*& held, FrameRecord*& current) {
    held = DeliverAndGet(++id);
    ASSERT_NE(held, nullptr);
    ASSERT_TRUE(engine_.HoldImage(kCamera, held));
    current = DeliverAndGet(++id);
    ASSERT_NE(current, nullptr);
  };
  for (int round = 0; round < 50; ++round) {
    FrameRecord* held = nullptr;
    FrameRecord* current = nullptr;
    ASSERT_NO_FATAL_FAILURE(holdOneKeepOne(held, current));
    engine_.CloseChannel(kCamera);
    ASSERT_TRUE(engine_.OpenChannel(kCamera, kHost, 4)) << "round " << round;
    // Popped after the reopening, so each round returns frames lent before the close through a
    // channel that is open again.
    ASSERT_TRUE(engine_.PopImage(kCamera, held));
    ASSERT_TRUE(engine_.PopImage(kCamera, current));
    ASSERT_EQ(driver_->Outstanding(kCamera), 0u) << "round " << round;
  }
  EXPECT_EQ(driver_->StrandedFrames(), 0u) << "frames of closed driver channels";

  FrameRecord* held = nullptr;
  FrameRecord* current = nullptr;
  ASSERT_NO_FATAL_FAILURE(holdOneKeepOne(held, current));
  // Here no pop follows: the channel is closed to the application but kept for two frames when
  // Close comes, which then has to return both and close the channel in the driver.
  engine_.CloseChannel(kCamera);
  engine_.Close();
  EXPECT_EQ(driver_->ChannelCount(), 0u);
  EXPECT_EQ(driver_->StrandedFrames(), 0u) << "frames out at Close";
  EXPECT_EQ(driver_->OpenHandles(), 0u);
}

// The driver refuses a close (once, or again at the next opening): the channel is not
// forgotten, and the next opening for the camera gets a channel that receives.
TEST_F(FilterEngine, AnOpeningAfterARefusedCloseGetsAChannelThatReceives) {
  struct Case {
    const char* what;
    int refusals;
    bool frameOut;  // the close is the last pop's
  };
  // Every case ends with the channel open and no frame out, which is the state the next one starts
  // from. With two refusals the first meets CloseChannel and the second the attempt made while
  // opening.
  for (const Case& c : {Case{"refused once", 1, false}, Case{"refused at the last pop", 1, true},
                        Case{"refused again at the opening", 2, false}}) {
    FrameRecord* out = c.frameOut ? DeliverAndGet(1) : nullptr;
    if (!c.frameOut) driver_->SetFault(filter::kCloseChannel, Failing(c.refusals));
    engine_.CloseChannel(kCamera);
    if (c.frameOut) {
      // Set only now, because with a frame out CloseChannel has put its request off until the pop.
      // That pop must still succeed, as the frame itself went back and only the close after it was
      // refused.
      driver_->SetFault(filter::kCloseChannel, Failing(c.refusals));
      ASSERT_TRUE(engine_.PopImage(kCamera, out)) << c.what;
    }
    EXPECT_TRUE(driver_->HasChannel(kCamera)) << c.what << ": the driver refused";
    ASSERT_TRUE(engine_.OpenChannel(kCamera, kHost, 4)) << c.what;
    driver_->ClearFaults();
    EXPECT_TRUE(engine_.IsChannelOpen(kCamera)) << c.what;
    FrameRecord* record = DeliverAndGet(7);
    ASSERT_NE(record, nullptr) << c.what;
    ASSERT_TRUE(engine_.PopImage(kCamera, record));
    EXPECT_EQ(engine_.ChannelCount(), 1u) << c.what;
  }
}

// Close while the driver keeps a get or a pop request waiting (a request it holds): Close
// ends the request and returns at once, and leaves the driver nothing.
TEST(FilterEngineClosing, EndsARequestTheDriverKeepsWaiting) {
  for (const uint32_t code : {filter::kGetImage, filter::kPopImage}) {
    SimFilterDriverInstall driver;
    CKernelImageEngine engine;
    ASSERT_TRUE(engine.Open());
    ASSERT_TRUE(engine.OpenChannel(kCamera, kHost, 4));
    ASSERT_TRUE(driver->Deliver(kCamera, Frame(1)));
    FrameRecord* record = nullptr;
    // A pop needs a frame that is out, so it is fetched before the fault is set. The get case
    // leaves its frame in the queue for the waiting request.
    if (code == filter::kPopImage) {
      ASSERT_TRUE(engine.GetImageInfo(kCamera, &record));
    }
    driver->SetFault(code, Delayed(std::chrono::seconds(20)));  // held, as far as the test goes
    std::thread caller([&] {
      if (code == filter::kPopImage) {
        engine.PopImage(kCamera, record);
      } else {
        engine.GetImageInfo(kCamera, &record);
      }
    });
    // Closing too early would find no request to end and prove nothing, so the test waits until
    // the driver holds one. The limit keeps a request that never arrives from hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (driver->Waiting() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_EQ(driver->Waiting(), 1u) << "the request never reached the driver";
    driver->ClearFaults();  // that request stays held; later ones are answered
    const auto start = std::chrono::steady_clock::now();
    engine.Close();
    const auto took = std::chrono::steady_clock::now() - start;
    caller.join();
    // Far below the 20 seconds of the delay, so passing means the request was ended and not waited
    // out.
    EXPECT_LT(took, std::chrono::seconds(5)) << std::hex << code;
    EXPECT_EQ(driver->ChannelCount(), 0u);
    EXPECT_EQ(driver->StrandedFrames(), 0u);
    EXPECT_EQ(driver->OpenHandles(), 0u);
  }
}

// Many cycles of get, repeated get, hold and pop, with short replies and the channel closed
// and opened again (the camera disconnected and connected) with images out: the records in
// use and the driver's queue come back to the same state after every cycle.
TEST_F(FilterEngine, SoakKeepsEveryFrameInCirculation) {
  constexpr uint32_t kCycles = 100000;
  uint32_t id = 0;
  for (uint32_t n = 0; n < kCycles; ++n) {
    if (n % 97 == 0) {
      ASSERT_TRUE(driver_->Deliver(kCamera, Frame(++id)));
      // The length runs from 4 to 263 bytes, such as 101 at cycle 97. It is never below the four
      // bytes of the index, so each of these frames can go back and the unreturned count must end
      // at zero.
      driver_->SetFault(filter::kGetImage, Shortened(4 + n % 260));
      ASSERT_EQ(Get(), nullptr);
      driver_->ClearFaults();
    }
    FrameRecord* held = nullptr;
    FrameRecord* current = nullptr;
    if (n % 5 == 0) {
      held = DeliverAndGet(++id);
      ASSERT_NE(held, nullptr);
      ASSERT_TRUE(engine_.HoldImage(kCamera, held));
    }
    current = DeliverAndGet(++id);
    ASSERT_NE(current, nullptr);
    if (n % 3 == 0) {
      ASSERT_EQ(Get(), current);
    }
    // Cycles 10, 1010, 2010 and so on, a hundred in all. Each is a multiple of five, so a held
    // frame is out along with the current one whenever the channel closes.
    if (n % 1000 == 10) {  // disconnect and connect with images out
      engine_.CloseChannel(kCamera);
      ASSERT_TRUE(engine_.OpenChannel(kCamera, kHost, 4));
    }
    // The current frame goes back before the held one, against the order they were handed out in.
    // Pops must not depend on that order.
    ASSERT_TRUE(engine_.PopImage(kCamera, current));
    if (held != nullptr) {
      ASSERT_TRUE(engine_.PopImage(kCamera, held));
    }
    ASSERT_EQ(driver_->Outstanding(kCamera), 0u) << "cycle " << n;
    ASSERT_EQ(driver_->Ready(kCamera), 0u) << "cycle " << n;
    if (n % 1024 == 0) {
      // The driver logs every request, so the log is emptied now and then to keep it from growing
      // over the whole run.
      driver_->ClearLog();
      ASSERT_EQ(engine_.RecordCount(kCamera), 1u);
    }
  }
  EXPECT_EQ(engine_.UnreturnedFrames(), 0u);
  EXPECT_EQ(engine_.ChannelCount(), 1u);
}

TEST(FilterEngineClosed, AnswersThePresets) {
  SimFilterDriverInstall driver;
  CKernelImageEngine engine;  // never opened: no driver handle
  // Without a handle no request can be sent, so these are the same presets that a failed request
  // gives.
  EXPECT_TRUE(engine.IsBufferEmpty(kCamera));
  EXPECT_FALSE(engine.IsBufferFull(kCamera));
  EXPECT_EQ(engine.GetPendingImagesCount(kCamera), 0u);
  EXPECT_EQ(engine.GetVersion(), "0.0.0.0");
  EXPECT_FALSE(engine.OpenChannel(kCamera, kHost, 4));
  EXPECT_EQ(engine.GetStreamPort(), 0);
}

TEST_F(FilterEngine, ParametersReachTheDriver) {
  EXPECT_TRUE(engine_.SetDriverParameter(0x5000, 42));
  EXPECT_EQ(driver_->Parameter(0x5000), 42u);
  uint8_t block[24];
  // The bytes 1 to 24 are all different and not zero, so a shifted or cut block would not compare
  // equal.
  for (int i = 0; i < 24; ++i) block[i] = static_cast<uint8_t>(i + 1);
  EXPECT_TRUE(engine_.SetChannelBlock(kCamera, block));
  EXPECT_EQ(driver_->ChannelBlock(kCamera), std::vector<uint8_t>(block, block + 24));
  EXPECT_TRUE(engine_.SetPayloadSize(kCamera, 4096));
  EXPECT_EQ(driver_->ChannelPayloadSize(kCamera), 4096u);
  EXPECT_FALSE(engine_.SetPayloadSize(kCamera + 1, 4096)) << "no such channel in the driver";
}

TEST_F(FilterEngine, ApplicationBuffersReceiveTheFrames) {
  ASSERT_TRUE(engine_.ResetImageQueue(kCamera));
  // Two buffers of the application take the place of the driver's own. Each has 64 bytes, more
  // than the 32 of a frame.
  ASSERT_TRUE(engine_.InitImageQueue(kCamera, 2, 0));
  std::vector<uint8_t> a(64, 0xEE), b(64, 0xEE);
  ASSERT_TRUE(engine_.AddToUserImageQueue(kCamera, a.data(), static_cast<uint32_t>(a.size())));
  ASSERT_TRUE(engine_.AddToUserImageQueue(kCamera, b.data(), static_cast<uint32_t>(b.size())));
  EXPECT_FALSE(engine_.AddToUserImageQueue(kCamera, nullptr, 64));
  ASSERT_TRUE(driver_->Deliver(kCamera, Frame(5)));
  FrameRecord* record = Get();
  ASSERT_NE(record, nullptr);
  // The same pointer, not a copy: the buffer added first received the first frame, and its 0xEE
  // fill has given way to the pixels.
  EXPECT_EQ(record->Data(), a.data());
  EXPECT_EQ(a[0], 5u);
  EXPECT_FALSE(engine_.ResetImageQueue(kCamera)) << "refused while an image is out";
  EXPECT_TRUE(engine_.PopImage(kCamera, record));
  EXPECT_TRUE(engine_.ResetImageQueue(kCamera));
}

// A port that is in use, held for the test's length.
class BusyPort {
 public:
  BusyPort() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    // The port in the address is zero, so the system picks a free one. getsockname then tells
    // which, in network byte order. The socket stays open until the destructor, which keeps the
    // port taken.
    bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t size = sizeof sa;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &size);
    port_ = ntohs(sa.sin_port);
  }
  ~BusyPort() { close(fd_); }
  uint16_t Port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

TEST_F(FilterEngine, RebindStreamPortTakesTheFirstFreePortOfItsRange) {
  BusyPort busy;
  const uint16_t before = engine_.GetStreamPort();
  engine_.RebindStreamPort(true, 101, 100);
  EXPECT_EQ(engine_.GetStreamPort(), before) << "a range ending below its start changes nothing";

  // The range covers just the highest 16-bit port. A 16-bit counter stepped past it would wrap to
  // 0 and stay within the range, so the search has to end without relying on that step.
  engine_.RebindStreamPort(true, 65535, 65535);
  EXPECT_EQ(engine_.GetStreamPort(), 65535) << "a range ending at the last port ends";
  EXPECT_EQ(driver_->StreamPort(), 65535);

  // The only port of the range is taken by the socket above. The engine then falls back to a port
  // of the system's choice and must tell the driver the new one.
  engine_.RebindStreamPort(true, busy.Port(), busy.Port());
  EXPECT_NE(engine_.GetStreamPort(), busy.Port()) << "no free port in the range: any port";
  EXPECT_NE(engine_.GetStreamPort(), 0);
  EXPECT_EQ(driver_->StreamPort(), engine_.GetStreamPort());

  engine_.RebindStreamPort(false, 65535, 65535);
  EXPECT_NE(engine_.GetStreamPort(), 65535) << "without the range switch: any port";
}

TEST_F(FilterEngine, GetHoldsTheEngineAcrossItsRequestWhileAnotherThreadCloses) {
  ASSERT_TRUE(driver_->Deliver(kCamera, Frame(9)));
  // Long enough for the close below to arrive while the get is still in the driver.
  driver_->SetFault(filter::kGetImage, Delayed(std::chrono::milliseconds(200)));
  FrameRecord* record = nullptr;
  std::thread getter([&] { engine_.GetImageInfo(kCamera, &record); });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  size_t waiting = 0;
  while ((waiting = driver_->Waiting()) == 0 && std::chrono::steady_clock::now() < end) std::this_thread::yield();
  EXPECT_NE(waiting, 0u) << "the get never reached the driver: the close did not race it";
  engine_.CloseChannel(kCamera);  // waits for the get, then finds an image out
  getter.join();
  // Read after the join, since the getter thread writes the pointer. The frame must have arrived
  // although the close came during its request.
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->blockId, 9u);
  EXPECT_EQ(engine_.ChannelCount(), 1u);
  EXPECT_TRUE(engine_.PopImage(kCamera, record));
  EXPECT_EQ(engine_.ChannelCount(), 0u);
}

TEST_F(FilterEngine, GetPopHoldAndCloseRacing) {
  std::atomic<bool> stop{false};
  std::thread feeder([&] {
    for (uint32_t id = 1; !stop; ++id) {
      // The result is ignored on purpose: the channel may be full or closed at that moment, and a
      // refused frame is part of the race.
      driver_->Deliver(kCamera, Frame(id));
      std::this_thread::yield();
    }
  });
  std::thread consumer([&] {
    for (int i = 0; i < 3000; ++i) {
      FrameRecord* record = nullptr;
      if (!engine_.GetImageInfo(kCamera, &record)) continue;
      // The closer may close the channel between the get and this read. The pixels must still be
      // there, because a channel with a frame out is kept until its pop.
      const uint8_t first = record->Data()[0];
      EXPECT_EQ(first, static_cast<uint8_t>(record->blockId));
      // The hold fails if the channel was closed in the meantime. The record is then still the
      // current one, and the pop below returns it either way.
      if (i % 3 == 0 && engine_.HoldImage(kCamera, record)) {
        FrameRecord* next = nullptr;
        if (engine_.GetImageInfo(kCamera, &next)) engine_.PopImage(kCamera, next);
      }
      engine_.PopImage(kCamera, record);
    }
  });
  std::thread closer([&] {
    for (int i = 0; i < 300; ++i) {
      engine_.CloseChannel(kCamera);
      engine_.OpenChannel(kCamera, kHost, 4);
    }
  });
  consumer.join();
  closer.join();
  // The feeder stops last, so frames keep arriving for as long as the other two threads run.
  stop = true;
  feeder.join();
  EXPECT_LE(engine_.ChannelCount(), 1u);
  // The consumer has at most a held and a next frame at once, so the records must stay at a few
  // however many of its 3000 rounds have passed.
  EXPECT_LE(engine_.RecordCount(kCamera), 3u) << "no record piles up";
}

}  // namespace
}  // namespace lmvx
