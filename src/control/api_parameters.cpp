/*
 * Serves the camera API object's settings as port registers and applies them to the stream
 * engines. A node's read or write arrives at CApiParameters, which answers from its own atomics
 * or, for a register it does not keep, passes the request to the current GigE engine. The
 * CLumivexAPI methods below connect the node map to that port, then turn the kept settings and a
 * camera's declared payload size into port ranges, frame-size limits and buffer sizes. Statistics
 * calls are routed by device type, to the USB3 Vision or the GigE engine.
 */
#include "control/api_parameters.h"

#include <algorithm>
#include <cstring>

#include "acquisition/frame_size_limit.h"
#include "acquisition/image_engine.h"
#include "acquisition/kernel_image_engine.h"
#include "control/lumivex_api.h"
#include "control/u3v_device_link.h"

namespace lmvx {

namespace {
// Bytes of a little-endian value, at most 8, as the port's registers hold them.
void PutLittle(uint64_t value, void* buffer, size_t bytes) {
  auto* out = static_cast<uint8_t*>(buffer);
  // Shifting makes the byte order independent of the host: 0x1234 in two bytes is stored as 0x34,
  // 0x12.
  for (size_t i = 0; i < bytes && i < 8; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t GetLittle(const void* buffer, size_t bytes) {
  const auto* in = static_cast<const uint8_t*>(buffer);
  uint64_t value = 0;
  // Each byte is widened before the shift, since a shift by 32 or more would overflow an int.
  // Missing high bytes count as zero, and bytes past the eighth are ignored.
  for (size_t i = 0; i < bytes && i < 8; ++i) value |= uint64_t{in[i]} << (8 * i);
  return value;
}
}  // namespace

// Either hook may be empty; each use tests it before the call.
CApiParameters::CApiParameters(Hooks hooks)
    : hooks_(std::move(hooks)),
      frameBufferCount_(kDefaultFrameBufferCount),
      portLow_(kDefaultStreamPortLow),
      portHigh_(kDefaultStreamPortHigh) {}

bool CApiParameters::SetFrameBufferCount(uint32_t count) {
  if (count < kMinFrameBufferCount || count > kMaxFrameBufferCount) return false;
  frameBufferCount_ = count;
  return true;
}

// Returns a copy made under the lock, because a port write may replace the string at the same
// time.
std::string CApiParameters::CustomXmlFile() const {
  std::lock_guard<std::mutex> lock(pathMutex_);
  return customXmlFile_;
}

bool CApiParameters::ValueOf(uint32_t address, uint64_t& value) const {
  switch (address) {
    case apireg::kFrameBufferCount: value = frameBufferCount_; return true;
    case apireg::kCustomXmlEnable: value = customXmlEnabled_; return true;
    case apireg::kPortRangeEnable: value = portRangeEnabled_ ? 1 : 0; return true;
    case apireg::kPortRangeLow: value = portLow_; return true;
    case apireg::kPortRangeHigh: value = portHigh_; return true;
    case apireg::kByteSetting: value = byteSetting_; return true;
    case apireg::kStreamFrameSizeLimit: value = streamFrameSizeLimit_; return true;
    case apireg::kStreamPortInUse: {
      // The shared pointer keeps the engine alive during the call even if its owner drops it. Port
      // 0 means there is no engine.
      std::shared_ptr<IImageEngine> engine = hooks_.engine ? hooks_.engine() : nullptr;
      value = engine != nullptr ? engine->GetStreamPort() : 0;
      return true;
    }
    default: return false;
  }
}

// A non-positive length or an address beyond 32 bits leaves the buffer untouched. So do the bytes
// past the value's width: a kept setting read with length 8 fills only the first 4.
void CApiParameters::Read(void* buffer, int64_t address, int64_t length) {
  if (length <= 0 || address < 0 || address > UINT32_MAX) return;
  const auto bytes = static_cast<size_t>(length);
  const auto reg = static_cast<uint32_t>(address);
  if (reg == apireg::kCustomXmlFile) {
    std::lock_guard<std::mutex> lock(pathMutex_);
    // The path and its terminating zero, cut to the request.
    std::memcpy(buffer, customXmlFile_.c_str(), std::min(bytes, customXmlFile_.size() + 1));
    return;
  }
  uint64_t value = 0;
  // Not a kept setting, so the engine's driver parameter is read, up to 8 bytes wide, or 0 without
  // an engine.
  if (!ValueOf(reg, value)) {
    std::shared_ptr<IImageEngine> engine = hooks_.engine ? hooks_.engine() : nullptr;
    value = engine != nullptr ? engine->GetDriverParameter(reg) : 0;
    PutLittle(value, buffer, std::min<size_t>(bytes, 8));
    return;
  }
  // Kept settings are 4-byte registers; a shorter request gets only its own bytes.
  PutLittle(value, buffer, std::min<size_t>(bytes, 4));
}

void CApiParameters::Write(const void* buffer, int64_t address, int64_t length) {
  if (length <= 0 || address < 0 || address > UINT32_MAX) return;
  const auto bytes = static_cast<size_t>(length);
  const auto reg = static_cast<uint32_t>(address);
  if (reg == apireg::kCustomXmlFile) {
    const auto* text = static_cast<const char*>(buffer);
    std::lock_guard<std::mutex> lock(pathMutex_);
    // strnlen stops at the request's end, so text without a terminating zero is taken whole and
    // nothing behind it is read.
    customXmlFile_.assign(text, strnlen(text, bytes));
    return;
  }
  const uint64_t value = GetLittle(buffer, bytes);
  switch (reg) {
    case apireg::kFrameBufferCount:
      // A value over 32 bits becomes 0, which the range check refuses. A plain cast would turn
      // 0x100000005 into 5 and accept it.
      SetFrameBufferCount(value > UINT32_MAX ? 0 : static_cast<uint32_t>(value));
      return;
    case apireg::kCustomXmlEnable: customXmlEnabled_ = static_cast<uint32_t>(value); return;
    case apireg::kPortRangeEnable: portRangeEnabled_ = value != 0; return;
    case apireg::kPortRangeLow: portLow_ = static_cast<uint16_t>(value); return;
    case apireg::kPortRangeHigh: portHigh_ = static_cast<uint16_t>(value); return;
    case apireg::kByteSetting: byteSetting_ = static_cast<uint8_t>(value); return;
    case apireg::kStreamFrameSizeLimit: streamFrameSizeLimit_ = static_cast<uint32_t>(value); return;
    case apireg::kApplyPortRange:
      // The write itself is the command; the value written is ignored.
      if (hooks_.applyStreamPortRange) hooks_.applyStreamPortRange();
      return;
    default: {
      std::shared_ptr<IImageEngine> engine = hooks_.engine ? hooks_.engine() : nullptr;
      if (engine != nullptr) engine->SetDriverParameter(reg, static_cast<uint32_t>(value));
      return;
    }
  }
}

}  // namespace lmvx

// ---- The camera API object's side: the node map, dispatch to the GigE engine -------------

namespace lmvx {

void CLumivexAPI::InitApiParameters() {
  apiNodeMap_.LoadXMLFromFile("$(LUMIVEX_GENICAM_ROOT_V3_0)/xml/GigEVisionApi/ApiParametersWin.xml");
  // From here on the nodes' register accesses reach params_ through its Read and Write. The map
  // holds a pointer, so params_ must stay alive while nodes are used.
  apiNodeMap_.Connect(&params_);
}

INodeInterface CLumivexAPI::GetApiParametersNode(const std::string& name) const {
  try {
    // Any exception from the lookup ends as an empty interface, so callers test the result instead
    // of catching.
    return INodeInterface(apiNodeMap_.GetNode(name.c_str()));
  } catch (...) {
    return INodeInterface();
  }
}

INodeInterface CLumivexAPI::GetApiParametersNode(const std::string& name) {
  // The cast selects the const overload; without it this method would call itself without end.
  return static_cast<const CLumivexAPI*>(this)->GetApiParametersNode(name);
}

INodeInterface CLumivexAPI::GetApiRootParametersNode() { return GetApiParametersNode(std::string("Root")); }

std::string CLumivexAPI::GetGevDriverVersion() const {
  auto engine = GigeEngine();
  return engine != nullptr ? engine->GetVersion() : std::string();
}

void CLumivexAPI::ApplyStreamPortRange() {
  {
    std::lock_guard<std::mutex> lock(deviceListMutex_);
    // Only the filter-driver engine rebinds its stream socket, and only before any device is
    // listed; the socket engine picks its own ports.
    if (!devices_.empty() || !kernelDriverInUse_) return;
  }
  // The engine is looked up after the device-list lock is released: the state lock goes first.
  if (auto engine = std::dynamic_pointer_cast<CKernelImageEngine>(GigeEngine()))
    engine->RebindStreamPort(params_.PortRangeEnabled(), params_.PortLow(), params_.PortHigh());
}

namespace {
// The payload size the camera declares, when it declares a believable one. It sizes a buffer
// per record and the channel's frame-size limit, so an absurd value is refused, with a log record.
bool DeclaredPayloadSize(CLumivexAPI& api, CDevice* device, uint32_t& payload) {
  // `payload` is written only when the result is true, so callers may rely on it only then.
  if (device == nullptr || !device->IsAvailable("PayloadSize")) return false;
  int64_t value = 0;
  if (!device->GetIntegerNodeValue("PayloadSize", value)) return false;
  // The test sees the full 64-bit value, before the cast below narrows it to 32 bits.
  if (!PayloadSizeBelievable(value, api.Parameters().StreamFrameSizeLimit())) {
    api.NotifyLog(device, 1, 2, 0,
                  "PayloadSize " + std::to_string(value) + " refused: no stream buffer is made of that size.");
    return false;
  }
  payload = static_cast<uint32_t>(value);
  return true;
}
}  // namespace

// False when no believable size is declared, or when the engine or link for the device's type is
// absent. USB3 Vision devices get the payload size alone; the frame-size limit belongs to GigE
// channels.
bool CLumivexAPI::UpdatePayloadSize(CDevice* device) {
  uint32_t payload = 0;
  if (!DeclaredPayloadSize(*this, device, payload)) return false;
  if (device->GetDeviceType() == kDeviceTypeU3V) {
    auto u3v = U3vEngine();
    U3VDeviceLink* link = device->Link();
    return u3v != nullptr && link != nullptr && u3v->SetPayloadSize(link->ControlHandle(), payload);
  }
  auto engine = GigeEngine();
  if (device->GetDeviceType() != kDeviceTypeGev || engine == nullptr) return false;
  // The limit first: buffers grown for a larger frame shrink back before the free records
  // are sized.
  engine->SetFrameSizeLimit(device->StreamChannel(), FrameSizeLimitFor(payload, params_.StreamFrameSizeLimit()));
  return engine->SetPayloadSize(device->StreamChannel(), payload);
}

void CLumivexAPI::UpdateFrameSizeLimit(CDevice* device) {
  auto engine = GigeEngine();
  if (device == nullptr || device->GetDeviceType() != kDeviceTypeGev || engine == nullptr) return;
  uint32_t payload = 0;
  // Held as 64 bits because std::max below needs both arguments of one type.
  const uint64_t raised = params_.StreamFrameSizeLimit();
  // Without a believable declared size the fallback limit applies, and the user's setting can only
  // raise it, never lower it.
  const uint64_t limit = DeclaredPayloadSize(*this, device, payload) ? FrameSizeLimitFor(payload, raised)
                                                                     : std::max(kUndeclaredFrameSizeLimit, raised);
  engine->SetFrameSizeLimit(device->StreamChannel(), limit);
}

namespace {
// Where each USB3 Vision statistics register sits in the driver's block of counters.
int U3vStatisticSlot(uint32_t address) {
  switch (address) {
    case 0xC003: return 0;
    case 0xC004: return 1;
    case 0xC005: return 2;
    case 0xC001: return 3;
    default: return -1;
  }
}
constexpr uint32_t kU3vDriverCommandRegister = 0xC666;
constexpr uint32_t kU3vStatisticsDriverCommand = 2;
}  // namespace

uint64_t CLumivexAPI::GetStatistic(CDevice* device, uint32_t address) {
  if (device->GetDeviceType() == kDeviceTypeU3V) {
    auto u3v = U3vEngine();
    const int slot = U3vStatisticSlot(address);
    // A negative slot has to be turned away here, before it indexes the counters.
    if (u3v == nullptr || device->Link() == nullptr || slot < 0) return 0;
    IU3VImageEngine::Statistics counters{};
    u3v->GetStatistics(device->Link()->ControlHandle(), counters);  // zeros when it fails
    return counters[slot];
  }
  // Answered from the device's own capability, as 1 or 0, without asking the engine.
  if (address == kStatisticPacketResend) return device->IsPacketResendSupported() ? 1 : 0;
  auto engine = GigeEngine();
  return engine != nullptr ? engine->GetStatistic(device->StreamChannel(), address) : 0;
}

bool CLumivexAPI::SetStatistic(CDevice* device, uint32_t address, uint32_t value) {
  if (device->GetDeviceType() == kDeviceTypeU3V) {
    auto u3v = U3vEngine();
    // Writes to other registers report success and do nothing, even without an engine. For the
    // command register a fixed command is sent and `value` is not used.
    if (address != kU3vDriverCommandRegister) return true;
    return u3v != nullptr && device->Link() != nullptr &&
           u3v->SendCommand(device->Link()->ControlHandle(), kU3vStatisticsDriverCommand);
  }
  auto engine = GigeEngine();
  return engine != nullptr && engine->SetStatistic(device->StreamChannel(), address, value);
}

}  // namespace lmvx
