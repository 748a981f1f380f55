// A stream socket the system granted less receive buffer than asked for: the record that says
// so reaches a handler registered after the camera API started, with the device whose stream
// goes to that socket, when the device connects.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "acquisition/gvsp_socket.h"
#include "support/camera_rig.h"
#include "support/camera/camera_description.h"

namespace lmvx::test {
namespace {

// Takes CAP_NET_ADMIN out of this thread's effective set (threads started meanwhile inherit
// that), so a socket gets no more receive buffer than net.core.rmem_max, as in a program
// that does not run as root; puts it back at the end.
class WithoutNetAdmin {
 public:
  WithoutNetAdmin() {
    if (syscall(SYS_capget, &header_, data_) != 0) return;
    saved_ = data_[0].effective;
    data_[0].effective &= ~(1u << CAP_NET_ADMIN);
    dropped_ = syscall(SYS_capset, &header_, data_) == 0;
  }
  ~WithoutNetAdmin() {
    data_[0].effective = saved_;
    if (dropped_) syscall(SYS_capset, &header_, data_);
  }
  bool Dropped() const { return dropped_; }

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data_[_LINUX_CAPABILITY_U32S_3]{};
  uint32_t saved_ = 0;
  bool dropped_ = false;
};

long RmemMax() {
  std::ifstream file("/proc/sys/net/core/rmem_max");
  long value = 0;
  file >> value;
  return value;
}

TEST(ReceiveBuffer, ShortfallReachesAHandlerRegisteredAfterStartWithTheDevice) {
  const long limit = RmemMax();
  if (limit <= 0 || limit >= CGvspSocket::kReceiveBufferBytes)
    GTEST_SKIP() << "net.core.rmem_max is " << limit << ": a socket gets all it asks for";
  CameraRig rig(1, false, CameraDescription());
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  WithoutNetAdmin capability;
  ASSERT_TRUE(capability.Dropped());
  rig.StartApi();

  RecordingEvents events;
  std::mutex mutex;
  std::vector<std::pair<IDevice*, std::string>> shortfalls;
  events.onLog = [&](IDevice* device, const LogEventRecord& record) {
    if (record.text.find("receive buffer") == std::string::npos) return;
    std::lock_guard<std::mutex> lock(mutex);
    shortfalls.emplace_back(device, record.text);
  };
  rig.Api().RegisterCallback(&events);
  CDevice* device = rig.ConnectFull(0);
  ASSERT_NE(device, nullptr);
  const std::string expected = "LumivexAPI: stream socket for 169.254.1.1: receive buffer " + std::to_string(limit) +
                               " bytes granted of 16777216 asked";
  device->Disconnect();
  rig.Api().UnregisterCallback();
  // The record raised when the socket opened (no device) may still come from the worker.
  std::lock_guard<std::mutex> lock(mutex);
  const std::vector<std::pair<IDevice*, std::string>> wanted{{device, expected}};
  std::vector<std::pair<IDevice*, std::string>> named;
  for (const auto& shortfall : shortfalls)
    if (shortfall.first != nullptr) named.push_back(shortfall);
  EXPECT_EQ(named, wanted);
}

}  // namespace
}  // namespace lmvx::test
