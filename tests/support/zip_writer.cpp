/*
 * Builds zip archives in memory, including deliberately inconsistent ones. For each entry MakeZip
 * compresses the data if asked, then encrypts it if a password is set, and appends the local
 * header and data to the output while collecting the matching central directory record in a second
 * string. That directory and the end record follow the last entry. Both records take their values
 * from the same locals, so an altered CRC or size appears in each.
 */
#include "support/zip_writer.h"

#include <zlib.h>

#include <stdexcept>

namespace lmvx::test {
namespace {

// Little-endian, as zip requires; bits above the low 16 are dropped.
void Put16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

// Low half first: 0x04034B50 comes out as the bytes 50 4B 03 04.
void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// The traditional zip encryption as a writer applies it; the key update is one step of the
// zip CRC-32, which is zlib's crc32 without its pre- and post-inversion.
class Cipher {
 public:
  explicit Cipher(const std::string& password) {
    for (const char c : password) Update(static_cast<uint8_t>(c));
  }
  // The mask byte comes from the keys as they stand before this byte. The update then uses the
  // plain byte, not the encrypted one, so a reader can keep the same key state.
  char Encrypt(uint8_t plain) {
    const uint32_t t = (keys_[2] | 2) & 0xFFFF;
    const auto cipher = static_cast<char>(plain ^ static_cast<uint8_t>((t * (t ^ 1)) >> 8));
    Update(plain);
    return cipher;
  }

 private:
  // zlib's crc32 inverts its value on entry and on return; the two complements cancel that.
  static uint32_t Step(uint32_t key, uint8_t byte) {
    return ~static_cast<uint32_t>(crc32(~key & 0xFFFFFFFFu, &byte, 1));
  }
  // The order matters: each key is computed from the already updated key before it.
  void Update(uint8_t plain) {
    keys_[0] = Step(keys_[0], plain);
    keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
    keys_[2] = Step(keys_[2], static_cast<uint8_t>(keys_[1] >> 24));
  }
  uint32_t keys_[3] = {0x12345678u, 0x23456789u, 0x34567890u};
};

// Twelve header bytes, the last one the check byte, then the data, all encrypted.
std::string Encrypt(const std::string& password, uint8_t check, const std::string& data) {
  // Ten characters, one fixed byte and the check byte make the twelve, so encrypted data is 12
  // bytes longer than its input.
  std::string plain = "lumivex-te" + std::string(1, '\x5A') + std::string(1, static_cast<char>(check)) + data;
  Cipher cipher(password);
  std::string out;
  out.reserve(plain.size());
  for (const char c : plain) out.push_back(cipher.Encrypt(static_cast<uint8_t>(c)));
  return out;
}

}  // namespace

std::string Deflate(const std::string& data) {
  z_stream z{};
  // Negative window bits give a raw deflate stream without the zlib header and trailer, which is
  // what zip stores.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // deflateBound leaves room for the worst case, so a single Z_FINISH call can complete the
  // stream.
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int ret = deflate(&z, Z_FINISH);
  deflateEnd(&z);
  if (ret != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  return out;
}

// The length 5 covers the flag byte and the four time bytes; with the 4-byte id and length the
// block is 9 bytes. Flag 1 says that only the modification time follows.
std::string ExtendedTimestamp(int32_t modificationTime) {
  std::string block;
  Put16(block, 0x5455);
  Put16(block, 5);
  block.push_back(1);
  Put32(block, static_cast<uint32_t>(modificationTime));
  return block;
}

std::string MakeZip(const std::vector<ZipWriterEntry>& entries, const ZipWriterOptions& options) {
  std::string out = options.prefix;
  std::string central;
  for (const ZipWriterEntry& e : entries) {
    // The override changes just the recorded method; whether the data is really compressed still
    // depends on deflate.
    const uint32_t method = e.methodOverride >= 0 ? static_cast<uint32_t>(e.methodOverride) : (e.deflate ? 8u : 0u);
    // Taken over the original data, before compression and encryption. A nonzero crcXor makes the
    // recorded value wrong on purpose.
    const uint32_t crc =
        static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size()))) ^
        e.crcXor;
    std::string stored = e.deflate ? Deflate(e.data) : e.data;
    if (!e.password.empty()) {
      // With a data descriptor the check byte is the high byte of the DOS time, otherwise the top
      // byte of the CRC: 0xAABBCCDD gives 0xAA.
      const auto check = static_cast<uint8_t>(e.dataDescriptor ? (e.dosDateTime >> 8) & 0xFF : crc >> 24);
      stored = Encrypt(e.password, check, stored);
    }
    const uint32_t flags = (e.dataDescriptor ? 8u : 0u) | (e.password.empty() ? 0u : 1u);
    const auto compressed = static_cast<uint32_t>(stored.size());
    const auto uncompressed = static_cast<uint32_t>(e.data.size()) + e.sizeDelta;
    // Offsets leave out the prefix: after a 100-byte prefix the first entry is still recorded at
    // 0.
    const auto localOffset = static_cast<uint32_t>(out.size() - options.prefix.size());

    Put32(out, 0x04034B50);
    Put16(out, 20);
    Put16(out, flags);
    Put16(out, method);
    Put32(out, e.dosDateTime);
    // With a descriptor these three fields are zero here, and the values follow the data instead;
    // the central record carries them either way.
    Put32(out, e.dataDescriptor ? 0 : crc);
    Put32(out, e.dataDescriptor ? 0 : compressed);
    Put32(out, e.dataDescriptor ? 0 : uncompressed);
    Put16(out, static_cast<uint32_t>(e.name.size()));
    Put16(out, static_cast<uint32_t>(e.localExtra.size()));
    out += e.name + e.localExtra + stored;
    if (e.dataDescriptor) {
      Put32(out, 0x08074B50);
      Put32(out, crc);
      Put32(out, compressed);
      Put32(out, uncompressed);
    }

    Put32(central, 0x02014B50);
    Put16(central, e.versionMadeBy);
    Put16(central, 20);
    Put16(central, flags);
    Put16(central, method);
    Put32(central, e.dosDateTime);
    Put32(central, crc);
    Put32(central, compressed);
    Put32(central, uncompressed);
    Put16(central, static_cast<uint32_t>(e.name.size()));
    // localExtra goes into the local header alone.
    Put16(central, 0);  // extra
    Put16(central, 0);  // comment
    Put16(central, 0);  // disk
    Put16(central, 0);  // internal attributes
    Put32(central, e.externalAttributes);
    Put32(central, localOffset);
    central += e.name;
  }
  // Must be taken before the directory is appended, while out still ends where it begins.
  const auto centralOffset = static_cast<uint32_t>(out.size() - options.prefix.size());
  out += central;
  Put32(out, 0x06054B50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<uint32_t>(entries.size()));
  Put16(out, static_cast<uint32_t>(entries.size()));
  Put32(out, static_cast<uint32_t>(central.size()));
  Put32(out, centralOffset);
  Put16(out, static_cast<uint32_t>(options.comment.size()));
  out += options.comment;
  return out;
}

// One entry, with the remaining fields and the options left at their defaults.
std::string MakeZip(const std::string& name, const std::string& data) {
  ZipWriterEntry entry;
  entry.name = name;
  entry.data = data;
  return MakeZip({entry});
}

}  // namespace lmvx::test
