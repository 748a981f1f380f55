/*
 * Serves the GVCP side of the camera from one thread that polls a UDP socket and handles one
 * datagram at a time. A command is recorded, checked against control, carried out on the byte
 * array `memory_`, and its finished acknowledge may then be spoiled by a queued fault before it is
 * sent. The test's own threads reach the same memory, identity, faults and command log through the
 * accessors, with `mutex_` guarding both sides. Acknowledges go out after that mutex is released,
 * so a delayed answer does not block the test. Start-up fills the registers before any thread
 * runs, and shutdown joins the threads before the sockets close.
 */
#include "test_camera.h"

#include "camera_host.h"
#include "platform/udp_io.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace lmvx::test {

using gvcp::Get16;
using gvcp::Get32;
using gvcp::Put16;
using gvcp::Put32;

namespace {

constexpr uint32_t kStatusNotImplemented = 0x8001;
constexpr uint32_t kTimestampFrequencyHigh = 0x093C;
constexpr uint32_t kTimestampFrequencyLow = 0x0940;

// The payload after the 8 header bytes starts as zeros, and callers fill in only what differs. A
// READREG of two registers passes length 8 and gets 16 bytes, with its values going to offsets 8
// and 12.
std::vector<uint8_t> AckHeader(uint16_t status, uint16_t command, uint16_t length, uint16_t id) {
  std::vector<uint8_t> ack(8 + size_t{length}, 0);
  Put16(&ack[0], status);
  Put16(&ack[2], gvcp::AckCodeOf(command));
  Put16(&ack[4], length);
  Put16(&ack[6], id);
  return ack;
}

}  // namespace

gvcp::DiscoveryInfo TestCamera::MakeIdentity(const std::string& serial, uint64_t mac, uint32_t ip, uint32_t mask) {
  gvcp::DiscoveryInfo info;
  info.versionMajor = 2;
  info.versionMinor = 0;
  info.deviceMode = 0x80000001u;  // big-endian registers, UTF-8
  // The 48-bit MAC is split as the registers hold it: 0x020000000001 gives 0x0200 here and
  // 0x00000001 in the low word.
  info.macHigh = static_cast<uint16_t>(mac >> 32);
  info.macLow = static_cast<uint32_t>(mac);
  info.ipConfigOptions = 0x80000007u;
  info.ipConfigCurrent = 0x80000006u;
  info.ip = ip;
  info.subnetMask = mask;
  info.gateway = 0;
  info.manufacturerName = "Lumivex Test";
  info.modelName = "TC-1";
  info.deviceVersion = "1.0";
  info.manufacturerInfo = "scriptable test camera";
  info.serialNumber = serial;
  info.userDefinedName = "cam-" + serial;
  return info;
}

TestCamera::TestCamera(TestCameraConfig config) : config_(std::move(config)), memory_(kMemorySize, 0) {
  LoadBootstrap();
  fd_ = OpenUdpSocket(config_.namespaceFd, gvcp::kPort, config_.interfaceName);
  // Port 0 lets the kernel pick a free port, which gives kWrongSourcePort a source other than the
  // GVCP port.
  altFd_ = OpenUdpSocket(config_.namespaceFd, 0, config_.interfaceName);
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Before the serving thread: it wakes the streamer.
  streamer_ = std::make_unique<CameraStreamer>(*this, config_.namespaceFd, config_.interfaceName);
  if (fd_ >= 0 && altFd_ >= 0 && wakeFd_ >= 0) thread_ = std::thread(&TestCamera::Serve, this);
}

// The order matters. `stop_` is set before the eventfd write, so the loop sees it on waking. The
// serving thread is joined before the late senders because it adds to their list, and the
// descriptors close only after every thread that uses them has ended.
TestCamera::~TestCamera() {
  stop_ = true;
  if (wakeFd_ >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wakeFd_, &one, sizeof one);
  }
  if (thread_.joinable()) thread_.join();
  for (std::thread& sender : lateSenders_) sender.join();  // the serving thread is gone: no new ones
  streamer_.reset();
  for (int fd : {fd_, altFd_, wakeFd_})
    if (fd >= 0) close(fd);
}

// Clears the whole field first, so a shorter text leaves nothing of an older one. A text of
// `width` bytes or more fills the field with no terminating zero, so readers must bound their scan
// as DescriptionUrl does.
void TestCamera::PutText(uint32_t address, const std::string& text, size_t width) {
  std::fill_n(memory_.begin() + address, width, uint8_t{0});
  std::memcpy(&memory_[address], text.data(), std::min(text.size(), width));
}

// Takes no lock because the constructor calls it before any thread exists. The identity then lives
// twice: discovery answers come from `config_.identity`, register reads from `memory_`. Code that
// changes the address must update both, as FORCEIP does.
void TestCamera::LoadBootstrap() {
  const gvcp::DiscoveryInfo& id = config_.identity;
  namespace reg = gvcp::reg;
  Put32(&memory_[reg::kVersion], (uint32_t{id.versionMajor} << 16) | id.versionMinor);
  Put32(&memory_[reg::kDeviceMode], id.deviceMode);
  Put32(&memory_[reg::kMacHigh], id.macHigh);
  Put32(&memory_[reg::kMacLow], id.macLow);
  Put32(&memory_[reg::kIpConfigOptions], id.ipConfigOptions);
  Put32(&memory_[reg::kIpConfigCurrent], id.ipConfigCurrent);
  Put32(&memory_[reg::kCurrentIp], id.ip);
  Put32(&memory_[reg::kCurrentSubnet], id.subnetMask);
  Put32(&memory_[reg::kCurrentGateway], id.gateway);
  PutText(reg::kManufacturerName, id.manufacturerName, 32);
  PutText(reg::kModelName, id.modelName, 32);
  PutText(reg::kDeviceVersion, id.deviceVersion, 32);
  PutText(reg::kManufacturerInfo, id.manufacturerInfo, 48);
  PutText(reg::kSerialNumber, id.serialNumber, 16);
  PutText(reg::kUserDefinedName, id.userDefinedName, 16);
  // The description may fill the map from 0x10000 to its end at 0x20000, 65536 bytes; a longer one
  // is cut, and the URL states the cut length.
  const size_t length = std::min<size_t>(config_.description.size(), kMemorySize - kDescriptionAddress);
  std::memcpy(&memory_[kDescriptionAddress], config_.description.data(), length);
  char url[128];
  // Address and length are hexadecimal without a prefix: a 5000-byte description gives
  // "Local:lmvx_test_camera.xml;10000;1388".
  std::snprintf(url, sizeof url, "Local:lmvx_test_camera.xml;%X;%zX", kDescriptionAddress, length);
  PutText(reg::kFirstUrl, url, 512);
  Put32(&memory_[reg::kGvcpCapability], 0xF8000007u);
  Put32(&memory_[reg::kHeartbeatTimeout], 3000);
  // The 64-bit frequency spans two registers; 1000000000 fits in the low one, so the high word is
  // 0.
  Put32(&memory_[kTimestampFrequencyHigh], static_cast<uint32_t>(kTimestampFrequency >> 32));
  Put32(&memory_[kTimestampFrequencyLow], static_cast<uint32_t>(kTimestampFrequency));
}

// Reads the URL back from memory, so it reflects a URL that a test placed there with PutMemory.
std::string TestCamera::DescriptionUrl() const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto* text = reinterpret_cast<const char*>(&memory_[gvcp::reg::kFirstUrl]);
  return std::string(text, strnlen(text, 512));
}

void TestCamera::AddFault(uint16_t command, Fault fault) {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_[command].push_back(fault);
}

void TestCamera::ClearFaults() {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.clear();
}

// The caller holds `mutex_`. The command's own queue is tried before the one under key 0, which
// matches any command. A fault with `times` 2 is used twice and then removed; one with -1 is never
// counted down, so it hides those queued behind it until ClearFaults.
bool TestCamera::TakeFault(uint16_t command, Fault& fault) {
  for (uint16_t key : {command, uint16_t{0}}) {
    auto found = faults_.find(key);
    if (found == faults_.end() || found->second.empty()) continue;
    Fault& front = found->second.front();
    fault = front;
    if (front.times > 0 && --front.times == 0) found->second.pop_front();
    return true;
  }
  return false;
}

std::vector<ReceivedCommand> TestCamera::Commands() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return commands_;
}

size_t TestCamera::CountOf(uint16_t command) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<size_t>(std::count_if(commands_.begin(), commands_.end(),
                                           [&](const ReceivedCommand& c) { return c.command == command; }));
}

void TestCamera::ClearCommands() {
  std::lock_guard<std::mutex> lock(mutex_);
  commands_.clear();
}

uint32_t TestCamera::Register(uint32_t address) const {
  std::lock_guard<std::mutex> lock(mutex_);
  ExpireControl();
  return address + 4 <= memory_.size() ? Get32(&memory_[address]) : 0;
}

// Writes memory directly: no control check runs, and command registers are not acted on until
// Handle accepts a further command. An address changed here does not reach the identity that
// discovery reports.
void TestCamera::SetRegister(uint32_t address, uint32_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (address + 4 <= memory_.size()) Put32(&memory_[address], value);
}

void TestCamera::PutMemory(uint32_t address, const std::string& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  const size_t end = size_t{address} + bytes.size();
  // Growth is rounded up to a whole word, so an end of 0x20001 makes the size 0x20004. Reads work
  // in aligned words and could not reach the last bytes otherwise.
  if (end > memory_.size()) memory_.resize((end + 3) & ~size_t{3}, 0);
  std::memcpy(memory_.data() + address, bytes.data(), bytes.size());
}

std::vector<uint8_t> TestCamera::Memory(uint32_t address, size_t length) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // The address is tested first so that the subtraction cannot wrap, and subtracting instead of
  // adding keeps a huge length from overflowing.
  if (address > memory_.size() || length > memory_.size() - address) return {};
  return std::vector<uint8_t>(memory_.begin() + address, memory_.begin() + address + length);
}

gvcp::DiscoveryInfo TestCamera::Identity() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return config_.identity;
}

// Runs on the camera's thread until `stop_` is set. Handle is called from here, so whatever it
// sleeps or floods for also holds back the commands waiting in the socket.
void TestCamera::Serve() {
  std::vector<uint8_t> buffer(65536);
  const int one = 1;
  // Makes the kernel report the address each datagram was sent to, which Handle uses as the source
  // of its answer.
  setsockopt(fd_, IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
  pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  while (!stop_) {
    // There is no timeout, so an idle camera uses no CPU and only the eventfd can get it out for
    // shutdown. An interrupted poll is simply retried.
    if (poll(fds, 2, -1) < 0) continue;
    if (stop_) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    platform::UdpArrival arrival;
    // Poll may report a datagram that the kernel then discards, for instance over a bad checksum;
    // without MSG_DONTWAIT the thread could block here and miss the wake-up.
    const ssize_t got = platform::ReceiveDatagram(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT, arrival);
    if (got <= 0 || arrival.truncated) continue;
    Handle(buffer.data(), static_cast<size_t>(got), arrival.source, arrival.sourcePort, arrival.destination);
  }
}

void TestCamera::Handle(const uint8_t* data, size_t size, uint32_t sourceAddress, uint16_t sourcePort,
                        uint32_t localAddress) {
  if (size < gvcp::kHeaderSize || data[0] != gvcp::kKey) return;
  const uint16_t command = Get16(data + 2);
  const uint16_t length = Get16(data + 4);
  const uint16_t id = Get16(data + 6);
  // The declared length must fit in what arrived. Surplus bytes are recorded with the command but
  // not passed to Answer.
  if (gvcp::kHeaderSize + size_t{length} > size) return;
  Fault fault;
  bool faulty = false;
  bool answer = false;
  std::vector<uint8_t> ack;
  TestPacket testPacket;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before the silence and control checks, so tests also see commands that were ignored
    // or refused.
    commands_.push_back({command, id, data[1], sourceAddress, sourcePort, std::vector<uint8_t>(data, data + size)});
    if (!answering_) return;
    const uint32_t refused = CheckControl(command, data + gvcp::kHeaderSize, length, sourceAddress, sourcePort);
    if (refused != 0) {
      answer = true;
      // A refused WRITEREG still carries its 4-byte payload, whose zeros report that no register
      // was written.
      ack = AckHeader(static_cast<uint16_t>(refused), command, command == gvcp::kWriteRegCmd ? 4 : 0, id);
    } else {
      ack = Answer(command, data, gvcp::kHeaderSize + length, id, answer);
      testPacket = TestPacketFor(command, data + gvcp::kHeaderSize, length);
      if (ActOnCommandRegisters()) streamer_->Wake();
    }
    // An ordinary test packet leaves here, ahead of the acknowledge. The empty packet of other
    // commands also has delay 0 and takes this path.
    if (testPacket.delayMs == 0) SendTestPacket(testPacket);
    // A command that asks for no acknowledge has already taken effect by now. Returning before
    // TakeFault keeps it from using up a queued fault.
    if (!answer || (data[1] & gvcp::kFlagAckRequested) == 0) return;
    faulty = TakeFault(command, fault);
  }
  if (testPacket.delayMs != 0) {
    // Late: after the acknowledge, from a thread of its own.
    std::lock_guard<std::mutex> lock(mutex_);
    // The packet is captured by value because Handle's local is gone when the thread wakes. The
    // destructor joins the thread, which keeps `this` valid.
    lateSenders_.emplace_back([this, testPacket] {
      std::this_thread::sleep_for(std::chrono::milliseconds(testPacket.delayMs));
      SendTestPacket(testPacket);
    });
  }
  int fd = fd_;
  uint32_t destination = sourceAddress;
  // The standard lets a device answer a discovery by broadcast when asked (flag 0x10).
  if (command == gvcp::kDiscoveryCmd && (data[1] & 0x10) != 0) destination = gvcp::kBroadcastAddress;
  if (faulty) {
    switch (fault.kind) {
      case FaultKind::kDrop: return;
      case FaultKind::kDelay: std::this_thread::sleep_for(std::chrono::milliseconds(fault.value)); break;
      case FaultKind::kWrongStatus: Put16(&ack[0], static_cast<uint16_t>(fault.value)); break;
      case FaultKind::kWrongLength:
        // Growing pads with zeros: value 6 makes a 14-byte datagram whose length field says 6.
        // kShort, by contrast, can only cut.
        ack.resize(8 + fault.value);
        Put16(&ack[4], static_cast<uint16_t>(fault.value));
        break;
      case FaultKind::kShort: ack.resize(std::min<size_t>(ack.size(), fault.value)); break;
      case FaultKind::kHeaderOnly:
        ack.resize(8);
        Put16(&ack[4], 0);
        break;
      case FaultKind::kWrongCount:
        if (command == gvcp::kReadRegCmd) {
          // Value 3 gives 20 bytes and a length of 12, however many registers were asked for.
          ack.resize(8 + 4 * size_t{fault.value});
          Put16(&ack[4], static_cast<uint16_t>(4 * fault.value));
        } else if (ack.size() >= 12) {
          // Offset 10 holds the count of registers or bytes written in WRITEREG and WRITEMEM
          // answers.
          Put16(&ack[10], static_cast<uint16_t>(fault.value));
        }
        break;
      case FaultKind::kWrongId: Put16(&ack[6], static_cast<uint16_t>(id + 1)); break;
      case FaultKind::kWrongValue: {
        // Past the header (and a READMEM answer's address), every word read is `value`; with
        // an address, only the word read at it.
        const size_t first = command == gvcp::kReadRegCmd ? 8 : command == gvcp::kReadMemCmd ? 12 : ack.size();
        for (size_t at = first; at + 4 <= ack.size(); at += 4) {
          // Finds which register the word at `at` came from. In a READREG answer the word at
          // offset 12 matches the request's second address, at payload offset 4; in a READMEM
          // answer the word at 16 is the start address plus 4.
          const uint32_t address = command == gvcp::kReadRegCmd ? Get32(data + gvcp::kHeaderSize + (at - 8))
                                                                : Get32(&ack[8]) + static_cast<uint32_t>(at - 12);
          if (fault.address == 0 || address == fault.address) Put32(&ack[at], fault.value);
        }
        break;
      }
      case FaultKind::kWrongSourcePort: fd = altFd_; break;
      case FaultKind::kMacZero:
        // The MAC is at payload offset 10 of a discovery answer, hence bytes 18 to 23 after the
        // 8-byte header; the current IP at 44 is payload offset 36.
        if (ack.size() >= 24) std::fill(ack.begin() + 18, ack.begin() + 24, uint8_t{0});
        break;
      case FaultKind::kBroadcast: destination = gvcp::kBroadcastAddress; break;
      case FaultKind::kReportAddress:
        if (ack.size() >= 48) gvcp::Put32(&ack[44], fault.value);
        break;
      case FaultKind::kFloodAcks:
      case FaultKind::kFloodGarbage: break;
    }
  }
  // Answer from the address the command was sent to, as a camera with several does.
  const bool unicast = localAddress != 0 && localAddress != gvcp::kBroadcastAddress &&
                       destination != gvcp::kBroadcastAddress;
  const uint32_t from = unicast ? localAddress : 0;
  platform::SendDatagram(fd, ack.data(), ack.size(), destination, sourcePort, from, 0);
  if (faulty && (fault.kind == FaultKind::kFloodAcks || fault.kind == FaultKind::kFloodGarbage))
    Flood(fault, std::move(ack), fd, destination, sourcePort, from);
}

// Takes its own copy of the answer because it rewrites it for each datagram. `stop_` is checked
// every round so that a large count does not hold up the destructor.
void TestCamera::Flood(const Fault& fault, std::vector<uint8_t> ack, int fd, uint32_t destination, uint16_t port,
                       uint32_t from) {
  uint32_t noise = 0x9E3779B9u;
  for (uint32_t i = 0; i < fault.value && !stop_; ++i) {
    if (fault.kind == FaultKind::kFloodAcks) {
      if (ack.size() >= 24) {
        Put16(&ack[18], 0x0200);  // locally administered MACs, one per datagram
        Put32(&ack[20], i);
      }
    } else {
      // Sizes run from 8 to 548 bytes: 8 for the first datagram, 45 for the second, 82 for the
      // third.
      ack.resize(8 + (i * 37) % 541);
      for (auto& byte : ack) {
        // A fixed seed makes the junk the same on every run. The top byte is taken because the low
        // bits of such a generator repeat after short cycles.
        noise = noise * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(noise >> 24);
      }
    }
    // A full send buffer makes the send fail: the flood goes on, as a hostile peer's would.
    platform::SendDatagram(fd, ack.data(), ack.size(), destination, port, from, 0);
  }
}

// The caller holds `mutex_`, and `size` is the header plus the declared length, at least the 8
// header bytes. `answer` turns false only for a FORCEIP meant for another MAC.
std::vector<uint8_t> TestCamera::Answer(uint16_t command, const uint8_t* data, size_t size, uint16_t id,
                                        bool& answer) {
  answer = true;
  const uint8_t* payload = data + gvcp::kHeaderSize;
  const size_t length = size - gvcp::kHeaderSize;
  // Checks against the present size, since PutMemory may have grown the map, and subtracts so that
  // a high address cannot wrap.
  const auto validRange = [this](uint32_t address, size_t bytes) {
    return address % 4 == 0 && address <= memory_.size() && bytes <= memory_.size() - address;
  };
  switch (command) {
    case gvcp::kDiscoveryCmd:
      return gvcp::BuildDiscoveryAck(config_.identity, 0, id);
    case gvcp::kForceIpCmd: {
      // The last field read is the gateway at payload bytes 52 to 55, so anything under 56 bytes
      // is refused.
      if (length < 56) return AckHeader(gvcp::kStatusInvalidParameter, command, 0, id);
      const uint64_t mac = (uint64_t{Get16(payload + 2)} << 32) | Get32(payload + 4);
      if (mac != config_.identity.Mac()) {
        answer = false;  // addressed to another device
        return {};
      }
      config_.identity.ip = Get32(payload + 20);
      config_.identity.subnetMask = Get32(payload + 36);
      config_.identity.gateway = Get32(payload + 52);
      Put32(&memory_[gvcp::reg::kCurrentIp], config_.identity.ip);
      Put32(&memory_[gvcp::reg::kCurrentSubnet], config_.identity.subnetMask);
      Put32(&memory_[gvcp::reg::kCurrentGateway], config_.identity.gateway);
      return AckHeader(0, command, 0, id);
    }
    case gvcp::kReadRegCmd: {
      // Bytes that do not fill a word are ignored, so length 10 reads two registers. At a bad
      // address the values already read stay, the rest are zero, and the answer keeps its full
      // length.
      const size_t count = length / 4;
      auto ack = AckHeader(0, command, static_cast<uint16_t>(4 * count), id);
      for (size_t i = 0; i < count; ++i) {
        const uint32_t address = Get32(payload + 4 * i);
        if (!validRange(address, 4)) {
          Put16(&ack[0], gvcp::kStatusInvalidAddress);
          break;
        }
        Put32(&ack[8 + 4 * i], Get32(&memory_[address]));
      }
      return ack;
    }
    case gvcp::kWriteRegCmd: {
      const size_t count = length / 8;
      auto ack = AckHeader(0, command, 4, id);
      size_t written = 0;
      // Stops at the first bad address and keeps the earlier writes. With three pairs and the
      // second one bad, the answer carries the error status and index 1.
      for (; written < count; ++written) {
        const uint32_t address = Get32(payload + 8 * written);
        if (!validRange(address, 4)) {
          Put16(&ack[0], gvcp::kStatusInvalidAddress);
          break;
        }
        Put32(&memory_[address], Get32(payload + 8 * written + 4));
      }
      Put16(&ack[10], static_cast<uint16_t>(written));
      return ack;
    }
    case gvcp::kReadMemCmd: {
      if (length < 8) return AckHeader(gvcp::kStatusInvalidParameter, command, 0, id);
      const uint32_t address = Get32(payload);
      // The count is the 16-bit word at payload offset 6; the two bytes before it are skipped.
      const uint16_t count = Get16(payload + 6);
      if (count % 4 != 0 || count > gvcp::kMaxReadMemBytes || !validRange(address, count)) {
        auto ack = AckHeader(gvcp::kStatusInvalidAddress, command, 4, id);
        Put32(&ack[8], address);
        return ack;
      }
      auto ack = AckHeader(0, command, static_cast<uint16_t>(4 + count), id);
      Put32(&ack[8], address);
      std::memcpy(&ack[12], &memory_[address], count);
      return ack;
    }
    case gvcp::kWriteMemCmd: {
      if (length < 4) return AckHeader(gvcp::kStatusInvalidParameter, command, 0, id);
      const uint32_t address = Get32(payload);
      const size_t count = length - 4;
      auto ack = AckHeader(0, command, 4, id);
      // Checked before the copy, so unlike WRITEREG a refused WRITEMEM changes nothing.
      if (!validRange(address, count)) {
        Put16(&ack[0], gvcp::kStatusInvalidAddress);
        return ack;
      }
      std::memcpy(&memory_[address], payload + 4, count);
      Put16(&ack[10], static_cast<uint16_t>(count));
      return ack;
    }
    default:
      return AckHeader(kStatusNotImplemented, command, 0, id);
  }
}

// Reads the CPU clock of the serving thread alone; the streamer and late senders are not included.
// Gives 0.0 when that thread was never started or its clock cannot be read.
double TestCamera::CpuSeconds() const {
  clockid_t clock{};
  timespec now{};
  auto& thread = const_cast<std::thread&>(thread_);
  if (!thread.joinable() || pthread_getcpuclockid(thread.native_handle(), &clock) != 0) return 0.0;
  if (clock_gettime(clock, &now) != 0) return 0.0;
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace lmvx::test
