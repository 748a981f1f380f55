// A simulated USB3 Vision driver: virtual cameras in the device tree, each reachable through
// its interface path in the driver registry, answering control transfers on its ABRM, SIRM
// and device memory, and the device monitor. Any request can be made to fail, to wait or to
// return a short reply; every request is logged.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "control/u3v_control.h"
#include "platform/driver.h"
#include "support/drivers/sim_u3v_stream.h"

namespace lmvx::sim {

inline constexpr uint32_t kU3vMonitorCode = 0x8000E04C;
inline constexpr uint32_t kU3vMonitorEndCode = 0x8000E050;
inline constexpr size_t kU3vMonitorRecordSize = 8;
inline constexpr uint32_t kU3vDriverCommandCode = 0x8000E000;
inline constexpr uint32_t kU3vReattachCode = 0x8000A014;
inline constexpr uint32_t kU3vManifestCode = 0x8000E01C;
inline constexpr size_t kU3vManifestRecordSize = 72;

// One file the camera lists in its manifest (format 0x400 in bits 10-15: a zip archive).
struct SimManifestEntry {
  uint32_t format = 0;
  uint64_t address = 0;
  uint64_t size = 0;
};

struct SimU3vCameraConfig {
  std::string serial = "SIM0001";
  std::string manufacturer = "Simulated Optics";
  std::string model = "SimCam U3";
  std::string deviceVersion = "1.0";
  std::string manufacturerInfo = "virtual USB3 Vision camera";
  std::string userName = "sim";
  uint16_t vendorId = 0x2B1C;
  uint16_t productId = 0x0301;
  std::string serviceName = "u3vDruvelo";
  std::string driverVersion = "3.0.1.7";
  size_t memorySize = 128 * 1024;
};

// What the driver does with the next requests of one control code (on every camera).
struct SimFault {
  int fail = 0;                         // requests still to fail; negative: every one
  std::chrono::milliseconds delay{0};   // wait before answering (ends early on cancel)
  std::optional<size_t> shortenTo;      // reply at most this many bytes
  bool lateAfterCancel = false;         // the delay runs its whole length even when cancelled
};

struct SimRequestLogEntry {
  std::string serial;
  platform::DriverHandle handle = 0;
  uint32_t code = 0;
  std::vector<uint8_t> head;  // the first bytes of the input (the record's header)
  bool ok = false;
  size_t bytesReturned = 0;
};

class SimU3vDriver;

class SimU3vCamera : public platform::IDriverDevice {
 public:
  SimU3vCamera(SimU3vDriver& driver, SimU3vCameraConfig config);

  const SimU3vCameraConfig& Config() const { return config_; }
  std::string InstanceId() const;
  std::string InterfacePath() const;

  // Reads or writes a space directly (the camera's side); false when out of range.
  bool Peek(uint32_t space, uint64_t address, void* data, size_t length) const;
  bool Poke(uint32_t space, uint64_t address, const void* data, size_t length);

  // The manifest the camera reports; `count` overrides the number of entries it claims.
  void SetManifest(std::vector<SimManifestEntry> entries, std::optional<uint64_t> count = std::nullopt);
  // Puts `bytes` into device memory at `address` and lists them as a manifest entry.
  void AddManifestFile(uint64_t address, const std::vector<uint8_t>& bytes, bool zipped);

  // Requests blocked in the driver: waiting monitors and delayed requests.
  size_t WaitingRequests() const;
  // The driver's frame queue of this camera.
  SimU3vStream& Stream() { return stream_; }
  bool WaitForWaitingRequests(size_t count, std::chrono::milliseconds timeout) const;

  bool OnOpen(uint64_t handleId) override;
  bool Control(platform::DriverRequest& request) override;
  void OnCancel(uint64_t handleId) override;
  void OnClose(uint64_t handleId) override;

 private:
  friend class SimU3vDriver;
  void SetPlugged(bool plugged);
  bool Serve(platform::DriverRequest& request, std::unique_lock<std::mutex>& lock);
  bool ControlTransfer(platform::DriverRequest& request);
  bool Monitor(platform::DriverRequest& request, std::unique_lock<std::mutex>& lock);
  bool Manifest(platform::DriverRequest& request);
  std::vector<uint8_t>* Space(uint32_t space);
  const std::vector<uint8_t>* Space(uint32_t space) const;

  SimU3vDriver& driver_;
  const SimU3vCameraConfig config_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<uint8_t> abrm_, sirm_, memory_;
  uint64_t generation_ = 0;    // bumped by each unplug: older handles are dead
  bool plugged_ = true;
  uint64_t monitorEnds_ = 0;   // bumped by each end-monitor request
  size_t waiting_ = 0;
  std::map<uint64_t, uint64_t> handleGeneration_;
  std::vector<SimManifestEntry> manifest_;
  std::optional<uint64_t> manifestCount_;
  SimU3vStream stream_;
};

class SimU3vDriver {
 public:
  SimU3vDriver();
  // Removes its cameras from the device tree and the driver registry.
  ~SimU3vDriver();
  SimU3vDriver(const SimU3vDriver&) = delete;
  SimU3vDriver& operator=(const SimU3vDriver&) = delete;

  // Adds the camera to the device tree and registers its interface path.
  SimU3vCamera& AddCamera(const SimU3vCameraConfig& config);
  SimU3vCamera* Find(const std::string& serial);

  // The device goes away: dead handles, waiting monitors answer "gone", no new opens. Frames
  // lent stay lent: a pop on their open handle or its close gives them back.
  void Unplug(const std::string& serial);
  // It comes back: present again, open-able under the same path.
  void Replug(const std::string& serial);

  void SetFault(uint32_t code, const SimFault& fault);
  void ClearFaults();
  std::vector<SimRequestLogEntry> Log() const;
  void ClearLog();

 private:
  friend class SimU3vCamera;
  // Consumes the fault for one request of this code.
  SimFault TakeFault(uint32_t code);
  void Record(SimRequestLogEntry entry);

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<SimU3vCamera>> cameras_;
  std::map<uint32_t, SimFault> faults_;
  std::vector<SimRequestLogEntry> log_;
};

}  // namespace lmvx::sim
