// The device's memory operations on a USB3 Vision camera go through its driver, also through
// the GigE Vision-named slots and their C functions; nothing goes to GVCP. A command the
// camera's description lacks enables no stream on the way.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <numeric>
#include <string>

#include "lumivex/lmvx.h"
#include "support/camera/camera_description.h"
#include "u3v/u3v_rig.h"

namespace lmvx::test {
namespace {

using U3vMemoryRouting = U3vRig;

constexpr uint64_t kScratch = 0x40;

// Each row writes through the device slot or its C function, checks the bytes in the camera's own
// memory, then reads them back the same way. The status pointer is null throughout, so the result
// rests on the returned bool and on the data.
TEST_F(U3vMemoryRouting, MemorySlotsAndTheirCFunctionsReachTheDriver) {
  CDevice* device = Connected("ROUTE");
  ASSERT_NE(device, nullptr);
  sim::SimU3vCamera& camera = *driver.Find("ROUTE");
  const size_t logsBefore = sink.Logs().size();
  struct Row {
    const char* name;
    bool viaC;
    uint16_t length;  // 600: beyond what one GVCP memory access carries
  };
  for (const Row& row : {Row{"device", false, 8}, Row{"device, long", false, 600}, Row{"C", true, 12}}) {
    SCOPED_TRACE(row.name);
    std::vector<uint8_t> written(row.length);
    // The fill starts at the length cut to a byte: 8 for the first row, 600 - 512 = 88 for the
    // second, 12 for the third. The rows share one address, so a write that did nothing would
    // leave the previous row's different bytes there and fail the comparison.
    std::iota(written.begin(), written.end(), static_cast<uint8_t>(row.length));
    driver.ClearLog();
    const bool set = row.viaC ? lmvx_IDevice_SetMemory(device, kScratch, row.length, written.data(), nullptr, 0.0, true)
                              : device->SetMemory(kScratch, row.length, written.data(), nullptr, 0.0, true);
    ASSERT_TRUE(set);
    std::vector<uint8_t> stored(row.length);
    // Peek looks into the simulated camera directly and adds no transfer, which is why the count
    // below stays at two.
    ASSERT_TRUE(camera.Peek(kU3vSpaceMemory, kScratch, stored.data(), stored.size()));
    EXPECT_EQ(stored, written);
    // One byte more than is read: it must keep its 0xEE, or the read ran past the length asked
    // for.
    std::vector<uint8_t> back(row.length + 1, 0xEE);
    const bool got = row.viaC ? lmvx_IDevice_GetMemory(device, kScratch, row.length, back.data(), nullptr, 0.0, true)
                              : device->GetMemory(kScratch, row.length, back.data(), nullptr, 0.0, true);
    ASSERT_TRUE(got);
    EXPECT_TRUE(std::equal(written.begin(), written.end(), back.begin()));
    EXPECT_EQ(back[row.length], 0xEE);
    EXPECT_EQ(Requests(kU3vControlTransferCode), 2u) << "one write and one read through the driver";
  }
  EXPECT_EQ(sink.Logs().size(), logsBefore) << "no GVCP refusal or failure was logged";
}

TEST_F(U3vMemoryRouting, NotConnectedDeviceRefusesWithoutATransfer) {
  AddCamera("IDLE");
  CDevice* device = Find("IDLE");
  ASSERT_NE(device, nullptr);
  // Cleared after the lookup, so that the count below covers the two refused calls and nothing
  // sent while the device was being found.
  driver.ClearLog();
  std::array<uint8_t, 8> buffer{};
  EXPECT_FALSE(device->GetMemory(kScratch, 8, buffer.data(), nullptr, 0.0, true));
  EXPECT_FALSE(lmvx_IDevice_SetMemory(device, kScratch, 8, buffer.data(), nullptr, 0.0, true));
  EXPECT_EQ(Requests(kU3vControlTransferCode), 0u);
}

TEST_F(U3vMemoryRouting, MissingAcquisitionStartEnablesNoStream) {
  sim::SimU3vCamera& camera = AddCamera("NOSTART");
  // The same description with its start command under another name.
  std::string text = CameraDescription();
  // Both names have 16 characters, so the replacement keeps the length of the text. The new name
  // does not match the search, so resuming at the same position still moves on and the loop ends.
  for (size_t at = text.find("AcquisitionStart"); at != std::string::npos; at = text.find("AcquisitionStart", at))
    text.replace(at, 16, "AcquisitionBegin");
  // The changed description has to be in the camera before Connect, so that the device works from
  // one without the start command.
  camera.AddManifestFile(0x10000, std::vector<uint8_t>(text.begin(), text.end()), false);
  CDevice* device = Find("NOSTART");
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(device->Connect());
  const size_t logsBefore = sink.Logs().size();
  EXPECT_FALSE(device->CommandNodeExecute("AcquisitionStart"));
  uint32_t enabled = 0;
  // The assertion on Peek matters: without it a failed look would leave the preset 0 and pass as a
  // stream that is off.
  ASSERT_TRUE(camera.Peek(kU3vSpaceSirm, kU3vStreamEnableAddress, &enabled, 4));
  EXPECT_EQ(enabled, 0u) << "no stream enabled for a command that is not there";
  EXPECT_EQ(sink.Logs().size(), logsBefore);
}

}  // namespace
}  // namespace lmvx::test
