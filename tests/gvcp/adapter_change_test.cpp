// Adapters that change while the camera API object lives: one deleted and made again with
// the same name and address (a replugged USB adapter, a rebuilt bridge), and one that is down
// when the object starts and comes up later. Broadcast discovery finds the camera behind each.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/camera_rig.h"

namespace lmvx::test {
namespace {

constexpr uint64_t MacOf(int camera) { return 0x00AABB000001ull + static_cast<unsigned>(camera); }

bool OnNetwork(CLumivexAPI& api, int camera) {
  IDevice* device = api.GetDeviceByMac(MacOf(camera));
  return device != nullptr && device->IsOnNetwork();
}

TEST(AdapterChange, RepluggedAdapterIsServedAgainByBroadcast) {
  CameraRig rig(1);
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  RecordingEvents events;
  rig.Api().RegisterCallback(&events);
  ASSERT_TRUE(rig.Api().FindAllDevices(kRigAttemptSeconds, 0x01, 0));
  ASSERT_TRUE(OnNetwork(rig.Api(), 0));
  ASSERT_TRUE(rig.Replug(0)) << rig.Error();
  rig.Api().FindAllDevices(kRigAttemptSeconds, 0x01, 0);
  EXPECT_TRUE(OnNetwork(rig.Api(), 0)) << "answered the broadcast on the adapter made anew";
  EXPECT_GE(rig.Camera(0).CountOf(gvcp::kDiscoveryCmd), 1u);
  const auto texts = events.LogTexts();
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                          [](const std::string& t) { return t.find("made anew") != std::string::npos; }));
  rig.Api().UnregisterCallback();
}

TEST(AdapterChange, DownAdapterIsListedQuietUntilItComesUp) {
  CameraRig rig(2, false);
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  const std::string down = rig.Host(0).HostInterface();
  ASSERT_EQ(RunCommand({"ip", "link", "set", down, "down"}), 0);
  const auto adapters = GetAllAdapterAddresses();
  const auto listed = std::find_if(adapters.begin(), adapters.end(),
                                   [&](const AdapterAddress& a) { return a.interfaceName == down; });
  ASSERT_NE(listed, adapters.end()) << "a down adapter is listed";
  EXPECT_FALSE(listed->up);
  EXPECT_EQ(listed->address, rig.Host(0).HostAddress());

  rig.StartApi();
  RecordingEvents events;
  rig.Api().RegisterCallback(&events);
  EXPECT_TRUE(rig.Api().FindAllDevices(kRigAttemptSeconds, 0x01, 0));
  EXPECT_FALSE(OnNetwork(rig.Api(), 0));
  EXPECT_TRUE(OnNetwork(rig.Api(), 1)) << "the other adapter is served as ever";
  for (const auto& text : events.LogTexts()) EXPECT_EQ(text.find("Broadcast on"), std::string::npos) << text;

  ASSERT_EQ(RunCommand({"ip", "link", "set", down, "up"}), 0);
  // The link needs a moment to carry traffic once up: a few discoveries at most.
  for (int round = 0; round < 5 && !OnNetwork(rig.Api(), 0); ++round)
    rig.Api().FindAllDevices(kRigAttemptSeconds, 0x01, 0);
  EXPECT_TRUE(OnNetwork(rig.Api(), 0)) << "found once its adapter is up";
  EXPECT_TRUE(OnNetwork(rig.Api(), 1));
  rig.Api().UnregisterCallback();
}

}  // namespace
}  // namespace lmvx::test
