/*
 * Remembers, for camera addresses, the local adapter addresses their datagrams came in through.
 * Heard fills the map from traffic, DeviceMoved keeps it in step with the device list, and Locals
 * reads a copy. An address is in others_ exactly while its entry counts no device, and eviction
 * takes only such entries.
 */
#include "control/socket_map.h"

#include <algorithm>

namespace lmvx {

namespace {
void AddLocal(std::vector<uint32_t>& locals, uint32_t local) {
  if (std::find(locals.begin(), locals.end(), local) == locals.end()) locals.push_back(local);
}
}  // namespace

// Call it only for an address without an entry, or the address would be queued twice. With 64
// places taken, the 65th source pushes out the one entered first; being heard again does not renew
// a place.
CSocketMap::Entry& CSocketMap::MakeOther(uint32_t address) {
  if (others_.size() >= kMaxOtherSources) {
    entries_.erase(others_.front());
    others_.pop_front();
  }
  others_.push_back(address);
  return entries_[address];
}

void CSocketMap::Heard(uint32_t source, uint32_t local) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto entry = entries_.find(source);
  AddLocal(entry != entries_.end() ? entry->second.locals : MakeOther(source).locals, local);
}

void CSocketMap::DeviceMoved(uint32_t previous, uint32_t address) {
  if (previous == address) return;
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<uint32_t> carried;
  if (previous != 0) {
    const auto old = entries_.find(previous);
    if (old != entries_.end() && old->second.devices > 0) {
      // Copied now, because the erase below may destroy the entry.
      carried = old->second.locals;
      // Left by its last device: the address is forgotten; heard again, it is an other source.
      if (--old->second.devices == 0) entries_.erase(old);
    }
  }
  if (address == 0) return;
  Entry& entry = entries_[address];
  // A count rising from 0 may belong to an address so far held as an other source. It has to leave
  // others_, or a later eviction would erase a listed device's entry.
  if (entry.devices++ == 0) {
    const auto place = std::find(others_.begin(), others_.end(), address);
    if (place != others_.end()) others_.erase(place);
  }
  for (uint32_t local : carried) AddLocal(entry.locals, local);
}

void CSocketMap::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (uint32_t address : others_) entries_.erase(address);
  others_.clear();
  for (auto& [address, entry] : entries_) entry.locals.clear();
}

std::vector<uint32_t> CSocketMap::Locals(uint32_t address) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto entry = entries_.find(address);
  return entry == entries_.end() ? std::vector<uint32_t>{} : entry->second.locals;
}

size_t CSocketMap::Size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

}  // namespace lmvx
