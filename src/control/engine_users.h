// Who is inside the stream engines of one camera API object, kept cheap for the image calls.
//
// A caller marks, in a slot of its own thread, the object whose engine it uses before it
// loads the engine pointer, and clears the mark when it leaves: two plain stores, where a
// shared counter costs two locked instructions per image call. Shutdown clears the engine
// pointers, then has the kernel run a full memory barrier on every thread of the process
// (membarrier), so each caller either saw the cleared pointer or has its mark visible, and
// waits for the marks naming it to go. Where the kernel lacks that barrier, for a nested use,
// past the last slot and for a thread that is ending, a shared counter stands in.
#pragma once

#include <atomic>
#include <chrono>

namespace lmvx {

class CEngineUsers {
 public:
  struct Slot {
    std::atomic<const CEngineUsers*> owner{nullptr};
    bool taken = false;  // under the slot registry's lock
  };

  // One caller, for the time it uses an engine.
  class Use {
   public:
    explicit Use(CEngineUsers& users) : users_(users), slot_(threadSlot_) {
      if (slot_ != nullptr && slot_->owner.load(std::memory_order_relaxed) == nullptr) {
        slot_->owner.store(&users, std::memory_order_relaxed);
        // Keeps the compiler from loading the engine pointer before the mark is stored;
        // the processor is held to that order by the barrier AwaitNone has the kernel run.
        std::atomic_signal_fence(std::memory_order_seq_cst);
      } else {
        slot_ = Enter();
      }
    }
    ~Use() {
      if (slot_ != nullptr) {
        slot_->owner.store(nullptr, std::memory_order_release);
      } else {
        users_.counted_.fetch_sub(1);
      }
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

   private:
    // The first use of a thread takes it a slot; any use the slot cannot take is counted
    // (null). Returns the slot it marked, if any.
    Slot* Enter();

    CEngineUsers& users_;
    Slot* slot_;
  };

  // Called once the engine pointers are cleared: true as soon as no caller is inside, false
  // when one still is after `bound`.
  bool AwaitNone(std::chrono::milliseconds bound) const;
  // Callers inside now (for checks).
  int Count() const;

 private:
  // A free slot for this thread (null: none), and its return when the thread ends.
  static Slot* TakeSlot();
  static void ReleaseSlot(void* slot);
  // This thread's slot, once it has one.
  static constinit thread_local Slot* threadSlot_;
  std::atomic<int> counted_{0};
};

}  // namespace lmvx
