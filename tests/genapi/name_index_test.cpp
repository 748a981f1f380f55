// The node-name index is keyed per process: names chosen to share one probe chain under
// one key scatter under another, so a description cannot be written to flood the index.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "genapi/name_index.h"

namespace GenApi::detail {
namespace {

constexpr uint64_t kBuckets = 1024;

// The first `count` feature-like names whose hashes under `index` fall in one bucket.
std::vector<std::string> NamesSharingABucket(const CNameIndex& index, size_t count) {
  std::vector<std::string> names;
  const uint64_t target = index.HashOf("Feature0") % kBuckets;
  for (uint32_t i = 0; names.size() < count && i < 10'000'000; ++i) {
    std::string name = "Feature" + std::to_string(i);
    if (index.HashOf(name) % kBuckets == target) names.push_back(std::move(name));
  }
  return names;
}

TEST(NameIndexKey, NamesCollidingUnderOneKeyScatterUnderAnother) {
  const CNameIndex first(0x0123456789ABCDEFull), second(0xFEDCBA9876543210ull);
  const std::vector<std::string> names = NamesSharingABucket(first, 32);
  ASSERT_EQ(names.size(), 32u);
  std::set<uint64_t> buckets;
  for (const std::string& name : names) buckets.insert(second.HashOf(name) % kBuckets);
  EXPECT_GE(buckets.size(), 24u) << "32 uniform draws from 1024 buckets meet rarely";
}

TEST(NameIndexKey, OneKeyPerProcessAndEveryBitOfTheNameCounts) {
  EXPECT_EQ(NameHashSeed(), NameHashSeed());
  const CNameIndex a, b;
  EXPECT_EQ(a.HashOf("Gain"), b.HashOf("Gain")) << "indexes of one process agree";
  // Names differing in one byte at any place, lengths around the 4- and 8-byte steps.
  for (const std::string base : {"ab", "Gain", "Width1", "PixelFormat", "ChunkExposureTimeValue"}) {
    for (size_t at = 0; at < base.size(); ++at) {
      std::string other = base;
      other[at] ^= 1;
      EXPECT_NE(a.HashOf(base), a.HashOf(other)) << base << " at " << at;
    }
  }
}

}  // namespace
}  // namespace GenApi::detail
