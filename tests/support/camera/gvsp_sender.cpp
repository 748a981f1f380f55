/*
 * Builds GVSP frames as lists of datagrams, damages them on request and sends them over UDP. An
 * image becomes a leader, numbered payload packets and a trailer; WithFaults then alters that
 * list, and SendPackets passes it to the kernel in batches. Packet size, destination and port come
 * from the camera's registers at the time of use. The fault code relies on the packet's position
 * in the list being its packet id, and on the fixed byte offsets laid out by GvspHeader.
 */
#include "support/camera/gvsp_sender.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "acquisition/bitmap_geometry.h"
#include "support/camera/camera_host.h"
#include "support/camera/test_camera.h"

namespace lmvx::test {

namespace {
// Writes the lowest `bytes` bytes, highest first, and drops anything above them: 0x010203 in 3
// bytes gives 01 02 03.
void PutBe(Datagram& out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
}  // namespace

std::vector<uint8_t> PatternBytes(uint64_t size, uint32_t blockId) {
  std::vector<uint8_t> bytes(size);
  // The block id shifts the pattern, so consecutive frames differ: for block 5, byte 10 is (70 +
  // 5) % 251 = 75.
  for (uint64_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 7 + blockId) % 251);
  // Stamps the block id over the first four bytes, big-endian: block 5 starts 00 00 00 05. A
  // smaller buffer gets only the leading bytes of the stamp.
  for (size_t i = 0; i < 4 && i < size; ++i) bytes[i] = static_cast<uint8_t>(blockId >> (24 - 8 * i));
  return bytes;
}

GvspImage PatternImage(uint16_t blockId, uint32_t pixelType, uint32_t width, uint32_t height, uint16_t paddingX,
                       uint16_t paddingY) {
  GvspImage image;
  image.blockId = blockId;
  image.pixelType = pixelType;
  image.width = width;
  image.height = height;
  image.paddingX = paddingX;
  image.paddingY = paddingY;
  image.timestamp = 0x0102030400000000ull + blockId;
  const auto geometry = ComputeBitmapGeometry(pixelType, width, height, paddingX, paddingY);
  // When no geometry can be computed the image has no data, and its frame is just a leader and a
  // trailer.
  image.data = PatternBytes(geometry ? geometry->size : 0, blockId);
  return image;
}

// Each tag follows its data, so a reader finds the chunks by walking back from the end. A 24-byte
// part takes 32 bytes here.
std::vector<uint8_t> ChunkLayout(const std::vector<ChunkPart>& parts) {
  std::vector<uint8_t> out;
  for (const ChunkPart& part : parts) {
    out.insert(out.end(), part.data.begin(), part.data.end());
    PutBe(out, part.id, 4);
    PutBe(out, part.data.size(), 4);
  }
  return out;
}

// Always 8 bytes: status in 0-1, block id in 2-3, format in 4, packet id in 5-7. The packet id is
// cut to 24 bits. SetId and WithFaults write to these offsets directly, so a change here must be
// made there too.
Datagram GvspHeader(uint16_t status, uint16_t blockId, uint8_t format, uint32_t packetId) {
  Datagram out;
  PutBe(out, status, 2);
  PutBe(out, blockId, 2);
  out.push_back(format);
  PutBe(out, packetId, 3);
  return out;
}

Datagram GvspLeader(const GvspImage& image) {
  Datagram out = GvspHeader(0, image.blockId, 1, 0);
  PutBe(out, 0, 2);
  PutBe(out, image.payloadType, 2);
  PutBe(out, image.timestamp, 8);
  // Other payload types end here at 20 bytes; an image leader goes on to 44.
  if (image.payloadType != 1) return out;
  PutBe(out, image.pixelType, 4);
  PutBe(out, image.width, 4);
  PutBe(out, image.height, 4);
  PutBe(out, image.offsetX, 4);
  PutBe(out, image.offsetY, 4);
  PutBe(out, image.paddingX, 2);
  PutBe(out, image.paddingY, 2);
  return out;
}

Datagram GvspTrailer(const GvspImage& image, uint32_t packetId) {
  Datagram out = GvspHeader(0, image.blockId, 2, packetId);
  PutBe(out, 0, 2);
  PutBe(out, image.payloadType, 2);
  PutBe(out, image.height, 4);
  return out;
}

Datagram GvspPayload(uint16_t blockId, uint32_t packetId, const uint8_t* data, size_t size) {
  Datagram out = GvspHeader(0, blockId, 3, packetId);
  out.insert(out.end(), data, data + size);
  return out;
}

// `payloadBytes` must not be 0, or the loop would not advance. For 307200 bytes at 1464 per
// packet, ids 1 to 210 carry data, the last one 1224 bytes, and the trailer gets id 211.
std::vector<Datagram> GvspFrame(const GvspImage& image, size_t payloadBytes) {
  std::vector<Datagram> out{GvspLeader(image)};
  uint32_t id = 1;
  for (size_t at = 0; at < image.data.size(); at += payloadBytes, ++id)
    out.push_back(GvspPayload(image.blockId, id, image.data.data() + at, std::min(payloadBytes, image.data.size() - at)));
  out.push_back(GvspTrailer(image, id));
  return out;
}

}  // namespace lmvx::test

namespace lmvx::test {

namespace {
constexpr uint32_t kPortRegister = 0x0D00, kPacketSizeRegister = 0x0D04, kDestinationRegister = 0x0D18;
constexpr size_t kHeaders = 20 + 8 + 8;  // IP, UDP, GVSP

void SetId(Datagram& d, uint32_t id) {
  d[5] = static_cast<uint8_t>(id >> 16);
  d[6] = static_cast<uint8_t>(id >> 8);
  d[7] = static_cast<uint8_t>(id);
}
}  // namespace

std::vector<Datagram> WithFaults(std::vector<Datagram> frame, const std::vector<StreamFault>& faults) {
  // The frame must hold at least a leader and a trailer, or this subtraction wraps around.
  const size_t payloads = frame.size() - 2;
  for (const StreamFault& f : faults) {
    if (f.kind == StreamFaultKind::kDropLeader || f.kind == StreamFaultKind::kShortLeader) {
      if (f.kind == StreamFaultKind::kShortLeader) frame.front().resize(f.value);
      else frame.front().clear();
      continue;
    }
    if (f.kind == StreamFaultKind::kDropTrailer) {
      // Dropped packets are emptied, not erased, so the positions of the others still match their
      // packet ids.
      frame.back().clear();
      continue;
    }
    // Position 0 is the leader and payloads + 1 the trailer; the faults below apply to payload
    // packets only, and other positions are ignored.
    if (f.packet == 0 || f.packet > payloads) continue;
    Datagram& d = frame[f.packet];
    switch (f.kind) {
      case StreamFaultKind::kDropPayload: d.clear(); break;
      // The value counts the bytes kept after the 8-byte header; the minimum keeps a short packet
      // from growing.
      case StreamFaultKind::kTruncate: d.resize(std::min(d.size(), 8 + size_t{f.value})); break;
      case StreamFaultKind::kBadStatus: d[0] = static_cast<uint8_t>(f.value >> 8); d[1] = static_cast<uint8_t>(f.value); break;
      case StreamFaultKind::kExtendedFormat: d[4] = 0x81; break;
      case StreamFaultKind::kIdZero: SetId(d, 0); break;
      // The trailer has id payloads + 1, so this is the first id past the frame: 212 for 210
      // payload packets.
      case StreamFaultKind::kIdPastEnd: SetId(d, static_cast<uint32_t>(payloads + 2)); break;
      default: break;
    }
  }
  // Order changes last, so they move the packets as faulted.
  std::vector<Datagram> out;
  for (size_t i = 0; i < frame.size(); ++i) {
    bool duplicate = false, swap = false;
    for (const StreamFault& f : faults) {
      duplicate |= f.kind == StreamFaultKind::kDuplicate && f.packet == i;
      swap |= f.kind == StreamFaultKind::kSwapWithNext && f.packet == i && i + 1 < frame.size();
    }
    // A swap at 3 sends 1 2 4 3 5. The moved packet is sent on the next round, when the loop
    // reaches its new position.
    if (swap) std::swap(frame[i], frame[i + 1]);
    out.push_back(frame[i]);
    if (duplicate) out.push_back(frame[i]);
  }
  // Packets emptied by the drop faults leave the list here, after positions no longer matter.
  std::erase_if(out, [](const Datagram& d) { return d.empty(); });
  return out;
}

GvspSender::GvspSender(TestCamera& camera, int namespaceFd, const std::string& interfaceName)
    : camera_(camera), fd_(OpenUdpSocket(namespaceFd, 0, interfaceName)) {}

GvspSender::~GvspSender() {
  if (fd_ >= 0) ::close(fd_);
}

bool GvspSender::DestinationAllowed(uint32_t address) {
  return (address >> 24) == 127 || (address >> 16) == 0xA9FE;  // loopback, 169.254.0.0/16
}

// The register's low 16 bits count the whole IP packet, so 1500 leaves 1464 bytes for data. Sizes
// of 100 or less give 64, which also keeps the step in GvspFrame above zero.
size_t GvspSender::PayloadBytes() const {
  const size_t packet = camera_.Register(kPacketSizeRegister) & 0xFFFF;
  return packet > kHeaders + 64 ? packet - kHeaders : 64;
}

// Builds without sending, so CameraStreamer can space the packets out itself.
std::vector<Datagram> GvspSender::Packets(const GvspImage& image, const std::vector<StreamFault>& faults) const {
  return WithFaults(GvspFrame(image, PayloadBytes()), faults);
}

bool GvspSender::Send(const GvspImage& image, const std::vector<StreamFault>& faults) {
  const std::vector<Datagram> datagrams = Packets(image, faults);
  return SendPackets(datagrams.data(), datagrams.size());
}

bool GvspSender::SendPackets(const Datagram* first, size_t count) {
  const uint32_t destination = camera_.Register(kDestinationRegister);
  const uint16_t port = static_cast<uint16_t>(camera_.Register(kPortRegister));
  // Checked on each call, because the registers can change between the packets of a delayed frame.
  if (fd_ < 0 || port == 0 || !DestinationAllowed(destination)) return false;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(destination);
  // Both arrays get their full size up front, since each message points into `pieces` and a
  // reallocation would leave those pointers dangling. The messages share the one address `to`.
  std::vector<iovec> pieces(count);
  std::vector<mmsghdr> messages(count);
  for (size_t i = 0; i < count; ++i) {
    pieces[i] = {const_cast<uint8_t*>(first[i].data()), first[i].size()};
    messages[i] = mmsghdr{};
    messages[i].msg_hdr.msg_name = &to;
    messages[i].msg_hdr.msg_namelen = sizeof to;
    messages[i].msg_hdr.msg_iov = &pieces[i];
    messages[i].msg_hdr.msg_iovlen = 1;
  }
  // sendmmsg may accept fewer messages than asked, and Linux caps a call at 1024, so the loop
  // resumes after the last one taken. A count of 0 sends nothing and returns true.
  for (size_t sent = 0; sent < messages.size();) {
    const int n = ::sendmmsg(fd_, messages.data() + sent, static_cast<unsigned>(messages.size() - sent), 0);
    // Packets accepted by earlier rounds are already on their way, so false can also mean a partly
    // sent frame.
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace lmvx::test
