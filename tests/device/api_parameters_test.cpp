// The camera API object's parameter map: its port's registers (reads never write past the
// request), the frame buffer count's bounds, and the nodes of the installed description.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "control/lumivex_api.h"

namespace lmvx {
namespace {

namespace r = apireg;

// Checks the API parameters from two sides: raw reads and writes at register addresses on a bare
// CApiParameters, then named nodes on a started CLumivexAPI. ReadU32 and WriteBytes carry the
// little-endian register traffic of the first test. The port keeps what was written, so later
// checks in a test can depend on earlier writes. The last test shows that node writes end up in
// the values the getters return.
uint32_t ReadU32(CApiParameters& port, uint32_t address) {
  uint8_t bytes[4] = {};
  port.Read(bytes, address, 4);
  // The top byte is widened to unsigned first; as a promoted int, a value of 0x80 or more would be
  // shifted into the sign bit.
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void WriteBytes(CApiParameters& port, uint32_t address, std::initializer_list<uint8_t> bytes) {
  std::vector<uint8_t> data(bytes);
  port.Write(data.data(), address, static_cast<int64_t>(data.size()));
}

struct RegisterCase {
  const char* what;
  uint32_t address;
  std::initializer_list<uint8_t> written;  // little-endian bytes; empty: nothing written
  uint32_t expected;
};

TEST(ApiParameterPort, RegistersStoreAndReadBack) {
  const RegisterCase cases[] = {
      {"frame buffer count default", r::kFrameBufferCount, {}, 10},
      {"frame buffer count written", r::kFrameBufferCount, {20, 0, 0, 0}, 20},
      {"frame buffer count 0 refused", r::kFrameBufferCount, {0, 0, 0, 0}, 20},
      {"frame buffer count huge refused", r::kFrameBufferCount, {0, 0, 0, 1}, 20},
      {"custom description switch", r::kCustomXmlEnable, {1, 0, 0, 0}, 1},
      {"port range switch takes any non-zero", r::kPortRangeEnable, {0, 1, 0, 0}, 1},
      {"lowest port keeps 16 bits", r::kPortRangeLow, {0x34, 0x12, 0x05, 0}, 0x1234},
      {"highest port default", r::kPortRangeHigh, {}, 65000},
      {"byte setting keeps 8 bits", r::kByteSetting, {0xAB, 0xCD, 0, 0}, 0xAB},
      {"stream port of the engineless object", r::kStreamPortInUse, {}, 0},
      {"driver parameter without an engine", 0xE000, {1, 2, 3, 4}, 0},
  };
  // One port serves all rows, so their order matters: the two refused counts expect 20 because the
  // row before them stored it. Narrow registers drop the rest: 0x00051234 reads back as 0x1234,
  // and 0xCDAB as 0xAB.
  CApiParameters port({});
  for (const RegisterCase& c : cases) {
    if (c.written.size() != 0) WriteBytes(port, c.address, c.written);
    EXPECT_EQ(ReadU32(port, c.address), c.expected) << c.what;
  }
  EXPECT_EQ(port.FrameBufferCount(), 20u);
  EXPECT_EQ(port.PortLow(), 0x1234);
}

TEST(ApiParameterPort, ReadsNeverWritePastTheRequest) {
  CApiParameters port({});
  const uint32_t registers[] = {r::kFrameBufferCount, r::kByteSetting, r::kPortRangeLow, 0xE000};
  for (uint32_t address : registers) {
    for (int64_t length : {1, 2, 3}) {
      // Twelve marked bytes leave room to catch a read that writes a full four-byte value, or
      // more, for a request of 1 to 3.
      std::array<uint8_t, 12> buffer;
      buffer.fill(0xEE);
      port.Read(buffer.data(), address, length);
      for (size_t i = static_cast<size_t>(length); i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], 0xEE) << std::hex << address << " length " << length << " byte " << i;
    }
  }
}

TEST(ApiParameterPort, CustomPathReadsCutToTheRequest) {
  CApiParameters port({});
  // The array is 18 bytes: 12 of path, a zero, four of tail and the final zero. The write passes
  // all of them.
  const char path[] = "/tmp/cam.xml\0tail";
  port.Write(path, r::kCustomXmlFile, sizeof path);  // stored up to the first zero
  EXPECT_EQ(port.CustomXmlFile(), "/tmp/cam.xml");
  char four[4];
  port.Read(four, r::kCustomXmlFile, 4);
  // Four bytes leave no room for a terminator, so the string is built with an explicit length.
  EXPECT_EQ(std::string(four, 4), "/tmp");
  std::array<char, 20> whole;
  whole.fill('x');
  port.Read(whole.data(), r::kCustomXmlFile, static_cast<int64_t>(whole.size()));
  EXPECT_STREQ(whole.data(), "/tmp/cam.xml");
  // The path fills 0 to 11 and its zero sits at 12, which makes 13 the first byte that must stay
  // untouched.
  EXPECT_EQ(whole[13], 'x') << "nothing after the terminating zero";
}

TEST(ApiParameterMap, NodesOfTheInstalledDescription) {
  CLumivexAPI api;
  api.Start();
  ASSERT_EQ(api.InitFailureCount(), 0u);
  const INodeInterface root = api.GetApiRootParametersNode();
  ASSERT_TRUE(root.IsValid());
  EXPECT_EQ(root.GetName(), "Root");
  int64_t count = 0;
  ASSERT_TRUE(api.GetApiParametersNode("FrameBufferCount").GetIntegerNodeValue(count));
  EXPECT_EQ(count, 10);
  EXPECT_TRUE(api.GetApiParametersNode("FrameBufferCount").SetIntegerNodeValue(20));
  EXPECT_EQ(api.GetFrameBufferCount(), 20u);
  // The node handle clamps to the node's minimum: never zero buffers.
  api.GetApiParametersNode("FrameBufferCount").SetIntegerNodeValue(0);
  // A bare register write of 0 is refused and would leave 20 here; reading 1 shows that the node
  // raised the value before it reached the port.
  EXPECT_EQ(api.GetFrameBufferCount(), 1u);
  EXPECT_TRUE(api.GetApiParametersNode("CustomXmlFile").SetStringNodeValue("/opt/cam.xml"));
  EXPECT_EQ(api.Parameters().CustomXmlFile(), "/opt/cam.xml");
  EXPECT_TRUE(api.GetApiParametersNode("CustomXmlEnable").SetBooleanNodeValue(true));
  EXPECT_EQ(api.Parameters().CustomXmlEnabled(), 1u);
  EXPECT_TRUE(api.GetApiParametersNode("StreamPortRangeApply").CommandNodeExecute());
  EXPECT_FALSE(api.GetApiParametersNode("NoSuchNode").IsValid());
  EXPECT_EQ(api.GetGevDriverVersion(), "3.4.2.0");
  EXPECT_EQ(api.GetU3VDriverVersion(), "0");
}

}  // namespace
}  // namespace lmvx
