// The socket map alone: which addresses stay (listed devices') and which give way (every
// other source, 64 places), as devices are listed, move (discovery, FORCEIP) and go.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "control/socket_map.h"

namespace lmvx {
namespace {

constexpr uint32_t kLocal = 0xA9FE0001u;
constexpr uint32_t kCamera = 0xA9FE0102u;
constexpr uint32_t kMoved = 0xA9FE0103u;
constexpr uint32_t kForeign = 0x0A000001u;

// Fills every other-source place with foreign addresses, pushing out older ones.
void FloodOthers(CSocketMap& map) {
  // Exactly as many new sources as there are places, so an unlisted address heard earlier must be
  // pushed out.
  for (uint32_t i = 0; i < CSocketMap::kMaxOtherSources; ++i) map.Heard(kForeign + i, kLocal);
}

// Steps to run on an empty map and the adapters expected afterwards. An empty list means the map
// holds none for that address.
struct MapCase {
  const char* name;
  std::function<void(CSocketMap&)> steps;
  std::vector<uint32_t> cameraLocals;  // what the map holds for kCamera afterwards
  std::vector<uint32_t> movedLocals;   // and for kMoved
};

// Lets gtest print a case by its name, as the std::function in it has no readable form.
void PrintTo(const MapCase& c, std::ostream* out) { *out << c.name; }

const MapCase kCases[] = {
    {"ListedAfterHeardOutlastsOthers",
     [](CSocketMap& m) {
       m.Heard(kCamera, kLocal);
       // An old address of 0 lists a device that had none; a new address of 0, used further down,
       // removes one.
       m.DeviceMoved(0, kCamera);
       FloodOthers(m);
     },
     {kLocal}, {}},
    {"ListedBeforeHeardOutlastsOthers",
     [](CSocketMap& m) {
       // Listing comes before any datagram, so the address must be remembered as listed while no
       // adapter is known for it.
       m.DeviceMoved(0, kCamera);
       m.Heard(kCamera, kLocal);
       FloodOthers(m);
     },
     {kLocal}, {}},
    {"UnlistedGivesWay",
     [](CSocketMap& m) {
       m.Heard(kCamera, kLocal);
       FloodOthers(m);
     },
     {}, {}},
    {"MovedAwayAddressGivesWayAndItsAdaptersCarryOver",
     [](CSocketMap& m) {
       m.Heard(kCamera, kLocal);
       m.DeviceMoved(0, kCamera);
       m.DeviceMoved(kCamera, kMoved);
       FloodOthers(m);
     },
     {}, {kLocal}},
    {"AddressSharedByTwoDevicesStaysWhileOneIsThere",
     [](CSocketMap& m) {
       m.Heard(kCamera, kLocal);
       m.DeviceMoved(0, kCamera);
       // Two devices now share kCamera. One moves away, which leaves one there, so kCamera
       // outlasts the flood while kMoved also receives the adapter.
       m.DeviceMoved(0, kCamera);
       m.DeviceMoved(kCamera, kMoved);
       FloodOthers(m);
     },
     {kLocal}, {kLocal}},
    {"RemovedDeviceAddressGivesWay",
     [](CSocketMap& m) {
       m.Heard(kCamera, kLocal);
       m.DeviceMoved(0, kCamera);
       m.DeviceMoved(kCamera, 0);
       FloodOthers(m);
     },
     {}, {}},
    {"ClearForgetsAdaptersButNotListing",
     [](CSocketMap& m) {
       m.Heard(kCamera, kLocal);
       m.DeviceMoved(0, kCamera);
       m.Clear();
       FloodOthers(m);
       // A different adapter from the first one: had Clear kept the old entry, kLocal would still
       // be in the result.
       m.Heard(kCamera, kLocal + 1);
     },
     {kLocal + 1}, {}},
};

class SocketMapCases : public testing::TestWithParam<MapCase> {};

TEST_P(SocketMapCases, KeepsListedAddressesAndFewOthers) {
  CSocketMap map;
  GetParam().steps(map);
  EXPECT_EQ(map.Locals(kCamera), GetParam().cameraLocals);
  EXPECT_EQ(map.Locals(kMoved), GetParam().movedLocals);
  // At most kCamera and kMoved are listed, so the bound is those 2 plus the places for other
  // sources, 66 with 64 places.
  EXPECT_LE(map.Size(), 2 + CSocketMap::kMaxOtherSources);
}

INSTANTIATE_TEST_SUITE_P(Table, SocketMapCases, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lmvx
