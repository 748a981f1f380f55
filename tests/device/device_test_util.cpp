/*
 * Turns the test camera's command log into lists the tests can compare; the per-register list is
 * filtered from the full one, so both keep arrival order.
 */
#include "device/device_test_util.h"

namespace lmvx::test {

std::vector<std::pair<uint32_t, uint32_t>> RegisterWrites(const TestCamera& camera) {
  std::vector<std::pair<uint32_t, uint32_t>> writes;
  for (const ReceivedCommand& c : camera.Commands()) {
    if (c.command != gvcp::kWriteRegCmd) continue;
    // One WRITEREG can carry several 8-byte address and value pairs; a cut-off last pair is
    // skipped.
    for (size_t at = gvcp::kHeaderSize; at + 8 <= c.bytes.size(); at += 8)
      writes.emplace_back(gvcp::Get32(&c.bytes[at]), gvcp::Get32(&c.bytes[at + 4]));
  }
  return writes;
}

std::vector<uint32_t> WritesTo(const TestCamera& camera, uint32_t address) {
  std::vector<uint32_t> values;
  for (const auto& [reg, value] : RegisterWrites(camera))
    if (reg == address) values.push_back(value);
  return values;
}

size_t Received(const TestCamera& camera, uint16_t command) { return camera.CountOf(command); }

}  // namespace lmvx::test
