/*
 * Moves frame records between doubly linked lists threaded through slots_, where slot i always
 * belongs to record i. A frame normally goes from FirstFree through StartReceiving and Complete to
 * ready, then by Hold and Release, or Release alone, back to free. Buffers hang on the slots, and
 * the record's data field mirrors the buffer address. Init and Clear rebuild the arrays, so record
 * pointers obtained earlier must not be used afterwards.
 */
#include "acquisition/frame_buffer_pool.h"

#include <cstring>
#include <functional>
#include <new>

namespace lmvx {

void FrameReceipt::Reset() {
  bytesPerPacket = packetSlots = received = highestId = trailerId = 0;
  endOfData = 0;
  trailerSeen = false;
  bits.clear();
}

// Rounds up to whole packets: 10000 bytes at 1500 per packet give 11499 / 1500 = 7 slots, held in
// one 64-bit word. The packet size must not be zero.
bool FrameReceipt::Shape(uint32_t packetBytes, uint64_t frameSize) {
  const uint64_t slots = (frameSize + packetBytes - 1) / packetBytes;
  if (slots > UINT32_MAX) return false;
  try {
    bits.assign((slots + 63) / 64, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Set after the allocation succeeded, so a failure right after Reset leaves the packet size at
  // 0, meaning unknown.
  bytesPerPacket = packetBytes;
  packetSlots = static_cast<uint32_t>(slots);
  return true;
}

// With zero records the pool is initialised yet both empty and full.
FrameBufferPool::FrameBufferPool() { initialised_ = Init(0, true); }

FrameBufferPool::~FrameBufferPool() { Clear(); }

bool FrameBufferPool::Init(uint32_t count, bool allocates) {
  // Must run before Clear, which discards the ready list being counted.
  framesDroppedUnseen += QueuedUnseen();
  Clear();
  try {
    records_.assign(count, FrameRecord{});
    slots_.resize(count);
  } catch (const std::bad_alloc&) {
    // The records may already exist without their slots; clearing brings both arrays back to the
    // same length.
    Clear();
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    records_[i].index = i;
    Append(List::Free, i);
  }
  initialised_ = true;
  externalBuffers_ = !allocates;
  return true;
}

// Channel settings and frame counters survive; records, lists and the two private flags do not.
void FrameBufferPool::Clear() {
  slots_.clear();  // frees pool buffers; application buffers are only pointed at
  records_.clear();
  for (Head& head : lists_) head = Head{};
  initialised_ = false;
  externalBuffers_ = false;
}

void FrameBufferPool::Unlink(uint32_t index) {
  Slot& slot = slots_[index];
  // A record in no list has no neighbours or head to repair.
  if (slot.list == List::None) return;
  Head& head = lists_[Idx(slot.list)];
  if (slot.prev != kNone) slots_[slot.prev].next = slot.next; else head.first = slot.next;
  if (slot.next != kNone) slots_[slot.next].prev = slot.prev; else head.last = slot.prev;
  --head.count;
  slot.prev = slot.next = kNone;
  slot.list = List::None;
}

void FrameBufferPool::Append(List list, uint32_t index) {
  Slot& slot = slots_[index];
  Head& head = lists_[Idx(list)];
  slot.list = list;
  slot.prev = head.last;
  slot.next = kNone;
  if (head.last != kNone) slots_[head.last].next = index; else head.first = index;
  head.last = index;
  ++head.count;
}

void FrameBufferPool::Prepend(List list, uint32_t index) {
  Slot& slot = slots_[index];
  Head& head = lists_[Idx(list)];
  slot.list = list;
  slot.prev = kNone;
  slot.next = head.first;
  if (head.first != kNone) slots_[head.first].prev = index; else head.last = index;
  head.first = index;
  ++head.count;
}

void FrameBufferPool::Free(uint32_t index) {
  Unlink(index);
  // Freeing record 1 while 3 and 4 are free gives 1, 3, 4 for pool buffers and 3, 4, 1 for
  // application buffers.
  if (externalBuffers_) Append(List::Free, index); else Prepend(List::Free, index);
}

// Only peeks: the same record comes back until StartReceiving moves it off the list.
FrameRecord* FrameBufferPool::FirstFree() {
  const uint32_t i = lists_[Idx(List::Free)].first;
  return i == kNone ? nullptr : &records_[i];
}

FrameRecord* FrameBufferPool::OldestReady() {
  const uint32_t i = lists_[Idx(List::Ready)].first;
  return i == kNone ? nullptr : &records_[i];
}

FrameRecord* FrameBufferPool::OldestReceiving() {
  const uint32_t i = lists_[Idx(List::Receiving)].first;
  return i == kNone ? nullptr : &records_[i];
}

FrameRecord* FrameBufferPool::RecordAt(uint32_t index) { return index < records_.size() ? &records_[index] : nullptr; }

bool FrameBufferPool::Contains(const FrameRecord* record) const {
  // std::less orders pointers into different arrays too.
  const std::less<const FrameRecord*> before;
  const FrameRecord* first = records_.data();
  if (record == nullptr || records_.empty() || before(record, first) || !before(record, first + records_.size()))
    return false;
  // Rejects an address inside the array that is not the start of a record, such as one a single
  // byte past it.
  return (reinterpret_cast<uintptr_t>(record) - reinterpret_cast<uintptr_t>(first)) % sizeof(FrameRecord) == 0;
}

FrameRecord* FrameBufferPool::FindReceiving(uint32_t blockId) {
  for (uint32_t i = lists_[Idx(List::Receiving)].first; i != kNone; i = slots_[i].next)
    if (records_[i].blockId == blockId) return &records_[i];
  return nullptr;
}

void FrameBufferPool::StartReceiving(FrameRecord* record) {
  // A record in any other list stays where it is, without an error.
  if (slots_[record->index].list == List::Free) Move(record->index, List::Receiving);
}

bool FrameBufferPool::Complete(FrameRecord* record) {
  // Also keeps a frame from being counted in framesQueued twice.
  if (slots_[record->index].list != List::Receiving) return false;
  Move(record->index, List::Ready);
  ++framesQueued;
  return true;
}

bool FrameBufferPool::Hold(uint32_t index) {
  if (!initialised_ || index >= records_.size() || slots_[index].list != List::Ready) return false;
  Move(index, List::Held);
  records_[index].held = 1;
  return true;
}

bool FrameBufferPool::Release(uint32_t index) {
  if (index >= records_.size()) return false;
  const List list = slots_[index].list;
  // Refusing a free record makes a second release harmless to the lists, and a receiving one
  // cannot be taken from under its frame.
  if (list != List::Held && list != List::Ready) return false;
  Free(index);
  records_[index].held = 0;
  return true;
}

void FrameBufferPool::ClearReady() {
  uint32_t i = lists_[Idx(List::Ready)].first;
  while (i != kNone) {
    // Read before Free relinks the slot; afterwards its next index would lead into the free list.
    const uint32_t next = slots_[i].next;
    if (!records_[i].delivered) {
      Free(i);
      ++framesDroppedUnseen;
    }
    i = next;
  }
}

// Each Free removes the head, so the loop ends. These frames never became ready, so the drop
// counter is untouched.
void FrameBufferPool::AbandonReceiving() {
  while (lists_[Idx(List::Receiving)].first != kNone) Free(lists_[Idx(List::Receiving)].first);
}

bool FrameBufferPool::AnyDelivered() const {
  // Looks at the flag of every record, whichever list it is in.
  for (const FrameRecord& record : records_)
    if (record.delivered) return true;
  return false;
}

uint32_t FrameBufferPool::QueuedUnseen() const {
  uint32_t count = 0;
  for (uint32_t i = lists_[Idx(List::Ready)].first; i != kNone; i = slots_[i].next)
    if (!records_[i].delivered) ++count;
  return count;
}

bool FrameBufferPool::AnyOut() const { return AnyDelivered() || lists_[Idx(List::Held)].count != 0; }

bool FrameBufferPool::Reserve(uint32_t index, uint64_t size) {
  Slot& slot = slots_[index];
  // With the limit lowered to 1000, a 5000-byte buffer asked for 800 bytes is replaced by one of
  // 800.
  if (slot.owned && slot.capacity >= size && slot.capacity <= frameLimit) return true;
  return Allocate(index, size);
}

bool FrameBufferPool::Fit(uint32_t index, uint64_t size) {
  const Slot& slot = slots_[index];
  // A record in use keeps its buffer and still reports success, so true does not promise the
  // requested size.
  if (slot.list != List::Free) return true;
  if (slot.owned && slot.capacity == size) return true;
  return Allocate(index, size);
}

void FrameBufferPool::TrimToLimit() {
  for (uint32_t i = 0; i < slots_.size(); ++i) {
    Slot& slot = slots_[i];
    if (slot.list != List::Free || !slot.owned || slot.capacity <= frameLimit) continue;
    // The address and size are zeroed with the buffer so the record cannot point at freed memory;
    // a later Reserve allocates anew.
    slot.owned.reset();
    slot.capacity = 0;
    records_[i].data = 0;
    records_[i].size = 0;
  }
}

uint64_t FrameBufferPool::PoolBufferBytes() const {
  uint64_t bytes = 0;
  for (const Slot& slot : slots_)
    if (slot.owned) bytes += slot.capacity;
  return bytes;
}

// Old contents are lost, so this must come before any payload is placed. On failure the record has
// no buffer, with address and capacity 0.
bool FrameBufferPool::Allocate(uint32_t index, uint64_t size) {
  Slot& slot = slots_[index];
  slot.owned.reset();  // the old buffer goes first: the two never have to fit at once
  slot.capacity = 0;
  records_[index].data = 0;
  // Buffers are never zero-sized, so a record of an empty frame still has an address.
  uint8_t* block = static_cast<uint8_t*>(std::malloc(size ? size : 1));
  if (!block) return false;
  slot.owned.reset(block);
  slot.capacity = size;
  records_[index].data = reinterpret_cast<uintptr_t>(block);
  return true;
}

void FrameBufferPool::SetUserBuffer(uint32_t index, uint8_t* buffer, uint32_t size) {
  Slot& slot = slots_[index];
  // An empty owner marks the buffer as the application's: it is never freed here nor counted in
  // PoolBufferBytes. Reserve would replace it with a pool buffer, and so would Fit on a free
  // record.
  slot.owned.reset();
  slot.capacity = size;
  records_[index].data = reinterpret_cast<uintptr_t>(buffer);
}

}  // namespace lmvx
