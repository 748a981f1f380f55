// The device list's caps against discovery answers from made-up addresses: a peer that sees
// the broadcast can answer it from as many addresses as it likes. The list stops at its caps,
// and only addresses that added a device are remembered, so forged sources cost no memory.
// Beside it the socket map keeps every listed camera's address and only a few others.
// Answers are handed to the dispatcher directly (no sockets, object never started).
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "control/gvcp_command_sender.h"
#include "control/lumivex_api.h"

namespace lmvx {
namespace {

constexpr uint16_t kAckId = 0x1234;

class DiscoveryCaps : public testing::Test {
 protected:
  // A DISCOVERY_ACK for MAC 02:00:00:xx:xx:xx, answering `exchange`, from `source`.
  void Answer(const ExchangePtr& exchange, uint32_t source, uint32_t macLow) {
    gvcp::DiscoveryInfo info;
    info.macHigh = 0x0200;
    info.macLow = macLow;
    info.ip = source;
    info.subnetMask = 0xFFFF0000u;
    ReceivedPacket packet;
    packet.sourceAddress = source;
    packet.sourcePort = gvcp::kPort;
    packet.bytes = gvcp::BuildDiscoveryAck(info, gvcp::kStatusSuccess, kAckId);
    sender_.Offer(exchange, packet);
  }

  static ExchangePtr Discovery(PendingKind kind, uint32_t destination) {
    auto exchange = std::make_shared<GvcpExchange>();
    exchange->kind = kind;
    exchange->destination = destination;
    exchange->expected = {gvcp::AckCodeOf(gvcp::kDiscoveryCmd), kAckId, destination, gvcp::kPort};
    return exchange;
  }

  CLumivexAPI api_{[] { return std::vector<AdapterAddress>{}; }};
  GvcpCommandSender sender_{&api_};
};

struct FloodShape {
  const char* name;
  uint32_t sources;     // distinct answering addresses
  uint32_t perSource;   // answers (new MACs) from each
  size_t devices;       // listed afterwards
  size_t counted;       // addresses remembered afterwards
};

class DiscoveryCapsFlood : public DiscoveryCaps, public testing::WithParamInterface<FloodShape> {};

TEST_P(DiscoveryCapsFlood, ListStopsAtItsCapsAndRefusedAddressesLeaveNothing) {
  const FloodShape& shape = GetParam();
  const ExchangePtr broadcast = Discovery(PendingKind::kDiscoveryBroadcast, gvcp::kBroadcastAddress);
  uint32_t mac = 1;
  for (uint32_t s = 0; s < shape.sources; ++s)
    for (uint32_t i = 0; i < shape.perSource; ++i) Answer(broadcast, 0x0A000001u + s, mac++);
  EXPECT_EQ(api_.GetAllDevices().size(), shape.devices);
  EXPECT_EQ(api_.CountedDiscoverySources(), shape.counted);
}

INSTANTIATE_TEST_SUITE_P(Table, DiscoveryCapsFlood,
                         testing::Values(FloodShape{"OneAddressManyMacs", 1, 100, kMaxDevicesPerSource, 1},
                                         FloodShape{"ManyAddressesOneMacEach", 20000, 1, kMaxDevices, kMaxDevices},
                                         FloodShape{"ManyAddressesManyMacs", 3000, 3, kMaxDevices,
                                                    kMaxDevices / 3 + 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DiscoveryCaps, AnAddressAskedForIsListedWhenTheListIsFull) {
  const ExchangePtr broadcast = Discovery(PendingKind::kDiscoveryBroadcast, gvcp::kBroadcastAddress);
  for (uint32_t s = 0; s < kMaxDevices + 10; ++s) Answer(broadcast, 0x0A000001u + s, s + 1);
  ASSERT_EQ(api_.GetAllDevices().size(), kMaxDevices);
  const uint32_t camera = 0xA9FE0102u;
  Answer(Discovery(PendingKind::kDiscoveryOne, camera), camera, 0xFFFFFF);
  EXPECT_EQ(api_.GetAllDevices().size(), kMaxDevices + 1);
  EXPECT_NE(api_.GetDeviceByMac(0x020000FFFFFFull), nullptr);
}

// ---- The socket map beside the list: listed cameras stay, other sources stay few ----

constexpr uint32_t kLocal = 0x0A00FFFEu;       // the adapter everything is heard through
constexpr uint32_t kFirstCamera = 0x0A000001u;  // same /16 as the adapter
constexpr uint32_t kForeign = 0x0B000001u;

// Every camera of a discovery cycle keeps its entry after a burst of foreign datagrams, in
// whichever order its answer is recorded and handled.
struct CycleShape {
  const char* name;
  bool heardBeforeHandled;  // as the worker's receive pump does
};

void PrintTo(const CycleShape& shape, std::ostream* out) { *out << shape.name; }

class SocketMapCycle : public DiscoveryCaps, public testing::WithParamInterface<CycleShape> {};

TEST_P(SocketMapCycle, EveryListedCameraOutlastsForeignSources) {
  constexpr uint32_t kCameras = 2 * CSocketMap::kMaxOtherSources + 5;
  const ExchangePtr broadcast = Discovery(PendingKind::kDiscoveryBroadcast, gvcp::kBroadcastAddress);
  for (uint32_t i = 0; i < kCameras; ++i) {
    if (GetParam().heardBeforeHandled) api_.UpdateSocketMap(kFirstCamera + i, kLocal);
    Answer(broadcast, kFirstCamera + i, i + 1);
    if (!GetParam().heardBeforeHandled) api_.UpdateSocketMap(kFirstCamera + i, kLocal);
  }
  ASSERT_EQ(api_.GetAllDevices().size(), kCameras);
  for (uint32_t i = 0; i < 2 * CSocketMap::kMaxOtherSources; ++i) api_.UpdateSocketMap(kForeign + i, kLocal);

  for (uint32_t i = 0; i < kCameras; ++i) {
    EXPECT_EQ(api_.SocketMapEntry(kFirstCamera + i), std::vector<uint32_t>{kLocal}) << "camera " << i;
    const auto device = api_.GetDeviceByIp(kFirstCamera + i);
    ASSERT_EQ(device.size(), 1u);
    EXPECT_TRUE(device[0]->IsSameSubnet()) << "camera " << i;
  }
  EXPECT_EQ(api_.SocketMapSize(), kCameras + CSocketMap::kMaxOtherSources);
}

INSTANTIATE_TEST_SUITE_P(Order, SocketMapCycle,
                         testing::Values(CycleShape{"HeardBeforeHandled", true},
                                         CycleShape{"HeardAfterHandled", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A peer that answers discovery with one MAC from ever-new addresses, each heard again after
// its answer: the addresses it left are other sources again, so the map stays small.
TEST_F(DiscoveryCaps, AddressesADeviceLeftAreOtherSourcesAgain) {
  constexpr uint32_t kMoves = 2000;
  const ExchangePtr broadcast = Discovery(PendingKind::kDiscoveryBroadcast, gvcp::kBroadcastAddress);
  for (uint32_t i = 0; i < kMoves; ++i) {
    api_.UpdateSocketMap(kFirstCamera + i, kLocal);
    Answer(broadcast, kFirstCamera + i, 7);
    api_.UpdateSocketMap(kFirstCamera + i, kLocal);
  }
  ASSERT_EQ(api_.GetAllDevices().size(), 1u);
  EXPECT_LE(api_.SocketMapSize(), 1 + CSocketMap::kMaxOtherSources);
  EXPECT_EQ(api_.SocketMapEntry(kFirstCamera + kMoves - 1), std::vector<uint32_t>{kLocal}) << "where it is now";
}

}  // namespace
}  // namespace lmvx
