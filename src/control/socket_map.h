// Through which local adapter addresses each camera address was heard. Addresses of listed
// devices stay as long as a listed device has them; every other source takes one of a few
// places, the oldest giving way, so made-up source addresses cost no memory. One lock, taken
// once per datagram.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

namespace lmvx {

class CSocketMap {
 public:
  static constexpr size_t kMaxOtherSources = 64;

  // A datagram from `source` arrived through the adapter with address `local`.
  void Heard(uint32_t source, uint32_t local);
  // A listed device's address changed from `previous` to `address` (0: none, as when it is
  // listed or removed). The adapters its old address was heard through carry over; the old
  // address, once no listed device has it, leaves the map (heard again, it is an other
  // source).
  void DeviceMoved(uint32_t previous, uint32_t address);
  // Forgets every adapter; listed addresses stay listed.
  void Clear();

  std::vector<uint32_t> Locals(uint32_t address) const;
  size_t Size() const;

 private:
  struct Entry {
    std::vector<uint32_t> locals;
    uint32_t devices = 0;  // listed devices with this address
  };
  // Under the lock: `address` (its entry made if none) becomes an other source.
  Entry& MakeOther(uint32_t address);

  mutable std::mutex mutex_;
  std::map<uint32_t, Entry> entries_;
  std::deque<uint32_t> others_;  // entries of no listed device, oldest first
};

}  // namespace lmvx
