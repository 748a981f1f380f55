/*
 * Simulates USB3 Vision cameras together with the driver that answers for them. SimU3vDriver
 * enters each camera in the device tree and the driver registry, and holds the faults and the log
 * that its cameras share. A request enters a camera through Control, which takes a fault, may
 * wait, lets Serve answer and records the outcome. Each handle remembers the plug generation it
 * was opened in, so one from before an unplug stays dead after a replug. Waiting requests sleep on
 * changed_, so code that alters what they watch must notify it.
 */
#include "support/drivers/sim_u3v_driver.h"

#include <algorithm>
#include <utility>
#include <cstdio>
#include <cstring>

#include "platform/device_tree.h"
#include "platform/u3v_enumeration.h"

namespace lmvx::sim {

namespace {

// The setup class the cameras belong to; their device interface is of the same class.
constexpr const char* kSimSetupClass = "{5E8C93A1-7D1B-4F5A-9E61-3C0B2A4D8F17}";
constexpr size_t kAbrmSize = 0x200;
constexpr size_t kSirmSize = 0x40;

struct AbrmString {
  uint64_t address;
  std::string SimU3vCameraConfig::*field;
};
// Each field is 64 bytes wide and has to end inside the 0x200-byte block: the last one runs from
// 0x184 to 0x1C4.
constexpr AbrmString kAbrmStrings[] = {
    {0x0004, &SimU3vCameraConfig::manufacturer}, {0x0044, &SimU3vCameraConfig::model},
    {0x00C4, &SimU3vCameraConfig::deviceVersion}, {0x0104, &SimU3vCameraConfig::manufacturerInfo},
    {0x0144, &SimU3vCameraConfig::serial},       {0x0184, &SimU3vCameraConfig::userName},
};
constexpr size_t kAbrmStringSize = 64;

// Copies instead of casting, because the pointer need not be aligned for a 32-bit read.
uint32_t Word(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

std::string Hex4(uint16_t v) {
  char text[5];
  std::snprintf(text, sizeof text, "%04X", v);
  return text;
}

}  // namespace

// memory_ is sized from config_, since the parameter has been moved from; config_ must therefore
// be declared before memory_ in the class.
SimU3vCamera::SimU3vCamera(SimU3vDriver& driver, SimU3vCameraConfig config)
    : driver_(driver), config_(std::move(config)), abrm_(kAbrmSize), sirm_(kSirmSize), memory_(config_.memorySize) {
  // Strings fill their whole field when long enough: no terminating zero, as cameras do.
  for (const auto& string : kAbrmStrings) {
    const std::string& text = config_.*string.field;
    // Longer text is cut at 64 bytes so that it cannot run into the next field; shorter text
    // leaves the zeros the block was created with.
    std::memcpy(&abrm_[string.address], text.data(), std::min(text.size(), kAbrmStringSize));
  }
}

std::string SimU3vCamera::InstanceId() const {
  return "USB\\VID_" + Hex4(config_.vendorId) + "&PID_" + Hex4(config_.productId) + "\\" + config_.serial;
}

// AddCamera registers the camera under this text and the driver's destructor builds it again to
// unregister, so it may depend only on values that stay fixed. Cameras with the same ids need
// different serials to get different paths.
std::string SimU3vCamera::InterfacePath() const {
  return "\\\\?\\usb#vid_" + Hex4(config_.vendorId) + "&pid_" + Hex4(config_.productId) + "#" + config_.serial +
         "#" + kSimSetupClass;
}

std::vector<uint8_t>* SimU3vCamera::Space(uint32_t space) {
  return const_cast<std::vector<uint8_t>*>(std::as_const(*this).Space(space));
}

const std::vector<uint8_t>* SimU3vCamera::Space(uint32_t space) const {
  switch (space) {
    case kU3vSpaceAbrm: return &abrm_;
    case kU3vSpaceSirm: return &sirm_;
    case kU3vSpaceMemory: return &memory_;
    default: return nullptr;
  }
}

namespace {
bool InRange(const std::vector<uint8_t>* space, uint64_t address, size_t length) {
  // Compares by subtraction because address + length can wrap: 0xFFFFFFFFFFFFFFF0 plus 0x20 would
  // come out as 0x10 and pass. The address test comes first, so the subtraction cannot go below
  // zero.
  return space != nullptr && address <= space->size() && length <= space->size() - address;
}
}  // namespace

bool SimU3vCamera::Peek(uint32_t space, uint64_t address, void* data, size_t length) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto* bytes = Space(space);
  if (!InRange(bytes, address, length)) return false;
  std::memcpy(data, bytes->data() + address, length);
  return true;
}

bool SimU3vCamera::Poke(uint32_t space, uint64_t address, const void* data, size_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto* bytes = Space(space);
  if (!InRange(bytes, address, length)) return false;
  std::memcpy(bytes->data() + address, data, length);
  return true;
}

size_t SimU3vCamera::WaitingRequests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return waiting_;
}

bool SimU3vCamera::WaitForWaitingRequests(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // Waits for exactly this number: with count 1 and two requests waiting, it goes on until one
  // leaves or the time runs out, which returns false.
  return changed_.wait_for(lock, timeout, [&] { return waiting_ == count; });
}

bool SimU3vCamera::OnOpen(uint64_t handleId) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!plugged_) return false;
  handleGeneration_[handleId] = generation_;
  return true;
}

void SimU3vCamera::OnCancel(uint64_t) {
  // With the lock held, a waiter that has tested its condition but not yet gone to sleep cannot
  // miss the wake-up. Every waiter wakes and tests its own request again.
  std::lock_guard<std::mutex> lock(mutex_);
  changed_.notify_all();
}

void SimU3vCamera::OnClose(uint64_t handleId) {
  std::lock_guard<std::mutex> lock(mutex_);
  handleGeneration_.erase(handleId);
  stream_.HandleClosed(handleId);
}

void SimU3vCamera::SetPlugged(bool plugged) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only a real change from plugged to unplugged counts. A handle opened in generation 0 is stale
  // once this makes it 1, and replugging does not lower it; handles opened afterwards store 1.
  if (plugged_ && !plugged) {
    ++generation_;
    stream_.Unplugged();
  }
  plugged_ = plugged;
  changed_.notify_all();
}

bool SimU3vCamera::Control(platform::DriverRequest& request) {
  SimRequestLogEntry entry;
  entry.serial = config_.serial;
  entry.handle = request.handleId;
  entry.code = request.code;
  if (request.input != nullptr) {
    const auto* in = static_cast<const uint8_t*>(request.input);
    entry.head.assign(in, in + std::min(request.inputLength, kU3vControlDataOffset));
  }
  // This call and Record below take the driver's lock, and both run without the camera's lock, so
  // the two are not nested here.
  const SimFault fault = driver_.TakeFault(request.code);
  bool ok = false;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (fault.delay.count() > 0) {
      ++waiting_;
      changed_.notify_all();
      // The wait releases the camera's lock, so other requests are answered meanwhile. With
      // lateAfterCancel a cancelled request still sits out the whole delay, and then fails below
      // without being served.
      changed_.wait_for(lock, fault.delay, [&] { return !fault.lateAfterCancel && request.Cancelled(); });
      --waiting_;
      changed_.notify_all();
    }
    if (fault.fail == 0 && !request.Cancelled()) ok = Serve(request, lock);
  }
  if (!ok) request.bytesReturned = 0;
  // Only the reported count shrinks; bytes already written to the output and changes to the camera
  // remain.
  if (ok && fault.shortenTo) request.bytesReturned = std::min(request.bytesReturned, *fault.shortenTo);
  entry.ok = ok;
  entry.bytesReturned = request.bytesReturned;
  driver_.Record(std::move(entry));
  return ok;
}

bool SimU3vCamera::Serve(platform::DriverRequest& request, std::unique_lock<std::mutex>& lock) {
  auto generation = handleGeneration_.find(request.handleId);
  const bool alive = generation != handleGeneration_.end() && generation->second == generation_ && plugged_;
  switch (request.code) {
    case kU3vControlTransferCode:
      return alive && ControlTransfer(request);
    case kU3vMonitorCode:
      // Not tied to alive: a handle whose device has gone must still be told so, and Monitor then
      // answers at once.
      return Monitor(request, lock);
    case kU3vManifestCode:
      return alive && Manifest(request);
    case kU3vReattachCode:
      return alive && request.inputLength == 0 && request.outputLength == 0;
    case kU3vMonitorEndCode: {
      if (!alive || request.inputLength != 8) return false;
      uint64_t value;
      std::memcpy(&value, request.input, 8);
      if (value != 2) return false;
      // A counter and not a flag, so one request releases every monitor waiting on this camera,
      // and monitors started later are unaffected.
      ++monitorEnds_;
      changed_.notify_all();
      request.bytesReturned = std::min<size_t>(request.outputLength, 8);
      return true;
    }
    case u3v::kPopImage:
      // What the handle was lent comes back on it as long as it is open, the device gone or not.
      return generation != handleGeneration_.end() && stream_.Serve(request);
    default:
      return alive && SimU3vStream::Handles(request.code) && stream_.Serve(request);
  }
}

// The record holds the direction at 0 (1 writes, 0 reads), the space at 8, the address at 12, the
// length at 20 and the data at kU3vControlDataOffset. Everything is checked before a byte is
// copied, so a refused transfer changes nothing.
bool SimU3vCamera::ControlTransfer(platform::DriverRequest& request) {
  if (request.inputLength != kU3vControlRecordSize || request.outputLength != kU3vControlRecordSize) return false;
  const auto* in = static_cast<const uint8_t*>(request.input);
  auto* out = static_cast<uint8_t*>(request.output);
  const uint32_t direction = Word(in);
  const uint32_t space = Word(in + 8);
  uint64_t address;
  std::memcpy(&address, in + 12, 8);
  const uint32_t length = Word(in + 20);
  auto* bytes = Space(space);
  if (direction > 1 || length > kU3vControlDataCapacity || !InRange(bytes, address, length)) return false;
  if (direction == 1) {
    std::memcpy(bytes->data() + address, in + kU3vControlDataOffset, length);
  } else {
    // Input and output may be one buffer; memcpy onto itself is undefined, and the header is then
    // already in place.
    if (out != in) std::memcpy(out, in, kU3vControlDataOffset);
    std::memcpy(out + kU3vControlDataOffset, bytes->data() + address, length);
  }
  request.bytesReturned = kU3vControlRecordSize;
  return true;
}

// A given count replaces the number reported for entry 0 but adds no files: with count 5 and two
// entries, the reply is 5 while asking for entry 3 fails.
void SimU3vCamera::SetManifest(std::vector<SimManifestEntry> entries, std::optional<uint64_t> count) {
  std::lock_guard<std::mutex> lock(mutex_);
  manifest_ = std::move(entries);
  manifestCount_ = count;
}

void SimU3vCamera::AddManifestFile(uint64_t address, const std::vector<uint8_t>& bytes, bool zipped) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Memory grows when the file does not fit: 100 bytes at 0x1000 in a smaller memory make it
  // 0x1064 bytes long.
  if (address > memory_.size() || bytes.size() > memory_.size() - address) memory_.resize(address + bytes.size());
  std::memcpy(memory_.data() + address, bytes.data(), bytes.size());
  manifest_.push_back({zipped ? 0x400u : 0u, address, bytes.size()});
}

// The manifest record: entry 0 asks for the count (at offset 8), entry n describes file n.
bool SimU3vCamera::Manifest(platform::DriverRequest& request) {
  if (request.inputLength != kU3vManifestRecordSize || request.outputLength != kU3vManifestRecordSize) return false;
  // Works in place: the entry number is read from the output buffer, which must therefore hold the
  // record on entry.
  auto* record = static_cast<uint8_t*>(request.output);
  uint64_t entry;
  std::memcpy(&entry, record + 8, 8);
  if (entry == 0) {
    const uint64_t count = manifestCount_.value_or(manifest_.size());
    std::memcpy(record + 8, &count, 8);
  } else {
    if (entry > manifest_.size()) return false;
    // Files are numbered from 1, since 0 asks for the count.
    const SimManifestEntry& file = manifest_[entry - 1];
    std::memcpy(record + 28, &file.format, 4);
    std::memcpy(record + 32, &file.address, 8);
    std::memcpy(record + 40, &file.size, 8);
  }
  request.bytesReturned = kU3vManifestRecordSize;
  return true;
}

// Waits until the device is unplugged (second word 1), an end-monitor request arrives (0),
// or the handle is closed (the request fails).
bool SimU3vCamera::Monitor(platform::DriverRequest& request, std::unique_lock<std::mutex>& lock) {
  if (request.inputLength < kU3vMonitorRecordSize || request.outputLength < kU3vMonitorRecordSize) return false;
  auto generation = handleGeneration_.find(request.handleId);
  if (generation == handleGeneration_.end()) return false;
  // Copied out because the wait releases the lock, and OnClose may then erase the map entry the
  // iterator points to.
  const uint64_t openedIn = generation->second;
  const uint64_t ends = monitorEnds_;
  ++waiting_;
  changed_.notify_all();
  // There is no time limit. End requests counted before this call do not end it, because ends was
  // read at the start.
  changed_.wait(lock, [&] { return request.Cancelled() || generation_ != openedIn || monitorEnds_ != ends; });
  --waiting_;
  changed_.notify_all();
  if (request.Cancelled()) return false;
  // If an unplug and an end request both came before the thread woke, the unplug is what gets
  // reported.
  const uint32_t words[2] = {0, generation_ != openedIn ? 1u : 0u};
  std::memcpy(request.output, words, sizeof words);
  request.bytesReturned = kU3vMonitorRecordSize;
  return true;
}

SimU3vDriver::SimU3vDriver() = default;

SimU3vDriver::~SimU3vDriver() {
  // Cameras keep a plain reference to this driver, so they leave the registry and the tree before
  // its members are destroyed.
  for (const auto& camera : cameras_) {
    platform::DriverRegistry::Instance().Unregister(camera->InterfacePath());
    platform::DeviceTree::Instance().RemoveDevice(camera->InstanceId());
  }
}

SimU3vCamera& SimU3vDriver::AddCamera(const SimU3vCameraConfig& config) {
  auto camera = std::make_shared<SimU3vCamera>(*this, config);
  platform::TreeDevice device;
  device.instanceId = camera->InstanceId();
  device.setupClass = kSimSetupClass;
  device.compatibleIds = {"USB\\Class_ef&SubClass_05&Prot_00", "USB\\Class_ef&SubClass_05", "USB\\Class_ef"};
  device.hardwareIds = {"USB\\VID_" + Hex4(config.vendorId) + "&PID_" + Hex4(config.productId) + "&REV_0100",
                        "USB\\VID_" + Hex4(config.vendorId) + "&PID_" + Hex4(config.productId)};
  device.serviceName = config.serviceName;
  device.driverVersion = config.driverVersion;
  device.interfaces = {{kSimSetupClass, camera->InterfacePath()}};
  platform::DeviceTree::Instance().AddDevice(device);
  platform::DriverRegistry::Instance().Register(camera->InterfacePath(), camera);
  std::lock_guard<std::mutex> lock(mutex_);
  cameras_.push_back(camera);
  // The reference stays good for the driver's life: cameras_ holds pointers and cameras are not
  // removed from it, even when unplugged.
  return *camera;
}

SimU3vCamera* SimU3vDriver::Find(const std::string& serial) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& camera : cameras_) {
    if (camera->Config().serial == serial) return camera.get();
  }
  return nullptr;
}

void SimU3vDriver::Unplug(const std::string& serial) {
  SimU3vCamera* camera = Find(serial);
  if (camera == nullptr) return;
  // The tree changes first, so a client woken from its monitor request by SetPlugged already finds
  // the device absent. Replug goes the other way round, so that a device listed as present can
  // already be opened.
  platform::DeviceTree::Instance().SetPresent(camera->InstanceId(), false);
  camera->SetPlugged(false);
}

void SimU3vDriver::Replug(const std::string& serial) {
  SimU3vCamera* camera = Find(serial);
  if (camera == nullptr) return;
  camera->SetPlugged(true);
  platform::DeviceTree::Instance().SetPresent(camera->InstanceId(), true);
}

void SimU3vDriver::SetFault(uint32_t code, const SimFault& fault) {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_[code] = fault;
}

void SimU3vDriver::ClearFaults() {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.clear();
}

SimFault SimU3vDriver::TakeFault(uint32_t code) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = faults_.find(code);
  if (it == faults_.end()) return {};
  // Copied before the decrement, so fail = 2 fails two requests and the third sees 0. The entry
  // itself stays, and its delay and shortenTo go on applying until the fault is replaced or
  // cleared.
  SimFault now = it->second;
  if (it->second.fail > 0) --it->second.fail;
  return now;
}

// Entries stand in the order requests finish, not arrive: a monitor request appears after those
// answered while it waited.
void SimU3vDriver::Record(SimRequestLogEntry entry) {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.push_back(std::move(entry));
}

std::vector<SimRequestLogEntry> SimU3vDriver::Log() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

void SimU3vDriver::ClearLog() {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.clear();
}

}  // namespace lmvx::sim
