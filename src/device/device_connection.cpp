// Connecting and disconnecting a GigE Vision camera: control, stream channel, description,
// packet-size negotiation, chunk and statistics node maps.
#include <chrono>
#include <type_traits>
#include <vector>

#include "control/lumivex_api.h"
#include "control/socket_set.h"
#include "control/test_packet_socket.h"
#include "device/device.h"

namespace lmvx {

namespace {
constexpr double kConnectDiscoveryTimeout = 1.0;
constexpr uint32_t kTestPacketFlags = 0xC0000000u;  // fire a test packet, do not fragment
constexpr uint32_t kIpUdpHeaders = 28;
constexpr auto kTestPacketWait = std::chrono::milliseconds(20);
constexpr int64_t kMaxPacketSize = 65535;
constexpr int64_t kMaxStepMultiple = 9999;
constexpr uint32_t kCapabilityWriteMem = 1u << 1;
constexpr uint32_t kCapabilityPacketResend = 1u << 2;
constexpr const char* kStatisticsFileGev = "$(LUMIVEX_GENICAM_ROOT_V3_0)/xml/Device/DeviceStatisticsGEV.xml";
constexpr const char* kStatisticsFileU3v = "$(LUMIVEX_GENICAM_ROOT_V3_0)/xml/Device/DeviceStatisticsU3V.xml";

// Sizes to try, smallest first, each once: the minimum, then steps of about a tenth of the
// maximum, then the maximum. Empty when the limits make no sense.
std::vector<uint32_t> PacketSizeCandidates(int64_t minimum, int64_t maximum, int64_t increment) {
  std::vector<uint32_t> sizes;
  if (minimum <= 0 || minimum > maximum || maximum > kMaxPacketSize || increment < 1) return sizes;
  const int64_t limit = maximum / 10;
  int64_t step = 0;
  if (increment < limit) step = std::min((limit - 1) / increment, kMaxStepMultiple) * increment;
  sizes.push_back(static_cast<uint32_t>(minimum));
  if (step == 0) return sizes;
  for (int64_t size = minimum + step;; size += step) {
    if (size >= maximum) {
      if (maximum != minimum) sizes.push_back(static_cast<uint32_t>(maximum));
      break;
    }
    sizes.push_back(static_cast<uint32_t>(size));
  }
  return sizes;
}

// A test packet passes when its 16-bit field at bytes 2-3 is 0 and it is exactly the
// candidate size less the IP and UDP headers.
bool CheckTestPacket(CTestPacketSocket& socket, uint32_t size) {
  size_t received = 0;
  uint16_t field = 0;
  if (!socket.Take(kTestPacketWait, received, field)) return false;
  return received == size - kIpUdpHeaders && field == 0;
}

// Runs a connect or disconnect with the events it raises held until its locks are gone
// (`body` declares them), then delivers them. The last error the application reads next is
// the one the call left: a handler's own call that fails meanwhile does not replace it.
// Nothing here touches the device after the handlers: one of them may have deleted it.
template <typename Body>
auto WithHeldEvents(CLumivexAPI& api, Body&& body) {
  uint32_t own = 0;
  if constexpr (std::is_void_v<decltype(body())>) {
    {
      const CHeldEvents held;
      body();
      own = api.GetLastError(false);
    }
    api.RestoreLastError(own);
  } else {
    decltype(body()) result{};
    {
      const CHeldEvents held;
      result = body();
      own = api.GetLastError(false);
    }
    api.RestoreLastError(own);
    return result;
  }
}
}  // namespace

bool CDevice::RefuseOnLibraryThread() const {
  // A handler on the worker would wait for the worker (every exchange runs there) or for an
  // application thread that waits for it: it fails at once instead.
  if (!api_->IsWorkerThread()) return false;
  api_->SetLastError(kLastErrorOnLibraryThread);
  return true;
}

bool CDevice::IsWriteMemCapable() {
  uint32_t value = 0;
  return GetRegister(gvcp::reg::kGvcpCapability, &value, nullptr, 0.0, true) && (value & kCapabilityWriteMem) != 0;
}

bool CDevice::IsPacketResendCapable() {
  uint32_t value = 0;
  return GetRegister(gvcp::reg::kGvcpCapability, &value, nullptr, 0.0, true) &&
         (value & kCapabilityPacketResend) != 0;
}

void CDevice::SetChunkHooks(ChunkHooks hooks) {
  std::lock_guard<std::mutex> lock(chunkHooksMutex_);
  chunkHooks_ = std::move(hooks);
}

bool CDevice::Connect() {
  if (RefuseOnLibraryThread()) return false;
  return WithHeldEvents(*api_, [this] { return ConnectLocked(); });
}

bool CDevice::ConnectLocked() {
  std::lock_guard<std::mutex> lock(connectMutex_);
  const uint32_t pending = status_;
  if (pending != 0) {
    api_->SetLastError(pending);
    return false;
  }
  if (type_ == kDeviceTypeU3V && link_ != nullptr) {
    if (!onNetwork_) {
      EndU3VConnection();
      api_->SetLastError(kLastErrorNotFound);
      return false;
    }
    const bool result = ConnectU3V();
    FinishConnect(result);
    return result;
  }
  if (type_ != kDeviceTypeGev) {
    api_->SetLastError(kLastErrorNotFound);
    return false;
  }
  if (!api_->FindGevDevice(GetIpAddress(), kConnectDiscoveryTimeout)) {
    api_->SetLastError(kLastErrorNotFound);
    return false;
  }
  const bool result = ConnectGev();
  FinishConnect(result);
  return result;
}

bool CDevice::ConnectGev() {
  const uint32_t host = api_->FindHostAddress(*this);
  if (host == 0) {
    // No adapter reaches the camera: nothing was taken, nothing is sent.
    api_->SetLastError(kLastErrorNotFound);
    return false;
  }
  api_->SetHostAddress(host);
  if (!api_->ExecuteConnect(this)) {
    api_->SetLastError(kLastErrorNoControl);
    EndConnection();
    return false;
  }
  // The release after a step went unanswered is not waited for either.
  CSetUpSteps steps(*this);
  if (SetUpGev(host) && !steps.Silent()) return true;
  api_->SetLastError(kLastErrorSetupFailed);
  EndConnection();
  return false;
}

thread_local CDevice::CSetUpSteps* CDevice::setUpStepsOfThread_ = nullptr;

CDevice::CSetUpSteps::CSetUpSteps(const CDevice& device) : device_(&device), outer_(setUpStepsOfThread_) {
  setUpStepsOfThread_ = this;
}

CDevice::CSetUpSteps::~CSetUpSteps() { setUpStepsOfThread_ = outer_; }

CDevice::CSetUpSteps* CDevice::SetUpStepsHere() const {
  for (CSetUpSteps* steps = setUpStepsOfThread_; steps != nullptr; steps = steps->outer_)
    if (steps->device_ == this) return steps;
  return nullptr;
}

void CDevice::NoteUnanswered() {
  if (CSetUpSteps* steps = SetUpStepsHere()) steps->silent_ = true;
}

bool CDevice::SilentDuringSetUp() const {
  const CSetUpSteps* steps = SetUpStepsHere();
  return steps != nullptr && steps->silent_;
}

bool CDevice::SetUpGev(uint32_t host) {
  const uint32_t streamPort = api_->GetStreamPort();
  const auto write = [&](uint32_t address, uint32_t value) { return SetRegister(address, value, nullptr, 0.0, true); };
  bool result = write(gvcp::reg::kHeartbeatTimeout, HeartbeatTimeoutValue(api_->HeartbeatPeriodMs())) &&
                write(gvcp::reg::kStreamChannelPacketDelay, api_->StreamChannelPacketDelay()) &&
                write(gvcp::reg::kStreamChannelDestination, host) &&
                write(gvcp::reg::kStreamChannelPort, streamPort);
  api_->NotifyConnectionLog(this, ConnectionNews::kConnected, 0, "Connected to device.");
  writeMemSupported_ = IsWriteMemCapable();
  packetResendSupported_ = IsPacketResendCapable();
  api_->SetStatistic(this, kStatisticPacketResend, packetResendSupported_ ? 1 : 0);
  if (result) {
    // The map is replaced while no feature call runs on it.
    const CMapReplacement mapLock(*this);
    result = LoadGenICamXml();
  }
  schemaVersion_ = GetXmlSchemaVersion();
  if (!result) return false;
  const uint32_t packetSize = NegotiatePacketSize(host);
  if (packetSize != 0) write(gvcp::reg::kStreamChannelPacketSize, packetSize);
  api_->UpdateFrameSizeLimit(this);
  WatchPayloadSize();
  write(gvcp::reg::kStreamChannelDestination, host);
  write(gvcp::reg::kStreamChannelPort, streamPort);
  api_->ReportReceiveBufferShortfall(this);
  return true;
}

void CDevice::BuildChunkMaps() {
  try {
    ChunkHooks hooks;
    {
      std::lock_guard<std::mutex> lock(chunkHooksMutex_);
      hooks = chunkHooks_;
    }
    if (hooks.build && IsAvailable("ChunkModeActive")) {
      {
        std::shared_lock<std::shared_mutex> mapLock(nodeMapMutex_);
        const bool fromFile = description_.text.empty();
        auto source = std::make_shared<const std::string>(fromFile ? description_.filePath : description_.text);
        std::lock_guard<std::mutex> lock(chunkHooksMutex_);
        chunkSource_ = std::move(source);
        chunkSourceIsFile_ = fromFile;
      }
      hooks.build(*this);
      chunksBuilt_ = true;
    }
  } catch (...) {
    // An image object that cannot build its chunk map leaves the connection as it is.
  }
}

void CDevice::FinishConnect(bool) {
  BuildChunkMaps();
  try {
    LoadStatistics();
  } catch (...) {
    // A missing or broken statistics description leaves the statistics empty, nothing more.
  }
}

void CDevice::LoadStatistics() {
  if (statisticsLoaded_) {
    statisticsNodeMap_.InvalidateNodes();
    return;
  }
  const CMapReplacement mapLock(*this);
  statisticsNodeMap_.LoadXMLFromFile(link_ != nullptr ? kStatisticsFileU3v : kStatisticsFileGev);
  statisticsNodeMap_.Connect(&statisticsPort_);
  statisticsLoaded_ = true;
}

uint32_t CDevice::NegotiatePacketSize(uint32_t host) {
  int64_t increment = 0, minimum = 0, maximum = 0;
  if (!GetIntegerNodeIncrement("GevSCPSPacketSize", increment)) increment = 0;
  if (!GetIntegerNodeMin("GevSCPSPacketSize", minimum)) minimum = 0;
  if (!GetIntegerNodeMax("GevSCPSPacketSize", maximum)) maximum = 0;
  const std::vector<uint32_t> sizes = PacketSizeCandidates(minimum, maximum, increment);
  if (sizes.empty()) return 0;  // no usable limits: the camera keeps its packet size
  uint32_t result = sizes.front();
  if (sizes.size() == 1) return result;
  CTestPacketSocket socket;
  if (!socket.Open(host)) return result;
  SetRegister(gvcp::reg::kStreamChannelDestination, host, nullptr, 0.0, true);
  SetRegister(gvcp::reg::kStreamChannelPort, socket.Port(), nullptr, 0.0, true);
  // Opens a host firewall for the camera's packets; without one nothing is lost.
  socket.SendTo(kFirewallText, sizeof kFirewallText, gvcp::kBroadcastAddress, kFirewallPort);
  for (size_t i = 1; i < sizes.size(); ++i) {
    SetRegister(gvcp::reg::kStreamChannelPacketSize, sizes[i] | kTestPacketFlags, nullptr, 0.0, true);
    if (!CheckTestPacket(socket, sizes[i])) break;
    result = sizes[i];
  }
  return result;
}

void CDevice::EndConnection() {
  api_->ExecuteDisconnect(this);
  // An unanswered release still ends the connection here: no heartbeats, channel closed.
  const CConnectionEvents::Change change = ChangeConnected(false);
  if (change.was) {
    api_->CloseStreamChannel(*this);
    api_->ReportConnection(this, ConnectionNews::kDisconnected, change.number);
  }
}

void CDevice::Disconnect() {
  if (RefuseOnLibraryThread()) return;
  WithHeldEvents(*api_, [this] { DisconnectLocked(); });
}

void CDevice::DisconnectLocked() {
  std::lock_guard<std::mutex> lock(connectMutex_);
  {
    const CMapReplacement mapLock(*this);
    if (description_.custom) description_.text.clear();
    description_.custom = false;
  }
  if (link_ != nullptr) {
    DisconnectU3V();
  } else {
    EndConnection();
  }
  if (chunksBuilt_.exchange(false)) {
    ChunkHooks hooks;
    {
      std::lock_guard<std::mutex> hooksLock(chunkHooksMutex_);
      hooks = chunkHooks_;
    }
    try {
      if (hooks.release) hooks.release(*this);
    } catch (...) {
      // Released as far as it goes; the device is disconnected in any case.
    }
  }
  api_->NotifyConnectionLog(this, ConnectionNews::kDisconnected, 0, "Disconnected from device.");
}

}  // namespace lmvx
