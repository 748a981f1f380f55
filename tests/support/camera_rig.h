// A camera API object with test cameras behind veth pairs, for the GVCP tests: each camera
// lives in its own camera namespace, the API object in the test's own namespace.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "control/lumivex_api.h"
#include "support/camera/camera_host.h"
#include "support/camera/test_camera.h"
#include "support/handler_thread.h"

namespace lmvx::test {

// Records every event; an optional hook runs inside OnLog. Each delivery must come on the
// worker or an application thread (HandlerThreadCheck).
class RecordingEvents : public ICallbackEvent {
 public:
  void OnDeviceConnected(IDevice* device) override;
  void OnDeviceDisconnected(IDevice* device) override;
  void OnLog(IDevice* device, LogEventRecord record) override;
  void OnDeviceNotification(IDevice*, std::string) override {}

  std::vector<LogEventRecord> Logs() const;
  std::vector<std::string> LogTexts() const;
  size_t ConnectedCount() const;
  size_t DisconnectedCount() const;
  std::function<void(IDevice*, const LogEventRecord&)> onLog;

 private:
  HandlerThreadCheck threads_;
  mutable std::mutex mutex_;
  std::vector<LogEventRecord> logs_;
  size_t connected_ = 0;
  size_t disconnected_ = 0;
};

// Per-attempt time of the rigs' exchanges (tests use short attempts; 3 attempts by default).
inline constexpr double kRigAttemptSeconds = 0.5;
inline constexpr double kRigTotalSeconds = 1.5;

class CameraRig {
 public:
  // `cameras` camera hosts (lmvxh0.., 169.254.1.x, 169.254.2.x, ...) each with a test camera
  // serial "SN<i>" and MAC 00:AA:BB:00:00:<i+1>, then a started camera API object.
  // `description` replaces the default memory-test text (CameraDescription() for connects).
  explicit CameraRig(int cameras = 1, bool startApi = true, std::string description = {});
  ~CameraRig();

  bool Ok() const { return error_.empty(); }
  const std::string& Error() const { return error_; }

  void StartApi();
  CLumivexAPI& Api() { return *api_; }
  CameraHost& Host(int i) { return *hosts_.at(i); }
  TestCamera& Camera(int i) { return *cameras_.at(i); }

  // Deletes camera i's veth pair and makes it again with the same names and addresses (an
  // adapter unplugged and plugged in again), with a fresh camera behind it.
  bool Replug(int i);

  // Finds camera i by unicast discovery and returns its device (null when not found).
  CDevice* Discover(int i);
  // Discovers and connects camera i (exclusive control), so register access works.
  CDevice* Connect(int i);
  // Discovers camera i and connects it the way an application does (CDevice::Connect):
  // control, stream channel, description, packet size, statistics.
  CDevice* ConnectFull(int i);

 private:
  bool AddCamera(int i);

  std::string description_;  // served by every camera; empty: a made-up one
  std::vector<std::unique_ptr<CameraHost>> hosts_;
  std::vector<std::unique_ptr<TestCamera>> cameras_;
  std::unique_ptr<CLumivexAPI> api_;
  std::string error_;
};

// A GenICam-like description of `size` bytes, for memory reads.
std::string MakeDescription(size_t size);

}  // namespace lmvx::test
