// The device's features by name over its node maps, its user name, and the statistics port.
// Every call holds the node-map lock shared, so a connect that replaces the map waits for
// calls under way and holds back new ones (on other threads) until the new map is in place;
// a call on the connecting thread itself, from a log handler, fails at once with false.
#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "acquisition/frame_size_limit.h"
#include "acquisition/image_engine.h"
#include "control/lumivex_api.h"
#include "device/device.h"
#include "genapi/node_map.h"

namespace lmvx {

namespace {
constexpr size_t kUserNameCharacters = 15;

INodeInterface Lookup(const GenApi::CNodeMapRef& map, const std::string& name) {
  try {
    return INodeInterface(map.GetNode(name.c_str()));
  } catch (...) {
    return INodeInterface();
  }
}
}  // namespace

namespace {
// The device whose node maps this thread is replacing, if any.
thread_local const CDevice* tReplacing = nullptr;
}  // namespace

CDevice::CMapReplacement::CMapReplacement(const CDevice& device)
    : lock_(device.nodeMapMutex_), outer_(tReplacing) {
  tReplacing = &device;
}

CDevice::CMapReplacement::~CMapReplacement() { tReplacing = outer_; }

bool CDevice::ReplacingMapsHere() const { return tReplacing == this; }

INodeInterface CDevice::GetNode(const std::string& name) const {
  if (ReplacingMapsHere()) return INodeInterface();
  std::shared_lock<std::shared_mutex> lock(nodeMapMutex_);
  return Lookup(deviceNodeMap_, name);
}

INodeInterface CDevice::GetNode(const std::string& name) { return static_cast<const CDevice*>(this)->GetNode(name); }

INodeInterface CDevice::GetRootNode() { return GetNode(std::string("Root")); }

INodeInterface CDevice::GetStatisticsNode(const std::string& name) const {
  if (ReplacingMapsHere()) return INodeInterface();
  std::shared_lock<std::shared_mutex> lock(nodeMapMutex_);
  return Lookup(statisticsNodeMap_, name);
}

INodeInterface CDevice::GetStatisticsNode(const std::string& name) {
  return static_cast<const CDevice*>(this)->GetStatisticsNode(name);
}

INodeInterface CDevice::GetRootStatisticsNode() { return GetStatisticsNode(std::string("Root")); }

template <typename Op>
bool CDevice::OnFeature(const std::string& name, Op&& op) const {
  // A handler on the worker fails at once: an application thread may hold the node map while
  // it waits for a silent camera, and every heartbeat and event waits for the worker.
  if (api_->IsWorkerThread()) return false;
  if (ReplacingMapsHere()) return false;  // a handler inside Connect on the connecting thread
  std::shared_lock<std::shared_mutex> lock(nodeMapMutex_);
  const INodeInterface node = Lookup(deviceNodeMap_, name);
  return node.IsValid() && op(node);
}

bool CDevice::AccessModeOf(const std::string& name, GenApi::EAccessMode& mode) const {
  return OnFeature(name, [&](const INodeInterface& node) {
    try {
      mode = node.GetNode()->GetAccessMode();
      return true;
    } catch (...) {
      return false;
    }
  });
}

bool CDevice::IsImplemented(const std::string& name) {
  GenApi::EAccessMode mode{};
  return AccessModeOf(name, mode) && mode != GenApi::NI;
}

bool CDevice::IsAvailable(const std::string& name) {
  GenApi::EAccessMode mode{};
  return AccessModeOf(name, mode) && mode != GenApi::NI && mode != GenApi::NA;
}

#define LMVX_DEVICE_FEATURE(Operation, Signature, Call)                                      \
  bool CDevice::Operation Signature {                                                        \
    return OnFeature(name, [&](const INodeInterface& node) { return node.Operation Call; }); \
  }

LMVX_DEVICE_FEATURE(GetIntegerNodeValue, (const std::string& name, int64_t& value), (value))
LMVX_DEVICE_FEATURE(GetIntegerNodeMin, (const std::string& name, int64_t& value), (value))
LMVX_DEVICE_FEATURE(GetIntegerNodeMax, (const std::string& name, int64_t& value), (value))
LMVX_DEVICE_FEATURE(GetIntegerNodeIncrement, (const std::string& name, int64_t& value), (value))
LMVX_DEVICE_FEATURE(GetIntegerNodeRepresentation, (const std::string& name, uint32_t& representation),
                    (representation))
LMVX_DEVICE_FEATURE(GetFloatNodeValue, (const std::string& name, double& value), (value))
LMVX_DEVICE_FEATURE(GetFloatNodeMin, (const std::string& name, double& value), (value))
LMVX_DEVICE_FEATURE(GetFloatNodeMax, (const std::string& name, double& value), (value))
LMVX_DEVICE_FEATURE(GetFloatNodeIncrement, (const std::string& name, double& value), (value))
LMVX_DEVICE_FEATURE(GetFloatNodeUnit, (const std::string& name, std::string& unit), (unit))
LMVX_DEVICE_FEATURE(GetFloatNodeRepresentation, (const std::string& name, uint32_t& representation),
                    (representation))
LMVX_DEVICE_FEATURE(GetEnumNodeValuesList, (const std::string& name, std::vector<std::string>& values), (values))
LMVX_DEVICE_FEATURE(GetEnumNodeEntriesList, (const std::string& name, std::vector<INodeInterface>& entries),
                    (entries))
LMVX_DEVICE_FEATURE(GetStringNodeValue, (const std::string& name, std::string& value), (value))
LMVX_DEVICE_FEATURE(GetStringNodeMaxLength, (const std::string& name, int64_t& length), (length))
LMVX_DEVICE_FEATURE(GetBooleanNodeValue, (const std::string& name, bool& value), (value))
LMVX_DEVICE_FEATURE(CommandNodeIsDone, (const std::string& name, bool& done), (done))

// A write may make the camera offer chunk features it did not offer at connect.
#define LMVX_DEVICE_SETTER(Operation, Signature, Call)                                                     \
  bool CDevice::Operation Signature {                                                                      \
    const bool written = OnFeature(name, [&](const INodeInterface& node) { return node.Operation Call; }); \
    if (written) FollowChunkFeaturesAfterWrite();                                                          \
    return written;                                                                                        \
  }

LMVX_DEVICE_SETTER(SetIntegerNodeValue, (const std::string& name, int64_t value), (value))
LMVX_DEVICE_SETTER(SetFloatNodeValue, (const std::string& name, double value), (value))
LMVX_DEVICE_SETTER(SetStringNodeValue, (const std::string& name, const std::string& value), (value))
LMVX_DEVICE_SETTER(SetBooleanNodeValue, (const std::string& name, bool value), (value))

#undef LMVX_DEVICE_SETTER
#undef LMVX_DEVICE_FEATURE

std::string CDevice::GetUserDefinedName() const {
  if (!connected_) return Identity().userDefinedName;
  std::string name;
  if (!const_cast<CDevice*>(this)->GetStringNodeValue("DeviceUserID", name)) name.clear();
  return name;
}

bool CDevice::SetUserDefinedName(const std::string& name) {
  if (!connected_) return false;
  return SetStringNodeValue("DeviceUserID", name.substr(0, kUserNameCharacters));
}

bool CDevice::CommandNodeExecute(const std::string& name) {
  // The node first: a name the description lacks buffers, enables and logs nothing, and the
  // node's own name (not the caller's spelling of it) says which command it is.
  std::string command;
  if (!OnFeature(name, [&](const INodeInterface& node) {
        command = node.GetName();
        return true;
      }))
    return false;
  if (command == "AcquisitionStart") {
    if (!api_->UpdatePayloadSize(this)) {
      api_->NotifyLog(this, 1, 2, 0, "Unable to allocate image buffers.");
      return false;
    }
    int64_t payload = -1;
    if (GetIntegerNodeValue("PayloadSize", payload)) payloadSizeFollowed_ = payload;  // read just now
    ClearChunkAdaptersAttached();
    // A USB3 Vision camera streams only once its stream is enabled.
    if (link_ != nullptr && !WriteStreamEnable(1)) return false;
  }
  const bool executed = OnFeature(name, [&](const INodeInterface& node) { return node.CommandNodeExecute(); });
  if (command == "AcquisitionStop" && link_ != nullptr) return WriteStreamEnable(0);
  return executed;
}

namespace {
// The node and every node its value is read from forget their cached values.
void ForgetCachedValues(GenApi::INode* root) {
  std::vector<GenApi::INode*> pending{root};
  std::unordered_set<GenApi::INode*> seen{root};
  while (!pending.empty()) {
    GenApi::INode* node = pending.back();
    pending.pop_back();
    node->InvalidateNode();
    GenApi::node_vector children;
    node->GetChildren(children, GenApi::ctReadingChildren);
    for (GenApi::INode* child : children)
      if (child != nullptr && seen.insert(child).second) pending.push_back(child);
  }
}
}  // namespace

void CDevice::WatchPayloadSize() {
  if (GetDeviceType() != kDeviceTypeGev) return;  // USB3 Vision buffers are the driver's
  std::shared_lock<std::shared_mutex> lock(nodeMapMutex_);
  auto* map = dynamic_cast<GenApi::CNodeMap*>(deviceNodeMap_.GetNodeMap());
  if (map == nullptr) return;
  GenApi::CNodeImpl* payload = map->Find("PayloadSize");
  if (payload == nullptr) return;
  try {
    auto* integer = dynamic_cast<GenApi::IInteger*>(payload);
    payloadSizeFollowed_ = integer != nullptr ? integer->GetValue() : -1;  // cached by the connection
  } catch (...) {
    payloadSizeFollowed_ = -1;
  }
  // Runs inside the write that changed the geometry, with the map locked: it only touches
  // the engine. The frame may have grown, by how much is not known until PayloadSize is read
  // (at the next start or dropped frame); the bound of an undeclared payload size holds.
  map->WatchInvalidation(payload, [this] {
    if (auto engine = api_->GigeEngine())
      engine->RaiseFrameSizeLimit(GetIpAddress(),
                                  std::max(kUndeclaredFrameSizeLimit, uint64_t{api_->Parameters().StreamFrameSizeLimit()}));
  });
}

void CDevice::FollowPayloadSizeAfterDrops() {
  if (GetDeviceType() != kDeviceTypeGev || !connected_) return;
  const uint64_t dropped = api_->GetStatistic(this, kStatisticFramesOverLimit);
  uint64_t seen = framesOverLimitSeen_.load();
  if (dropped == seen || !framesOverLimitSeen_.compare_exchange_strong(seen, dropped)) return;
  // The camera may answer slowly or not at all: the image call does not wait for it. One
  // re-read at a time; drops counted while it runs queue the next. GigE Vision devices stay
  // listed until the shutdown, which ends the upkeep first.
  if (payloadRereadQueued_.exchange(true)) return;
  const bool queued = api_->QueueStreamUpkeep([this] {
    payloadRereadQueued_ = false;
    RereadPayloadSize();
  });
  if (!queued) payloadRereadQueued_ = false;
}

void CDevice::RereadPayloadSize() {
  if (!connected_) return;
  // A register written by address, or a camera that changed its frame by itself, leaves the
  // cached PayloadSize (and the registers it is computed from) behind: they are read from the
  // camera again, once.
  OnFeature("PayloadSize", [](const INodeInterface& node) {
    try {
      ForgetCachedValues(node.GetNode());
    } catch (...) {
    }
    return true;
  });
  int64_t payload = 0;
  const bool read = GetIntegerNodeValue("PayloadSize", payload);
  // Said once per new size, before frames of that size are let in: giant leaders from
  // elsewhere leave PayloadSize as it was, and the engine logs their bursts itself.
  if (read && payloadSizeFollowed_.exchange(payload) != payload)
    api_->PostLog(this, 1, 1, 0,
                  "Frames over the stream's size limit were dropped: PayloadSize read again (" +
                      std::to_string(payload) + " bytes); frames of that size are received from now on.");
  api_->UpdateFrameSizeLimit(this);  // from the value just read and cached
}

void CDevice::CStatisticsPort::Read(void* buffer, int64_t address, int64_t length) {
  if (length <= 0 || address < 0 || address > UINT32_MAX) return;
  const uint64_t value = device_->api_->GetStatistic(device_, static_cast<uint32_t>(address));
  std::memcpy(buffer, &value, std::min<size_t>(static_cast<size_t>(length), sizeof value));
}

void CDevice::CStatisticsPort::Write(const void* buffer, int64_t address, int64_t length) {
  if (length <= 0 || address < 0 || address > UINT32_MAX) return;
  uint64_t value = 0;
  std::memcpy(&value, buffer, std::min<size_t>(static_cast<size_t>(length), sizeof value));
  device_->api_->SetStatistic(device_, static_cast<uint32_t>(address), static_cast<uint32_t>(value));
}

}  // namespace lmvx
