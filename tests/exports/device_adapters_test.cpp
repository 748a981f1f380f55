// Device and camera-API exports through the C interface against the test camera: each is
// driven once with arguments that differ from one another, and what it did is read back
// from the camera (registers, memory, identity) or from its results, so that an export
// reaching the wrong operation or passing its arguments in another order fails.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "lumivex/lmvx.h"
#include "support/camera/camera_description.h"
#include "support/camera/gvsp_sender.h"
#include "support/camera_rig.h"
#include "out_parameter_call.h"

namespace lmvx::test {
namespace {

using namespace std::chrono_literals;

// Byte offset passed to Camera().Register, so the check reads the camera's own copy and not a
// value returned by the library.
constexpr uint32_t kIpConfigCurrentRegister = 0x0014;
// The tests use the words at offsets 0, 4, 8 and 12 from here and expect the ones they did not
// write to read zero, which holds because the fixture builds a new camera for each test.
constexpr uint32_t kScratch = 0xC000;  // camera memory no feature of the description uses

// Packs the first octet into the highest byte: Ip(169, 254, 1, 2) is 0xA9FE0102. The parameters
// are unsigned so that shifting 169 by 24 stays defined. Nothing masks the octets, so a value
// above 255 would spill into its neighbour.
uint32_t Ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return a << 24 | b << 16 | c << 8 | d; }

// Gives the bit pattern a float register holds, copied with memcpy because reading a float through
// an integer pointer is undefined. 6.5f becomes 0x40D00000.
uint32_t FloatBits(float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The camera's description with two more features whose limits and representations differ
// from each other and from every default.
std::string DescriptionWithProbes() {
  std::string text = CameraDescription();
  // 48879 is 0xBEEF. The float limits are exact in binary, so they can be compared as short
  // decimal text without rounding.
  const std::string probes =
      "  <Integer Name=\"ProbeHexInteger\">\n    <Value>48879</Value>\n"
      "    <Representation>HexNumber</Representation>\n  </Integer>\n"
      "  <Float Name=\"ProbeFloat\">\n    <pValue>Gain</pValue>\n    <Min>-7.5</Min>\n    <Max>48.25</Max>\n"
      "    <Inc>0.75</Inc>\n    <Representation>Logarithmic</Representation>\n  </Float>\n";
  // The last closing tag ends the root element, so inserting in front of it keeps the new features
  // inside the root. Without that tag rfind returns npos and insert throws std::out_of_range.
  text.insert(text.rfind("</RegisterDescription>"), probes);
  return text;
}

// Gives a test its own camera, a started camera API and the handle of the one device found at the
// camera's address. The device is found but not connected, so tests that need a connection call
// lmvx_IDevice_Connect themselves.
class DeviceAdapters : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig_.Ok()) << rig_.Error();
    lmvx_InitCameraAPI();
    api_ = lmvx_GetCameraAPI();
    ASSERT_NE(api_, nullptr);
    // The search has to come before the lookup by address below, which is expected to list the
    // camera just found.
    ASSERT_TRUE(lmvx_ICameraAPI_FindGevDevice(api_, CameraIp(), 0.0));
    LmvxDevice* devices = nullptr;
    uint32_t count = 0;
    lmvx_ICameraAPI_GetDeviceByIp(api_, CameraIp(), &devices, &count);
    // Checked as a fatal assertion before devices[0] is read, since an empty result would leave
    // nothing to index.
    ASSERT_EQ(count, 1u);
    device_ = devices[0];
  }
  // Runs before the members are destroyed, so the library shuts down while the camera in rig_
  // still exists.
  void TearDown() override { lmvx_ExitCameraAPI(); }

  uint32_t CameraIp() { return rig_.Host(0).CameraAddress(); }
  TestCamera& Camera() { return rig_.Camera(0); }

  // The description with the probes is needed by the feature rows that read ProbeHexInteger and
  // ProbeFloat.
  CameraRig rig_{1, false, DescriptionWithProbes()};
  LmvxCameraAPI api_ = nullptr;
  LmvxDevice device_ = nullptr;
};

// ---- Identity: what the camera's discovery answer holds, one export per field ----

struct IdentityRow {
  const char* name;
  // Both functions return text, so that addresses, flags and strings fit one table and one
  // comparison. This one asks the library, while expected works from the camera's own identity.
  std::function<std::string(LmvxDevice)> get;
  std::function<std::string(const gvcp::DiscoveryInfo&)> expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of IdentityRow. Without it a failing row would be printed as raw bytes.
void PrintTo(const IdentityRow& row, std::ostream* out) { *out << row.name; }

// Some rows derive their value. Version puts major above minor, so 1.2 would be 0x00010002, and
// major is widened before the shift. BigEndian is the top bit of deviceMode and CharacterSet its
// lowest. OnNetwork and SameSubnet expect a fixed 1, because SetUp has just heard the camera on
// the adapter's subnet.
const IdentityRow kIdentityRows[] = {
    {"IpAddress", [](LmvxDevice d) { return Text(lmvx_IDevice_GetIpAddress(d)); },
     [](const gvcp::DiscoveryInfo& i) { return Text(i.ip); }},
    {"SubnetMask", [](LmvxDevice d) { return Text(lmvx_IDevice_GetSubnetMask(d)); },
     [](const gvcp::DiscoveryInfo& i) { return Text(i.subnetMask); }},
    {"Gateway", [](LmvxDevice d) { return Text(lmvx_IDevice_GetGateway(d)); },
     [](const gvcp::DiscoveryInfo& i) { return Text(i.gateway); }},
    {"MacAddress", [](LmvxDevice d) { return Text(lmvx_IDevice_GetMacAddress(d)); },
     [](const gvcp::DiscoveryInfo& i) { return Text(i.Mac()); }},
    {"Version", [](LmvxDevice d) { return Text(lmvx_IDevice_GetVersion(d)); },
     [](const gvcp::DiscoveryInfo& i) { return Text(uint32_t{i.versionMajor} << 16 | i.versionMinor); }},
    {"BigEndian", [](LmvxDevice d) { return Text(int{lmvx_IDevice_IsBigEndianDevice(d)}); },
     [](const gvcp::DiscoveryInfo& i) { return Text(int(i.deviceMode >> 31)); }},
    {"CharacterSet", [](LmvxDevice d) { return Text(lmvx_IDevice_GetCharacterSet(d)); },
     [](const gvcp::DiscoveryInfo& i) { return Text(i.deviceMode & 1u); }},
    {"SupportedIpConfiguration", [](LmvxDevice d) { return Text(lmvx_IDevice_GetSupportedIpConfiguration(d)); },
     [](const gvcp::DiscoveryInfo& i) { return Text(i.ipConfigOptions); }},
    {"EnabledIpConfiguration", [](LmvxDevice d) { return Text(lmvx_IDevice_GetEnabledIpConfiguration(d)); },
     [](const gvcp::DiscoveryInfo& i) { return Text(i.ipConfigCurrent); }},
    {"ManufacturerName", [](LmvxDevice d) { return std::string(lmvx_IDevice_GetManufacturerName(d)); },
     [](const gvcp::DiscoveryInfo& i) { return i.manufacturerName; }},
    {"DeviceVersion", [](LmvxDevice d) { return std::string(lmvx_IDevice_GetDeviceVersion(d)); },
     [](const gvcp::DiscoveryInfo& i) { return i.deviceVersion; }},
    {"ManufacturerSpecificInfo",
     [](LmvxDevice d) { return std::string(lmvx_IDevice_GetManufacturerSpecificInfo(d)); },
     [](const gvcp::DiscoveryInfo& i) { return i.manufacturerInfo; }},
    {"OnNetwork", [](LmvxDevice d) { return Text(int{lmvx_IDevice_IsOnNetwork(d)}); },
     [](const gvcp::DiscoveryInfo&) { return Text(1); }},
    {"SameSubnet", [](LmvxDevice d) { return Text(int{lmvx_IDevice_IsSameSubnet(d)}); },
     [](const gvcp::DiscoveryInfo&) { return Text(1); }},
};

class DeviceIdentityAdapters : public DeviceAdapters, public ::testing::WithParamInterface<IdentityRow> {};

TEST_P(DeviceIdentityAdapters, ReturnTheDiscoveredField) {
  const IdentityRow& row = GetParam();
  // The identity is read from the running camera during the test, so the table holds no copies of
  // addresses or names that could go stale.
  EXPECT_EQ(row.get(device_), row.expected(Camera().Identity()));
}

// The row's name becomes part of the test name, so names must be unique within the table and use
// only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Exports, DeviceIdentityAdapters, ::testing::ValuesIn(kIdentityRows),
                         [](const ::testing::TestParamInfo<IdentityRow>& info) { return std::string(info.param.name); });

// The fields differ from one another, so a getter that returns a neighbour's field fails above.
TEST(DeviceIdentityFixture, FieldsDifferFromEachOther) {
  const gvcp::DiscoveryInfo i = TestCamera::MakeIdentity("SN0", 0x00AABB000001ull, Ip(169, 254, 1, 2), 0xFFFF0000u);
  // The elements are 64 bits wide because the MAC address needs 48. The version is built just as
  // in the identity table, so the value compared here is the one the getter should return.
  const std::vector<uint64_t> numbers{i.ip, i.subnetMask, i.gateway, i.Mac(), i.ipConfigOptions, i.ipConfigCurrent,
                                      uint32_t{i.versionMajor} << 16 | i.versionMinor};
  // Starting b at a + 1 visits each pair once and never compares a value with itself: seven
  // numbers give 21 comparisons.
  for (size_t a = 0; a < numbers.size(); ++a)
    for (size_t b = a + 1; b < numbers.size(); ++b) EXPECT_NE(numbers[a], numbers[b]) << a << " " << b;
  EXPECT_NE(i.manufacturerName, i.deviceVersion);
  EXPECT_NE(i.deviceVersion, i.manufacturerInfo);
}

// ---- IP configuration ----

struct IpCheckRow {
  const char* name;
  uint32_t ip, mask, gateway;
  uint8_t skipSubnetTest;
  uint32_t verdict;  // 1 valid, 3 no adapter in that subnet, 4 gateway outside the subnet
};

void PrintTo(const IpCheckRow& row, std::ostream* out) { *out << row.name; }

// The host adapter is 169.254.1.1/16. Pairs of rows differ in one argument or swap two.
const IpCheckRow kIpCheckRows[] = {
    {"Valid", Ip(169, 254, 1, 50), 0xFFFF0000u, 0, 0, 1},
    {"GatewayOutside", Ip(169, 254, 1, 50), 0xFFFF0000u, Ip(10, 0, 0, 1), 0, 4},
    {"AddressAndGatewaySwapped", Ip(10, 0, 0, 1), 0xFFFF0000u, Ip(169, 254, 1, 50), 0, 3},
    {"NoAdapterInSubnet", Ip(10, 1, 2, 3), 0xFFFF0000u, 0, 0, 3},
    {"NoAdapterButSubnetTestSkipped", Ip(10, 1, 2, 3), 0xFFFF0000u, 0, 1, 1},
    {"GatewayInWideMask", Ip(169, 254, 1, 50), 0xFFFF0000u, Ip(169, 254, 2, 1), 0, 1},
    {"GatewayOutsideNarrowMask", Ip(169, 254, 1, 50), 0xFFFFFF00u, Ip(169, 254, 2, 1), 0, 4},
};

class DeviceIpCheckAdapter : public DeviceAdapters, public ::testing::WithParamInterface<IpCheckRow> {};

TEST_P(DeviceIpCheckAdapter, PassesAddressMaskGatewayAndFlagInOrder) {
  const IpCheckRow& row = GetParam();
  EXPECT_EQ(lmvx_IDevice_IsValidIpMaskGw(device_, row.ip, row.mask, row.gateway, row.skipSubnetTest), row.verdict);
}

INSTANTIATE_TEST_SUITE_P(Exports, DeviceIpCheckAdapter, ::testing::ValuesIn(kIpCheckRows),
                         [](const ::testing::TestParamInfo<IpCheckRow>& info) { return std::string(info.param.name); });

TEST_F(DeviceAdapters, SetIpConfigurationWritesTheCurrentConfigurationRegister) {
  // Writing a register needs control of the camera, which connecting obtains; the register and
  // memory tests below start the same way.
  ASSERT_TRUE(lmvx_IDevice_Connect(device_));
  EXPECT_TRUE(lmvx_IDevice_SetIpConfiguration(device_, 0x05));
  EXPECT_EQ(Camera().Register(kIpConfigCurrentRegister), 0x05u);
}

// FORCEIP keeps the camera at its own address (the only one the harness routes to it) and
// gives it a mask and gateway that differ from it and from each other.
TEST_F(DeviceAdapters, ForceIpAddressSendsAddressMaskAndGatewayInOrder) {
  const uint32_t mask = 0xFFFFFF00u;
  const uint32_t gateway = rig_.Host(0).HostAddress();
  // Starts at a value other than success, so the later check for 0 also proves that the export
  // wrote the status. The other tests preset it for the same reason.
  uint32_t status = 0xFFFFFFFFu;
  EXPECT_TRUE(lmvx_IDevice_ForceIpAddress(device_, CameraIp(), mask, gateway, &status, 0.0, true));
  EXPECT_EQ(status, 0u);
  // Taken after the command, so it shows what the camera adopted and not what the library believes
  // it sent.
  const gvcp::DiscoveryInfo identity = Camera().Identity();
  EXPECT_EQ(identity.ip, CameraIp());
  EXPECT_EQ(identity.subnetMask, mask);
  EXPECT_EQ(identity.gateway, gateway);
}

// The socket map is what tells which adapter reaches a camera: emptied, the camera is in no
// known subnet until it is heard again.
TEST_F(DeviceAdapters, ClearSocketMapForgetsWhereTheCameraWasHeard) {
  // Establishes that the camera's subnet is known beforehand; otherwise the false result after
  // clearing would prove nothing.
  ASSERT_TRUE(lmvx_IDevice_IsSameSubnet(device_));
  lmvx_ICameraAPI_ClearSocketMap(api_);
  EXPECT_FALSE(lmvx_IDevice_IsSameSubnet(device_));
  ASSERT_TRUE(lmvx_ICameraAPI_FindGevDevice(api_, CameraIp(), 0.0));
  EXPECT_TRUE(lmvx_IDevice_IsSameSubnet(device_));
}

// ---- Registers and memory ----

TEST_F(DeviceAdapters, SetRegisterWritesTheValueAtTheAddress) {
  ASSERT_TRUE(lmvx_IDevice_Connect(device_));
  uint32_t status = 0xFFFFFFFFu;
  // Writing to the second scratch word leaves the first one free to show a write that ignored the
  // offset.
  EXPECT_TRUE(lmvx_IDevice_SetRegister(device_, kScratch + 4, 0x0BADF00Du, &status, 0.0, true));
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(Camera().Register(kScratch + 4), 0x0BADF00Du);
  EXPECT_EQ(Camera().Register(kScratch), 0u);
}

TEST_F(DeviceAdapters, SetRegisterMultiWritesEachValueAtItsAddress) {
  ASSERT_TRUE(lmvx_IDevice_Connect(device_));
  // The addresses are deliberately out of order, so an export that wrote to consecutive words from
  // the first address would fail. Here 0xC008 gets 0x11111111, 0xC000 gets 0x22222222 and 0xC004
  // gets 0x33333333.
  const uint32_t addresses[] = {kScratch + 8, kScratch, kScratch + 4};
  const uint32_t values[] = {0x11111111u, 0x22222222u, 0x33333333u};
  uint16_t index = 0xFFFF;
  uint32_t status = 0xFFFFFFFFu;
  EXPECT_TRUE(lmvx_IDevice_SetRegisterMulti(device_, 3, addresses, values, &index, &status, 0.0, true));
  EXPECT_EQ(status, 0u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Camera().Register(addresses[i]), values[i]) << i;
  EXPECT_EQ(Camera().Register(kScratch + 12), 0u) << "a fourth register was written";
}

TEST_F(DeviceAdapters, GetRegisterMultiReadsEachAddressIntoItsPlace) {
  ASSERT_TRUE(lmvx_IDevice_Connect(device_));
  Camera().SetRegister(kScratch, 0xA1A1A1A1u);
  Camera().SetRegister(kScratch + 4, 0xB2B2B2B2u);
  Camera().SetRegister(kScratch + 8, 0xC3C3C3C3u);
  const uint32_t addresses[] = {kScratch + 8, kScratch, kScratch + 4};
  // The fourth element is a guard beyond the count of 3 and must keep its value.
  uint32_t values[4] = {0, 0, 0, 0x5A5A5A5Au};
  uint16_t index = 0;
  uint32_t status = 0xFFFFFFFFu;
  EXPECT_TRUE(lmvx_IDevice_GetRegisterMulti(device_, 3, addresses, values, &index, &status, 0.0, true));
  EXPECT_EQ(status, 0u);
  // Results follow the order of the request, not of the addresses: the first one asked for is
  // 0xC008, which holds 0xC3C3C3C3.
  EXPECT_EQ(values[0], 0xC3C3C3C3u);
  EXPECT_EQ(values[1], 0xA1A1A1A1u);
  EXPECT_EQ(values[2], 0xB2B2B2B2u);
  EXPECT_EQ(values[3], 0x5A5A5A5Au) << "written past the count";
}

TEST_F(DeviceAdapters, GetMemoryReadsLengthBytesFromTheAddress) {
  ASSERT_TRUE(lmvx_IDevice_Connect(device_));
  const std::string bytes = "0123456789abcdefghij";
  Camera().PutMemory(kScratch, bytes);
  uint8_t buffer[16];
  // The fill byte does not occur in the text, so the four bytes after the requested twelve show
  // any overrun.
  std::memset(buffer, 0xEE, sizeof buffer);
  uint32_t status = 0xFFFFFFFFu;
  // Starting 4 bytes in and reading 12 yields "456789abcdef", so a lost offset or a wrong length
  // changes the result. Both numbers are multiples of four, as GVCP memory reads require.
  EXPECT_TRUE(lmvx_IDevice_GetMemory(device_, kScratch + 4, 12, buffer, &status, 0.0, true));
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), 12), bytes.substr(4, 12));
  EXPECT_EQ(buffer[12], 0xEE) << "written past the length";
}

TEST_F(DeviceAdapters, SetMemoryWritesLengthBytesAtTheAddress) {
  ASSERT_TRUE(lmvx_IDevice_Connect(device_));
  const uint8_t data[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  uint32_t status = 0xFFFFFFFFu;
  // Only 8 of the 12 source bytes are asked for. The values 9 to 12 must not reach the camera,
  // which is why the check reads 12 bytes back and expects four zeros at the end.
  EXPECT_TRUE(lmvx_IDevice_SetMemory(device_, kScratch + 8, 8, data, &status, 0.0, true));
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(Camera().Memory(kScratch + 8, 12), std::vector<uint8_t>({1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0}));
  // The word just before the target must be untouched, which catches a write that starts too
  // early.
  EXPECT_EQ(Camera().Memory(kScratch + 4, 4), std::vector<uint8_t>(4, 0));
}

// ---- Features by name ----

struct DeviceFeatureRow {
  const char* name;
  const char* feature;
  // Calls one export for the named feature and puts what it wrote into out as text; the return
  // value is the export's own success flag.
  std::function<bool(LmvxDevice, const char* feature, std::string& out)> call;
  std::string expected;  // what the export wrote
  // Defaults to true so that only a row expecting failure has to name it, as StringMaxLength does.
  bool result = true;
};

void PrintTo(const DeviceFeatureRow& row, std::ostream* out) { *out << row.name; }

// Ends each name with a semicolon and keeps the list's order, so a missing, extra or reordered
// entry changes the text. A count of 0 gives an empty string without touching nodes.
std::string NodeNames(const LmvxNode* nodes, uint32_t count) {
  std::string names;
  for (uint32_t i = 0; i < count; ++i) names += std::string(lmvx_INode_GetName(nodes[i], false)) + ";";
  return names;
}

// The camera's registers behind these features are set by the fixture below to values that
// differ from one another.
const DeviceFeatureRow kFeatureRows[] = {
    {"IntegerMin", "GevSCPSPacketSize", ReadsOut<int64_t>(lmvx_IDevice_GetIntegerNodeMin, 0), "600"},
    {"IntegerMax", "GevSCPSPacketSize", ReadsOut<int64_t>(lmvx_IDevice_GetIntegerNodeMax, 0), "8100"},
    {"IntegerIncrement", "GevSCPSPacketSize", ReadsOut<int64_t>(lmvx_IDevice_GetIntegerNodeIncrement, 0), "12"},
    {"IntegerRepresentation", "ProbeHexInteger", ReadsOut<uint32_t>(lmvx_IDevice_GetIntegerNodeRepresentation, 99), "4"},
    {"FloatValue", "Gain", ReadsOut<double>(lmvx_IDevice_GetFloatNodeValue, 0), "6.5"},
    {"FloatMin", "ProbeFloat", ReadsOut<double>(lmvx_IDevice_GetFloatNodeMin, 0), "-7.5"},
    {"FloatMax", "ProbeFloat", ReadsOut<double>(lmvx_IDevice_GetFloatNodeMax, 0), "48.25"},
    {"FloatIncrement", "ProbeFloat", ReadsOut<double>(lmvx_IDevice_GetFloatNodeIncrement, 0), "0.75"},
    {"FloatRepresentation", "ProbeFloat", ReadsOut<uint32_t>(lmvx_IDevice_GetFloatNodeRepresentation, 99), "1"},
    {"BooleanOn", "ChunkModeActive", ReadsOut<bool>(lmvx_IDevice_GetBooleanNodeValue, false), "1"},
    {"BooleanOff", "AcquisitionFrameRateEnable", ReadsOut<bool>(lmvx_IDevice_GetBooleanNodeValue, true), "0"},
    // No string node tells its length: false, and nothing written.
    {"StringMaxLength", "DeviceUserID", ReadsOut<int64_t>(lmvx_IDevice_GetStringNodeMaxLength, 77), "77", false},
    {"CommandPending", "AcquisitionStop", ReadsOut<bool>(lmvx_IDevice_CommandNodeIsDone, true), "0"},
    {"CommandDone", "AcquisitionStart", ReadsOut<bool>(lmvx_IDevice_CommandNodeIsDone, false), "1"},
    {"EnumEntries", "AcquisitionMode",
     [](LmvxDevice d, const char* feature, std::string& out) {
       // Starting from null and 0 means a call that fails without writing leaves an empty list for
       // NodeNames to walk.
       LmvxNode* entries = nullptr;
       uint32_t count = 0;
       const bool ok = lmvx_IDevice_GetEnumNodeEntriesList(d, feature, &entries, &count);
       out = NodeNames(entries, count);
       return ok;
     },
     "EnumEntry_AcquisitionMode_Continuous;EnumEntry_AcquisitionMode_SingleFrame;"},
    {"StatisticsNode", "StatisticsImagesLost",
     [](LmvxDevice d, const char* feature, std::string& out) {
       const LmvxNode node = lmvx_IDevice_GetStatisticsNode(d, feature);
       // A missing node is turned into a readable placeholder, so the failure message shows it and
       // no null handle goes to lmvx_INode_GetName.
       out = node ? lmvx_INode_GetName(node, false) : "(none)";
       return node != nullptr;
     },
     "StatisticsImagesLost"},
};

class DeviceFeatureAdapters : public DeviceAdapters, public ::testing::WithParamInterface<DeviceFeatureRow> {};

TEST_P(DeviceFeatureAdapters, ReadTheNamedFeature) {
  // The limits are set before connecting, so anything that reads them during the connection
  // already sees the values the rows expect. They fit together: 8100 - 600 is 7500, or 625 steps
  // of 12.
  Camera().SetRegister(camera_reg::kPacketSizeMin, 600);
  Camera().SetRegister(camera_reg::kPacketSizeMax, 8100);
  Camera().SetRegister(camera_reg::kPacketSizeInc, 12);
  ASSERT_TRUE(lmvx_IDevice_Connect(device_));
  Camera().SetRegister(camera_reg::kGain, FloatBits(6.5f));
  Camera().SetRegister(camera_reg::kChunkModeActive, 1);
  Camera().SetRegister(camera_reg::kAcquisitionFrameRateEnable, 0);
  // A command counts as pending while its register still holds the written value. With 1 here and
  // 0 in AcquisitionStart, the two command rows expect "0" and "1", so an export with a constant
  // answer fails one of them.
  Camera().SetRegister(camera_reg::kAcquisitionStop, 1);  // as written, not yet acted on
  Camera().SetRegister(camera_reg::kAcquisitionStart, 0);
  const DeviceFeatureRow& row = GetParam();
  std::string out;
  EXPECT_EQ(row.call(device_, row.feature, out), row.result);
  // Checked whatever the call returned: the StringMaxLength row expects false and also that its
  // starting value 77 is still there.
  EXPECT_EQ(out, row.expected);
}

INSTANTIATE_TEST_SUITE_P(Exports, DeviceFeatureAdapters, ::testing::ValuesIn(kFeatureRows),
                         [](const ::testing::TestParamInfo<DeviceFeatureRow>& info) { return std::string(info.param.name); });

// ---- Image queue and image objects ----

// Pool buffers for two frames: full once both arrived. The frame's padding and the chunk
// root category of the description come back from the image object.
TEST_F(DeviceAdapters, KernelQueueFillsAndImagesShowPaddingAndChunkRoot) {
  // With the camera's own streaming held back, the only frames are those the test sends, so the
  // pending count can be predicted.
  Camera().SetManualStream(true);
  GvspSender sender(Camera(), rig_.Host(0).NamespaceFd(), rig_.Host(0).CameraInterface());
  ASSERT_TRUE(sender.Ok());
  ASSERT_TRUE(lmvx_IDevice_Connect(device_));
  ASSERT_TRUE(lmvx_IDevice_SetIntegerNodeValue(device_, "GevSCPD", 0));
  ASSERT_TRUE(lmvx_IDevice_ResetImageQueue(device_));
  // The two buffers must be in place before AcquisitionStart, and the full and not-full checks
  // below depend on this number.
  ASSERT_TRUE(lmvx_IDevice_InitKernelImageQueue(device_, 2));
  ASSERT_TRUE(lmvx_IDevice_CommandNodeExecute(device_, "AcquisitionStart"));
  EXPECT_FALSE(lmvx_IDevice_IsBufferFull(device_));

  // Waits up to 5 seconds for the pending count, in steps of at most 50 ms so that the deadline is
  // looked at regularly. The final comparison is for equality: a timeout returns false, and so
  // does a count that went past the target.
  const auto pendingReaches = [&](uint32_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (lmvx_IDevice_GetPendingImagesCount(device_) < count && std::chrono::steady_clock::now() < deadline)
      lmvx_IDevice_WaitForImage(device_, 0.05);
    return lmvx_IDevice_GetPendingImagesCount(device_) == count;
  };
  // The paddings 3 and 5 differ so that swapped outputs are noticed. The frames go out one at a
  // time, each awaited, so that the queue can be checked with exactly one of its two buffers
  // filled.
  ASSERT_TRUE(sender.Send(PatternImage(1, kMono8, 64, 48, 3, 5)));
  ASSERT_TRUE(pendingReaches(1));
  EXPECT_FALSE(lmvx_IDevice_IsBufferFull(device_));
  ASSERT_TRUE(sender.Send(PatternImage(2, kMono8, 64, 48, 3, 5)));
  ASSERT_TRUE(pendingReaches(2));
  EXPECT_TRUE(lmvx_IDevice_IsBufferFull(device_));

  LmvxImageInfo image = nullptr;
  ASSERT_TRUE(lmvx_IDevice_GetImageInfo(device_, &image));
  ASSERT_NE(image, nullptr);
  uint32_t paddingX = 0, paddingY = 0;
  EXPECT_TRUE(lmvx_IImageInfo_GetPadding(image, &paddingX, &paddingY));
  EXPECT_EQ(paddingX, 3u);
  EXPECT_EQ(paddingY, 5u);
  const LmvxNode chunkRoot = lmvx_IImageInfo_GetChunkRootNode(image);
  ASSERT_NE(chunkRoot, nullptr);
  EXPECT_STREQ(lmvx_INode_GetName(chunkRoot, false), "ChunkDataControl");
  // Compares handles, not names: the device's node map has a node of the same name, and returning
  // that one would pass the name check above.
  EXPECT_NE(chunkRoot, lmvx_IDevice_GetNode(device_, "ChunkDataControl")) << "the image's own chunk node map";
  // Gives one of the two buffers back, so the queue must stop reporting full. Neither image nor
  // chunkRoot is used after this point.
  EXPECT_TRUE(lmvx_IDevice_PopImage(device_, image));
  EXPECT_FALSE(lmvx_IDevice_IsBufferFull(device_));
  EXPECT_TRUE(lmvx_IDevice_CommandNodeExecute(device_, "AcquisitionStop"));
}

}  // namespace
}  // namespace lmvx::test
