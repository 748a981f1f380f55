// Three 16-bit tables (red, green, blue) of a common entry count, as the lookup-table
// parameters hold them and gamma caches its curves. Kept apart from the node tree so that
// the table kernel, the parameter file and the fuzz target can use it alone.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace lmvx {

class CLookupTables {
 public:
  static constexpr uint32_t kFullCount = 65536;
  static constexpr uint32_t kAllChannels = 3;  // a selected channel that means all three

  // Identity tables of 65536 entries.
  CLookupTables() { Resize(kFullCount); }

  uint32_t Count() const { return count_; }
  const uint16_t* Table(uint32_t channel) const { return tables_[channel].data(); }
  uint16_t* Table(uint32_t channel) { return tables_[channel].data(); }

  // Clears the saved-entry count and both flags; when n differs from the count, the tables
  // become n identity entries (none for 0).
  void Resize(uint32_t n);
  // Releases the tables (count 0), keeping the other members.
  void Free();

  // The entry of a channel (red for all three); nothing when the channel is above 3 or the
  // index not below the count.
  std::optional<uint16_t> Entry(uint32_t channel, uint32_t index) const;
  // Stores an entry in one channel or all three and raises the saved-entry count to cover
  // it; false (nothing stored) for a channel above 3 or an index not below the count.
  bool SetEntry(uint32_t channel, uint32_t index, uint16_t value);

  // Entries per channel that a save writes.
  uint32_t SavedCount() const { return savedCount_; }
  void SetSavedCount(uint32_t n) { savedCount_ = n; }
  bool Loaded() const { return loaded_; }
  void SetLoaded(bool loaded) { loaded_ = loaded; }
  bool Grayscale() const { return grayscale_; }
  void SetGrayscale(bool grayscale) { grayscale_ = grayscale; }
  // True when the three tables agree on their first n entries.
  bool ChannelsEqual(uint32_t n) const;

 private:
  std::array<std::vector<uint16_t>, 3> tables_;
  uint32_t count_ = 0;
  uint32_t savedCount_ = 0;
  bool loaded_ = false;
  bool grayscale_ = false;
};

}  // namespace lmvx
