// Zip archives from memory as a camera may serve them. The first byte picks the shape: raw
// bytes, or an archive made here (stored, deflated, two entries, data descriptor, comment)
// with the rest of the input applied as patches of (offset, byte) pairs.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/zip_writer.h"
#include "archive/zip_reader.h"

namespace {

std::vector<std::string> BaseArchives() {
  using lmvx::test::ZipWriterEntry;
  std::string text;
  for (int i = 0; i < 200; ++i) text += "<Integer Name=\"N" + std::to_string(i) + "\"><Value>1</Value></Integer>\n";
  ZipWriterEntry deflated{"cam.xml", text};
  ZipWriterEntry stored{"dir/../cam.xml", text.substr(0, 700)};
  stored.deflate = false;
  ZipWriterEntry descriptor{"C:/d.xml", text};
  descriptor.dataDescriptor = true;
  descriptor.localExtra = lmvx::test::ExtendedTimestamp(1700000000);
  return {lmvx::test::MakeZip({deflated}), lmvx::test::MakeZip({stored}),
          lmvx::test::MakeZip({deflated, descriptor}, {"comment", "prefix"})};
}

void Exercise(const std::string& archive, uint32_t piece) {
  auto reader = lmvx::zip::ZipReader::OpenFromMemory(archive.data(), static_cast<uint32_t>(archive.size()));
  if (!reader) return;
  lmvx::zip::ZipEntry entry;
  reader->GetItem(-1, entry);
  const int32_t count = entry.index < 4 ? entry.index : 4;
  std::vector<uint8_t> buffer(piece);
  for (int32_t i = 0; i < count; ++i) {
    reader->GetItem(i, entry);
    // Bounded work per entry, whatever size it claims.
    for (int step = 0; step < 64; ++step) {
      if (reader->UnzipItemToMemory(i, buffer.data(), piece) != lmvx::zip::kPartial) break;
    }
  }
  reader->GetItem(count - 1, entry);
  reader->UnzipItemToMemory(0, buffer.data(), piece);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<std::string> bases = BaseArchives();
  if (size < 2) return 0;
  const uint8_t mode = data[0];
  const uint32_t piece = 1u + data[1] * 64u;
  data += 2;
  size -= 2;
  if ((mode & 3) == 0) {
    Exercise(std::string(reinterpret_cast<const char*>(data), size), piece);
    return 0;
  }
  std::string archive = bases[(mode & 3) - 1];
  for (size_t i = 0; i + 2 < size; i += 3) {
    const size_t offset = (size_t{data[i]} | (size_t{data[i + 1]} << 8)) % archive.size();
    archive[offset] = static_cast<char>(data[i + 2]);
  }
  if ((mode & 4) != 0) archive.resize(archive.size() - (mode >> 3) % archive.size());
  Exercise(archive, piece);
  return 0;
}
