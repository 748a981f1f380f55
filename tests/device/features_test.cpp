// Features by name on a connected camera: every typed operation, missing and unavailable
// nodes, a device never connected, statistics and the user name.
#include <gtest/gtest.h>

#include <functional>

#include "support/camera_rig.h"
#include "support/camera/camera_description.h"

namespace lmvx::test {
namespace {

// GoogleTest builds a new fixture for each test, and with it a new rig and connection, so a
// feature written in one test does not carry over to the next.
class Features : public testing::Test {
 protected:
  void SetUp() override {
    // These assertions are fatal: when one fails in SetUp, GoogleTest skips the test body, so the
    // tests can use device_ without checking it for null.
    ASSERT_TRUE(rig_.Ok()) << rig_.Error();
    device_ = rig_.ConnectFull(0);
    ASSERT_NE(device_, nullptr);
  }
  CameraRig rig_{1, true, CameraDescription()};
  CDevice* device_ = nullptr;
};

struct FeatureCase {
  const char* what;
  std::function<bool(IDevice&)> op;
  // What op as a whole must return, comparisons included, not just the device call. The
  // missing-node row returns `call || v != 5`, so its false proves both that the call failed and
  // that it left v at 5.
  bool result;
};

// The rows share one connected device and run in table order: the first expects Width 640, so it
// must stay ahead of the second, which writes 800.
TEST_F(Features, TypedOperationsByName) {
  const FeatureCase cases[] = {
      {"integer value", [](IDevice& d) { int64_t v = 0; return d.GetIntegerNodeValue("Width", v) && v == 640; }, true},
      {"integer write then read",
       [](IDevice& d) {
         int64_t v = 0;
         return d.SetIntegerNodeValue("Width", 800) && d.GetIntegerNodeValue("Width", v) && v == 800;
       },
       true},
      {"integer limits",
       [](IDevice& d) {
         // The outputs start at 0, which none of the expected results (576, 9000, 4) equals, so a
         // call that reports success without filling its output still fails the row.
         int64_t mn = 0, mx = 0, inc = 0;
         return d.GetIntegerNodeMin("GevSCPSPacketSize", mn) && d.GetIntegerNodeMax("GevSCPSPacketSize", mx) &&
                d.GetIntegerNodeIncrement("GevSCPSPacketSize", inc) && mn == 576 && mx == 9000 && inc == 4;
       },
       true},
      {"packet size as negotiated",
       [](IDevice& d) { int64_t v = 0; return d.GetIntegerNodeValue("GevSCPSPacketSize", v) && v == 1472; }, true},
      {"float write then read",
       [](IDevice& d) {
         double v = 0;
         return d.SetFloatNodeValue("Gain", 2.5) && d.GetFloatNodeValue("Gain", v) && v == 2.5;
       },
       true},
      {"float unit", [](IDevice& d) { std::string u; return d.GetFloatNodeUnit("Gain", u) && u == "dB"; }, true},
      {"enumeration symbols",
       [](IDevice& d) {
         std::vector<std::string> values;
         return d.GetEnumNodeValuesList("PixelFormat", values) && values.size() == 3 && values[0] == "Mono8";
       },
       true},
      {"enumeration entries",
       [](IDevice& d) {
         std::vector<INodeInterface> entries;
         return d.GetEnumNodeEntriesList("PixelFormat", entries) && entries.size() == 3;
       },
       true},
      {"boolean write then read",
       [](IDevice& d) {
         bool v = false;
         return d.SetBooleanNodeValue("ChunkModeActive", true) && d.GetBooleanNodeValue("ChunkModeActive", v) && v;
       },
       true},
      {"string write then read",
       [](IDevice& d) {
         std::string v;
         return d.SetStringNodeValue("DeviceUserID", "left") && d.GetStringNodeValue("DeviceUserID", v) && v == "left";
       },
       true},
      {"string length (the node handle reports none)",
       [](IDevice& d) { int64_t n = 0; return d.GetStringNodeMaxLength("DeviceUserID", n); }, false},
      {"command", [](IDevice& d) { return d.CommandNodeExecute("AcquisitionStop"); }, true},
      {"acquisition start sizes the stream first", [](IDevice& d) { return d.CommandNodeExecute("AcquisitionStart"); },
       true},
      {"command done", [](IDevice& d) { bool done = false; return d.CommandNodeIsDone("AcquisitionStop", done); }, true},
      {"missing node", [](IDevice& d) { int64_t v = 5; return d.GetIntegerNodeValue("NoSuchNode", v) || v != 5; },
       false},
      {"wrong type", [](IDevice& d) { double v = 0; return d.GetFloatNodeValue("Width", v); }, false},
      {"read-only write", [](IDevice& d) { return d.SetIntegerNodeValue("PayloadSize", 1); }, false},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the row's text tells which one
  // failed.
  for (const FeatureCase& c : cases) EXPECT_EQ(c.op(*device_), c.result) << c.what;
  // Asks the camera itself, so the 800 is shown to have reached it and not just a value kept on
  // the host; no later row may have changed it either.
  EXPECT_EQ(rig_.Camera(0).Register(camera_reg::kWidth), 800u);
}

// The two queries differ only for a node that exists but cannot be used now; an unknown name
// answers false to both.
TEST_F(Features, ImplementedAndAvailable) {
  EXPECT_TRUE(device_->IsImplemented("Width"));
  EXPECT_TRUE(device_->IsAvailable("Width"));
  EXPECT_TRUE(device_->IsImplemented("HiddenFeature")) << "NA: implemented, not available";
  EXPECT_FALSE(device_->IsAvailable("HiddenFeature"));
  EXPECT_FALSE(device_->IsImplemented("NoSuchNode"));
  EXPECT_FALSE(device_->IsAvailable("NoSuchNode"));
  const INodeInterface root = device_->GetRootNode();
  ASSERT_TRUE(root.IsValid());
  EXPECT_EQ(root.GetName(), "Root");
  EXPECT_FALSE(device_->GetNode("NoSuchNode").IsValid());
}

TEST_F(Features, StatisticsByName) {
  const INodeInterface root = device_->GetRootStatisticsNode();
  ASSERT_TRUE(root.IsValid());
  // Starts at -1 so that an output left unfilled cannot pass for a real statistic, here or for the
  // zero expected below.
  int64_t resend = -1;
  ASSERT_TRUE(device_->GetStatisticsNode("StatisticsPacketResendCapable").GetIntegerNodeValue(resend));
  EXPECT_EQ(resend, 1) << "the test camera resends packets";
  int64_t received = -1;
  ASSERT_TRUE(device_->GetStatisticsNode("StatisticsImagesReceived").GetIntegerNodeValue(received));
  EXPECT_EQ(received, 0);
}

TEST_F(Features, UserNameComesFromTheCameraWhileConnected) {
  // The call succeeds although only the first 15 of the 26 characters are kept, so true does not
  // mean the name was stored whole.
  EXPECT_TRUE(device_->SetUserDefinedName("a-name-longer-than-fifteen"));
  EXPECT_EQ(device_->GetUserDefinedName(), "a-name-longer-t");
  device_->Disconnect();
  EXPECT_FALSE(device_->SetUserDefinedName("other"));
  EXPECT_EQ(device_->GetUserDefinedName(), "cam-SN0") << "discovery's field when not connected";
}

// Stays off the Features fixture, whose SetUp would connect; Discover alone yields a device that
// is known but not connected.
TEST(FeaturesNeverConnected, EveryOperationFailsQuietly) {
  CameraRig rig{1, true, CameraDescription()};
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  CDevice* device = rig.Discover(0);
  ASSERT_NE(device, nullptr);
  // A marker value: the failed read must leave the caller's variable as it was.
  int64_t value = 9;
  EXPECT_FALSE(device->GetIntegerNodeValue("Width", value));
  EXPECT_EQ(value, 9);
  EXPECT_FALSE(device->SetIntegerNodeValue("Width", 1));
  EXPECT_FALSE(device->IsImplemented("Width"));
  EXPECT_FALSE(device->IsAvailable("Width"));
  EXPECT_FALSE(device->GetRootNode().IsValid());
  EXPECT_FALSE(device->GetRootStatisticsNode().IsValid());
  EXPECT_FALSE(device->CommandNodeExecute("AcquisitionStop"));
}

}  // namespace
}  // namespace lmvx::test
