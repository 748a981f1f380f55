// GVCP packets byte for byte, the acknowledge check, the DISCOVERY_ACK record and the status
// names.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "control/gvcp_packets.h"

namespace lmvx::gvcp {
namespace {

using Bytes = std::vector<uint8_t>;

// One builder call and the datagram it must produce. The builder writes into the span it is given
// and returns the number of bytes used.
struct BuildCase {
  const char* name;
  std::function<size_t(std::span<uint8_t>)> build;
  Bytes expected;
};

// Joins the parts of a long expected packet, so that runs of reserved zeros can be written as
// Bytes(12, 0).
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

class BuildTest : public testing::TestWithParam<BuildCase> {};

TEST_P(BuildTest, WritesExactBytesOverDirtyBuffer) {
  // The buffer is reused between commands: every byte sent must be written, reserved as 0.
  std::array<uint8_t, kBufferSize> buffer;
  // A byte that the builder skips stays 0xEE and fails the comparison; a zeroed buffer would hide
  // a reserved field that was never written.
  buffer.fill(0xEE);
  const size_t size = GetParam().build(buffer);
  // Has to stop the test on a mismatch, since the next line uses size as the end of a range in the
  // buffer.
  ASSERT_EQ(size, GetParam().expected.size());
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + size), GetParam().expected);
}

const uint32_t kAddresses[] = {0x0A00, 0x12345678};
// Paired by index with kAddresses: the WriteReg row expects address, value, address, value, not
// the two lists one after the other.
const uint32_t kValues[] = {1, 0xCAFEBABE};
const uint8_t kData[] = {1, 2, 3, 4, 5, 6, 7, 8};

// Each expected packet starts with 0x42, the flags, then command, payload length and id, two bytes
// each with the high byte first. ReadReg shows it: two addresses give length 0x0008. The flags
// passed in are not always kept whole: ReadReg turns 0xFF into 0x01 and ReadMem 0x81 into 0x01,
// while WriteReg keeps 0x03.
INSTANTIATE_TEST_SUITE_P(
    Commands, BuildTest,
    testing::Values(
        BuildCase{"Discovery", [](auto out) { return BuildDiscovery(out, 0x11, 0x0102); },
                  {0x42, 0x11, 0x00, 0x02, 0x00, 0x00, 0x01, 0x02}},
        BuildCase{"ForceIp",
                  [](auto out) {
                    // The MAC goes out as two zero bytes and six address bytes, and each of the
                    // three IPv4 values has 12 zero bytes before it: 8 + 3 * (12 + 4) = 56, the
                    // 0x38 in the length field.
                    return BuildForceIp(out, 0x01, 7, 0x112233445566ull, 0xA9FE0102, 0xFFFF0000, 0xA9FE0001);
                  },
                  Concat({{0x42, 0x01, 0x00, 0x04, 0x00, 0x38, 0x00, 0x07},
                          {0, 0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66},
                          Bytes(12, 0),
                          {0xA9, 0xFE, 0x01, 0x02},
                          Bytes(12, 0),
                          {0xFF, 0xFF, 0x00, 0x00},
                          Bytes(12, 0),
                          {0xA9, 0xFE, 0x00, 0x01}})},
        BuildCase{"ReadRegKeepsOnlyAckFlag", [](auto out) { return BuildReadReg(out, 0xFF, 9, kAddresses); },
                  {0x42, 0x01, 0x00, 0x80, 0x00, 0x08, 0x00, 0x09, 0x00, 0x00, 0x0A, 0x00, 0x12, 0x34, 0x56, 0x78}},
        BuildCase{"WriteReg", [](auto out) { return BuildWriteReg(out, 0x03, 10, kAddresses, kValues); },
                  {0x42, 0x03, 0x00, 0x82, 0x00, 0x10, 0x00, 0x0A, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x01,
                   0x12, 0x34, 0x56, 0x78, 0xCA, 0xFE, 0xBA, 0xBE}},
        BuildCase{"ReadMem", [](auto out) { return BuildReadMem(out, 0x81, 11, 0x10000, 536); },
                  {0x42, 0x01, 0x00, 0x84, 0x00, 0x08, 0x00, 0x0B, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x18}},
        BuildCase{"WriteMem", [](auto out) { return BuildWriteMem(out, 0x01, 12, 0x200, kData); },
                  {0x42, 0x01, 0x00, 0x86, 0x00, 0x0C, 0x00, 0x0C, 0x00, 0x00, 0x02, 0x00, 1, 2, 3, 4, 5, 6, 7, 8}}),
    [](const auto& info) { return std::string(info.param.name); });

// A request over the limit returns 0 instead of being cut short. With the 8-byte header, 135
// addresses take 8 + 135 * 4 = 548 bytes and one more would take 552.
TEST(BuildLimits, LargestRequestsFitAndOneMoreIsRefused) {
  std::array<uint8_t, kBufferSize> buffer{};
  std::vector<uint32_t> addresses(136, 4);
  EXPECT_EQ(BuildReadReg(buffer, 1, 1, std::span(addresses).first(135)), 548u);
  EXPECT_EQ(BuildReadReg(buffer, 1, 1, addresses), 0u);
  // A register write needs 8 bytes for each pair, so 67 pairs end at 8 + 67 * 8 = 544 and the 68th
  // would pass 548.
  EXPECT_EQ(BuildWriteReg(buffer, 1, 1, std::span(addresses).first(67), std::span(addresses).first(67)), 544u);
  EXPECT_EQ(BuildWriteReg(buffer, 1, 1, std::span(addresses).first(68), std::span(addresses).first(68)), 0u);
  EXPECT_EQ(BuildReadMem(buffer, 1, 1, 0, 536), 16u);
  // The request itself would still be 16 bytes; it is refused for the number of bytes it asks for.
  EXPECT_EQ(BuildReadMem(buffer, 1, 1, 0, 540), 0u);
  std::vector<uint8_t> data(540, 0);
  // Header, address and data: 8 + 4 + 536 = 548.
  EXPECT_EQ(BuildWriteMem(buffer, 1, 1, 0, std::span(data).first(536)), 548u);
  EXPECT_EQ(BuildWriteMem(buffer, 1, 1, 0, data), 0u);
}

// ---- Acknowledge validation --------------------------------------------------------------

Bytes Ack(uint16_t status, uint16_t code, uint16_t length, uint16_t id, size_t payload) {
  // The length field and the real payload size are separate arguments, so a test can build an
  // acknowledge whose header claims more than was received. The payload is all zeros.
  Bytes ack(8 + payload, 0);
  Put16(&ack[0], status);
  Put16(&ack[2], code);
  Put16(&ack[4], length);
  Put16(&ack[6], id);
  return ack;
}

// `source` and `port` say where the datagram came from; `expected` holds what the pending request
// waits for.
struct AckCase {
  const char* name;
  Bytes datagram;
  ExpectedAck expected;
  uint32_t source;
  uint16_t port;
  bool valid;
};

class AckTest : public testing::TestWithParam<AckCase> {};

TEST_P(AckTest, Validates) {
  const AckCase& c = GetParam();
  EXPECT_EQ(ValidateAcknowledge(c.datagram, c.expected, c.source, c.port), c.valid);
}

constexpr uint32_t kCamera = 0xA9FE0102;
// Waits for code 0x0081 with id 5 from the camera's own address and port.
const ExpectedAck kReadReg{0x0081, 5, kCamera, kPort};

INSTANTIATE_TEST_SUITE_P(
    Table, AckTest,
    testing::Values(AckCase{"Matching", Ack(0, 0x81, 4, 5, 4), kReadReg, kCamera, kPort, true},
                    AckCase{"ErrorStatusIsStillAnAnswer", Ack(0x8003, 0x81, 4, 5, 4), kReadReg, kCamera, kPort, true},
                    AckCase{"WrongCode", Ack(0, 0x83, 4, 5, 4), kReadReg, kCamera, kPort, false},
                    AckCase{"WrongId", Ack(0, 0x81, 4, 6, 4), kReadReg, kCamera, kPort, false},
                    AckCase{"WrongSourceAddress", Ack(0, 0x81, 4, 5, 4), kReadReg, kCamera + 1, kPort, false},
                    AckCase{"WrongSourcePort", Ack(0, 0x81, 4, 5, 4), kReadReg, kCamera, 3957, false},
                    AckCase{"SevenBytes", Bytes(7, 0), kReadReg, kCamera, kPort, false},
                    AckCase{"LengthLargerThanReceived", Ack(0, 0x81, 8, 5, 4), kReadReg, kCamera, kPort, false},
                    AckCase{"BroadcastRequestAcceptsAnySender", Ack(0, 0x03, 0, 5, 0),
                            ExpectedAck{0x0003, 5, kBroadcastAddress, kPort}, 0x0A000001, kPort, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- DISCOVERY_ACK -----------------------------------------------------------------------

DiscoveryInfo SampleInfo() {
  DiscoveryInfo info;
  info.versionMajor = 2;
  info.versionMinor = 1;
  info.deviceMode = 0x80000001;
  // The MAC is split into its upper 16 and lower 32 bits; together they must read back as
  // 0x001122334455.
  info.macHigh = 0x0011;
  info.macLow = 0x22334455;
  info.ip = 0xA9FE0102;
  info.subnetMask = 0xFFFF0000;
  info.gateway = 0xA9FE0001;
  info.manufacturerName = std::string(32, 'M');  // fills its field with no zero byte
  info.modelName = "Model";
  info.serialNumber = "SER-1";
  info.userDefinedName = "user";
  return info;
}

TEST(DiscoveryAck, RoundTripsEveryFieldAndCutsFullTextFields) {
  const Bytes ack = BuildDiscoveryAck(SampleInfo(), 0, 3);
  ASSERT_EQ(ack.size(), kDiscoveryAckSize);
  // Fixed offsets are checked as well as the round trip: if builder and parser shared the same
  // wrong offset, the round trip alone would still pass. Bytes 18 and 19 hold macHigh, and byte 44
  // is the first byte of the IP address.
  EXPECT_EQ(ack[18], 0x00);
  EXPECT_EQ(ack[19], 0x11);
  EXPECT_EQ(ack[44], 0xA9);
  DiscoveryInfo parsed;
  ASSERT_TRUE(ParseDiscoveryAck(ack, parsed));
  EXPECT_EQ(parsed.manufacturerName, std::string(32, 'M'));  // never runs into the model field
  EXPECT_EQ(parsed.modelName, "Model");
  EXPECT_EQ(parsed.serialNumber, "SER-1");
  EXPECT_EQ(parsed.Mac(), 0x001122334455ull);
  EXPECT_EQ(parsed.ip, 0xA9FE0102u);
  EXPECT_EQ(parsed.subnetMask, 0xFFFF0000u);
  EXPECT_EQ(parsed.gateway, 0xA9FE0001u);
  EXPECT_EQ(parsed.deviceMode, 0x80000001u);
}

TEST(DiscoveryAck, ShortRecordsAreRefused) {
  Bytes ack = BuildDiscoveryAck(SampleInfo(), 0, 3);
  DiscoveryInfo parsed;
  // The header is copied unchanged, so its length field still describes the full record and the
  // received size is what gives it away.
  Bytes cut(ack.begin(), ack.begin() + 200);
  EXPECT_FALSE(ParseDiscoveryAck(cut, parsed)) << "fewer bytes than the record";
  // The opposite case: every byte is there, but the length field at offset 4 claims 100.
  Put16(&ack[4], 100);
  EXPECT_FALSE(ParseDiscoveryAck(ack, parsed)) << "length field below the record";
  EXPECT_FALSE(ParseDiscoveryAck(Bytes(8, 0), parsed));
}

// 0x0001 shares its name with 0x800F, so the lookup gives a printable name for a code outside the
// error range too.
TEST(StatusNames, Table) {
  const std::pair<uint32_t, const char*> rows[] = {
      {0x0000, "GEV_STATUS_SUCCESS"},         {0x8001, "GEV_STATUS_NOT_IMPLEMENTED"},
      {0x8003, "GEV_STATUS_INVALID_ADDRESS"}, {0x800E, "GEV_STATUS_INVALID_HEADER"},
      {0x800F, "GEV_STATUS_UNKNOWN"},         {0xFFFF, "GEV_STATUS_ERROR"},
      {0x0001, "GEV_STATUS_UNKNOWN"},
  };
  for (const auto& [status, name] : rows) EXPECT_STREQ(StatusName(status), name) << std::hex << status;
}

}  // namespace
}  // namespace lmvx::gvcp
