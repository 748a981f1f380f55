// Reading zip archives (one file or a memory buffer): list the entries and inflate one entry
// into a caller's buffer. Stored and deflated entries, optionally with the format's traditional
// encryption; raw inflate comes from zlib, the CRC-32 check from crc32.h. Every size and
// offset read from the archive is checked against the source before use.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace lmvx::zip {

// Result codes.
inline constexpr uint32_t kOk = 0;
inline constexpr uint32_t kOpenFailed = 0x200;       // missing file or no valid zip structure
inline constexpr uint32_t kPartial = 0x600;          // the buffer is full and the entry goes on
inline constexpr uint32_t kHeaderMismatch = 0x700;   // local header disagrees with the directory
inline constexpr uint32_t kExtraFieldFailed = 0x800; // the local extra field cannot be read
inline constexpr uint32_t kPasswordFailed = 0x1000;  // encryption header check failed
inline constexpr uint32_t kBadArgument = 0x10000;    // index out of range
inline constexpr uint32_t kDataError = 0x5000000;    // inflate or format error, early end, CRC mismatch

// File attribute bits of an entry.
inline constexpr uint32_t kAttrReadOnly = 1;
inline constexpr uint32_t kAttrHidden = 2;
inline constexpr uint32_t kAttrSystem = 4;
inline constexpr uint32_t kAttrDirectory = 16;
inline constexpr uint32_t kAttrArchive = 32;

inline constexpr size_t kMaxEntryName = 260;

struct ZipEntry {
  int32_t index = 0;  // for index -1: the number of entries
  char name[kMaxEntryName] = {};
  uint32_t attributes = 0;
  // UTC, in 100-nanosecond units since 1601-01-01.
  uint64_t accessTime = 0;
  uint64_t creationTime = 0;
  uint64_t modificationTime = 0;
  uint32_t compressedSize = 0;
  uint32_t uncompressedSize = 0;
};

class ZipArchive;

class ZipReader {
 public:
  // Null when the source cannot be opened or holds no valid archive. A memory archive is
  // read in place: the buffer must outlive the reader.
  static std::unique_ptr<ZipReader> OpenFromFile(const std::string& fileName, const char* password = nullptr);
  static std::unique_ptr<ZipReader> OpenFromMemory(const void* buffer, uint32_t length,
                                                   const char* password = nullptr);

  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  // Index -1: the number of entries in `index`, everything else empty.
  uint32_t GetItem(int32_t index, ZipEntry& entry);
  // Up to `size` bytes of the entry's data; kPartial when more remains (a further call with
  // the same index continues), kOk when the entry is complete and its CRC-32 matches.
  uint32_t UnzipItemToMemory(int32_t index, void* buffer, uint32_t size);

 private:
  explicit ZipReader(std::unique_ptr<ZipArchive> archive);
  std::unique_ptr<ZipArchive> archive_;
  int32_t reading_ = -1;
  int32_t described_ = -1;
  ZipEntry describedEntry_;
};

}  // namespace lmvx::zip
