// A GenApi port over a byte array, for tests and benchmarks of the node-map engine. It
// records every access (kind, address, length, bytes) and can be told to throw.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "genapi/genapi.h"

namespace lmvx::test {

struct PortAccess {
  char kind;  // 'R' or 'W'
  int64_t address;
  int64_t length;
  std::vector<uint8_t> bytes;  // what was read or written
  bool operator==(const PortAccess&) const = default;
};
std::string ToString(const PortAccess& access);

class CMemoryPort : public GenApi::CPortImpl {
 public:
  explicit CMemoryPort(size_t size = 0x10000) : memory(size, 0) {}

  void Read(void* pBuffer, int64_t Address, int64_t Length) override;
  void Write(const void* pBuffer, int64_t Address, int64_t Length) override;
  GenApi::EAccessMode GetAccessMode() const override { return accessMode; }

  void Poke(int64_t address, const std::vector<uint8_t>& bytes);
  std::vector<uint8_t> Peek(int64_t address, int64_t length) const;
  int Reads() const;
  int Writes() const;

  std::vector<uint8_t> memory;
  std::vector<PortAccess> log;
  bool record = true;
  bool sawDirtyReadBuffer = false;  // a Read arrived with a buffer that was not zero-filled
  GenApi::EAccessMode accessMode = GenApi::RW;
  std::function<void()> failWith;  // called (and expected to throw) before every access

 private:
  void Check(int64_t address, int64_t length) const;
};

// Wraps node elements into a complete description with the port "Device".
std::string DescriptionWith(const std::string& nodes);

}  // namespace lmvx::test
