// The CRC-32 of zip entries against zlib's, on every way it is computed: lengths around
// every fold boundary, starts at every alignment, continued in pieces, and data whose
// products cancel (all zeros, all ones).
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "archive/crc32.h"

namespace lmvx {
namespace {

uint32_t Zlib(uint32_t crc, const uint8_t* data, size_t length) {
  return static_cast<uint32_t>(crc32_z(crc, data, length));
}

std::vector<uint8_t> Bytes(const char* pattern, size_t size) {
  std::vector<uint8_t> bytes(size);
  if (std::strcmp(pattern, "zeros") == 0) return bytes;
  if (std::strcmp(pattern, "ones") == 0) {
    std::fill(bytes.begin(), bytes.end(), 0xFF);
    return bytes;
  }
  std::mt19937 random(7);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

using Path = uint32_t (*)(uint32_t, const uint8_t*, size_t);

uint32_t Dispatched(uint32_t crc, const uint8_t* data, size_t length) { return Crc32(crc, data, length); }

struct PathCase {
  const char* name;
  Path path;
  bool (*available)();
};

bool Always() { return true; }

// Printed by name: the default print shows the pointers' bytes, which differ from run to run.
void PrintTo(const PathCase& way, std::ostream* out) { *out << way.name; }

class Crc32Paths : public testing::TestWithParam<PathCase> {
 protected:
  void SetUp() override {
    if (!GetParam().available()) GTEST_SKIP() << "this processor lacks the instructions";
  }
};

TEST_P(Crc32Paths, MatchesZlibForEveryLengthStartAndPattern) {
  const Path path = GetParam().path;
  for (const char* pattern : {"random", "zeros", "ones"}) {
    const std::vector<uint8_t> bytes = Bytes(pattern, 4096 + 16);
    for (size_t start = 0; start < 16; ++start) {
      // Every length through several folds of 64 and 16 bytes, then a few far ones.
      std::vector<size_t> lengths;
      for (size_t n = 0; n <= 300; ++n) lengths.push_back(n);
      for (size_t n : {383u, 384u, 385u, 511u, 512u, 513u, 1023u, 4095u, 4096u}) lengths.push_back(n);
      for (const size_t length : lengths) {
        for (const uint32_t seed : {0u, 0xFFFFFFFFu, 0x9E3779B9u}) {
          ASSERT_EQ(path(seed, bytes.data() + start, length), Zlib(seed, bytes.data() + start, length))
              << pattern << " start " << start << " length " << length << " seed " << seed;
        }
      }
    }
  }
}

TEST_P(Crc32Paths, ContinuesAcrossPiecesOfAnySize) {
  const Path path = GetParam().path;
  const std::vector<uint8_t> bytes = Bytes("random", (1u << 20) + 37);
  const uint32_t whole = Zlib(0, bytes.data(), bytes.size());
  EXPECT_EQ(path(0, bytes.data(), bytes.size()), whole);
  for (const size_t piece : {1u, 15u, 63u, 64u, 65u, 1000u, 65536u, 300001u}) {
    uint32_t crc = 0;
    for (size_t at = 0; at < bytes.size(); at += piece) crc = path(crc, bytes.data() + at, std::min(piece, bytes.size() - at));
    EXPECT_EQ(crc, whole) << "pieces of " << piece;
  }
}

TEST_P(Crc32Paths, KnownValuesAndEmptyInput) {
  const Path path = GetParam().path;
  const std::string check = "123456789";
  EXPECT_EQ(path(0, reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0xCBF43926u);
  // Nothing to add leaves the value as it was, also without a buffer.
  EXPECT_EQ(path(0x1234ABCDu, nullptr, 0), 0x1234ABCDu);
  EXPECT_EQ(path(0, nullptr, 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(Ways, Crc32Paths,
                         testing::Values(PathCase{"Dispatched", &Dispatched, &Always},
                                         PathCase{"Carryless", &crc32_paths::Carryless,
                                                  &crc32_paths::CarrylessAvailable},
                                         PathCase{"CarrylessWide", &crc32_paths::CarrylessWide,
                                                  &crc32_paths::CarrylessWideAvailable},
                                         PathCase{"Table", &crc32_paths::Table, &Always}),
                         [](const testing::TestParamInfo<PathCase>& info) { return info.param.name; });

}  // namespace
}  // namespace lmvx
