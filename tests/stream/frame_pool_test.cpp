/*
 * Exercises the frame buffer pool on its own, with no engine, socket or thread. Records are
 * addressed by index and move from free to receiving to ready, with an optional stop in held,
 * before they return to free. The tests drive those moves by hand and check after each step which
 * list a record is in and which one comes next. They also cover rebuilding and clearing the pool,
 * buffers owned by the application, and the bookkeeping of packets received for a frame.
 */
#include <gtest/gtest.h>

#include "acquisition/frame_buffer_pool.h"

namespace lmvx {
namespace {

using List = FrameBufferPool::List;

TEST(FramePool, NewPoolHasNoRecordsAndNothingToGive) {
  FrameBufferPool pool;
  EXPECT_TRUE(pool.Initialised());
  EXPECT_EQ(pool.RecordCount(), 0u);
  EXPECT_TRUE(pool.IsEmpty());
  // Full means initialised with no free record, so a pool of zero records is empty and full at
  // once.
  EXPECT_TRUE(pool.IsFull());
  EXPECT_EQ(pool.FirstFree(), nullptr);
  EXPECT_EQ(pool.RecordAt(0), nullptr);
  EXPECT_FALSE(pool.Release(0));
  EXPECT_FALSE(pool.Hold(0));
}

TEST(FramePool, AnUninitialisedPoolIsNeitherFullNorHasAnythingReady) {
  FrameBufferPool pool;
  ASSERT_TRUE(pool.Init(2, true));
  EXPECT_FALSE(pool.IsFull());
  // StartReceiving takes the record off the free list, so the second FirstFree returns the other
  // record and two calls use up this pool of 2.
  pool.StartReceiving(pool.FirstFree());
  pool.StartReceiving(pool.FirstFree());
  EXPECT_TRUE(pool.IsFull()) << "initialised, no record free";
  pool.Clear();
  ASSERT_FALSE(pool.Initialised());
  EXPECT_FALSE(pool.IsFull());
  EXPECT_TRUE(pool.IsEmpty());
  EXPECT_EQ(pool.FirstFree(), nullptr);
}

TEST(FramePool, InitRebuildsZeroedFreeRecordsInIndexOrder) {
  FrameBufferPool pool;
  ASSERT_TRUE(pool.Init(3, true));
  // Leaves three kinds of old state for the second Init to undo: a buffer and a block id on record
  // 1, and record 0 in the receiving list.
  ASSERT_TRUE(pool.Reserve(1, 64));
  pool.RecordAt(1)->blockId = 9;
  pool.StartReceiving(pool.FirstFree());
  ASSERT_TRUE(pool.Init(4, true));
  ASSERT_EQ(pool.RecordCount(), 4u);
  EXPECT_EQ(pool.CountIn(List::Free), 4u);
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(pool.RecordAt(i)->index, i);
    EXPECT_EQ(pool.RecordAt(i)->blockId, 0u);
    EXPECT_EQ(pool.RecordAt(i)->data, 0u);
    EXPECT_EQ(pool.ListOf(i), List::Free);
  }
  EXPECT_EQ(pool.FirstFree()->index, 0u);
}

TEST(FramePool, ApplicationBuffersAreOnlyPointedAt) {
  // Init and Clear of a pool with application buffers must leave them to the application
  // (ASan reports a free of stack memory otherwise).
  uint8_t buffers[2][16];
  // Declared after the arrays, so it is destroyed before them even when a failed ASSERT returns
  // early.
  FrameBufferPool pool;
  ASSERT_TRUE(pool.Init(2, false));
  pool.SetUserBuffer(0, buffers[0], 16);
  pool.SetUserBuffer(1, buffers[1], 16);
  EXPECT_TRUE(pool.ExternalBuffers());
  EXPECT_EQ(pool.RecordAt(1)->Data(), buffers[1]);
  EXPECT_EQ(pool.Capacity(1), 16u);
  ASSERT_TRUE(pool.Init(2, true));
  pool.Clear();
}

TEST(FramePool, RecordsMoveThroughTheListsInOrder) {
  FrameBufferPool pool;
  ASSERT_TRUE(pool.Init(3, true));
  FrameRecord* a = pool.FirstFree();
  pool.StartReceiving(a);
  FrameRecord* b = pool.FirstFree();
  pool.StartReceiving(b);
  EXPECT_EQ(pool.OldestReceiving(), a);
  a->blockId = 5;
  EXPECT_EQ(pool.FindReceiving(5), a);
  EXPECT_EQ(pool.FindReceiving(6), nullptr);
  // b completes before a although a started first: the ready list follows the order of completion,
  // not of arrival.
  ASSERT_TRUE(pool.Complete(b));
  ASSERT_TRUE(pool.Complete(a));
  EXPECT_FALSE(pool.Complete(a));  // not receiving any more
  EXPECT_EQ(pool.OldestReady(), b);
  EXPECT_EQ(pool.ReadyCount(), 2u);

  // Hold only what is ready; a held record released loses its flag.
  EXPECT_FALSE(pool.Hold(2));
  // The refused hold must leave record 2 where it was.
  EXPECT_EQ(pool.ListOf(2), List::Free);
  ASSERT_TRUE(pool.Hold(b->index));
  EXPECT_EQ(b->held, 1u);
  EXPECT_EQ(pool.OldestReady(), a);
  ASSERT_TRUE(pool.Release(b->index));
  EXPECT_EQ(b->held, 0u);
  EXPECT_EQ(pool.ListOf(b->index), List::Free);
  EXPECT_FALSE(pool.Release(b->index));  // already free
  EXPECT_FALSE(pool.Release(3));         // past the records

  // Refilled and popped without a hold, it is found in the ready list.
  pool.StartReceiving(b);
  // a is still ready and ahead of b, so the release below has to take b from behind it.
  ASSERT_TRUE(pool.Complete(b));
  EXPECT_TRUE(pool.Release(b->index));
}

TEST(FramePool, ClearingReadyFramesSparesHandedOutOnes) {
  FrameBufferPool pool;
  ASSERT_TRUE(pool.Init(3, true));
  for (int i = 0; i < 3; ++i) {
    FrameRecord* r = pool.FirstFree();
    pool.StartReceiving(r);
    pool.Complete(r);
  }
  // Set by hand to stand for a frame the application has. The record stays in the ready list, so
  // ClearReady frees only 0 and 2.
  pool.RecordAt(1)->delivered = 1;
  pool.ClearReady();
  EXPECT_EQ(pool.ReadyCount(), 1u);
  EXPECT_EQ(pool.OldestReady(), pool.RecordAt(1));
  EXPECT_TRUE(pool.AnyOut());
  pool.RecordAt(1)->delivered = 0;
  EXPECT_FALSE(pool.AnyOut());
  pool.StartReceiving(pool.FirstFree());
  pool.AbandonReceiving();
  EXPECT_EQ(pool.CountIn(List::Receiving), 0u);
  EXPECT_EQ(pool.CountIn(List::Free), 2u);
}

TEST(FramePool, EveryWayBackToFreeKeepsTheBufferModesOrder) {
  // Record 0 is popped from held, 1 cleared from ready, 2 abandoned while receiving, in that
  // order: pool buffers come back most recently freed first, application buffers in order.
  struct Case {
    bool poolAllocates;
    uint32_t order[3];
  };
  for (const Case c : {Case{true, {2, 1, 0}}, Case{false, {0, 1, 2}}}) {
    SCOPED_TRACE(c.poolAllocates ? "pool buffers" : "application buffers");
    FrameBufferPool pool;
    ASSERT_TRUE(pool.Init(3, c.poolAllocates));
    // Empties the free list, so the order checked below comes only from the three ways back.
    for (uint32_t i = 0; i < 3; ++i) pool.StartReceiving(pool.FirstFree());
    ASSERT_TRUE(pool.Complete(pool.RecordAt(0)));
    ASSERT_TRUE(pool.Complete(pool.RecordAt(1)));
    ASSERT_TRUE(pool.Hold(0));
    ASSERT_TRUE(pool.Release(0));
    pool.ClearReady();
    pool.AbandonReceiving();
    ASSERT_EQ(pool.CountIn(List::Free), 3u);
    for (uint32_t expected : c.order) {
      FrameRecord* next = pool.FirstFree();
      ASSERT_NE(next, nullptr);
      EXPECT_EQ(next->index, expected);
      pool.StartReceiving(next);
    }
  }
}

TEST(FramePool, ReceiptMarksPacketIdsOfTheFrame) {
  FrameReceipt receipt;
  ASSERT_TRUE(receipt.Shape(1000, 130001));  // 131 packets, the last 1 byte
  EXPECT_EQ(receipt.packetSlots, 131u);
  // Packet ids count from 1, so 131 is the last valid id of 131 slots.
  EXPECT_FALSE(receipt.Has(131));
  receipt.Mark(131);
  receipt.Mark(64);
  EXPECT_TRUE(receipt.Has(131));
  EXPECT_TRUE(receipt.Has(64));
  EXPECT_FALSE(receipt.Has(65));
  receipt.Reset();
  EXPECT_EQ(receipt.packetSlots, 0u);
}

}  // namespace
}  // namespace lmvx
