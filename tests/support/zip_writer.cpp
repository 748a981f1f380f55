#include "support/zip_writer.h"

#include <zlib.h>

#include <stdexcept>

namespace lmvx::test {
namespace {

void Put16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

}  // namespace

std::string Deflate(const std::string& data) {
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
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
    const std::string stored = e.deflate ? Deflate(e.data) : e.data;
    const uint32_t method = e.methodOverride >= 0 ? static_cast<uint32_t>(e.methodOverride) : (e.deflate ? 8u : 0u);
    const uint32_t crc =
        static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size()))) ^
        e.crcXor;
    const auto compressed = static_cast<uint32_t>(stored.size());
    const auto uncompressed = static_cast<uint32_t>(e.data.size()) + e.sizeDelta;
    const uint32_t flags = e.dataDescriptor ? 8u : 0u;
    const auto localOffset = static_cast<uint32_t>(out.size() - options.prefix.size());

    Put32(out, 0x04034B50);
    Put16(out, 20);
    Put16(out, flags);
    Put16(out, method);
    Put32(out, e.dosDateTime);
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
    Put16(central, 0);  // extra
    Put16(central, 0);  // comment
    Put16(central, 0);  // disk
    Put16(central, 0);  // internal attributes
    Put32(central, e.externalAttributes);
    Put32(central, localOffset);
    central += e.name;
  }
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

std::string MakeZip(const std::string& name, const std::string& data) {
  ZipWriterEntry entry;
  entry.name = name;
  entry.data = data;
  return MakeZip({entry});
}

}  // namespace lmvx::test
