// Builds zip archives in memory for the tests, in the shapes real tools write them: stored or
// deflated entries, sizes after the data, comments, extra fields, and faults on request.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lmvx::test {

struct ZipWriterEntry {
  std::string name;
  std::string data;
  bool deflate = true;
  // Sizes and CRC-32 after the data (flag bit 3): the local header holds zeros.
  bool dataDescriptor = false;
  // Method written in both headers in place of the real one (-1: the real one).
  int methodOverride = -1;
  // XORed into the recorded CRC-32 of both headers.
  uint32_t crcXor = 0;
  // Added to the recorded uncompressed size of both headers.
  uint32_t sizeDelta = 0;
  std::string localExtra;
  // Non-empty: the entry is encrypted with the format's traditional encryption.
  std::string password;
  uint16_t versionMadeBy = 0x0014;  // DOS host
  uint32_t externalAttributes = 0x20;
  uint32_t dosDateTime = (uint32_t{(2024 - 1980) << 9 | 3 << 5 | 15} << 16) | (12u << 11 | 30u << 5 | 10u);
};

struct ZipWriterOptions {
  std::string comment;
  std::string prefix;  // bytes before the archive, as in a self-extracting file
};

std::string MakeZip(const std::vector<ZipWriterEntry>& entries, const ZipWriterOptions& options = {});
// One deflated entry named `name`.
std::string MakeZip(const std::string& name, const std::string& data);
// Raw deflate of `data` (no zlib header), as zip entries hold it.
std::string Deflate(const std::string& data);
// An extended-timestamp extra block carrying the modification time.
std::string ExtendedTimestamp(int32_t modificationTime);

}  // namespace lmvx::test
