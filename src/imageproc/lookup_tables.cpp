/*
 * Keeps three tables of equal length, with count_ matching the size of each vector, and Entry and
 * SetEntry check indices against it.
 */
#include "imageproc/lookup_tables.h"

#include <algorithm>
#include <numeric>

namespace lmvx {

void CLookupTables::Resize(uint32_t n) {
  savedCount_ = 0;
  loaded_ = false;
  grayscale_ = false;
  // An unchanged count keeps edited entries; just the saved count and flags above are reset.
  if (n == count_) return;
  for (auto& table : tables_) {
    table.resize(n);
    std::iota(table.begin(), table.end(), uint16_t{0});  // wraps above 65535 by design
  }
  count_ = n;
}

void CLookupTables::Free() {
  // Swapping with an empty vector gives the memory back, which clear() would not.
  for (auto& table : tables_) std::vector<uint16_t>().swap(table);
  count_ = 0;
}

std::optional<uint16_t> CLookupTables::Entry(uint32_t channel, uint32_t index) const {
  if (channel > kAllChannels || index >= count_) return std::nullopt;
  return tables_[channel == kAllChannels ? 0 : channel][index];
}

bool CLookupTables::SetEntry(uint32_t channel, uint32_t index, uint16_t value) {
  if (channel > kAllChannels || index >= count_) return false;
  for (uint32_t c = 0; c < 3; ++c)
    if (channel == kAllChannels || channel == c) tables_[c][index] = value;
  // The saved count never shrinks here: storing index 9 makes it 10, and storing index 4
  // afterwards leaves it at 10.
  savedCount_ = std::max(savedCount_, index + 1);
  return true;
}

bool CLookupTables::ChannelsEqual(uint32_t n) const {
  n = std::min(n, count_);
  return std::equal(tables_[0].begin(), tables_[0].begin() + n, tables_[1].begin()) &&
         std::equal(tables_[0].begin(), tables_[0].begin() + n, tables_[2].begin());
}

}  // namespace lmvx
