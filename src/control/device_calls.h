// Which devices a call may enter, and how many calls are inside each.
//
// Every call the application makes on a device enters it here first and leaves it when it
// returns; so do the worker's deliveries that name a device. A device taken off its camera
// API object's list (a delete, a discovery cycle, shutdown) is unlisted here at once: no
// call enters it from then on, and the handle fails as an unknown one. One that a call is
// still inside is kept, and the last call to leave it destroys it on its own thread, after
// the call's work and with no library lock held; so no thread is ever left inside a
// destroyed device. Handles are only compared, never read, before they are known.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lmvx {

class CDevice;
class CLumivexAPI;
class IDevice;

class CDeviceCalls {
 public:
  static CDeviceCalls& Instance();

  // One call inside a device; empty when the handle named no device a call may enter.
  class Hold {
   public:
    Hold() = default;
    Hold(Hold&& other) noexcept
        : key_(std::exchange(other.key_, nullptr)), device_(std::exchange(other.device_, nullptr)) {}
    Hold& operator=(Hold&&) = delete;
    ~Hold();
    explicit operator bool() const { return device_ != nullptr; }
    CDevice* get() const { return device_; }

   private:
    friend class CDeviceCalls;
    Hold(const IDevice* key, CDevice* device) : key_(key), device_(device) {}
    const IDevice* key_ = nullptr;  // compared only: the device may be gone when it leaves
    CDevice* device_ = nullptr;
  };

  // A device made, and destroyed.
  void Add(CDevice* device, const CLumivexAPI* api);
  void Forget(const CDevice* device);
  // A camera API object made, and about to be destroyed: the one an unknown handle's last
  // error goes to is the newest.
  void AddApi(CLumivexAPI* api);
  void RemoveApi(CLumivexAPI* api);

  // The application's call with `handle`: when it names no listed device, the result is empty
  // and the newest camera API object's last error is kLastErrorUnknownDevice.
  Hold EnterCall(const IDevice* handle);
  // A library thread's use of a device it found listed (no last error).
  Hold Enter(const IDevice* device);

  // The device leaves its list: no call enters it from now on and no later event names it.
  // Handed back, to be destroyed by the caller outside its locks, when no call is inside
  // it; otherwise kept for the last call to leave (null back).
  std::unique_ptr<CDevice> Unlist(std::unique_ptr<CDevice> device);
  // Shutdown of `api`: waits until no call is inside any of its devices or `deadline`
  // passes, then hands back the ones still kept, to be destroyed whatever is inside.
  std::vector<std::unique_ptr<CDevice>> Drain(const CLumivexAPI* api,
                                              std::chrono::steady_clock::time_point deadline);

 private:
  struct Entry {
    const CLumivexAPI* api = nullptr;
    int inside = 0;
    bool listed = true;
    std::unique_ptr<CDevice> kept;  // unlisted while a call was inside
  };
  Hold EnterLocked(const IDevice* handle);
  void Leave(const IDevice* key);

  mutable std::mutex mutex_;  // a leaf: nothing else is taken under it
  std::condition_variable left_;
  std::unordered_map<const IDevice*, Entry> entries_;  // by the handle the application has
  std::vector<CLumivexAPI*> apis_;
};

// The last error of a device call whose handle names no device the library lists (one
// deleted, one of an ended camera API object, or no device at all).
inline constexpr uint32_t kLastErrorUnknownDevice = 12;

}  // namespace lmvx
