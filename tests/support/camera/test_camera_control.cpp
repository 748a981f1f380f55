// The test camera's exclusive control, heartbeat lapse and stream test packets.
#include <algorithm>

#include "camera_host.h"
#include "platform/udp_io.h"
#include "test_camera.h"

namespace lmvx::test {

namespace {
constexpr uint32_t kStatusAccessDenied = 0x8006;
constexpr uint32_t kTestPacketBit = 0x80000000u;
constexpr uint32_t kIpUdpHeaders = 28;
}  // namespace

// Runs lazily from the methods that need to know who holds control; no timer is involved. Callers
// hold mutex_. With a timeout register of 3000, control is still held 3000 ms after the holder's
// last command and ends at the first check past that. The privilege register is zeroed too, so
// that a read shows control as free.
void TestCamera::ExpireControl() const {
  if (controller_ == 0) return;
  const auto timeout = std::chrono::milliseconds(gvcp::Get32(&memory_[gvcp::reg::kHeartbeatTimeout]));
  if (std::chrono::steady_clock::now() - lastControl_ <= timeout) return;
  controller_ = 0;
  controllerPort_ = 0;
  lapsed_ = true;
  acquiring_ = false;
  gvcp::Put32(const_cast<uint8_t*>(&memory_[gvcp::reg::kControlChannelPrivilege]), 0);
}

// Returns 0 when it has no objection, otherwise the status to refuse with. It takes no lock, so
// the caller must hold mutex_. Any command from the holder, reads included, renews the heartbeat,
// but only after ExpireControl has run, so a late command can't revive lapsed control.
uint32_t TestCamera::CheckControl(uint16_t command, const uint8_t* payload, size_t length, uint32_t source,
                                  uint16_t port) {
  ExpireControl();
  const bool fromHolder = controller_ == source && controllerPort_ == port;
  if (fromHolder) lastControl_ = std::chrono::steady_clock::now();
  const bool writes = command == gvcp::kWriteRegCmd || command == gvcp::kWriteMemCmd;
  if (!writes) return 0;
  // With no controller and no lapse, writes from any source pass.
  if (controller_ != 0 && !fromHolder) return kStatusAccessDenied;
  // After control lapsed, only a new claim of control is written (as the old controller
  // would find out from its next heartbeat).
  const bool claim = command == gvcp::kWriteRegCmd && length >= 8 &&
                     gvcp::Get32(payload) == gvcp::reg::kControlChannelPrivilege;
  if (lapsed_ && !claim) return kStatusAccessDenied;
  if (command != gvcp::kWriteRegCmd) return 0;
  // A register write carries pairs of a 4-byte address and a 4-byte value. A length of 16 gives
  // offsets 0 and 8; a trailing part shorter than 8 bytes is ignored.
  for (size_t offset = 0; offset + 8 <= length; offset += 8) {
    if (gvcp::Get32(payload + offset) != gvcp::reg::kControlChannelPrivilege) continue;
    const uint32_t value = gvcp::Get32(payload + offset + 4);
    // Either of the two low bits claims control: 2 claims, while 0 releases.
    if ((value & 3u) != 0) {
      lapsed_ = false;
      controller_ = source;
      controllerPort_ = port;
      lastControl_ = std::chrono::steady_clock::now();
      if (silentOnceControlled_.exchange(false)) answering_ = false;  // this claim is still answered
    } else {
      controller_ = 0;
      controllerPort_ = 0;
      acquiring_ = false;  // released: the camera stops its stream
    }
  }
  return 0;
}

uint32_t TestCamera::ControllerAddress() const {
  std::lock_guard<std::mutex> lock(mutex_);
  ExpireControl();
  return controller_;
}

// Hands over control without any request. The previous holder's next write then fails the holder
// test in CheckControl. lapsed_ must be cleared, or the new holder's ordinary writes would be
// refused too.
void TestCamera::GiveControlTo(uint32_t address, uint16_t port) {
  std::lock_guard<std::mutex> lock(mutex_);
  controller_ = address;
  controllerPort_ = port;
  lapsed_ = false;
  acquiring_ = false;  // the earlier controller's acquisition ends with its control
  lastControl_ = std::chrono::steady_clock::now();
  gvcp::Put32(&memory_[gvcp::reg::kControlChannelPrivilege], 2);
}

void TestCamera::SetTestPackets(uint32_t pathLimit, TestPacketMode mode, uint32_t lateMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  pathLimit_ = pathLimit;
  testPacketMode_ = mode;
  // At least 1 ms, so a late packet differs from the delay of 0 that the other modes use.
  testPacketLateMs_ = std::max<uint32_t>(lateMs, 1);
}

// An empty result means no test packet is due, and SendTestPacket then does nothing.
TestCamera::TestPacket TestCamera::TestPacketFor(uint16_t command, const uint8_t* payload, size_t length) const {
  TestPacket packet;
  if (command != gvcp::kWriteRegCmd || testPacketMode_ == TestPacketMode::kNone) return packet;
  for (size_t offset = 0; offset + 8 <= length; offset += 8) {
    if (gvcp::Get32(payload + offset) != gvcp::reg::kStreamChannelPacketSize) continue;
    const uint32_t value = gvcp::Get32(payload + offset + 4);
    const uint32_t size = value & 0xFFFFu;
    // The value 0x800005DC asks for a test packet of 1500 bytes, which leaves 1472 after the
    // headers. With a path limit of 1400 the same request yields nothing, like a path that drops
    // large packets.
    if ((value & kTestPacketBit) == 0 || size <= kIpUdpHeaders || size > pathLimit_) return packet;
    size_t bytes = size - kIpUdpHeaders;
    if (testPacketMode_ == TestPacketMode::kWrongSize) --bytes;
    packet.bytes.assign(bytes, 0x5A);
    packet.bytes[2] = 0;  // the field the receiver checks is zero
    packet.bytes[3] = 0;
    packet.address = gvcp::Get32(&memory_[gvcp::reg::kStreamChannelDestination]);
    packet.port = static_cast<uint16_t>(gvcp::Get32(&memory_[gvcp::reg::kStreamChannelPort]));
    packet.delayMs = testPacketMode_ == TestPacketMode::kLate ? testPacketLateMs_ : 0;
  }
  return packet;
}

void TestCamera::SendTestPacket(const TestPacket& packet) {
  if (packet.bytes.empty() || packet.address == 0 || packet.port == 0) return;
  platform::SendDatagram(altFd_, packet.bytes.data(), packet.bytes.size(), packet.address, packet.port, 0, 0);
}

}  // namespace lmvx::test
