// The USB3 Vision stream engine against a driver whose every answer is scripted by the input:
// success or failure, how many bytes come back and what they hold. Operations are chosen by
// the input too, on two handles, over a device's four frame records. Nothing the driver says
// may make the engine read or write out of bounds or keep records without bound.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "acquisition/u3v_frame_record.h"
#include "acquisition/u3v_image_engine.h"
#include "platform/driver.h"

namespace {

// Hands out the input's bytes one after the other; zeros once they run out.
struct Script {
  const uint8_t* data = nullptr;
  size_t size = 0;
  uint8_t Next() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
};

class ScriptedDriver : public lmvx::platform::IDriverDevice {
 public:
  Script* script = nullptr;
  bool Control(lmvx::platform::DriverRequest& request) override {
    const uint8_t verdict = script->Next();
    if ((verdict & 1) == 0) return false;
    size_t length = std::min<size_t>(script->Next(), request.outputLength);
    if ((verdict & 2) != 0) length = request.outputLength;  // often the whole record
    auto* out = static_cast<uint8_t*>(request.output);
    for (size_t i = 0; i < length; ++i) out[i] = script->Next();
    request.bytesReturned = length;
    if (request.code == lmvx::u3v::kGetImage || request.code == lmvx::u3v::kHoldImage) LendRealBuffer(out, length);
    return true;
  }

 private:
  // A frame's address and size (of a frame fetched, or rewritten by a hold) name a buffer the
  // driver itself lent into the process, as a kernel driver maps it: the script picks
  // everything else, but the buffer is real and holds what the record says, so an engine that
  // keeps a frame's bytes may read them.
  void LendRealBuffer(uint8_t* out, size_t length) {
    constexpr size_t kDataEnd = offsetof(lmvx::U3VFrameRecord, size) + sizeof(uint32_t);
    if (length < kDataEnd) return;
    const uint64_t address = reinterpret_cast<uintptr_t>(buffer_.data());
    uint32_t size = 0;
    std::memcpy(&size, out + offsetof(lmvx::U3VFrameRecord, size), sizeof size);
    size = std::min<uint32_t>(size, buffer_.size());
    std::memcpy(out + offsetof(lmvx::U3VFrameRecord, data), &address, sizeof address);
    std::memcpy(out + offsetof(lmvx::U3VFrameRecord, size), &size, sizeof size);
  }
  std::array<uint8_t, 4096> buffer_{};
};

constexpr const char* kName = "fuzz-u3v-camera";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto driver = [] {
    auto d = std::make_shared<ScriptedDriver>();
    lmvx::platform::DriverRegistry::Instance().Register(kName, d);
    return d;
  }();
  Script script{data, size};
  driver->script = &script;
  lmvx::platform::DriverHandle handles[2] = {lmvx::platform::OpenDriver(kName), lmvx::platform::OpenDriver(kName)};
  lmvx::CU3VKernelImageEngine engine;
  std::array<lmvx::FrameRecord, 4> records{};
  lmvx::FrameRecord* out = nullptr;
  lmvx::U3VFrameRecord raw{};
  for (int step = 0; step < 64 && script.size > 0; ++step) {
    const uint8_t op = script.Next();
    lmvx::platform::DriverHandle& handle = handles[op >> 7];
    lmvx::FrameRecord& record = records[(op >> 4) & 3];
    switch (op & 15) {
      case 0: engine.InitImageQueue(handle, script.Next()); break;
      case 1: engine.StopQueue(handle); break;
      case 2: engine.GetImageInto(handle, records, &out); break;
      case 3: engine.PopFrom(handle, &record); break;
      case 4: engine.HoldFrom(handle, &record); break;
      case 5: engine.GetImageInfo(handle, &raw); break;
      case 6: engine.PopImage(handle, &raw); break;
      case 7: engine.HoldImage(handle, &raw); break;
      case 8: engine.IsBufferEmpty(handle); engine.IsBufferFull(handle); engine.GetPendingImagesCount(handle); break;
      case 9: {
        lmvx::IU3VImageEngine::Statistics counters;
        engine.GetStatistics(handle, counters);
        break;
      }
      case 10:
        // Given up: the engine closes it (once nothing is lent on it); the device opens anew.
        engine.ReleaseHandle(handle);
        handle = lmvx::platform::OpenDriver(kName);
        break;
      case 13: engine.ForgetRecords(records); break;
      case 11: engine.ClearPendingInfo(handle); break;
      default: engine.SetPayloadSize(handle, script.Next()); break;
    }
    // Records never outgrow what was fetched: one per frame out plus the current one; the
    // device's records are lent at most once each.
    if (engine.RecordCount(handle) > 66 || engine.LentFrames() > records.size()) __builtin_trap();
  }
  for (auto handle : handles) lmvx::platform::CloseDriverHandle(handle);
  return 0;
}
