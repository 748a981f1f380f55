/*
 * Gives the rest of the library one object per camera, holding its identity and carrying its
 * register and memory access. Memory requests go to the USB3 Vision link when link_ is set and
 * otherwise through api_ as GVCP commands. The register and memory methods report failure by their
 * result, while Read and Write, which serve the node maps, raise GenICam exceptions on the GVCP
 * path. There they also check the address range and split long transfers into pieces. The
 * constructor announces the device to CDeviceCalls as its last step, and the destructor withdraws
 * it as its first.
 */
#include "device/device.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "control/device_calls.h"
#include "control/lumivex_api.h"
#include "control/u3v_device_link.h"

namespace lmvx {

CDevice::CDevice(CLumivexAPI* api, const gvcp::DiscoveryInfo& info)
    : api_(api), imageBufferFrameCount_(api->FrameBufferCount()) {
  SetDiscoveryInfo(info);
  // The lambdas hold the API pointer and ask for the settings on each call, so a later change of
  // the custom file is seen. The API object must therefore outlive the device.
  SetCustomXmlSource([api] { return api->Parameters().CustomXmlEnabled() != 0; },
                     [api] { return api->Parameters().CustomXmlFile(); });
  InitImageObjects();
  // Last on purpose: whoever finds the device through CDeviceCalls meets it with its identity and
  // image objects already set up.
  CDeviceCalls::Instance().Add(this, api);
}

CDevice::~CDevice() {
  // Withdrawn before anything is taken down, in the reverse of the constructor's order.
  CDeviceCalls::Instance().Forget(this);
  // Events of this device still held by a thread are dropped from here on.
  connectionEvents_->Retire();
  // The maps go while link_ still stands, because Read and Write, through which nodes reach the
  // camera, use it.
  deviceNodeMap_.Destroy();
  statisticsNodeMap_.Destroy();
  link_.reset();  // ends the monitor before anything it touches goes
}

void CDevice::SetDiscoveryInfo(const gvcp::DiscoveryInfo& info) {
  {
    std::lock_guard<std::mutex> lock(identityMutex_);
    identity_ = info;
    // An atomic copy of the address that can be read without the mutex. Storing it under the lock
    // keeps two concurrent updates from leaving the copy and identity_.ip with different
    // addresses.
    ipAddress_.store(info.ip, std::memory_order_release);
  }
  onNetwork_ = true;
  // A GVCP acknowledge always describes a GigE Vision device, whatever its MAC address says.
  const uint32_t type = type_;
  // The two excluded types are verdicts that a new acknowledge must not overturn; any other type
  // becomes kDeviceTypeGev.
  if (type != kDeviceTypeU3VUnusable && type != kDeviceTypeGevUnsupported) type_ = kDeviceTypeGev;
}

gvcp::DiscoveryInfo CDevice::Identity() const {
  std::lock_guard<std::mutex> lock(identityMutex_);
  return identity_;
}

void CDevice::SetIpAddressInfo(uint32_t ip, uint32_t mask, uint32_t gateway) {
  std::lock_guard<std::mutex> lock(identityMutex_);
  identity_.ip = ip;
  ipAddress_.store(ip, std::memory_order_release);
  identity_.subnetMask = mask;
  identity_.gateway = gateway;
}

uint32_t CDevice::GetVersion() const {
  const gvcp::DiscoveryInfo info = Identity();
  // Version 2.1 gives 0x00020001; the widening comes before the shift so that the major number
  // lands in the upper half.
  return (uint32_t{info.versionMajor} << 16) | info.versionMinor;
}

bool CDevice::SetIpConfiguration(uint8_t bits) {
  return SetRegister(gvcp::reg::kIpConfigCurrent, bits, nullptr, 0.0, true);
}

bool CDevice::ForceIpAddress(uint32_t ip, uint32_t mask, uint32_t gateway, uint32_t* status, double timeout,
                             bool ack) {
  // Works without a connection, unlike the register methods below.
  return api_->ExecuteForceIp(this, ip, mask, gateway, status, timeout, ack ? gvcp::kFlagAckRequested : 0);
}

bool CDevice::IsSameSubnet() const {
  const uint32_t type = type_;
  if (type != kDeviceTypeGev) return true;
  // A zero address stands for no host interface that fits the camera.
  return api_->FindHostAddress(*this) != 0;
}

uint32_t CDevice::IsValidIpMaskGw(uint32_t ip, uint32_t mask, uint32_t gateway, uint8_t skipSubnetTest) const {
  return api_->ValidateIpConfiguration(*this, ip, mask, gateway, skipSubnetTest != 0);
}

bool CDevice::SetRegister(uint32_t address, uint32_t value, uint32_t* status, double timeout, bool ack) {
  if (!connected_) return false;
  return api_->ExecuteWriteRegister(this, address, value, status, timeout, ack ? gvcp::kFlagAckRequested : 0);
}

bool CDevice::SetRegisterMulti(uint16_t count, const uint32_t* addresses, const uint32_t* values, uint16_t* index,
                               uint32_t* status, double timeout, bool ack) {
  if (!connected_) return false;
  return api_->ExecuteWriteRegisters(this, count, addresses, values, index, status, timeout,
                                     ack ? gvcp::kFlagAckRequested : 0);
}

bool CDevice::GetRegister(uint32_t address, uint32_t* value, uint32_t* status, double timeout, bool ack) {
  if (!connected_) return false;
  return api_->ExecuteReadRegister(this, address, value, status, timeout, ack ? gvcp::kFlagAckRequested : 0);
}

bool CDevice::GetRegisterMulti(uint16_t count, const uint32_t* addresses, uint32_t* values, uint16_t* index,
                               uint32_t* status, double timeout, bool ack) {
  if (!connected_) return false;
  (void)index;  // a read acknowledge carries no index
  return api_->ExecuteReadRegisters(this, count, addresses, values, status, timeout,
                                    ack ? gvcp::kFlagAckRequested : 0);
}

bool CDevice::GetMemory(uint32_t address, uint16_t length, void* buffer, uint32_t* status, double timeout,
                        bool ack) {
  // A USB3 Vision camera's memory is reached through its driver, never over GVCP.
  if (link_ != nullptr) return GetMemoryU3V(address, length, buffer, status, timeout, ack);
  if (!connected_) return false;
  if (length > gvcp::kMaxReadMemBytes) {
    if (status != nullptr) *status = gvcp::kStatusInvalidParameter;
    return false;
  }
  const uint8_t flags = ack ? gvcp::kFlagAckRequested : 0;
  if (length % 4 == 0) return api_->ExecuteReadMemory(this, address, length, buffer, status, timeout, flags);
  // The wire carries whole words: read the rounded-up length, hand back what was asked.
  std::array<uint8_t, gvcp::kMaxReadMemBytes> words{};
  // A request for 6 bytes reads 8 and the last two are dropped. The caller's buffer is written
  // only after a successful read.
  const auto rounded = static_cast<uint16_t>(std::min<size_t>((length + 3u) & ~3u, gvcp::kMaxReadMemBytes));
  const bool ok = api_->ExecuteReadMemory(this, address, rounded, words.data(), status, timeout, flags);
  if (ok) std::memcpy(buffer, words.data(), length);
  return ok;
}

bool CDevice::SetMemory(uint32_t address, uint16_t length, const void* data, uint32_t* status, double timeout,
                        bool ack) {
  if (!connected_) return false;
  if (link_ != nullptr) return SetMemoryU3V(address, length, data, status, timeout, ack);
  // Whole words only: WritePieces completes a partial last word before it calls this, so its
  // requests pass the test.
  if (length > gvcp::kMaxWriteMemBytes || length % 4 != 0) {
    if (status != nullptr) *status = gvcp::kStatusInvalidParameter;
    return false;
  }
  return api_->ExecuteWriteMemory(this, address, length, data, status, timeout, ack ? gvcp::kFlagAckRequested : 0);
}

namespace {
// Node-map accesses must stay inside the camera's 32-bit address space.
void CheckRange(const char* what, int64_t address, int64_t length) {
  // The sign tests come first so that the casts keep the values, and two non-negative 64-bit
  // numbers cannot overflow the unsigned sum. Address 0xFFFFFFFC with length 4 ends exactly at the
  // limit and passes; length 5 throws.
  if (address >= 0 && length >= 0 && static_cast<uint64_t>(address) + static_cast<uint64_t>(length) <= (1ull << 32))
    return;
  char text[96];
  std::snprintf(text, sizeof text, "%s(%llx, %llx) outside the device's 32-bit address space", what,
                static_cast<unsigned long long>(address), static_cast<unsigned long long>(length));
  GENICAM_THROW(GenICam::RuntimeException, text);
}

// Being noreturn, it tells the compiler that a failed check does not fall through to the code
// after it.
[[noreturn]] void ThrowFailed(const char* what, uint32_t address, uint32_t lengthOrValue) {
  char text[64];
  std::snprintf(text, sizeof text, "%s(%x, %x) failed", what, address, lengthOrValue);
  GENICAM_THROW(GenICam::RuntimeException, text);
}
}  // namespace

void CDevice::ReadPieces(uint8_t* buffer, uint32_t address, uint32_t length) {
  for (uint32_t offset = 0; offset < length;) {
    // One byte more than a full piece takes two reads, the second for a single byte, which
    // GetMemory rounds up itself. When a later piece throws, the buffer already holds the earlier
    // ones.
    const auto piece = static_cast<uint16_t>(std::min<uint32_t>(length - offset, gvcp::kMaxReadMemBytes));
    if (!GetMemory(address + offset, piece, buffer + offset, nullptr, 0.0, true))
      ThrowFailed("GetMemory", address + offset, piece);
    offset += piece;
  }
}

void CDevice::WritePieces(const uint8_t* data, uint32_t address, uint32_t length) {
  for (uint32_t offset = 0; offset < length;) {
    const uint32_t piece = std::min<uint32_t>(length - offset, gvcp::kMaxWriteMemBytes);
    const uint32_t target = address + offset;
    std::array<uint8_t, gvcp::kMaxWriteMemBytes> words{};
    // With 6 bytes left this gives 8. The word at target + 4 is then read into bytes 4 to 7 of the
    // array, so bytes 6 and 7 go back to the camera as they were.
    const uint32_t rounded = (piece + 3u) & ~3u;
    if (rounded != piece) {
      // A partial last word keeps its other bytes: read it first.
      if (!GetMemory(target + rounded - 4, 4, words.data() + rounded - 4, nullptr, 0.0, true))
        ThrowFailed("GetMemory", target + rounded - 4, 4);
    }
    // Must follow the read above, which would otherwise overwrite the caller's last bytes with the
    // camera's old ones.
    std::memcpy(words.data(), data + offset, piece);
    if (!SetMemory(target, static_cast<uint16_t>(rounded), words.data(), nullptr, 0.0, true))
      ThrowFailed("SetMemory", target, rounded);
    offset += piece;
  }
}

void CDevice::Read(void* buffer, int64_t address, int64_t length) {
  if (length <= 0) return;
  // Asked before the range check because the link takes 64-bit addresses, which the 4 GiB limit
  // would wrongly refuse.
  if (link_ != nullptr) {
    ReadU3V(static_cast<uint8_t*>(buffer), static_cast<uint64_t>(address), static_cast<uint64_t>(length));
    return;
  }
  if (type_ != kDeviceTypeGev) return;
  // Has to come before the cast below, which would drop the upper bits and turn a bad address into
  // a valid-looking one.
  CheckRange("Read", address, length);
  const auto reg = static_cast<uint32_t>(address);
  // Schema 1.1 reads memory even for four bytes or fewer; with another schema such short reads use
  // a register command.
  if (schemaVersion_ == 11 || length > 4) {
    ReadPieces(static_cast<uint8_t*>(buffer), reg, static_cast<uint32_t>(length));
    return;
  }
  uint32_t value = 0;
  uint32_t status = 0;
  if (!GetRegister(reg, &value, &status, 0.0, true)) ThrowFailed("GetRegister", reg, value);
  uint8_t word[4];
  gvcp::Put32(word, value);  // the register's most significant byte first
  // Length is 1 to 4 here: the value 0x12345678 read with length 1 hands back 12, with length 3 it
  // hands back 12 34 56.
  std::memcpy(buffer, word, static_cast<size_t>(length));
}

void CDevice::Write(const void* buffer, int64_t address, int64_t length) {
  if (length <= 0) return;
  if (link_ != nullptr) {
    WriteU3V(static_cast<const uint8_t*>(buffer), static_cast<uint64_t>(address), static_cast<uint64_t>(length));
    return;
  }
  CheckRange("Write", address, length);
  const auto* data = static_cast<const uint8_t*>(buffer);
  const auto reg = static_cast<uint32_t>(address);
  // Without write-memory support even long data goes out word by word in the loop below.
  if (writeMemSupported_ && (schemaVersion_ == 11 || length >= 5)) {
    WritePieces(data, reg, static_cast<uint32_t>(length));
    return;
  }
  for (int64_t offset = 0; offset < length; offset += 4) {
    const auto target = static_cast<uint32_t>(address + offset);
    // Six bytes make a step of 4 and a step of 2; only the last one can be short.
    const auto step = static_cast<size_t>(std::min<int64_t>(4, length - offset));
    uint8_t word[4] = {};
    if (step < 4) {
      // A partial word keeps the register's other bytes where the register can be read; a
      // write-only register (or one whose read is refused) gets zeros there.
      uint32_t current = 0;
      if (GetRegister(target, &current, nullptr, 0.0, true)) gvcp::Put32(word, current);
    }
    // Laid over the bytes just read: a register holding AABBCCDD and the data 11 22 give 1122CCDD.
    // Copying first would lose the new data.
    std::memcpy(word, data + offset, step);
    const uint32_t value = gvcp::Get32(word);  // the bytes at the lowest addresses go first on the wire
    // Each word is a command of its own, so words written before a failure stay written.
    if (!SetRegister(target, value, nullptr, 0.0, true)) ThrowFailed("SetRegister", target, value);
  }
}

}  // namespace lmvx
