// A USB3 Vision device's link to the driver: the control handle its transfers, manifest and
// stream requests go through, a monitor handle on which a thread of its own waits for the
// driver to report the device gone, and the frame records its images are handed out in.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "acquisition/frame_record.h"
#include "platform/thread.h"
#include "platform/driver.h"

namespace lmvx {

class CDevice;
class CLumivexAPI;

inline constexpr uint32_t kU3vMonitorRequest = 0x8000E04C;
inline constexpr uint32_t kU3vEndMonitorRequest = 0x8000E050;
inline constexpr uint32_t kU3vReattachRequest = 0x8000A014;
inline constexpr uint64_t kU3vEndMonitorValue = 2;

class U3VDeviceLink {
 public:
  // `frameRecords` zero-filled records are made for the images of this device.
  U3VDeviceLink(CDevice* device, CLumivexAPI* api, uint32_t frameRecords);
  // Ends a waiting monitor (end request, then closing its handle, which the driver must
  // honour), closes both handles and joins the monitor thread. The frames lent for its records
  // go back with the handles (also those of handles an earlier re-attach gave up), at once.
  // Raises no notification.
  ~U3VDeviceLink();
  U3VDeviceLink(const U3VDeviceLink&) = delete;
  U3VDeviceLink& operator=(const U3VDeviceLink&) = delete;

  // Filled by the camera API object from an enumeration record; the link owns the handle.
  void Attach(const std::string& path, uint16_t index, platform::DriverHandle controlHandle);
  // Opens the monitor handle on the path and starts the monitor; false when the path does
  // not open (the device stays usable through its control handle).
  bool Open();
  // A device found again by enumeration: true when the link took `handle` (it was lost, or
  // had neither a waiting monitor nor a connection), after giving up its old handles and
  // sending the re-attach request; false when it keeps its handles (the caller closes it).
  // The old control handle stays open in the stream engine until the frames the application
  // still has from it are popped.
  bool Reattach(platform::DriverHandle handle, bool connected);

  std::string Path() const;
  // Never the same for two links of the process: a notification names its device by it, as
  // a new device may be made at the address of one removed meanwhile.
  uint64_t Id() const { return id_; }
  uint16_t Index() const { return index_; }
  bool IsAttached() const { return attached_; }
  platform::DriverHandle ControlHandle() const;
  // The monitor is blocked in the driver, waiting for the device to go.
  bool MonitorWaiting() const { return monitorWaiting_; }
  bool MonitorActive() const { return monitorActive_; }
  // The monitor returned since the last Open: the device went away (or its driver ended it).
  bool Lost() const { return lost_; }
  std::vector<FrameRecord>& FrameRecords() { return frameRecords_; }

 private:
  // The monitor task: one wait per Open.
  void Monitor();
  void CloseControlHandle(platform::DriverHandle handle);

  CDevice* const device_;
  CLumivexAPI* const api_;
  const uint64_t id_;
  mutable std::mutex mutex_;
  std::string path_;
  // Changed under the mutex, read without it: every image call names its queue by it.
  std::atomic<platform::DriverHandle> controlHandle_{platform::kInvalidDriverHandle};
  platform::DriverHandle monitorHandle_ = platform::kInvalidDriverHandle;
  std::atomic<uint16_t> index_{0};
  std::atomic<bool> attached_{false};
  std::atomic<bool> monitorWaiting_{false};
  // Open started the monitor and it has not returned yet.
  std::atomic<bool> monitorActive_{false};
  std::atomic<bool> lost_{false};
  std::atomic<bool> closing_{false};
  std::vector<FrameRecord> frameRecords_;
  // Last: joined first, before anything its task reads.
  CThread monitor_;
};

}  // namespace lmvx
