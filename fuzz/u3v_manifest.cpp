// A USB3 Vision camera's manifest and memory as a scripted driver answers them: the manifest
// walk (entry count, entries, file sizes and formats) and the description fetch over them.
// Input: u32 entry count, u8 number of entry records, that many 20-byte records (u32
// format, u64 address, u64 size), then the camera's memory from address 0.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "device/description_retrieval.h"

namespace {
constexpr size_t kEntryBytes = 20;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool rooted = setenv(lmvx::kGenICamRootVariable, LMVX_SOURCE_DIR, 1) == 0 &&
                             setenv(lmvx::kGenICamCacheVariable, "/tmp", 1) == 0;
  (void)rooted;
  if (size < 5) return 0;
  uint32_t count;
  std::memcpy(&count, data, 4);
  const size_t records = data[4];
  const size_t tableEnd = 5 + records * kEntryBytes;
  if (tableEnd > size) return 0;
  const std::string memory(reinterpret_cast<const char*>(data + tableEnd), size - tableEnd);

  GenApi::CNodeMapRef map("Device");
  lmvx::DescriptionState state;
  lmvx::DescriptionContext context;
  context.usb3Vision = true;
  context.manifestRequest = [&](uint8_t* record) {
    uint64_t entry;
    std::memcpy(&entry, record + 8, 8);
    if (entry == 0) {
      const uint64_t claimed = count;
      std::memcpy(record + 8, &claimed, 8);
      return true;
    }
    if (entry > records) return false;
    const uint8_t* at = data + 5 + (entry - 1) * kEntryBytes;
    std::memcpy(record + 28, at, 4);
    std::memcpy(record + 32, at + 4, 8);
    std::memcpy(record + 40, at + 12, 8);
    return true;
  };
  context.readMemoryU3v = [&memory](uint64_t address, uint16_t length, void* buffer) {
    if (address > memory.size() || length > memory.size() - address) return false;
    std::memcpy(buffer, memory.data() + address, length);
    return true;
  };
  lmvx::CDescriptionRetrieval retrieval(context, map, state);
  retrieval.LoadDeviceXml();
  retrieval.GetXmlSchemaVersion();
  return 0;
}
