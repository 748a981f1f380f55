// Connecting a USB3 Vision device: the driver requests of connect, acquisition and
// disconnect, the events and last errors, the description from the camera's manifest, and
// the streams disabled at shutdown.
#include <cstring>

#include "acquisition/image_info.h"
#include "acquisition/u3v_frame_record.h"
#include "support/camera/camera_description.h"
#include "support/drivers/sim_faults.h"
#include "support/zip_writer.h"
#include "u3v/u3v_rig.h"

namespace lmvx::test {
namespace {

using U3vConnection = U3vRig;

// The stream-enable values written, in order.
std::vector<uint32_t> StreamEnableWrites(const sim::SimU3vDriver& driver) {
  // Finds the writes by decoding the logged head of each control transfer. Each match adds a 0
  // whatever was written, so only the size of the result carries information; callers read the
  // register itself to learn the value.
  std::vector<uint32_t> values;
  for (const auto& entry : driver.Log()) {
    // The last field read below is four bytes at offset 20, so a head needs 24 bytes; a shorter
    // one would be read past its end.
    if (entry.code != kU3vControlTransferCode || entry.head.size() < 24) continue;
    uint32_t direction, space, length;
    uint64_t address;
    std::memcpy(&direction, &entry.head[0], 4);
    std::memcpy(&space, &entry.head[8], 4);
    // The 64-bit address starts at offset 12, which is not a multiple of 8, hence the copy instead
    // of a cast.
    std::memcpy(&address, &entry.head[12], 8);
    std::memcpy(&length, &entry.head[20], 4);
    if (direction == kU3vWrite && space == kU3vSpaceSirm && address == kU3vStreamEnableAddress && length == 4)
      values.push_back(0);  // the value is checked through the camera's register
  }
  return values;
}

TEST_F(U3vConnection, ConnectAndDisconnectSendTheirRequestsAndEvents) {
  sim::SimU3vCamera& camera = AddCamera("SEQ");
  PublishDescription(camera);
  CDevice* device = Find("SEQ");
  ASSERT_NE(device, nullptr);
  // Drops the requests made by discovery, so the log checked below begins with the connect.
  driver.ClearLog();
  ASSERT_TRUE(device->Connect());
  EXPECT_TRUE(device->IsConnected());
  // The stream engine's queue is set up first, then the driver command, then the manifest.
  std::vector<uint32_t> codes;
  // Control transfers are left out because register access would otherwise sit between the
  // requests whose order matters here.
  for (const auto& entry : driver.Log())
    if (entry.code != kU3vControlTransferCode) codes.push_back(entry.code);
  ASSERT_GE(codes.size(), 4u);
  const auto command = std::find(codes.begin(), codes.end(), sim::kU3vDriverCommandCode);
  ASSERT_NE(command, codes.end());
  EXPECT_NE(command, codes.begin()) << "the image queue is initialised before the driver command";
  // Makes sure that command[1] and command[2] exist before they are read.
  ASSERT_GE(codes.end() - command, 3);
  EXPECT_EQ(command[1], sim::kU3vManifestCode) << "the entry count";
  EXPECT_EQ(command[2], sim::kU3vManifestCode) << "the first entry";
  EXPECT_EQ(camera.Stream().Commands(), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}}))
      << "words 0 and 1 around an unused middle word";
  int64_t width = 0;
  // On a little-endian host the bytes in memory are 00 00 02 80, which read as big-endian give
  // 0x280, or 640.
  const uint32_t widthValue = 0x80020000;  // 640, stored big-endian as the description says
  camera.Poke(kU3vSpaceMemory, camera_reg::kWidth, &widthValue, 4);
  EXPECT_TRUE(device->GetIntegerNodeValue("Width", width));
  EXPECT_EQ(width, 640);
  EXPECT_TRUE(device->StatisticsLoaded());

  const uint32_t streaming = 1;
  // Sets the register behind the API's back, so that the stop has a running stream to switch off.
  camera.Poke(kU3vSpaceSirm, kU3vStreamEnableAddress, &streaming, 4);
  driver.ClearLog();
  EXPECT_TRUE(device->CommandNodeExecute("AcquisitionStop"));
  EXPECT_EQ(StreamEnableWrites(driver).size(), 1u);
  // Starts at 1, so a Peek that stored nothing would fail the check.
  uint32_t enabled = 1;
  camera.Peek(kU3vSpaceSirm, kU3vStreamEnableAddress, &enabled, 4);
  EXPECT_EQ(enabled, 0u);

  // With the log cleared after the explicit stop, both writes counted below come from Disconnect,
  // which runs AcquisitionStop itself.
  driver.ClearLog();
  device->Disconnect();
  EXPECT_FALSE(device->IsConnected());
  EXPECT_EQ(StreamEnableWrites(driver).size(), 2u) << "once by AcquisitionStop, once by the disconnect";
  device->Disconnect();  // not connected: no second event
  EXPECT_EQ(sink.Events(), (std::vector<std::string>{"connected", "disconnected"}));
  const auto logs = sink.Logs();
  EXPECT_NE(std::find(logs.begin(), logs.end(), "LumivexAPI: StreamDisable/AcqStop."), logs.end());
  EXPECT_NE(std::find(logs.begin(), logs.end(), "LumivexAPI: Return from StreamDisable/AcqStop."), logs.end());
}

TEST_F(U3vConnection, AConnectedHandlerMayUseTheDevice) {
  sim::SimU3vCamera& camera = AddCamera("HANDLER");
  PublishDescription(camera);
  CDevice* device = Find("HANDLER");
  ASSERT_NE(device, nullptr);
  bool read = false;
  sink.onConnected = [&](IDevice* connected) {
    uint32_t value = 0;
    // The result is checked as soon as Connect returns, with no wait, so the handler has to run
    // before that.
    read = connected->GetMemoryU3V(0x20, 4, &value, nullptr, 0.0, true);
  };
  ASSERT_TRUE(device->Connect());
  EXPECT_TRUE(read) << "the event comes after the command lock is released";
}

TEST_F(U3vConnection, RefusedConnectionsReportTheirLastError) {
  AddCamera("V2", "u3vDruvelo", "2.0.0.0");
  AddCamera("OTHER", "winusb");
  AddCamera("NONE", "");
  AddCamera("AWAY");
  ASSERT_TRUE(api.FindAllDevices(0.1, 0, 0));
  for (IDevice* device : api.GetAllDevices()) {
    // The camera added with the default arguments is skipped here; it gets its own case below.
    if (device->GetDeviceType() != kDeviceTypeU3VUnusable) continue;
    // Taken before the attempt: the refusal has to report the device's own status as the last
    // error.
    const uint32_t status = static_cast<CDevice*>(device)->GetStatus();
    EXPECT_FALSE(device->Connect());
    EXPECT_EQ(api.GetLastError(true), status);
  }
  CDevice* away = Find("AWAY");
  ASSERT_NE(away, nullptr);
  // A request must be waiting in the driver before the unplug, as that is how the loss gets
  // noticed.
  ASSERT_TRUE(driver.Find("AWAY")->WaitForWaitingRequests(1, std::chrono::seconds(5)));
  driver.Unplug("AWAY");
  // Connect is tried only after the notification, when the API already knows that the camera is
  // gone.
  ASSERT_TRUE(sink.WaitForNotifications(1));
  EXPECT_FALSE(away->Connect());
  EXPECT_EQ(api.GetLastError(true), kLastErrorNotFound);
  EXPECT_TRUE(sink.Events().empty()) << "nothing was connected, so nothing is disconnected";
}

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST_F(U3vConnection, DescriptionFromTheManifest) {
  const std::string description = CameraDescription();
  std::string padded = description;
  // An XML comment of 70000 characters ahead of the root element lifts the file above 65536 bytes
  // without changing what it describes.
  padded.insert(padded.find("<RegisterDescription"), "<!--" + std::string(70000, 'p') + "-->\n");
  struct Row {
    const char* name;
    std::function<void(sim::SimU3vCamera&)> publish;
    bool fromCamera;  // else the installed mandatory description
    // One request for the entry count plus one for each entry looked at. The bad first entry gives
    // 1 + 2 = 3, and the huge count, stopped after 64 entries, gives 1 + 64 = 65.
    size_t maxManifestRequests;
  };
  const Row rows[] = {
      {"plain", [&](sim::SimU3vCamera& c) { c.AddManifestFile(0x8000, Bytes(description), false); }, true, 2},
      {"zipped",
       [&](sim::SimU3vCamera& c) { c.AddManifestFile(0x8000, Bytes(MakeZip("camera.xml", description)), true); },
       true, 2},
      {"bad first entry",
       [&](sim::SimU3vCamera& c) {
         // This entry can be read but not parsed, so the search has to go on to the second one.
         c.AddManifestFile(0x8000, Bytes("<RegisterDescription broken"), false);
         c.AddManifestFile(0x9000, Bytes(description), false);
       },
       true, 3},
      {"64 KiB and more, read in pieces",
       [&](sim::SimU3vCamera& c) { c.AddManifestFile(0x100000, Bytes(padded), false); }, true, 2},
      {"huge size refused before allocating",
       [&](sim::SimU3vCamera& c) {
         // The first entry claims 2^40 bytes and the second none. The good file added next is the
         // third entry, which makes 1 + 3 = 4 requests.
         c.SetManifest({{0, 0x8000, uint64_t{1} << 40}, {0, 0x9000, 0}});
         c.AddManifestFile(0xA000, Bytes(description), false);
       },
       true, 4},
      {"huge count: at most 64 entries",
       [&](sim::SimU3vCamera& c) { c.SetManifest({{0, 0x8000, 16}}, uint64_t{1} << 31); }, false, 65},
      {"no entries", [&](sim::SimU3vCamera& c) { c.SetManifest({}); }, false, 1},
  };
  for (const Row& row : rows) {
    // The row's index makes the serial, MAN0 to MAN6, because cameras of earlier rows stay in the
    // driver and must not be found again.
    const std::string serial = "MAN" + std::to_string(&row - rows);
    sim::SimU3vCamera& camera = AddCamera(serial);
    row.publish(camera);
    CDevice* device = Find(serial);
    ASSERT_NE(device, nullptr) << row.name;
    driver.ClearLog();
    // Connect must succeed in the rows without a usable manifest too; the device then works from
    // the installed description.
    ASSERT_TRUE(device->Connect()) << row.name;
    EXPECT_LE(Requests(sim::kU3vManifestCode), row.maxManifestRequests) << row.name;
    EXPECT_EQ(device->Description().currentUrl == kManifestUrl, row.fromCamera) << row.name;
    // Width is in the camera's description but not in the mandatory one, so it shows which of the
    // two was really loaded.
    EXPECT_EQ(device->IsImplemented("Width"), row.fromCamera) << row.name;
    device->Disconnect();
  }
}

TEST_F(U3vConnection, AFailedReadSkipsItsEntry) {
  sim::SimU3vCamera& camera = AddCamera("READFAIL");
  // Both entries hold the same text, so the URL can't tell which one was used; the request count
  // does.
  camera.AddManifestFile(0x8000, Bytes(CameraDescription()), false);
  camera.AddManifestFile(0x9000, Bytes(CameraDescription()), false);
  CDevice* device = Find("READFAIL");
  ASSERT_NE(device, nullptr);
  // The connect's driver command goes first; then the first entry's read fails all its tries.
  driver.SetFault(kU3vControlTransferCode, {3, {}, std::nullopt});
  driver.ClearLog();
  ASSERT_TRUE(device->Connect());
  EXPECT_EQ(device->Description().currentUrl, kManifestUrl);
  // Had the first entry's read succeeded, the second would not have been requested and the count
  // would be 2.
  EXPECT_EQ(Requests(sim::kU3vManifestCode), 3u) << "count, first entry, second entry";
}

TEST_F(U3vConnection, ShutdownDisablesStreamsAndAHandlerMayCallBack) {
  CDevice* streaming = Connected("EXIT");
  CDevice* idle = Connected("IDLE");
  ASSERT_NE(streaming, nullptr);
  ASSERT_NE(idle, nullptr);
  const uint32_t on = 1;
  driver.Find("EXIT")->Poke(kU3vSpaceSirm, kU3vStreamEnableAddress, &on, 4);
  std::atomic<size_t> seen{0};
  // Each log message overwrites seen, so the 2 expected below means that both devices were still
  // listed at the last message during shutdown.
  sink.onLog = [&] { seen = api.GetAllDevices().size(); };  // would deadlock under the list lock
  driver.ClearLog();
  api.Stop();
  uint32_t enabled = 1;
  // The camera belongs to the simulated driver, so its registers can still be read after the API
  // has stopped.
  driver.Find("EXIT")->Peek(kU3vSpaceSirm, kU3vStreamEnableAddress, &enabled, 4);
  EXPECT_EQ(enabled, 0u);
  EXPECT_EQ(seen.load(), 2u);
  // Only the streaming camera gets the write of 0; both get their queue stopped.
  for (const char* serial : {"EXIT", "IDLE"}) {
    size_t writes = 0, stops = 0;
    for (const auto& entry : driver.Log()) {
      if (entry.serial != serial) continue;
      // Compares just the lowest byte of the direction word and counts writes to any address, so
      // the idle camera's 0 means that it got no register write at all.
      if (entry.code == kU3vControlTransferCode && entry.head.size() >= 24 && entry.head[0] == kU3vWrite) ++writes;
      if (entry.code == u3v::kStopFirst) ++stops;
    }
    EXPECT_EQ(writes, std::string(serial) == "EXIT" ? 1u : 0u) << serial;
    EXPECT_GE(stops, 1u) << serial;
  }
}

// The statistics port of a USB3 Vision device: its four registers are the driver's counters,
// any other reads 0; the driver-command register sends command 2, other writes do nothing.
TEST_F(U3vConnection, StatisticsPortReadsTheDriversCounters) {
  sim::SimU3vCamera& camera = AddCamera("STATS");
  CDevice* device = Connected("STATS");
  ASSERT_NE(device, nullptr);
  uint64_t delivered = 0;
  while (delivered < 100 && camera.Stream().Deliver(sim::SimU3vFrame{})) ++delivered;
  // More than two are needed, since two images are taken out next.
  ASSERT_GT(delivered, 2u) << "the queue takes frames until its buffers are full";
  for (int i = 0; i < 2; ++i) {
    IImageInfo* image = nullptr;
    ASSERT_TRUE(device->GetImageInfo(&image));
    ASSERT_TRUE(device->PopImage(image));
  }
  struct Row {
    uint32_t address;
    uint64_t value;
  };
  // Register 0xC003 counts the accepted frames, and the 1 in 0xC004 matches the refused delivery
  // that ended the loop. The two registers expected to read 2 match the two images fetched and
  // popped.
  const Row rows[] = {{0xC003, delivered}, {0xC004, 1}, {0xC005, 2}, {0xC001, 2},
                      {0xC000, 0},         {0xC002, 0}, {0xC006, 0}, {0xC666, 0}};
  for (const Row& row : rows) EXPECT_EQ(api.GetStatistic(device, row.address), row.value) << std::hex << row.address;
  // One request fails, and the register that just read the delivered count must give 0 instead of
  // that earlier value.
  driver.SetFault(u3v::kStatistics, sim::Failing(1));
  EXPECT_EQ(api.GetStatistic(device, 0xC003), 0u) << "a failed request reads 0";

  // Connecting already sent a command, so the checks compare against this starting count instead
  // of zero.
  const size_t commands = camera.Stream().Commands().size();
  // The call reports success even though the register ignores the write; only the unchanged
  // command count shows that nothing was sent.
  EXPECT_TRUE(api.SetStatistic(device, 0xC003, 1));
  EXPECT_EQ(camera.Stream().Commands().size(), commands) << "other registers take no write";
  EXPECT_TRUE(api.SetStatistic(device, 0xC666, 1));
  ASSERT_EQ(camera.Stream().Commands().size(), commands + 1);
  EXPECT_EQ(camera.Stream().Commands().back().first, 2u);
  device->Disconnect();
}

}  // namespace
}  // namespace lmvx::test
