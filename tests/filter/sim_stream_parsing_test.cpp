// The simulated filter driver's reading of the network: IPv4/UDP packets as the adapter
// delivers them, and GVSP frames assembled from datagrams in the shapes real cameras send,
// with the faults a network causes (lost, repeated, reordered, cut or foreign packets).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/camera/gvsp_sender.h"
#include "support/drivers/sim_gvsp_assembler.h"
#include "support/drivers/sim_packet_tap.h"

namespace lmvx::sim {
namespace {

using test::Datagram;
using test::StreamFault;
using test::StreamFaultKind;

constexpr uint32_t kWidth = 64, kHeight = 48;  // 3072 bytes: packets of 1000, 1000, 1000, 72
// Payload packet n starts at byte (n - 1) * 1000, which gives the byte ranges in the fault table:
// packet 2 is 1000..1999, packet 4 the last 72 bytes.
constexpr size_t kPacketPayload = 1000;

// Collects frames in the order the assembler finishes them. A frame still open after the last
// datagram is not returned; it stays in the caller's assembler.
std::vector<SimFilterFrame> Assemble(SimGvspAssembler& assembler, const std::vector<Datagram>& datagrams) {
  std::vector<SimFilterFrame> frames;
  for (const Datagram& d : datagrams)
    assembler.OnDatagram(d.data(), d.size(), [&](SimFilterFrame&& f) { frames.push_back(std::move(f)); });
  return frames;
}

// Yields six datagrams without faults: the leader at index 0, payload packets 1 to 4, and the
// trailer at index 5. Fault positions use the same numbering.
std::vector<Datagram> Frame(uint16_t blockId, const std::vector<StreamFault>& faults = {}) {
  return test::WithFaults(test::GvspFrame(test::PatternImage(blockId, 0x01080001, kWidth, kHeight), kPacketPayload),
                          faults);
}

// `missing` counts the leader and trailer as well as payload packets, so it can be 1 with no byte
// lost. Equal zeroFrom and zeroTo mean that every pixel arrived.
struct FaultCase {
  const char* what;
  StreamFault fault;
  uint32_t missing;
  size_t zeroFrom, zeroTo;  // bytes that never arrived read 0
  bool geometry;            // the leader's geometry came through
};

// Sends a damaged block 7 and then a whole block 8 through one assembler, to show that a fault
// costs only its own frame.
TEST(SimGvspAssembler, FramesWithNetworkFaults) {
  // A trailer ends the frame at once, so when it overtakes packet 4 that packet comes too late and
  // 3000..3071 stay zero. A packet cut to 10 bytes did arrive, so nothing is missing, yet
  // 1010..1999 read zero. A leader that comes after the first payload packet still supplies the
  // geometry.
  const FaultCase cases[] = {
      {"lost middle packet", {StreamFaultKind::kDropPayload, 2, 0}, 1, 1000, 2000, true},
      {"lost first packet", {StreamFaultKind::kDropPayload, 1, 0}, 1, 0, 1000, true},
      {"lost leader", {StreamFaultKind::kDropLeader, 0, 0}, 1, 0, 0, false},
      {"lost trailer (ended by the next block)", {StreamFaultKind::kDropTrailer, 0, 0}, 1, 0, 0, true},
      {"repeated packet", {StreamFaultKind::kDuplicate, 2, 0}, 0, 0, 0, true},
      {"reordered packets", {StreamFaultKind::kSwapWithNext, 1, 0}, 0, 0, 0, true},
      {"leader after a payload packet", {StreamFaultKind::kSwapWithNext, 0, 0}, 0, 0, 0, true},
      {"trailer before the last packet", {StreamFaultKind::kSwapWithNext, 4, 0}, 1, 3000, 3072, true},
      {"packet cut short", {StreamFaultKind::kTruncate, 2, 10}, 0, 1010, 2000, true},
      {"error status", {StreamFaultKind::kBadStatus, 3, 0x8001}, 1, 2000, 3000, true},
      {"extended-id format", {StreamFaultKind::kExtendedFormat, 2, 0}, 1, 1000, 2000, true},
      {"leader too short for its geometry", {StreamFaultKind::kShortLeader, 0, 30}, 1, 0, 0, false},
      {"packet id 0", {StreamFaultKind::kIdZero, 2, 0}, 1, 1000, 2000, true},
      {"packet id past the trailer", {StreamFaultKind::kIdPastEnd, 2, 0}, 1, 1000, 2000, true},
  };
  const std::vector<uint8_t> whole = test::PatternImage(7, 0x01080001, kWidth, kHeight).data;
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.what);
    SimGvspAssembler assembler(1 << 20);
    std::vector<Datagram> datagrams = Frame(7, {c.fault});
    // Block 8 is also what ends block 7 when its trailer is lost; without it that case would yield
    // no frame.
    const std::vector<Datagram> next = Frame(8);
    datagrams.insert(datagrams.end(), next.begin(), next.end());
    const std::vector<SimFilterFrame> frames = Assemble(assembler, datagrams);
    ASSERT_EQ(frames.size(), 2u);
    const SimFilterFrame& f = frames[0];
    EXPECT_EQ(f.blockId, 7u);
    EXPECT_EQ(f.missingPackets, c.missing);
    // Without a usable leader the size reads 0, but the pixels are still kept and compared below.
    EXPECT_EQ(f.sizeX, c.geometry ? kWidth : 0u);
    EXPECT_EQ(f.sizeY, c.geometry ? kHeight : 0u);
    // Only the first 3072 bytes are compared, so a longer payload is accepted; a shorter one would
    // make the loop read past its end.
    ASSERT_GE(f.payload.size(), whole.size());
    for (size_t i = 0; i < whole.size(); ++i) {
      const bool lost = i >= c.zeroFrom && i < c.zeroTo;
      ASSERT_EQ(f.payload[i], lost ? 0 : whole[i]) << "byte " << i;
    }
    EXPECT_EQ(frames[1].blockId, 8u);
    EXPECT_EQ(frames[1].missingPackets, 0u) << "the next frame is untouched";
    EXPECT_EQ(frames[1].payload, test::PatternImage(8, 0x01080001, kWidth, kHeight).data);
  }
}

TEST(SimGvspAssembler, WholeFrameKeepsTheLeaderFields) {
  // Width and height, both offsets and both paddings differ from each other, so swapped fields
  // would show. Block id 300 needs both bytes of the 16-bit field.
  test::GvspImage image = test::PatternImage(300, 0x01080009, 33, 5, 3, 2);  // BayerRG8, padded
  image.offsetX = 16;
  image.offsetY = 8;
  // All eight bytes differ, so a wrong byte order or exchanged 32-bit halves cannot pass.
  image.timestamp = 0x0102030405060708ull;
  SimGvspAssembler assembler(1 << 20);
  const auto frames = Assemble(assembler, test::GvspFrame(image, 64));
  ASSERT_EQ(frames.size(), 1u);
  const SimFilterFrame& f = frames[0];
  EXPECT_EQ(f.blockId, 300u);
  EXPECT_EQ(f.pixelType, 0x01080009u);
  EXPECT_EQ(f.sizeX, 33u);
  EXPECT_EQ(f.sizeY, 5u);
  EXPECT_EQ(f.offsetX, 16u);
  EXPECT_EQ(f.offsetY, 8u);
  EXPECT_EQ(f.paddingX, 3u);
  EXPECT_EQ(f.paddingY, 2u);
  EXPECT_EQ(f.timestamp, 0x0102030405060708ull);
  EXPECT_EQ(f.payloadType, kPayloadTypeImage);
  EXPECT_EQ(f.missingPackets, 0u);
  EXPECT_EQ(f.payload, image.data);
}

TEST(SimGvspAssembler, ChunkFrames) {
  test::GvspImage image;
  image.blockId = 5;
  image.payloadType = kPayloadTypeChunk;
  image.timestamp = 99;
  // With 16-byte packets the 40-byte chunk is split across several of them. The assembler returns
  // the chunk layout as raw bytes and does not take it apart.
  image.data = test::ChunkLayout({{0, test::PatternBytes(40, 5)}, {0xA5A5, {1, 2, 3, 4}}});
  SimGvspAssembler assembler(1 << 20);
  const auto frames = Assemble(assembler, test::GvspFrame(image, 16));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].payloadType, kPayloadTypeChunk);
  EXPECT_EQ(frames[0].timestamp, 99u);
  EXPECT_EQ(frames[0].payload, image.data);
}

TEST(SimGvspAssembler, LatePacketsOfAnEndedFrameAndForeignDatagramsAreIgnored) {
  SimGvspAssembler assembler(1 << 20);
  std::vector<Datagram> datagrams = Frame(1);
  // Payload packet 2 of block 1. Sent again after the trailer, it must neither reopen the block
  // nor produce a second frame.
  const Datagram late = datagrams[2];
  datagrams.push_back(late);                        // after the trailer
  datagrams.push_back({1, 2, 3});                   // shorter than a header
  datagrams.push_back(test::GvspHeader(0, 0, 3, 1));  // block 0
  datagrams.push_back(test::GvspHeader(0, 2, 9, 1));  // unknown format
  datagrams.push_back(test::GvspHeader(0, 2, 3, 1));  // an empty payload packet
  const auto frames = Assemble(assembler, datagrams);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].missingPackets, 0u);
  // Exactly the five datagrams added after the frame; its own six are not counted.
  EXPECT_EQ(assembler.Ignored(), 5u);
}

TEST(SimGvspAssembler, FrameBytesStayWithinTheLimit) {
  // A peer naming packet ids far apart (or sending more than the limit) cannot make the
  // driver allocate more than one frame's limit.
  SimGvspAssembler assembler(4096);
  // A nonzero fill, so received bytes can be told from the zeros that stand for lost ones.
  std::vector<uint8_t> bytes(1000, 0x5A);
  std::vector<Datagram> datagrams = {test::GvspPayload(3, 1, bytes.data(), bytes.size()),
                                     test::GvspPayload(3, 0xFFFFFE, bytes.data(), bytes.size())};
  // Packets 2 to 4 fill bytes 1000..3999. Packet 5 would span 4000..4999, past the 4096 limit, so
  // it and the later ones are not kept.
  for (uint32_t id = 2; id < 10; ++id) datagrams.push_back(test::GvspPayload(3, id, bytes.data(), bytes.size()));
  datagrams.push_back(test::GvspHeader(0, 3, 2, 0xFFFFFF));  // trailer: 0xFFFFFE payload packets
  const auto frames = Assemble(assembler, datagrams);
  ASSERT_EQ(frames.size(), 1u);
  // The trailer implies about 16.7 GB of payload; the frame is cut to the limit.
  EXPECT_EQ(frames[0].payload.size(), 4096u);
  EXPECT_EQ(frames[0].payload[0], 0x5A);
  // 16777214 payload packets, less the four kept, plus the leader: 16777211.
  EXPECT_EQ(frames[0].missingPackets, 0xFFFFFEu - 4 + 1) << "four packets kept, the leader lost";
}

// An IPv4 packet carrying one UDP datagram, in the network's byte order.
std::vector<uint8_t> Ipv4Udp(const std::vector<uint8_t>& data, uint8_t headerWords = 5) {
  // The header length is given in 32-bit words: 5 makes 20 bytes, 6 makes 24 with four zero option
  // bytes.
  const size_t header = headerWords * 4u;
  std::vector<uint8_t> p(header + 8 + data.size(), 0);
  const size_t total = p.size();
  // Version 4 in the high half and the header words in the low half, so 0x45 for a plain header.
  // Both checksums are left 0, so the parser must accept packets without a valid one.
  p[0] = static_cast<uint8_t>(0x40 | headerWords);
  p[2] = static_cast<uint8_t>(total >> 8);
  p[3] = static_cast<uint8_t>(total);
  p[8] = 64;
  p[9] = 17;
  const uint8_t addresses[8] = {169, 254, 1, 2, 169, 254, 1, 1};
  std::memcpy(&p[12], addresses, 8);
  p[header] = 0x0F;  // source port 3956
  p[header + 1] = 0x74;
  p[header + 2] = 0xC3;  // destination port 50000
  p[header + 3] = 0x50;
  // The UDP length includes its own 8-byte header: 13 for five data bytes.
  p[header + 4] = static_cast<uint8_t>((8 + data.size()) >> 8);
  p[header + 5] = static_cast<uint8_t>(8 + data.size());
  std::memcpy(&p[header + 8], data.data(), data.size());
  return p;
}

// Each case overwrites the byte at `at` in a valid packet, then optionally cuts the packet. Cases
// meant to change nothing write 0x45 over the 0x45 at offset 0.
struct IpCase {
  const char* what;
  size_t at;
  uint8_t value;
  size_t cutTo;  // 0: whole
  bool ok;
};

TEST(SimPacketTap, ReadsOnlyWholeUnfragmentedUdpDatagrams) {
  const std::vector<uint8_t> data = {1, 2, 3, 4, 5};
  // The packet has 20 + 8 + 5 = 33 bytes. 0x4F claims a 60-byte header and 0x44 only 16; a total
  // length of 20 leaves no room for the UDP header. Offset 25 is the low byte of the UDP length,
  // where 7 is below the header's 8 and 14 is one more than the 13 present.
  const IpCase cases[] = {
      {"whole", 0, 0x45, 0, true},
      {"version 6", 0, 0x65, 0, false},
      {"header shorter than 20 bytes", 0, 0x44, 0, false},
      {"header longer than the packet", 0, 0x4F, 0, false},
      {"total length past the bytes read", 3, 0xFF, 0, false},
      {"total length below the headers", 3, 20, 0, false},
      {"more fragments", 6, 0x20, 0, false},
      {"fragment offset", 7, 0x01, 0, false},
      {"don't fragment is fine", 6, 0x40, 0, true},
      {"TCP", 9, 6, 0, false},
      {"UDP length below its header", 25, 7, 0, false},
      {"UDP length past the packet", 25, 14, 0, false},
      {"cut short", 0, 0x45, 20, false},
  };
  for (const IpCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> p = Ipv4Udp(data);
    p[c.at] = c.value;
    if (c.cutTo != 0) p.resize(c.cutTo);
    UdpDatagramView view;
    ASSERT_EQ(ParseIpv4Udp(p.data(), p.size(), view), c.ok);
    // The view's fields are checked only after a successful parse.
    if (!c.ok) continue;
    EXPECT_EQ(view.source, 0xA9FE0102u);
    EXPECT_EQ(view.destination, 0xA9FE0101u);
    EXPECT_EQ(view.sourcePort, 3956);
    EXPECT_EQ(view.destinationPort, 50000);
    ASSERT_EQ(view.size, data.size());
    EXPECT_EQ(std::vector<uint8_t>(view.data, view.data + view.size), data);
  }
  // IP options move the UDP header; trailing link padding is not part of the datagram.
  std::vector<uint8_t> withOptions = Ipv4Udp(data, 6);
  // The packet is 24 + 8 + 5 = 37 bytes and grows to 43, while its length fields still describe
  // 37. The data size must therefore come from those fields, not from the number of bytes read.
  withOptions.resize(withOptions.size() + 6, 0xEE);
  UdpDatagramView view;
  ASSERT_TRUE(ParseIpv4Udp(withOptions.data(), withOptions.size(), view));
  EXPECT_EQ(std::vector<uint8_t>(view.data, view.data + view.size), data);
}

}  // namespace
}  // namespace lmvx::sim
