// Discovery of GigE Vision cameras, the device list and its lookups, and the socket map.
#include "control/device_calls.h"
#include "control/gvcp_command_sender.h"
#include "control/lumivex_api.h"

namespace lmvx {

bool CLumivexAPI::FindAllDevices(double timeout, uint8_t discoveryFlags, uint32_t typeFilter) {
  if (RefuseOnWorker()) return false;
  {
    std::lock_guard<std::mutex> command(commandMutex_);
    ClearOnNetwork([](const CDevice& device) { return !device.IsConnected(); });
    {
      std::lock_guard<std::mutex> lock(deviceListMutex_);
      deviceCapReported_ = false;  // one record per discovery at most
    }
    const int cycles = AttemptCount(timeout);
    for (int cycle = 0; cycle < cycles; ++cycle) {
      // USB3 Vision enumeration runs in every cycle, whatever becomes of the broadcast.
      RunUsb3VisionCycle();
      auto exchange = std::make_shared<GvcpExchange>();
      exchange->kind = PendingKind::kDiscoveryBroadcast;
      exchange->destination = gvcp::kBroadcastAddress;
      exchange->flags = discoveryFlags;
      RunAttempt(exchange);  // every cycle runs to its end; its outcome is not looked at
      if (Closing()) break;
    }
  }
  std::lock_guard<std::mutex> lock(deviceListMutex_);
  for (auto& device : devices_) {
    const uint32_t type = device->GetDeviceType();
    bool keep = true;
    switch (typeFilter) {
      case 1: keep = type == kDeviceTypeU3V || type == kDeviceTypeU3VUnusable; break;
      case 2: keep = type == kDeviceTypeGev || type == kDeviceTypeGevUnsupported; break;
      case 3: keep = type == kDeviceTypeU3VUnusable; break;
      case 4: keep = type == kDeviceTypeGevUnsupported; break;
      default: break;
    }
    if (!keep) device->SetOnNetwork(false);
  }
  return !devices_.empty();
}

bool CLumivexAPI::FindGevDevice(uint32_t ipAddress, double timeout) {
  if (RefuseOnWorker()) return false;
  ClearOnNetwork([&](const CDevice& device) { return !device.IsConnected() && device.GetIpAddress() == ipAddress; });
  return RunExchange(
      timeout,
      [&] {
        auto exchange = std::make_shared<GvcpExchange>();
        exchange->kind = PendingKind::kDiscoveryOne;
        exchange->destination = ipAddress;
        return exchange;
      },
      [](const GvcpExchange&) {});
}

void CLumivexAPI::ClearOnNetwork(const std::function<bool(const CDevice&)>& which) {
  std::lock_guard<std::mutex> lock(deviceListMutex_);
  for (auto& device : devices_)
    if (which(*device)) device->SetOnNetwork(false);
}

bool CLumivexAPI::OnDiscoveryAck(const uint8_t* data, size_t size, uint32_t source, bool asked) {
  gvcp::DiscoveryInfo info;
  if (!gvcp::ParseDiscoveryAck({data, size}, info)) return false;  // short records are dropped
  // Under a filter driver of a version the library cannot use, every camera is listed as
  // unusable; the next cycle's start removes them again.
  std::shared_ptr<IImageEngine> engine = kernelDriverInUse_ ? GigeEngine() : nullptr;
  const bool unsupported = engine != nullptr && !IsDriverVersionSupported(engine->GetVersion());
  bool refused = false;
  {
    std::lock_guard<std::mutex> lock(deviceListMutex_);
    if (unsupported) {
      // One device per camera: a repeated answer updates the listed one.
      for (auto& device : devices_) {
        if (device->GetDeviceType() == kDeviceTypeGevUnsupported && device->GetMacAddress() == info.Mac()) {
          device->SetDiscoveryInfo(info);
          NoteDeviceAddress(*device);
          return true;
        }
      }
      if (devices_.size() >= kMaxDevices) return false;
      auto device = std::make_unique<CDevice>(this, info);
      device->SetOnNetwork(true);
      device->SetDeviceType(kDeviceTypeGevUnsupported);
      device->SetStatus(1);
      NoteDeviceAddress(*device);
      devices_.push_back(std::move(device));
      return true;
    }
    // A GVCP answer always comes from a GigE Vision device. One without a MAC address is
    // known by the address it reports (or, failing that, the one it answered from).
    const uint64_t mac = info.Mac();
    if (mac != 0) {
      auto known = devicesByMac_.find(mac);
      if (known != devicesByMac_.end()) {
        known->second->SetDiscoveryInfo(info);
        NoteDeviceAddress(*known->second);
        return true;
      }
    } else {
      const uint32_t key = info.ip != 0 ? info.ip : source;
      for (auto& device : devices_) {
        if (device->GetDeviceType() == kDeviceTypeGev && device->GetMacAddress() == 0 &&
            device->GetIpAddress() == key) {
          device->SetDiscoveryInfo(info);
          NoteDeviceAddress(*device);
          return true;
        }
      }
      if (info.ip == 0) info.ip = source;
    }
    // Only addresses that added a device are counted: answers from made-up addresses, which
    // a peer that sees the broadcast can send without end, leave nothing behind.
    const auto counted = devicesBySource_.find(source);
    const size_t fromSource = counted == devicesBySource_.end() ? 0 : counted->second;
    refused = !asked && (devices_.size() >= kMaxDevices || fromSource >= kMaxDevicesPerSource);
    if (!refused) {
      auto device = std::make_unique<CDevice>(this, info);
      device->SetOnNetwork(true);
      device->SetDeviceType(kDeviceTypeGev);
      device->SetStatus(0);
      if (mac != 0) devicesByMac_.emplace(mac, device.get());
      ++devicesBySource_[source];
      NoteDeviceAddress(*device);
      devices_.push_back(std::move(device));
      return true;
    }
    if (deviceCapReported_) return false;
    deviceCapReported_ = true;
  }
  NotifyLog(nullptr, 1, 2, 0,
            "Discovery answers from " + Ipv4ToText(source) + " ignored: too many devices (at most " +
                std::to_string(kMaxDevices) + ", " + std::to_string(kMaxDevicesPerSource) + " from one address).");
  return !refused;
}

size_t CLumivexAPI::CountedDiscoverySources() const {
  std::lock_guard<std::mutex> lock(deviceListMutex_);
  return devicesBySource_.size();
}

void CLumivexAPI::RemoveAllDevices(std::chrono::steady_clock::time_point deadline) {
  std::vector<std::unique_ptr<CDevice>> doomed;
  {
    std::lock_guard<std::mutex> lock(deviceListMutex_);
    doomed.swap(devices_);
    for (const auto& device : doomed) ForgetDeviceAddress(*device);
    devicesByMac_.clear();
    devicesBySource_.clear();
  }
  // Outside the lock: a device's destructor ends its own threads. Devices a call is still
  // inside go once it returns, or at the deadline whatever is inside.
  CDeviceCalls& calls = CDeviceCalls::Instance();
  for (auto& device : doomed) calls.Unlist(std::move(device)).reset();
  calls.Drain(this, deadline).clear();
}

std::vector<IDevice*> CLumivexAPI::GetAllDevices() const {
  std::lock_guard<std::mutex> lock(deviceListMutex_);
  std::vector<IDevice*> result;
  for (const auto& device : devices_) result.push_back(device.get());
  return result;
}

std::vector<CDevice*> CLumivexAPI::DevicesWithAddress(uint32_t ipAddress) const {
  std::lock_guard<std::mutex> lock(deviceListMutex_);
  std::vector<CDevice*> result;
  for (const auto& device : devices_)
    if (device->GetIpAddress() == ipAddress) result.push_back(device.get());
  return result;
}

std::vector<IDevice*> CLumivexAPI::GetDeviceByIp(uint32_t ipAddress) const {
  const auto devices = DevicesWithAddress(ipAddress);
  return std::vector<IDevice*>(devices.begin(), devices.end());
}

IDevice* CLumivexAPI::GetDeviceByMac(uint64_t macAddress) const {
  std::lock_guard<std::mutex> lock(deviceListMutex_);
  for (const auto& device : devices_)
    if (device->GetMacAddress() == macAddress) return device.get();
  return nullptr;
}

IDevice* CLumivexAPI::GetDeviceBySerialNumber(const std::string& serialNumber) const {
  std::lock_guard<std::mutex> lock(deviceListMutex_);
  for (const auto& device : devices_)
    if (device->GetSerialNumber() == serialNumber) return device.get();
  return nullptr;
}

// ---- Socket map -----------------------------------------------------------------------

void CLumivexAPI::NoteDeviceAddress(const CDevice& device) {
  uint32_t& mapped = mappedAddresses_[&device];
  const uint32_t address = device.GetIpAddress();
  socketMap_.DeviceMoved(mapped, address);
  mapped = address;
}

void CLumivexAPI::ForgetDeviceAddress(const CDevice& device) {
  const auto mapped = mappedAddresses_.find(&device);
  if (mapped == mappedAddresses_.end()) return;
  socketMap_.DeviceMoved(mapped->second, 0);
  mappedAddresses_.erase(mapped);
}

void CLumivexAPI::ClearSocketMap() { socketMap_.Clear(); }

size_t CLumivexAPI::SocketMapSize() const { return socketMap_.Size(); }

std::vector<uint32_t> CLumivexAPI::SocketMapEntry(uint32_t cameraAddress) const {
  return socketMap_.Locals(cameraAddress);
}
uint32_t CLumivexAPI::FindHostAddress(const CDevice& device) const {
  const gvcp::DiscoveryInfo identity = device.Identity();
  for (uint32_t local : SocketMapEntry(identity.ip))
    if ((local & identity.subnetMask) == (identity.ip & identity.subnetMask)) return local;
  return 0;
}

uint32_t CLumivexAPI::ValidateIpConfiguration(const CDevice& device, uint32_t ip, uint32_t mask, uint32_t gateway,
                                              bool skipSubnetTest) const {
  const auto gatewayVerdict = [&] {
    return gateway == 0 || (gateway & mask) == (ip & mask) ? kIpConfigValid : kIpConfigGatewayOutsideSubnet;
  };
  if (skipSubnetTest) return gatewayVerdict();
  const uint32_t current = device.GetIpAddress();
  if (ip != current && !SocketMapEntry(ip).empty()) return kIpConfigAddressInUse;
  // A device never heard on the GVCP sockets has no adapter known to reach it: code 3.
  for (uint32_t local : SocketMapEntry(current))
    if ((local & mask) == (ip & mask)) return gatewayVerdict();
  return kIpConfigNoAdapterInSubnet;
}

}  // namespace lmvx
