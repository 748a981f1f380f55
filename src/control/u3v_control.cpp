#include "control/u3v_control.h"

#include <cstring>
#include <string>

#include "control/event_hub.h"

namespace lmvx {

namespace {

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
  if (direction == kU3vWrite) {
    if (bytesToCopy > kU3vMaxWriteBytes) return false;
    if (bytesToCopy > 0) std::memcpy(record + kU3vControlDataOffset, data, bytesToCopy);
  } else if (bytesToCopy > kU3vControlDataCapacity) {
    return false;  // more than the reply can hold
  }
  PutU32(record, direction);
  PutU32(record + 4, acknowledge ? 1 : 0);
  PutU32(record + 8, space);
  PutU64(record + 12, address);
  PutU32(record + 20, length);

  const bool streamEnable = space == kU3vSpaceSirm && address == kU3vStreamEnableAddress && length == 4;
  if (streamEnable && direction == kU3vWrite) LogStreamEnable("", record[kU3vControlDataOffset]);
  // A reply shorter than the record counts as failed in the wrapper.
  const bool ok = platform::IoControlInPlace(handle, kU3vControlTransferCode, record, sizeof record);
  if (streamEnable) LogStreamEnable("Return from ", record[kU3vControlDataOffset]);
  if (ok && direction == kU3vRead && bytesToCopy > 0) std::memcpy(data, record + kU3vControlDataOffset, bytesToCopy);
  return ok;
}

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

}  // namespace lmvx
