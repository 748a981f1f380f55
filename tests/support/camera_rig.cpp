/*
 * Builds test cameras behind their own hosts, connects them to an API object and records the
 * events that object delivers. The constructor adds the cameras one by one and starts the API only
 * when all of them came up; otherwise error_ is set and there is no API object. A camera uses its
 * host's namespace and interface, so it is made after the host and destroyed before it. Tests then
 * go through Discover, on which both ways of connecting build.
 */
#include "support/camera_rig.h"

#include "support/camera/camera_description.h"

namespace lmvx::test {

void RecordingEvents::OnDeviceConnected(IDevice*) {
  threads_.Note();
  std::lock_guard<std::mutex> lock(mutex_);
  ++connected_;
}

void RecordingEvents::OnDeviceDisconnected(IDevice*) {
  threads_.Note();
  std::lock_guard<std::mutex> lock(mutex_);
  ++disconnected_;
}

void RecordingEvents::OnLog(IDevice* device, LogEventRecord record) {
  threads_.Note();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    logs_.push_back(record);
  }
  // Runs outside the lock, so the hook may call Logs() or the counters without deadlocking on
  // mutex_.
  if (onLog) onLog(device, record);
}

std::vector<LogEventRecord> RecordingEvents::Logs() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return logs_;
}

std::vector<std::string> RecordingEvents::LogTexts() const {
  std::vector<std::string> texts;
  for (const auto& record : Logs()) texts.push_back(record.text);
  return texts;
}

size_t RecordingEvents::ConnectedCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connected_;
}

size_t RecordingEvents::DisconnectedCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return disconnected_;
}

// Appends numbered lines until the size is reached, then cuts to exactly `size` bytes. The text
// therefore usually ends mid-line and isn't complete XML; a size of 10 gives just "<?xml vers".
std::string MakeDescription(size_t size) {
  std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<RegisterDescription>\n";
  for (size_t line = 0; text.size() < size; ++line)
    text += "  <!-- description line " + std::to_string(line) + " -->\n";
  text.resize(size);
  return text;
}

CameraRig::CameraRig(int cameras, bool startApi, std::string description) : description_(std::move(description)) {
  for (int i = 0; i < cameras; ++i) {
    // The empty slots must exist first, because AddCamera stores through at(i).
    hosts_.emplace_back();
    cameras_.emplace_back();
    if (!AddCamera(i)) return;
  }
  if (startApi) StartApi();
}

// Fills the slots only after both parts work. On failure they stay null and error_ says why.
bool CameraRig::AddCamera(int i) {
  auto host = std::make_unique<CameraHost>(i);
  if (!host->Ok()) {
    error_ = host->Error();
    return false;
  }
  TestCameraConfig config;
  // Camera 0 gets serial SN0 and MAC 0x00AABB000001.
  config.identity = TestCamera::MakeIdentity("SN" + std::to_string(i), 0x00AABB000000ull + static_cast<unsigned>(i) + 1,
                                             host->CameraAddress(), 0xFFFF0000u);
  config.namespaceFd = host->NamespaceFd();
  config.interfaceName = host->CameraInterface();
  config.description = description_.empty() ? MakeDescription(64 * 1024) : description_;
  auto camera = std::make_unique<TestCamera>(config);
  if (!camera->Ok()) {
    error_ = "test camera sockets";
    return false;
  }
  // Only a supplied description has registers to go with it; the made-up text names none.
  if (!description_.empty()) PutCameraRegisters(*camera);
  hosts_.at(i) = std::move(host);
  cameras_.at(i) = std::move(camera);
  return true;
}

// The old pair has to go first, because the new one takes the same names. If adding fails, slot i
// stays empty and Host(i) or Camera(i) must not be used.
bool CameraRig::Replug(int i) {
  cameras_.at(i).reset();
  hosts_.at(i).reset();  // deletes the pair
  return AddCamera(i);
}

void CameraRig::StartApi() {
  api_ = std::make_unique<CLumivexAPI>();
  // Set before Start, so the first exchange already uses the short times.
  api_->SetExchangeTimes(kRigTotalSeconds, kRigAttemptSeconds);
  api_->Start();
}

CameraRig::~CameraRig() {
  api_.reset();  // before the cameras: no exchange outlives its peer
  cameras_.clear();
  hosts_.clear();
}

CDevice* CameraRig::Discover(int i) {
  const uint32_t address = hosts_.at(i)->CameraAddress();
  if (!api_->FindGevDevice(address, 0.0)) return nullptr;
  auto devices = api_->GetDeviceByIp(address);
  // Anything but exactly one device at the address counts as not found.
  return devices.size() == 1 ? static_cast<CDevice*>(devices[0]) : nullptr;
}

CDevice* CameraRig::Connect(int i) {
  CDevice* device = Discover(i);
  if (device == nullptr || !api_->ExecuteConnect(device)) return nullptr;
  return device;
}

}  // namespace lmvx::test

namespace lmvx::test {

CDevice* CameraRig::ConnectFull(int i) {
  CDevice* device = Discover(i);
  if (device == nullptr || !device->Connect()) return nullptr;
  return device;
}

}  // namespace lmvx::test
