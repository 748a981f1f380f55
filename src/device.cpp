/*
 * Keeps one camera's identity and turns register and memory requests into calls on the CLumivexAPI
 * object it was built with. The register and memory methods return false while connected_ is unset
 * and otherwise pass the API's result on. Read and Write sit on top of them and choose between
 * register and memory commands by schemaVersion_ and length. identity_ is changed under
 * identityMutex_ and handed out as a copy. The API object must exist before the device and outlive
 * it.
 */
#include "device.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "control/lumivex_api.h"

namespace lmvx {

CDevice::CDevice(CLumivexAPI* api, const gvcp::DiscoveryInfo& info)
    : api_(api), imageBufferFrameCount_(api->FrameBufferCount()) {
  SetDiscoveryInfo(info);
}

CDevice::~CDevice() {
  // The maps are emptied in the body, while the device's other members still exist.
  deviceNodeMap_.Destroy();
  statisticsNodeMap_.Destroy();
}

void CDevice::SetDiscoveryInfo(const gvcp::DiscoveryInfo& info) {
  {
    std::lock_guard<std::mutex> lock(identityMutex_);
    identity_ = info;
  }
  onNetwork_ = true;
  // A GVCP acknowledge always describes a GigE Vision device, whatever its MAC address says.
  const uint32_t type = type_;
  // type_ was read once, so both comparisons judge the same value. The two excluded types stay as
  // they are; any other becomes kDeviceTypeGev.
  if (type != kDeviceTypeU3VUnusable && type != kDeviceTypeGevUnsupported) type_ = kDeviceTypeGev;
}

gvcp::DiscoveryInfo CDevice::Identity() const {
  // The lock covers the whole copy, so a caller gets fields that belong together even while
  // SetIpAddressInfo is changing three of them.
  std::lock_guard<std::mutex> lock(identityMutex_);
  return identity_;
}

void CDevice::SetIpAddressInfo(uint32_t ip, uint32_t mask, uint32_t gateway) {
  std::lock_guard<std::mutex> lock(identityMutex_);
  identity_.ip = ip;
  identity_.subnetMask = mask;
  identity_.gateway = gateway;
}

uint32_t CDevice::GetVersion() const {
  const gvcp::DiscoveryInfo info = Identity();
  // Major number in the upper half, minor in the lower: version 1.2 gives 0x00010002, so two
  // versions compare as plain integers.
  return (uint32_t{info.versionMajor} << 16) | info.versionMinor;
}

bool CDevice::SetIpConfiguration(uint8_t bits) {
  return SetRegister(gvcp::reg::kIpConfigCurrent, bits, nullptr, 0.0, true);
}

bool CDevice::ForceIpAddress(uint32_t ip, uint32_t mask, uint32_t gateway, uint32_t* status, double timeout,
                             bool ack) {
  // connected_ is not tested here: an address may have to be forced just when the camera cannot be
  // reached at its present one.
  return api_->ExecuteForceIp(this, ip, mask, gateway, status, timeout, ack ? gvcp::kFlagAckRequested : 0);
}

bool CDevice::IsSameSubnet() const {
  const uint32_t type = type_;
  // The subnet question only concerns kDeviceTypeGev; other types pass without a host lookup.
  if (type != kDeviceTypeGev) return true;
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
  if (!connected_) return false;
  // Refused before the API is called. status is optional, so a caller that passes null learns of
  // it by the result alone.
  if (length > gvcp::kMaxReadMemBytes) {
    if (status != nullptr) *status = gvcp::kStatusInvalidParameter;
    return false;
  }
  const uint8_t flags = ack ? gvcp::kFlagAckRequested : 0;
  if (length % 4 == 0) return api_->ExecuteReadMemory(this, address, length, buffer, status, timeout, flags);
  // The wire carries whole words: read the rounded-up length, hand back what was asked.
  std::array<uint8_t, gvcp::kMaxReadMemBytes> words{};
  // Adding 3 and clearing the two low bits rounds up: 5 and 7 both become 8. The reply goes to the
  // local array first because the caller's buffer need only hold length bytes.
  const auto rounded = static_cast<uint16_t>(std::min<size_t>((length + 3u) & ~3u, gvcp::kMaxReadMemBytes));
  const bool ok = api_->ExecuteReadMemory(this, address, rounded, words.data(), status, timeout, flags);
  if (ok) std::memcpy(buffer, words.data(), length);
  return ok;
}

bool CDevice::SetMemory(uint32_t address, uint16_t length, const void* data, uint32_t* status, double timeout,
                        bool ack) {
  if (!connected_) return false;
  // A read can fetch extra bytes and drop them, but a padded write would change bytes the caller
  // never named, so a length that is not a multiple of 4 is refused.
  if (length > gvcp::kMaxWriteMemBytes || length % 4 != 0) {
    if (status != nullptr) *status = gvcp::kStatusInvalidParameter;
    return false;
  }
  return api_->ExecuteWriteMemory(this, address, length, data, status, timeout, ack ? gvcp::kFlagAckRequested : 0);
}

void CDevice::Read(void* buffer, int64_t address, int64_t length) {
  if (type_ != kDeviceTypeGev || length <= 0) return;
  if (schemaVersion_ == 11 || length > 4) {
    // Longer than one READMEM: refused with 0x8002 inside GetMemory, the buffer keeps its bytes.
    const auto bytes = static_cast<uint16_t>(std::min<int64_t>(length, 0xFFFF));
    GetMemory(static_cast<uint32_t>(address), bytes, buffer, nullptr, 0.0, true);
    return;
  }
  uint32_t value = 0;
  uint32_t status = 0;
  if (!GetRegister(static_cast<uint32_t>(address), &value, &status, 0.0, true)) {
    char text[64];
    std::snprintf(text, sizeof text, "GetRegister(%x, %x) failed", static_cast<unsigned>(address), value);
    GENICAM_THROW(GenICam::RuntimeException, text);
  }
  uint8_t word[4];
  gvcp::Put32(word, value);  // the register's most significant byte first
  // Length is 1 to 4 here. For the value 0x12345678 and length 2 the caller gets the bytes 12 34.
  std::memcpy(buffer, word, static_cast<size_t>(length));
}

void CDevice::Write(const void* buffer, int64_t address, int64_t length) {
  if (length <= 0) return;
  if (writeMemSupported_ && (schemaVersion_ == 11 || length >= 5)) {
    const auto bytes = static_cast<uint16_t>(std::min<int64_t>(length, 0xFFFF));
    SetMemory(static_cast<uint32_t>(address), bytes, buffer, nullptr, 0.0, true);
    return;
  }
  const auto* data = static_cast<const uint8_t*>(buffer);
  for (int64_t offset = 0; offset < length; offset += 4) {
    uint8_t word[4] = {};
    std::memcpy(word, data + offset, static_cast<size_t>(std::min<int64_t>(4, length - offset)));
    const uint32_t value = gvcp::Get32(word);  // the bytes at the lowest addresses go first on the wire
    const auto target = static_cast<uint32_t>(address + offset);
    // Words go out one at a time, so a failure at the second word leaves the first one written;
    // the exception carries the address that failed.
    if (!SetRegister(target, value, nullptr, 0.0, true)) {
      char text[64];
      std::snprintf(text, sizeof text, "SetRegister(%x, %x) failed", static_cast<unsigned>(target), value);
      GENICAM_THROW(GenICam::RuntimeException, text);
    }
  }
}

}  // namespace lmvx
