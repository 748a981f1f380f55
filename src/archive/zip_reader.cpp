/*
 * Reads zip archives from a file or a memory buffer, describing entries by index and unpacking
 * them in pieces of the caller's choosing. ZipReader keeps the public state and result codes;
 * ZipArchive does the format work on top of a Source that hides where the bytes lie. Opening finds
 * the end record, GoTo walks the central directory to an entry, CheckLocal compares it with its
 * local header, and OpenEntry then ReadEntry decrypt, inflate and checksum its data. GoTo
 * overwrites the current central entry that ReadEntry still needs for its CRC, so a read in
 * progress is closed before another entry is selected.
 */
#include "archive/zip_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>
#include <vector>

#include "archive/crc32.h"

namespace lmvx::zip {
namespace {

constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr uint64_t kEndRecordBytes = 22;
constexpr uint64_t kCentralHeaderBytes = 46;
constexpr uint64_t kLocalHeaderBytes = 30;
// The end record with the longest comment it can announce.
constexpr uint64_t kEndSearchBytes = kEndRecordBytes + 0xFFFF;
// Bytes fetched per refill when data must be copied or decrypted; a memory source with plain data
// bypasses it.
constexpr size_t kInputPiece = 16384;
constexpr uint64_t kEncryptionHeaderBytes = 12;
constexpr uint16_t kFlagEncrypted = 1;
constexpr uint16_t kFlagDataDescriptor = 8;
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;
constexpr uint16_t kExtendedTimestampId = 0x5455;  // "UT"
constexpr uint64_t kUnixToFileTimeSeconds = 11644473600ull;
constexpr uint64_t kFileTimeUnitsPerSecond = 10000000ull;

// Archive-layer codes.
constexpr int kReadError = -1;
// Internal results of ZipArchive. GetItem and UnzipItemToMemory translate them to the public
// codes, so these values do not reach the caller.
constexpr int kBadEntry = -103;
constexpr int kCrcMismatch = -105;
constexpr int kBadPassword = -106;

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Assembled byte by byte, so neither alignment nor the host's byte order matters: 50 4B 01 02
// gives 0x02014B50. Each byte is widened to unsigned first, because shifting a promoted int by 24
// could reach its sign bit.
uint32_t Get32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

class Source {
 public:
  virtual ~Source() = default;
  virtual uint64_t Size() const = 0;
  // Bytes delivered; fewer than asked only at the end of the source or on an error.
  virtual size_t ReadAt(uint64_t offset, void* buffer, size_t length) = 0;
  // A zero-length read succeeds without touching the source, so an empty name or extra field
  // passes even at the very end, where the buffer pointer may be null as well.
  bool ReadExact(uint64_t offset, void* buffer, size_t length) {
    return length == 0 || ReadAt(offset, buffer, length) == length;
  }
  // The bytes in place, when the source holds them all in memory; null otherwise.
  virtual const uint8_t* View(uint64_t, size_t) const { return nullptr; }
};

// Borrows the caller's buffer without copying or freeing it. The buffer must stay alive and
// unchanged as long as the reader does, since View hands out pointers straight into it.
class MemorySource final : public Source {
 public:
  MemorySource(const void* data, uint32_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}
  uint64_t Size() const override { return size_; }
  size_t ReadAt(uint64_t offset, void* buffer, size_t length) override {
    if (offset >= size_ || length == 0) return 0;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(length, size_ - offset));
    std::memcpy(buffer, data_ + offset, n);
    return n;
  }
  const uint8_t* View(uint64_t offset, size_t length) const override {
    // The offset is tested first so that the subtraction cannot wrap. With size 100, offset 90 and
    // length 10 fit, while length 11 gives null.
    return offset <= size_ && length <= size_ - offset ? data_ + offset : nullptr;
  }

 private:
  const uint8_t* data_;
  uint64_t size_;
};

class FileSource final : public Source {
 public:
  static std::unique_ptr<FileSource> Open(const std::string& name) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info{};
    // Only a regular file has an st_size that can serve as the fixed bound for later reads;
    // directories, pipes and devices are turned away.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd);
      return nullptr;
    }
    // The constructor is private, which std::make_unique cannot reach, hence the plain new. From
    // here the object owns the descriptor.
    return std::unique_ptr<FileSource>(new FileSource(fd, static_cast<uint64_t>(info.st_size)));
  }
  ~FileSource() override { ::close(fd_); }
  uint64_t Size() const override { return size_; }
  size_t ReadAt(uint64_t offset, void* buffer, size_t length) override {
    size_t done = 0;
    // pread may deliver less than asked, so the loop goes on until the request or the size noted
    // at opening is reached. It takes an explicit offset, so no shared file position needs
    // keeping.
    while (done < length && offset + done < size_) {
      const ssize_t n = ::pread(fd_, static_cast<uint8_t*>(buffer) + done, length - done,
                                static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      // Zero here means the file has become shorter since it was opened; the short count makes
      // ReadExact fail.
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    return done;
  }

 private:
  FileSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
  int fd_;
  uint64_t size_;
};

// The central directory's record of an entry, which is taken as authoritative for sizes, CRC and
// method. dosDateTime holds the date in its upper 16 bits and the time in its lower 16;
// localOffset counts from the archive's own start, so shift_ must be added before reading.
struct CentralEntry {
  uint16_t versionMadeBy = 0;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t dosDateTime = 0;
  uint32_t crc = 0;
  uint32_t compressedSize = 0;
  uint32_t uncompressedSize = 0;
  uint32_t externalAttributes = 0;
  uint32_t localOffset = 0;
  std::string name;
};

// The traditional zip encryption's key stream.
class Decrypter {
 public:
  explicit Decrypter(const std::string& password) {
    for (const char c : password) Update(static_cast<uint8_t>(c));
  }
  // The keys advance with the decrypted byte, so each byte depends on those before it. Data must
  // pass through exactly once and in order, starting with the 12-byte encryption header; skipping
  // or repeating a byte garbles what follows.
  uint8_t Decrypt(uint8_t c) {
    const uint32_t temp = (keys_[2] & 0xFFFF) | 2;
    const auto plain = static_cast<uint8_t>(c ^ static_cast<uint8_t>((temp * (temp ^ 1)) >> 8));
    Update(plain);
    return plain;
  }

 private:
  // One bare table step on the register, without the inversion before and after that Crc32
  // applies, so the two are not interchangeable.
  static uint32_t Crc(uint32_t crc, uint8_t byte) {
    static const z_crc_t* table = get_crc_table();
    return table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
  }
  // The order matters: the second key takes in the low byte of the freshly updated first, and the
  // third the top byte of the freshly updated second.
  void Update(uint8_t c) {
    keys_[0] = Crc(keys_[0], c);
    keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
    keys_[2] = Crc(keys_[2], static_cast<uint8_t>(keys_[1] >> 24));
  }
  std::array<uint32_t, 3> keys_{0x12345678u, 0x23456789u, 0x34567890u};
};

}  // namespace

// The archive layer: the central directory walk and one entry's read state.
class ZipArchive {
 public:
  ZipArchive(std::unique_ptr<Source> source, const char* password)
      : source_(std::move(source)), hasPassword_(password != nullptr), password_(password ? password : "") {}
  // An entry abandoned halfway still holds inflate's memory, which z_stream does not release by
  // itself.
  ~ZipArchive() { CloseEntry(); }

  // Must succeed before any other call, since it sets the entry count and the directory's bounds.
  // The end record sits behind a comment of unknown length, so the search runs backwards through
  // the tail; the first signature met decides, and if its fields do not fit, opening fails without
  // looking further.
  bool Open() {
    const uint64_t size = source_->Size();
    if (size < kEndRecordBytes) return false;
    const uint64_t searched = std::min(size, kEndSearchBytes);
    std::vector<uint8_t> tail(static_cast<size_t>(searched));
    if (!source_->ReadExact(size - searched, tail.data(), tail.size())) return false;
    // The last record in the source wins, as the format intends.
    for (size_t at = tail.size() - kEndRecordBytes + 1; at-- > 0;) {
      if (Get32(&tail[at]) != kEndSignature) continue;
      const uint8_t* rec = &tail[at];
      const uint64_t recordPos = size - searched + at;
      const uint16_t disk = Get16(rec + 4), cdDisk = Get16(rec + 6);
      const uint16_t onDisk = Get16(rec + 8), total = Get16(rec + 10);
      const uint64_t cdSize = Get32(rec + 12), cdOffset = Get32(rec + 16);
      // Archives split over several disks are refused, and the directory has to end at or before
      // the end record. The sum is formed in 64 bits, so two large 32-bit fields cannot wrap past
      // the test.
      if (disk != 0 || cdDisk != 0 || onDisk != total || cdOffset + cdSize > recordPos) return false;
      count_ = total;
      // Bytes placed in front of the archive move everything by the same amount. With the record
      // at 680, a directory of 80 bytes and a stated offset of 500, the shift is 100 and the
      // directory runs from 600 to 680.
      shift_ = recordPos - cdOffset - cdSize;
      cdStart_ = shift_ + cdOffset;
      cdEnd_ = cdStart_ + cdSize;
      return true;
    }
    return false;
  }

  uint32_t Count() const { return count_; }
  const CentralEntry& Current() const { return current_; }

  // Reads the central header of entry `index` into Current().
  int GoTo(uint32_t index) {
    if (index >= count_) return kBadEntry;
    // Headers vary in length and can only be reached by walking. Going from entry 4 to 5 reads one
    // header, while going back to 3 starts again at the first. After a failed read currentValid_
    // is false, so the next call restarts too.
    if (!currentValid_ || index < currentIndex_) {
      currentIndex_ = 0;
      currentPos_ = cdStart_;
      currentValid_ = false;
      if (ReadCentral() != 0) return kBadEntry;
    }
    while (currentIndex_ < index) {
      currentPos_ = nextPos_;
      ++currentIndex_;
      currentValid_ = false;
      if (ReadCentral() != 0) return kBadEntry;
    }
    return 0;
  }

  // Checks the current entry's local header against its central one; gives the data's
  // position and the local extra field. kBadEntry: mismatch; kReadError: extra field unreadable.
  int CheckLocal(uint64_t& dataPos, std::vector<uint8_t>* extra) {
    // Works on Current(), so GoTo must have succeeded first.
    const uint64_t pos = shift_ + current_.localOffset;
    uint8_t h[kLocalHeaderBytes];
    if (!source_->ReadExact(pos, h, sizeof h) || Get32(h) != kLocalSignature) return kBadEntry;
    const uint16_t flags = Get16(h + 6), method = Get16(h + 8);
    if (method != current_.method || (method != kMethodStored && method != kMethodDeflated)) return kBadEntry;
    // With the data descriptor flag set, the writer did not know sizes and CRC when it wrote the
    // local header, so these fields are compared only when the flag is clear.
    if ((flags & kFlagDataDescriptor) == 0 &&
        (Get32(h + 14) != current_.crc || Get32(h + 18) != current_.compressedSize ||
         Get32(h + 22) != current_.uncompressedSize)) {
      return kBadEntry;
    }
    const uint16_t nameLength = Get16(h + 26), extraLength = Get16(h + 28);
    // The lengths are compared, not the names themselves; the length is also what locates the
    // extra field.
    if (nameLength != current_.name.size()) return kBadEntry;
    const uint64_t extraPos = pos + kLocalHeaderBytes + nameLength;
    if (extra != nullptr) {
      extra->resize(extraLength);
      if (!source_->ReadExact(extraPos, extra->data(), extraLength)) return kReadError;
    }
    // The local extra field may differ in length from the central one, so the data position has to
    // come from here. A header at 1000 with an 8-byte name and 20 extra bytes puts the data at
    // 1058.
    dataPos = extraPos + extraLength;
    return 0;
  }

  // Prepares the current entry for ReadEntry. entryOpen_ is set last, so after a failure the entry
  // does not count as open; anything already set up is dropped by the next CloseEntry.
  int OpenEntry() {
    CloseEntry();
    uint64_t dataPos = 0;
    if (CheckLocal(dataPos, nullptr) != 0) return kBadEntry;
    const CentralEntry& e = current_;
    if (dataPos + e.compressedSize > source_->Size()) return kBadEntry;
    read_ = ReadState{};
    read_.pos = dataPos;
    read_.compressedLeft = e.compressedSize;
    read_.uncompressedLeft = e.uncompressedSize;
    read_.crc = 0;
    if ((e.flags & kFlagEncrypted) != 0) {
      // Without a password the keys are those of an empty one, and the check byte below decides
      // whether that fits.
      read_.decrypter = std::make_unique<Decrypter>(hasPassword_ ? password_ : std::string());
      uint8_t header[kEncryptionHeaderBytes];
      if (read_.compressedLeft < sizeof header || !source_->ReadExact(read_.pos, header, sizeof header)) {
        return kBadEntry;
      }
      for (uint8_t& b : header) b = read_.decrypter->Decrypt(b);
      // The last header byte repeats the top byte of the CRC, or of the DOS time when the CRC was
      // not known in advance. A CRC of 0xA1B2C3D4 expects 0xA1; a dosDateTime of 0x58214A30
      // expects 0x4A. One byte cannot rule out every wrong password; those that pass normally
      // surface as a data or CRC error while reading.
      const auto check = static_cast<uint8_t>((e.flags & kFlagDataDescriptor) != 0 ? (e.dosDateTime >> 8) & 0xFF
                                                                                    : e.crc >> 24);
      if (header[kEncryptionHeaderBytes - 1] != check) return kBadPassword;
      read_.pos += sizeof header;
      // The encryption header is counted in the compressed size but is not part of the entry's
      // data.
      read_.compressedLeft -= sizeof header;
    }
    if (e.method == kMethodDeflated) {
      // Negative window bits select raw deflate, as zip entries carry no zlib header or trailer.
      // The stream is initialised in place because zlib's state points back to its z_stream, so
      // read_ must not be moved or replaced while inflating.
      if (inflateInit2(&read_.stream, -MAX_WBITS) != Z_OK) return kBadEntry;
      read_.inflating = true;
    }
    entryOpen_ = true;
    return 0;
  }

  bool EntryOpen() const { return entryOpen_; }
  bool EntryComplete() const { return entryOpen_ && read_.uncompressedLeft == 0; }

  // Produces up to `size` bytes; `produced` counts them also when an error stops the read.
  int ReadEntry(uint8_t* out, uint32_t size, uint32_t& produced) {
    produced = 0;
    while (produced < size && read_.uncompressedLeft > 0) {
      // Input is refilled only once it is used up, so what next_in points to is never overwritten
      // while still needed.
      if (read_.stream.avail_in == 0 && read_.compressedLeft > 0 && !FillInput()) return kReadError;
      // Output is capped at both the caller's buffer and the entry's declared size. A 1000-byte
      // buffer with 300 bytes left gives a room of 300, which also selects Z_FINISH below.
      const auto room = static_cast<uInt>(std::min<uint64_t>(size - produced, read_.uncompressedLeft));
      uint8_t* dest = out + produced;
      uInt made = 0;
      if (!read_.inflating) {
        if (read_.stream.avail_in == 0) return kBadEntry;  // data shorter than its size
        made = std::min(room, read_.stream.avail_in);
        std::memcpy(dest, read_.stream.next_in, made);
        read_.stream.next_in += made;
        read_.stream.avail_in -= made;
      } else {
        read_.stream.next_out = dest;
        read_.stream.avail_out = room;
        const uInt inBefore = read_.stream.avail_in;
        // When the rest of the entry fits, inflate may skip keeping its window.
        const int ret = inflate(&read_.stream, room == read_.uncompressedLeft ? Z_FINISH : Z_SYNC_FLUSH);
        made = room - read_.stream.avail_out;
        // Z_BUF_ERROR is normal when input or room runs out midway, so it counts as failure only
        // if nothing was consumed or produced. Without this test a truncated stream would loop
        // forever, since there is no input left to add.
        const bool progress = made > 0 || read_.stream.avail_in != inBefore;
        if (ret == Z_STREAM_END) {
          if (made < read_.uncompressedLeft) {
            Account(dest, made, produced);
            return kBadEntry;  // the stream ended before the entry's size
          }
        } else if ((ret != Z_OK && ret != Z_BUF_ERROR) || !progress) {
          // A data error, or input used up before the stream's end.
          Account(dest, made, produced);
          return kBadEntry;
        }
      }
      Account(dest, made, produced);
    }
    // The CRC covers the whole entry and can be judged only after the last byte; earlier pieces
    // return 0 unverified. An empty entry skips the loop and must have a CRC of 0.
    if (read_.uncompressedLeft == 0 && read_.crc != current_.crc) return kCrcMismatch;
    return 0;
  }

  void CloseEntry() {
    // inflating is set only after a successful inflateInit2, so inflateEnd meets an initialised
    // stream. The reset that follows makes repeated calls harmless.
    if (read_.inflating) inflateEnd(&read_.stream);
    read_ = ReadState{};
    entryOpen_ = false;
  }

 private:
  // Everything that belongs to one open entry. compressedLeft counts bytes not yet fetched from
  // the source, not those waiting in stream; uncompressedLeft counts down from the central size
  // and reaches zero when the entry is complete.
  struct ReadState {
    z_stream stream{};
    bool inflating = false;
    std::vector<uint8_t> input;
    uint64_t pos = 0;
    uint64_t compressedLeft = 0;
    uint64_t uncompressedLeft = 0;
    uint32_t crc = 0;
    std::unique_ptr<Decrypter> decrypter;
  };

  int ReadCentral() {
    uint8_t h[kCentralHeaderBytes];
    // Bounded by the directory's end, not the source's, so a wrong entry count cannot make the
    // walk run on into the end record.
    if (currentPos_ + kCentralHeaderBytes > cdEnd_ || !source_->ReadExact(currentPos_, h, sizeof h) ||
        Get32(h) != kCentralSignature) {
      return kBadEntry;
    }
    // Filled aside and moved into current_ only when complete, so a failed read leaves no
    // half-parsed entry behind.
    CentralEntry e;
    e.versionMadeBy = Get16(h + 4);
    e.flags = Get16(h + 8);
    e.method = Get16(h + 10);
    e.dosDateTime = Get32(h + 12);
    e.crc = Get32(h + 16);
    e.compressedSize = Get32(h + 20);
    e.uncompressedSize = Get32(h + 24);
    const uint16_t nameLength = Get16(h + 28), extraLength = Get16(h + 30), commentLength = Get16(h + 32);
    e.externalAttributes = Get32(h + 38);
    e.localOffset = Get32(h + 42);
    const uint64_t next = currentPos_ + kCentralHeaderBytes + nameLength + extraLength + commentLength;
    if (next > cdEnd_) return kBadEntry;
    e.name.resize(nameLength);
    if (!source_->ReadExact(currentPos_ + kCentralHeaderBytes, e.name.data(), nameLength)) return kBadEntry;
    current_ = std::move(e);
    nextPos_ = next;
    currentValid_ = true;
    return 0;
  }

  // Called with the previous input used up and compressedLeft above zero. Encrypted data always
  // takes the copying path, because decrypting where it lies would change the caller's buffer.
  bool FillInput() {
    // Plain data in memory goes to inflate as it lies, in one piece: no copy, one call.
    if (!read_.decrypter) {
      const auto whole = static_cast<size_t>(std::min<uint64_t>(read_.compressedLeft, UINT32_MAX));
      if (const uint8_t* view = source_->View(read_.pos, whole)) {
        read_.pos += whole;
        read_.compressedLeft -= whole;
        read_.stream.next_in = const_cast<uint8_t*>(view);  // inflate only reads it
        read_.stream.avail_in = static_cast<uInt>(whole);
        return true;
      }
    }
    const auto n = static_cast<size_t>(std::min<uint64_t>(kInputPiece, read_.compressedLeft));
    read_.input.resize(kInputPiece);
    if (!source_->ReadExact(read_.pos, read_.input.data(), n)) return false;
    if (read_.decrypter) {
      for (size_t i = 0; i < n; ++i) read_.input[i] = read_.decrypter->Decrypt(read_.input[i]);
    }
    read_.pos += n;
    read_.compressedLeft -= n;
    read_.stream.next_in = read_.input.data();
    read_.stream.avail_in = static_cast<uInt>(n);
    return true;
  }

  // Books output just written: CRC, remainder and count move together. The caller ensures that
  // made does not exceed uncompressedLeft, which is unsigned and would wrap.
  void Account(const uint8_t* data, uInt made, uint32_t& produced) {
    read_.crc = Crc32(read_.crc, data, made);
    read_.uncompressedLeft -= made;
    produced += made;
  }

  std::unique_ptr<Source> source_;
  bool hasPassword_;
  std::string password_;
  uint32_t count_ = 0;
  // Distance from the archive's own offsets to positions in the source, zero when nothing precedes
  // the archive.
  uint64_t shift_ = 0;
  uint64_t cdStart_ = 0;
  uint64_t cdEnd_ = 0;
  uint32_t currentIndex_ = 0;
  // Position of the header for currentIndex_; nextPos_ is where the following one begins and is
  // meaningful only while currentValid_ holds.
  uint64_t currentPos_ = 0;
  uint64_t nextPos_ = 0;
  bool currentValid_ = false;
  CentralEntry current_;
  ReadState read_;
  bool entryOpen_ = false;
};

namespace {

// Drops drive prefixes, leading separators and everything up to the last parent-directory step.
std::string_view SanitiseName(std::string_view name) {
  static constexpr std::array<std::string_view, 4> kParents = {"\\..\\", "\\../", "/../", "/..\\"};
  // Cutting can expose a new prefix, so passes repeat until nothing changes: "a/../C:x" becomes
  // "C:x" and then "x". The result is a view into the given name and may be empty.
  for (bool changed = true; changed;) {
    changed = false;
    if (name.size() >= 2 && name[1] == ':') {
      name.remove_prefix(2);
      changed = true;
    }
    if (!name.empty() && (name[0] == '\\' || name[0] == '/')) {
      name.remove_prefix(1);
      changed = true;
    }
    size_t cut = std::string_view::npos;
    for (const std::string_view parent : kParents) {
      const size_t at = name.rfind(parent);
      // Compares the ends of the matches so that the rightmost step wins, whichever mix of
      // separators it uses.
      if (at != std::string_view::npos && (cut == std::string_view::npos || at + parent.size() > cut)) {
        cut = at + parent.size();
      }
    }
    if (cut != std::string_view::npos) {
      name.remove_prefix(cut);
      changed = true;
    }
  }
  return name;
}

uint32_t MapAttributes(uint16_t versionMadeBy, uint32_t external) {
  const unsigned host = versionMadeBy >> 8;
  // The upper byte of versionMadeBy tells how to read the attributes. For these hosts the low bits
  // already have the wanted layout and are just masked; for others they are derived from bits 23
  // and 30, so 0x41ED0000, with both set, gives archive and directory but not read-only.
  if (host == 0 || host == 7 || host == 11 || host == 14) {
    return external & (kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrDirectory | kAttrArchive);
  }
  uint32_t attributes = kAttrArchive;
  if ((external & (1u << 23)) == 0) attributes |= kAttrReadOnly;
  if ((external & (1u << 30)) != 0) attributes |= kAttrDirectory;
  return attributes;
}

// Shifts the epoch from 1970 to 1601 and scales to 100-nanosecond units. The sum is signed, so
// times before 1970 work: -1 becomes 11644473599 seconds.
uint64_t FileTimeFromUnix(int64_t seconds) {
  return static_cast<uint64_t>(seconds + static_cast<int64_t>(kUnixToFileTimeSeconds)) * kFileTimeUnitsPerSecond;
}

// The DOS date and time are local time.
uint64_t FileTimeFromDos(uint32_t dosDateTime) {
  // Unpacks the bit fields: 0x58214A30 is 2024-01-01 09:17:32, with seconds stored halved. The
  // result depends on the process's time zone; tm_isdst of -1 lets mktime work out daylight
  // saving, and a time it cannot represent gives 0.
  const uint32_t date = dosDateTime >> 16, time = dosDateTime & 0xFFFF;
  std::tm tm{};
  tm.tm_year = static_cast<int>((date >> 9) & 0x7F) + 80;
  tm.tm_mon = static_cast<int>((date >> 5) & 0x0F) - 1;
  tm.tm_mday = static_cast<int>(date & 0x1F);
  tm.tm_hour = static_cast<int>((time >> 11) & 0x1F);
  tm.tm_min = static_cast<int>((time >> 5) & 0x3F);
  tm.tm_sec = static_cast<int>(time & 0x1F) * 2;
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  return t == static_cast<std::time_t>(-1) ? 0 : FileTimeFromUnix(t);
}

void ApplyExtendedTimestamps(const std::vector<uint8_t>& extra, ZipEntry& entry) {
  size_t pos = 0;
  // Each field is a 2-byte id, a 2-byte size and its content. pos never exceeds the size here,
  // thanks to the break below, so the unsigned subtraction cannot wrap.
  while (extra.size() - pos >= 4) {
    const uint16_t id = Get16(&extra[pos]);
    const size_t size = Get16(&extra[pos + 2]);
    const size_t begin = pos + 4;
    const size_t end = std::min(extra.size(), begin + size);
    if (id == kExtendedTimestampId && begin < end) {
      const uint8_t flags = extra[begin];
      size_t at = begin + 1;
      uint64_t* times[3] = {&entry.modificationTime, &entry.accessTime, &entry.creationTime};
      // Times are packed without gaps, in bit order. Flags of 5 put modification at begin + 1 and
      // creation at begin + 5; access keeps the DOS time set earlier. Values are signed 32-bit
      // Unix seconds, and a field cut short ends the loop with the remaining times untouched.
      for (int bit = 0; bit < 3; ++bit) {
        if ((flags & (1u << bit)) == 0) continue;
        if (at + 4 > end) break;
        *times[bit] = FileTimeFromUnix(static_cast<int32_t>(Get32(&extra[at])));
        at += 4;
      }
    }
    pos = begin + size;
    if (pos > extra.size()) break;
  }
}

}  // namespace

ZipReader::ZipReader(std::unique_ptr<ZipArchive> archive) : archive_(std::move(archive)) {}
// Defined here because std::unique_ptr needs the complete ZipArchive to delete it.
ZipReader::~ZipReader() = default;

std::unique_ptr<ZipReader> ZipReader::OpenFromFile(const std::string& fileName, const char* password) {
  std::unique_ptr<FileSource> source = FileSource::Open(fileName);
  if (!source) return nullptr;
  auto archive = std::make_unique<ZipArchive>(std::move(source), password);
  if (!archive->Open()) return nullptr;
  return std::unique_ptr<ZipReader>(new ZipReader(std::move(archive)));
}

std::unique_ptr<ZipReader> ZipReader::OpenFromMemory(const void* buffer, uint32_t length, const char* password) {
  if (buffer == nullptr) return nullptr;
  auto archive = std::make_unique<ZipArchive>(std::make_unique<MemorySource>(buffer, length), password);
  if (!archive->Open()) return nullptr;
  return std::unique_ptr<ZipReader>(new ZipReader(std::move(archive)));
}

// Index -1 asks for the number of entries, returned in entry.index. The last entry described is
// kept, so asking for it again costs no reads. On failure entry stays in its default state.
uint32_t ZipReader::GetItem(int32_t index, ZipEntry& entry) {
  entry = ZipEntry{};
  if (index < -1 || (index >= 0 && static_cast<uint32_t>(index) >= archive_->Count())) return kBadArgument;
  // Ends any unpacking in progress, even when the answer comes from the cache; the next
  // UnzipItemToMemory for that entry starts from its beginning.
  archive_->CloseEntry();
  if (index == -1) {
    entry.index = static_cast<int32_t>(archive_->Count());
    return kOk;
  }
  if (index == described_) {
    entry = describedEntry_;
    return kOk;
  }
  if (archive_->GoTo(static_cast<uint32_t>(index)) != 0) return kHeaderMismatch;
  uint64_t dataPos = 0;
  std::vector<uint8_t> extra;
  const int local = archive_->CheckLocal(dataPos, &extra);
  if (local == kBadEntry) return kHeaderMismatch;
  if (local != 0) return kExtraFieldFailed;
  const CentralEntry& e = archive_->Current();
  entry.index = index;
  const std::string_view name = SanitiseName(e.name);
  // A longer name is cut to leave room for the terminating zero.
  const size_t n = std::min(name.size(), kMaxEntryName - 1);
  std::memcpy(entry.name, name.data(), n);
  entry.name[n] = '\0';
  entry.attributes = MapAttributes(e.versionMadeBy, e.externalAttributes);
  // The DOS time stands in for all three; the extended field, if present, then overwrites those it
  // carries.
  entry.modificationTime = entry.accessTime = entry.creationTime = FileTimeFromDos(e.dosDateTime);
  if (extra.size() > 4) ApplyExtendedTimestamps(extra, entry);
  entry.compressedSize = e.compressedSize;
  entry.uncompressedSize = e.uncompressedSize;
  described_ = index;
  describedEntry_ = entry;
  return kOk;
}

// Repeated calls with the same index continue where the last one stopped. A 100-byte entry read
// through a 40-byte buffer gives kPartial twice, then kOk with the final 20 bytes. Reaching the
// end or an error closes the entry, so a further call starts over.
uint32_t ZipReader::UnzipItemToMemory(int32_t index, void* buffer, uint32_t size) {
  if (index != reading_ || !archive_->EntryOpen()) {
    archive_->CloseEntry();
    reading_ = -1;
    if (index < 0 || static_cast<uint32_t>(index) >= archive_->Count()) return kBadArgument;
    if (archive_->GoTo(static_cast<uint32_t>(index)) != 0) return kDataError;
    const int opened = archive_->OpenEntry();
    if (opened != 0) {
      archive_->CloseEntry();
      return opened == kBadPassword ? kPasswordFailed : kDataError;
    }
    reading_ = index;
  }
  // Refused without closing the entry, so a later call with a proper buffer continues at the same
  // place.
  if (buffer == nullptr && size > 0) return kBadArgument;
  uint32_t produced = 0;
  const int result = archive_->ReadEntry(static_cast<uint8_t*>(buffer), size, produced);
  const bool complete = archive_->EntryComplete();
  // An error counts whatever came before it: the bytes are not the entry.
  if (result != 0 || (produced == 0 && !complete)) {
    archive_->CloseEntry();
    reading_ = -1;
    return kDataError;
  }
  if (complete) {
    archive_->CloseEntry();
    reading_ = -1;
    return kOk;
  }
  return kPartial;
}

}  // namespace lmvx::zip
