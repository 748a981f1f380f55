#include "control/engine_users.h"

#include <linux/membarrier.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <iterator>
#include <mutex>
#include <thread>
#include <type_traits>

namespace lmvx {

constinit thread_local CEngineUsers::Slot* CEngineUsers::threadSlot_ = nullptr;

namespace {

// Static and trivially destructible, so nothing is allocated, nothing is left for a leak
// check when the library is unloaded, and nothing is torn down under a thread still running
// at process exit. A thread hands its slot back when it ends.
struct SlotRegistry {
  std::mutex mutex;
  size_t used = 0;  // slots ever handed out: the scans look at these
  CEngineUsers::Slot slots[256];
};
SlotRegistry gRegistry;
static_assert(std::is_trivially_destructible_v<SlotRegistry>);

bool RegisterBarrier() { return syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0; }

bool BarrierAvailable() {
  static const bool available = RegisterBarrier();
  return available;
}

void RunBarrier() {
  if (syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0) return;
  // A child made by fork has a process of its own to register.
  RegisterBarrier();
  syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0);
}

// Whether this thread asked for a slot already (it keeps the one it got, or counts).
thread_local bool tSlotAsked = false;

// Gives slots back at thread exit. A pthread key, not a C++ thread-local object: those keep
// the library from being unloaded while their threads live. Deleted at unload, so no thread
// calls into unloaded code when it ends.
class SlotKey {
 public:
  explicit SlotKey(void (*release)(void*)) { valid_ = pthread_key_create(&key_, release) == 0; }
  ~SlotKey() {
    if (valid_) pthread_key_delete(key_);
  }
  SlotKey(const SlotKey&) = delete;
  SlotKey& operator=(const SlotKey&) = delete;
  bool Bind(CEngineUsers::Slot* slot) { return valid_ && pthread_setspecific(key_, slot) == 0; }

 private:
  pthread_key_t key_{};
  bool valid_ = false;
};

}  // namespace

CEngineUsers::Slot* CEngineUsers::TakeSlot() {
  if (!BarrierAvailable()) return nullptr;
  static SlotKey key(&CEngineUsers::ReleaseSlot);
  std::lock_guard<std::mutex> lock(gRegistry.mutex);
  Slot* slot = nullptr;
  for (size_t i = 0; i < gRegistry.used && slot == nullptr; ++i) {
    if (!gRegistry.slots[i].taken) slot = &gRegistry.slots[i];
  }
  if (slot == nullptr && gRegistry.used < std::size(gRegistry.slots)) slot = &gRegistry.slots[gRegistry.used++];
  if (slot == nullptr || !key.Bind(slot)) return nullptr;
  slot->taken = true;
  return slot;
}

void CEngineUsers::ReleaseSlot(void* slot) {
  // Later uses of this (ending) thread count.
  threadSlot_ = nullptr;
  std::lock_guard<std::mutex> lock(gRegistry.mutex);
  static_cast<Slot*>(slot)->taken = false;
}

// The first use of a thread takes it a slot; without one (no barrier in the kernel, all
// taken, the thread is ending) and nested in another use, it counts.
CEngineUsers::Slot* CEngineUsers::Use::Enter() {
  if (!tSlotAsked) {
    tSlotAsked = true;
    threadSlot_ = TakeSlot();
    if (threadSlot_ != nullptr) {
      threadSlot_->owner.store(&users_, std::memory_order_relaxed);
      std::atomic_signal_fence(std::memory_order_seq_cst);
      return threadSlot_;
    }
  }
  users_.counted_.fetch_add(1);
  return nullptr;
}

int CEngineUsers::Count() const {
  int inside = counted_.load();
  std::lock_guard<std::mutex> lock(gRegistry.mutex);
  for (size_t i = 0; i < gRegistry.used; ++i) {
    if (gRegistry.slots[i].owner.load(std::memory_order_acquire) == this) ++inside;
  }
  return inside;
}

bool CEngineUsers::AwaitNone(std::chrono::milliseconds bound) const {
  // Every thread's mark stored before this point is visible to the scans below; a caller
  // that marks itself later loads the engine pointers as cleared.
  if (BarrierAvailable()) RunBarrier();
  const auto end = std::chrono::steady_clock::now() + bound;
  while (Count() != 0) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace lmvx
