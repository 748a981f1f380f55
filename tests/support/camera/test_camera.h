// The scriptable GigE Vision test camera, GVCP half: answers DISCOVERY, FORCEIP, READREG,
// WRITEREG, READMEM and WRITEMEM over a register and memory map holding the bootstrap
// registers and a GenICam description, records every command it receives, and injects
// faults per command. It serves from its own thread, on sockets made inside a camera
// namespace (or the current one).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "control/gvcp_packets.h"
#include "support/camera/camera_streamer.h"

namespace lmvx::test {

enum class FaultKind {
  kDrop,            // no answer
  kDelay,           // answer `value` milliseconds late
  kWrongStatus,     // status word := value
  kWrongLength,     // payload cut or padded to `value` bytes, length field to match
  kShort,           // datagram cut to `value` bytes, length field unchanged
  kHeaderOnly,      // 8 bytes, length 0
  kWrongCount,      // READREG: `value` values; WRITEREG: index := value
  kWrongId,         // acknowledge id off by one
  kWrongSourcePort, // answer from another port
  kMacZero,         // DISCOVERY_ACK with MAC address 0
  kBroadcast,       // answer sent to 255.255.255.255
  kReportAddress,   // DISCOVERY_ACK reporting `value` as the camera's IP address
  kFloodAcks,       // the answer, then `value` copies of it as fast as they go, each with a new MAC
  kFloodGarbage,    // the answer, then `value` datagrams of junk to the same port
  kWrongValue,      // READREG and READMEM: every word read (or only the one at `address`) answers `value`
};

struct Fault {
  FaultKind kind = FaultKind::kDrop;
  uint32_t value = 0;
  int times = -1;  // commands it applies to; -1: all from now on
  uint32_t address = 0;  // kWrongValue: the register it applies to (0: every word)
};

// What the camera does with the test packet a 0x0D04 write with bit 31 asks for.
enum class TestPacketMode {
  kNormal,     // sent before the acknowledge when the size fits the path
  kNone,       // never sent
  kWrongSize,  // one byte too short
  kLate,       // sent `lateMs` after the acknowledge
};

struct ReceivedCommand {
  uint16_t command = 0;
  uint16_t requestId = 0;
  uint8_t flags = 0;
  uint32_t sourceAddress = 0;
  uint16_t sourcePort = 0;
  std::vector<uint8_t> bytes;
};

struct TestCameraConfig {
  gvcp::DiscoveryInfo identity;
  int namespaceFd = -1;        // camera namespace (setns); -1: the current one
  std::string interfaceName;   // tie the camera's sockets to it (needed for broadcast answers)
  std::string description;     // GenICam XML served from memory at kDescriptionAddress
};

class TestCamera {
 public:
  static constexpr uint32_t kDescriptionAddress = 0x10000;
  static constexpr uint32_t kMemorySize = 0x20000;
  // The timestamp clock the camera declares (0x093C/0x0940): nanoseconds.
  static constexpr uint64_t kTimestampFrequency = 1000000000;

  explicit TestCamera(TestCameraConfig config);
  ~TestCamera();
  TestCamera(const TestCamera&) = delete;
  TestCamera& operator=(const TestCamera&) = delete;

  bool Ok() const { return fd_ >= 0 && streamer_ && streamer_->Ok(); }

  // Faults for one command code (0: any command); queued faults apply in order.
  void AddFault(uint16_t command, Fault fault);
  void ClearFaults();
  void SetAnswering(bool answering) { answering_ = answering; }
  // Answers the next claim of control, then nothing more (a camera lost while connecting).
  void FallSilentOnceControlled() { silentOnceControlled_ = true; }

  std::vector<ReceivedCommand> Commands() const;
  size_t CountOf(uint16_t command) const;
  void ClearCommands();

  uint32_t Register(uint32_t address) const;
  void SetRegister(uint32_t address, uint32_t value);
  std::vector<uint8_t> Memory(uint32_t address, size_t length) const;
  // Writes bytes into the memory map (a description, its URLs), growing it to hold them.
  void PutMemory(uint32_t address, const std::string& bytes);
  gvcp::DiscoveryInfo Identity() const;
  std::string DescriptionUrl() const;
  // CPU time the camera's thread has used (benchmarks take it out of their own figures).
  double CpuSeconds() const;

  // Exclusive control: who holds 0x0A00 (0 when nobody); control lapses when no command
  // from the holder arrives within the heartbeat timeout (0x0938, milliseconds).
  uint32_t ControllerAddress() const;
  // Another controller takes control (as a second application would).
  void GiveControlTo(uint32_t address, uint16_t port);
  // Test packets: the largest packet the path carries, and the fault mode.
  void SetTestPackets(uint32_t pathLimit, TestPacketMode mode, uint32_t lateMs = 60);

  // Acquisition (camera_streamer.h): started by a non-zero write to the AcquisitionStart
  // register, ended by AcquisitionStop, by loss or release of control, or after one frame in
  // single-frame mode. Streams only while a controller holds the camera.
  bool Acquiring() const;
  // As an AcquisitionStart write from the controller would (benchmarks aiming the stream at
  // a socket of their own, with control given by GiveControlTo).
  void StartAcquisition();
  // Manual: acquisition streams nothing by itself; the test sends frames with a GvspSender.
  void SetManualStream(bool manual) { manualStream_ = manual; }
  void EndAcquisition();
  StreamSettings ReadStreamSettings() const;
  uint64_t TimestampTicks() const;
  uint64_t FramesStreamed() const { return streamer_ ? streamer_->FramesSent() : 0; }
  uint16_t LastBlockStreamed() const { return streamer_ ? streamer_->LastBlockId() : 0; }
  // True once the stream thread waits for acquisition (within `timeout`).
  bool WaitStreamIdle(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Faults applied to every streamed frame from now on.
  void SetStreamFaults(std::vector<StreamFault> faults);
  // The next streamed frame carries block id `id`; later ones count on from it.
  void SetNextStreamBlock(uint16_t id);
  // AcquisitionFrameRate and its enable; 0 turns the rate off (frames as fast as they go).
  void SetFrameRate(double framesPerSecond);

  // A default identity: vendor "Lumivex Test", model "TC-1", the given serial and MAC.
  static gvcp::DiscoveryInfo MakeIdentity(const std::string& serial, uint64_t mac, uint32_t ip, uint32_t mask);

 private:
  void Serve();
  void Handle(const uint8_t* data, size_t size, uint32_t sourceAddress, uint16_t sourcePort, uint32_t localAddress);
  bool TakeFault(uint16_t command, Fault& fault);
  std::vector<uint8_t> Answer(uint16_t command, const uint8_t* data, size_t size, uint16_t id, bool& answer);
  void LoadBootstrap();
  void Flood(const Fault& fault, std::vector<uint8_t> ack, int fd, uint32_t destination, uint16_t port, uint32_t from);
  void PutText(uint32_t address, const std::string& text, size_t width);
  // Control bookkeeping (under the mutex): lapses expired control, refreshes the holder's
  // time; a status other than 0 refuses the command (another controller holds control).
  uint32_t CheckControl(uint16_t command, const uint8_t* payload, size_t length, uint32_t source, uint16_t port);
  void ExpireControl() const;
  // Acts on the command registers a write set (under the mutex); true when acquisition
  // may have changed.
  bool ActOnCommandRegisters();
  // A test packet asked for by this WRITEREG, else an empty one.
  struct TestPacket {
    std::vector<uint8_t> bytes;
    uint32_t address = 0;
    uint16_t port = 0;
    uint32_t delayMs = 0;
  };
  TestPacket TestPacketFor(uint16_t command, const uint8_t* payload, size_t length) const;
  void SendTestPacket(const TestPacket& packet);

  TestCameraConfig config_;
  int fd_ = -1;
  int altFd_ = -1;
  int wakeFd_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<bool> answering_{true};
  std::atomic<bool> silentOnceControlled_{false};
  mutable std::mutex mutex_;  // memory, identity, faults, commands
  std::vector<uint8_t> memory_;
  std::map<uint16_t, std::deque<Fault>> faults_;
  std::vector<ReceivedCommand> commands_;
  std::thread thread_;
  // Control state (under the mutex).
  mutable uint32_t controller_ = 0;
  mutable uint16_t controllerPort_ = 0;
  mutable std::chrono::steady_clock::time_point lastControl_{};
  mutable bool lapsed_ = false;  // control ran out: writes refused until it is claimed again
  uint32_t pathLimit_ = 1500;
  TestPacketMode testPacketMode_ = TestPacketMode::kNormal;
  uint32_t testPacketLateMs_ = 60;
  std::vector<std::thread> lateSenders_;
  mutable bool acquiring_ = false;  // under the mutex
  std::atomic<bool> manualStream_{false};
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::unique_ptr<CameraStreamer> streamer_;  // made last, stopped first
};

}  // namespace lmvx::test
