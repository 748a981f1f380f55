/*
 * Backs a GenApi port with a plain byte array, so that node maps can be exercised without a
 * device. Read and Write first run the failure hook, then check the range, copy, and log the
 * access if recording is on. Peek and Poke reach the same bytes without any of those steps.
 */
#include "support/genapi_memory_port.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace lmvx::test {

// Address 16, length 2 and bytes 10 and 255 print as 0x10 2 [0a ff] after the kind.
std::string ToString(const PortAccess& access) {
  std::ostringstream out;
  out << access.kind << " 0x" << std::hex << access.address << std::dec << " " << access.length << " [";
  for (size_t i = 0; i < access.bytes.size(); ++i) {
    static const char* digits = "0123456789abcdef";
    out << (i ? " " : "") << digits[access.bytes[i] >> 4] << digits[access.bytes[i] & 15];
  }
  out << "]";
  return out.str();
}

// Negatives are refused first, so the unsigned sum cannot wrap. With 16 bytes of memory, address
// 12 allows length 4 but not 5.
void CMemoryPort::Check(int64_t address, int64_t length) const {
  if (address < 0 || length < 0 || static_cast<uint64_t>(address) + static_cast<uint64_t>(length) > memory.size())
    GENICAM_THROW(GenICam::RuntimeException, "memory port: access outside memory");
}

void CMemoryPort::Read(void* pBuffer, int64_t Address, int64_t Length) {
  if (failWith) failWith();
  Check(Address, Length);
  auto* out = static_cast<uint8_t*>(pBuffer);
  // Has to look at the caller's buffer before the copy overwrites it. One non-zero byte sets the
  // flag, and later reads do not clear it.
  if (std::any_of(out, out + Length, [](uint8_t b) { return b != 0; })) sawDirtyReadBuffer = true;
  std::memcpy(out, memory.data() + Address, static_cast<size_t>(Length));
  if (record) log.push_back({'R', Address, Length, std::vector<uint8_t>(out, out + Length)});
}

void CMemoryPort::Write(const void* pBuffer, int64_t Address, int64_t Length) {
  if (failWith) failWith();
  Check(Address, Length);
  auto* in = static_cast<const uint8_t*>(pBuffer);
  std::memcpy(memory.data() + Address, in, static_cast<size_t>(Length));
  if (record) log.push_back({'W', Address, Length, std::vector<uint8_t>(in, in + Length)});
}

// The range must already lie inside memory, which is not grown here.
void CMemoryPort::Poke(int64_t address, const std::vector<uint8_t>& bytes) {
  std::copy(bytes.begin(), bytes.end(), memory.begin() + address);
}

std::vector<uint8_t> CMemoryPort::Peek(int64_t address, int64_t length) const {
  return std::vector<uint8_t>(memory.begin() + address, memory.begin() + address + length);
}

// Counts log entries, so reads made while recording was off, or that threw, are not included.
int CMemoryPort::Reads() const {
  return static_cast<int>(std::count_if(log.begin(), log.end(), [](const PortAccess& a) { return a.kind == 'R'; }));
}
int CMemoryPort::Writes() const {
  return static_cast<int>(std::count_if(log.begin(), log.end(), [](const PortAccess& a) { return a.kind == 'W'; }));
}

// The nodes are inserted unescaped and must be well-formed XML. They can refer to the port Device,
// which is added after them.
std::string DescriptionWith(const std::string& nodes) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<RegisterDescription ModelName=\"Test\" VendorName=\"Lumivex\" StandardNameSpace=\"None\"\n"
         "    SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\"\n"
         "    MajorVersion=\"1\" MinorVersion=\"0\" SubMinorVersion=\"0\" ProductGuid=\"0\" VersionGuid=\"0\"\n"
         "    xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">\n" +
         nodes + "\n<Port Name=\"Device\"/>\n</RegisterDescription>\n";
}

}  // namespace lmvx::test
