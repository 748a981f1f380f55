// The frames of one GigE stream channel: an array of frame records, each in exactly one of
// four lists (free, receiving, ready, held), with the buffer and receive bookkeeping of every
// record beside it. Lists are linked through indices, so moving a record allocates nothing.
//
// Threads: the pool has no lock; every call is made with the owning engine's lock held.
// Records that are delivered are read by the application without the lock; the pool never
// writes, frees or reuses a delivered or held record's buffer.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "acquisition/frame_record.h"

namespace lmvx {

// What has arrived of the frame a record is receiving.
struct FrameReceipt {
  uint32_t bytesPerPacket = 0;  // payload bytes per packet of this block, 0 until known
  uint32_t packetSlots = 0;     // payload packet ids that fit the frame (1..packetSlots)
  uint32_t received = 0;        // distinct payload packets placed
  uint32_t highestId = 0;
  uint32_t trailerId = 0;       // packet id of the trailer
  bool trailerSeen = false;
  uint64_t endOfData = 0;       // end of the furthest placed payload
  std::vector<uint64_t> bits;   // placed packet ids; capacity kept between frames

  void Reset();
  bool Has(uint32_t id) const { return (bits[(id - 1) >> 6] >> ((id - 1) & 63)) & 1u; }
  void Mark(uint32_t id) { bits[(id - 1) >> 6] |= uint64_t{1} << ((id - 1) & 63); }
  // Sizes the packet bitmap once the packet size is known; false when it cannot be had.
  bool Shape(uint32_t bytesPerPacket, uint64_t frameSize);
};

class FrameBufferPool {
 public:
  enum class List : uint8_t { None, Free, Receiving, Ready, Held };

  FrameBufferPool();
  ~FrameBufferPool();
  FrameBufferPool(const FrameBufferPool&) = delete;
  FrameBufferPool& operator=(const FrameBufferPool&) = delete;

  // Rebuilds the pool with `count` zeroed records, all free; the caller makes sure no
  // record is out. False (pool empty) when the memory cannot be had.
  bool Init(uint32_t count, bool poolAllocates);
  void Clear();

  FrameRecord* FirstFree();
  FrameRecord* OldestReady();
  FrameRecord* RecordAt(uint32_t index);
  // Whether the record is one of this pool's (the pointer is compared, never followed).
  bool Contains(const FrameRecord* record) const;
  uint32_t RecordCount() const { return static_cast<uint32_t>(records_.size()); }
  uint32_t ReadyCount() const { return lists_[Idx(List::Ready)].count; }
  uint32_t CountIn(List list) const { return lists_[Idx(list)].count; }
  List ListOf(uint32_t index) const { return index < slots_.size() ? slots_[index].list : List::None; }
  // The receiving record of a block, or null.
  FrameRecord* FindReceiving(uint32_t blockId);
  // Oldest receiving record, or null; with Next, walks the receiving list oldest first.
  FrameRecord* OldestReceiving();

  void StartReceiving(FrameRecord* record);
  bool Complete(FrameRecord* record);
  bool Hold(uint32_t index);
  // Back to free from held or ready; false when the index is in neither.
  bool Release(uint32_t index);
  // Every ready record that is not handed out goes back to free.
  void ClearReady();
  void AbandonReceiving();

  bool IsEmpty() const { return !initialised_ || ReadyCount() == 0; }
  bool IsFull() const { return initialised_ && lists_[Idx(List::Free)].count == 0; }
  bool AnyDelivered() const;
  // A record the application still has (handed out or held).
  bool AnyOut() const;
  // Ready records not handed out.
  uint32_t QueuedUnseen() const;
  bool Initialised() const { return initialised_; }
  bool ExternalBuffers() const { return externalBuffers_; }

  FrameReceipt& Receipt(uint32_t index) { return slots_[index].receipt; }
  uint64_t Capacity(uint32_t index) const { return slots_[index].capacity; }
  // Pool buffers: makes the record's buffer hold at least `size` bytes. A buffer that does is
  // kept, unless it is larger than the channel's frame limit (grown before the limit went
  // down): then it is made again at `size`.
  bool Reserve(uint32_t index, uint64_t size);
  // Pool buffers of free records: made again at exactly `size` unless they have it already.
  bool Fit(uint32_t index, uint64_t size);
  // Frees the pool buffers of free records that are larger than the frame limit.
  void TrimToLimit();
  // Bytes of pool buffers the records have (application buffers not counted).
  uint64_t PoolBufferBytes() const;
  // Application buffers: the record takes the buffer and its own size.
  void SetUserBuffer(uint32_t index, uint8_t* buffer, uint32_t size);

  // Channel state, used by the socket engine.
  uint32_t key = 0;
  uint32_t bytesPerPacket = 0;  // last packet size seen on the channel
  uint32_t userBuffersAdded = 0;
  uint32_t payloadSize = 0;     // chunk frames are received into this many bytes (0: the buffer's)
  uint64_t frameLimit = UINT32_MAX;  // larger frames are dropped at their leader
  uint64_t framesOverLimit = 0;      // frames dropped for the limit since the channel opened
  // Every frame that became ready, and every one that left the ready list without being handed
  // out (ClearReady, or a new Init): with those still ready and not handed out, what the
  // application's gets must have received.
  uint64_t framesQueued = 0;
  uint64_t framesDroppedUnseen = 0;
  bool overLimitBurst = false;       // the channel's last leader was over the limit
  uint64_t overLimitToLog = 0;       // declared size of the first frame of a burst, until logged
  bool open = false;
  bool imageOut = false;
  bool userBuffersComplete = false;
  bool poolAllocates = false;
  bool awaitingUserBuffers = false;

 private:
  struct FreeDeleter {
    void operator()(uint8_t* p) const noexcept { std::free(p); }
  };
  struct Slot {
    List list = List::None;
    uint32_t prev = kNone;
    uint32_t next = kNone;
    uint64_t capacity = 0;
    std::unique_ptr<uint8_t, FreeDeleter> owned;
    FrameReceipt receipt;
  };
  struct Head {
    uint32_t first = kNone;
    uint32_t last = kNone;
    uint32_t count = 0;
  };
  static constexpr uint32_t kNone = UINT32_MAX;
  static constexpr size_t Idx(List list) { return static_cast<size_t>(list); }

  void Unlink(uint32_t index);
  bool Allocate(uint32_t index, uint64_t size);
  void Append(List list, uint32_t index);
  void Prepend(List list, uint32_t index);
  // Back to the free list. Pool buffers are taken again most recently freed first: the next
  // frame is received into memory still in the caches instead of one untouched for several
  // frames. Application buffers keep the order they were queued in.
  void Free(uint32_t index);
  void Move(uint32_t index, List to) {
    Unlink(index);
    Append(to, index);
  }

  std::vector<FrameRecord> records_;
  std::vector<Slot> slots_;
  Head lists_[5];
  bool initialised_ = false;
  bool externalBuffers_ = false;
};

}  // namespace lmvx
