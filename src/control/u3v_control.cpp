/*
 * Reads and writes USB3 Vision registers and memory by packing each request into a record that
 * comes back holding the reply. ControlTransfer does one such exchange, and ReadDeviceInfo repeats
 * it to gather the identity strings. ReadMemory and WriteMemory share MemoryTransfer, which checks
 * the device and its link, takes the command lock and cuts the range into pieces with retries.
 * ControlTransfer itself takes no lock, so direct callers are not serialised against memory
 * transfers.
 */
#include "control/u3v_control.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "control/event_hub.h"
#include "control/lumivex_api.h"
#include "control/u3v_device_link.h"
#include "device/device.h"

namespace lmvx {

namespace {

// Low byte first whatever the host's byte order: 0x00000102 is stored as 02 01 00 00.
void PutU32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void PutU64(uint8_t* at, uint64_t value) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

struct AbrmText {
  uint64_t address;
  size_t kept;
  size_t recordOffset;
};
// Each slot in the record is one byte longer than what is kept: 31 bytes at 80 end at 110, byte
// 111 stays zero as terminator, and the next string starts at 112.
constexpr AbrmText kAbrmTexts[] = {
    {0x0004, 31, 80},  {0x0044, 31, 112}, {0x00C4, 31, 144},
    {0x0104, 47, 176}, {0x0144, 15, 224}, {0x0184, 15, 240},
};
constexpr uint32_t kAbrmTextSize = 64;

}  // namespace

void CUSB3VisionAPI::LogStreamEnable(const char* prefix, uint8_t value) {
  if (events_ == nullptr || value > 1) return;
  std::string text = prefix;
  text += value == 1 ? "StreamEnable/AcqStart." : "StreamDisable/AcqStop.";
  events_->NotifyLog(nullptr, 1, 2, 0, text);
}

bool CUSB3VisionAPI::ControlTransfer(platform::DriverHandle handle, uint32_t direction, bool acknowledge,
                                     uint32_t space, uint64_t address, uint32_t length, void* data,
                                     uint32_t bytesToCopy) {
  // Every call has its own record on its own stack: concurrent transfers never share one,
  // and a transfer never allocates.
  uint8_t record[kU3vControlRecordSize] = {};
  if (bytesToCopy > 0 && data == nullptr) return false;
  // Sizes are checked before any copy because the record is a fixed array: a write may carry 65527
  // bytes, a read 65576 - 24 = 65552.
  if (direction == kU3vWrite) {
    if (bytesToCopy > kU3vMaxWriteBytes) return false;
    if (bytesToCopy > 0) std::memcpy(record + kU3vControlDataOffset, data, bytesToCopy);
  } else if (bytesToCopy > kU3vControlDataCapacity) {
    return false;  // more than the reply can hold
  }
  // The 64-bit address sits at offset 12, which is not a multiple of 8, so fields are stored byte
  // by byte; a plain struct could pad them apart.
  PutU32(record, direction);
  PutU32(record + 4, acknowledge ? 1 : 0);
  PutU32(record + 8, space);
  PutU64(record + 12, address);
  PutU32(record + 20, length);

  const bool streamEnable = space == kU3vSpaceSirm && address == kU3vStreamEnableAddress && length == 4;
  // Before a read the data byte is still the zero preset, so only a write has a value to log here.
  if (streamEnable && direction == kU3vWrite) LogStreamEnable("", record[kU3vControlDataOffset]);
  // A reply shorter than the record counts as failed in the wrapper.
  const bool ok = platform::IoControlInPlace(handle, kU3vControlTransferCode, record, sizeof record);
  if (streamEnable) LogStreamEnable("Return from ", record[kU3vControlDataOffset]);
  if (ok && direction == kU3vRead && bytesToCopy > 0) std::memcpy(data, record + kU3vControlDataOffset, bytesToCopy);
  return ok;
}

// A failure midway leaves the strings already copied in the record.
bool CUSB3VisionAPI::ReadDeviceInfo(platform::DriverHandle handle, uint8_t (&record)[kDiscoveryRecordSize]) {
  for (const auto& text : kAbrmTexts) {
    uint8_t read[kAbrmTextSize];
    if (!ControlTransfer(handle, kU3vRead, true, kU3vSpaceAbrm, text.address, kAbrmTextSize, read, kAbrmTextSize)) {
      return false;
    }
    std::memcpy(record + text.recordOffset, read, text.kept);
  }
  return true;
}

bool CUSB3VisionAPI::MemoryTransfer(CDevice* device, uint32_t direction, uint64_t address, uint16_t length,
                                    uint8_t* data, uint8_t flags, double timeout) {
  if (device == nullptr || (length > 0 && data == nullptr)) return false;
  // A handler on the worker that reads a feature would wait for a caller that waits for
  // the worker: refuse at once, as GVCP exchanges do there.
  if (CLumivexAPI::OnAnyWorker()) return false;
  // Held until return, across all pieces and retries.
  std::unique_lock<std::mutex> command;
  if (commandLock_ != nullptr) command = std::unique_lock<std::mutex>(*commandLock_);
  U3VDeviceLink* link = device->Link();
  if (link == nullptr || !link->IsAttached()) return false;
  const platform::DriverHandle handle = link->ControlHandle();
  // A zero or negative count still gives one try.
  const int tries = tries_ ? std::max(1, tries_(timeout)) : 1;
  const uint32_t pieceLimit = direction == kU3vWrite ? kU3vMaxWriteBytes : kU3vControlDataCapacity;
  // A 65535-byte write goes as 65527 bytes, then 8 more at address + 65527; a read of any 16-bit
  // length fits one piece. Length 0 sends nothing and succeeds. When a later piece fails, earlier
  // ones stay written.
  for (uint32_t offset = 0; offset < length;) {
    const uint32_t piece = std::min<uint32_t>(length - offset, pieceLimit);
    bool ok = false;
    for (int attempt = 0; attempt < tries && !ok; ++attempt) {
      ok = ControlTransfer(handle, direction, (flags & 1u) != 0, kU3vSpaceMemory, address + offset, piece,
                           data + offset, piece);
    }
    if (!ok) return false;
    offset += piece;
  }
  return true;
}

bool CUSB3VisionAPI::ReadMemory(CDevice* device, uint64_t address, uint16_t length, void* buffer, uint32_t*,
                                uint8_t flags, double timeout) {
  return MemoryTransfer(device, kU3vRead, address, length, static_cast<uint8_t*>(buffer), flags, timeout);
}

bool CUSB3VisionAPI::WriteMemory(CDevice* device, uint64_t address, uint16_t length, const void* data, uint32_t*,
                                 uint8_t flags, double timeout) {
  // The transfer only copies out of a write's buffer.
  return MemoryTransfer(device, kU3vWrite, address, length, static_cast<uint8_t*>(const_cast<void*>(data)), flags,
                        timeout);
}

}  // namespace lmvx
