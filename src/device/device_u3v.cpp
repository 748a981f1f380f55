// The USB3 Vision side of the device object: its link, memory access through the driver,
// the port's USB3 Vision branch, and the USB3 Vision halves of connect and disconnect.
#include <algorithm>
#include <cstdio>

#include "control/lumivex_api.h"
#include "control/u3v_control.h"
#include "control/u3v_device_link.h"
#include "device/device.h"

namespace lmvx {

namespace {
// One port piece: the most a 16-bit transfer length carries.
constexpr uint64_t kU3vPortPiece = 0xFFFF;

// Prints address and length in hexadecimal, so a failed read of 0xFFFF bytes at 0x10000 gives
// "GetMemoryU3V(10000, ffff) failed". snprintf cuts a longer text to fit the array.
[[noreturn]] void ThrowU3vFailed(const char* what, uint64_t address, uint64_t length) {
  char text[96];
  std::snprintf(text, sizeof text, "%s(%llx, %llx) failed", what, static_cast<unsigned long long>(address),
                static_cast<unsigned long long>(length));
  GENICAM_THROW(GenICam::RuntimeException, text);
}
}  // namespace

void CDevice::MakeU3VLink() { link_ = std::make_unique<U3VDeviceLink>(this, api_, api_->FrameBufferCount()); }

// While the device is not connected this returns false without reaching the driver, and status
// stays unwritten.
bool CDevice::GetMemoryU3V(uint64_t address, uint16_t length, void* buffer, uint32_t* status, double timeout,
                           bool ack) {
  if (!connected_) return false;
  return api_->ReadMemory(this, address, length, buffer, status, ack ? 1 : 0, timeout);
}

bool CDevice::SetMemoryU3V(uint64_t address, uint16_t length, const void* data, uint32_t* status, double timeout,
                           bool ack) {
  if (!connected_) return false;
  return api_->WriteMemory(this, address, length, data, status, ack ? 1 : 0, timeout);
}

// Reads in pieces and throws at the first one that fails; the pieces before it are already in the
// buffer. A length of 0x18000 goes out as 0xFFFF and then 0x8001 bytes; a length of 0 reads
// nothing.
void CDevice::ReadU3V(uint8_t* buffer, uint64_t address, uint64_t length) {
  for (uint64_t offset = 0; offset < length;) {
    // The minimum is taken in 64 bits before the cast. Casting first would turn a remainder of
    // 0x10000 into 0, and the loop would never advance.
    const auto piece = static_cast<uint16_t>(std::min(length - offset, kU3vPortPiece));
    if (!GetMemoryU3V(address + offset, piece, buffer + offset, nullptr, 0.0, true))
      ThrowU3vFailed("GetMemoryU3V", address + offset, piece);
    offset += piece;
  }
}

// Splits as ReadU3V does. When a later piece fails, the earlier ones are already written to the
// device and are not undone.
void CDevice::WriteU3V(const uint8_t* data, uint64_t address, uint64_t length) {
  for (uint64_t offset = 0; offset < length;) {
    const auto piece = static_cast<uint16_t>(std::min(length - offset, kU3vPortPiece));
    if (!SetMemoryU3V(address + offset, piece, data + offset, nullptr, 0.0, true))
      ThrowU3vFailed("SetMemoryU3V", address + offset, piece);
    offset += piece;
  }
}

bool CDevice::ConnectU3V() {
  api_->NotifyConnectionLog(this, ConnectionNews::kConnected, 0, "Connected to device.");
  bool result = api_->ExecuteConnectU3V(this);
  if (result) {
    {
      // The block ends this object's life before the error is recorded and before EndU3VConnection
      // runs.
      const CMapReplacement mapLock(*this);
      result = LoadGenICamXml();
    }
    if (!result) api_->SetLastError(kLastErrorSetupFailed);
  }
  if (!result) EndU3VConnection();
  return result;
}

bool CDevice::WriteStreamEnable(uint32_t value) {
  if (link_ == nullptr) return false;
  return api_->ControlTransfer(link_->ControlHandle(), kU3vWrite, true, kU3vSpaceSirm, kU3vStreamEnableAddress, 4,
                               &value, 4);
}

void CDevice::DisconnectU3V() {
  // Both stop steps need the connection, so they come before it is ended. Their results are
  // ignored, so a refused stop does not keep the device connected.
  CommandNodeExecute("AcquisitionStop");
  WriteStreamEnable(0);
  EndU3VConnection();
}

void CDevice::EndU3VConnection() { api_->ExecuteDisconnectU3V(this); }

}  // namespace lmvx
