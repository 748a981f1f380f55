// What the test camera saw, in the shapes the device tests compare.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "support/camera/test_camera.h"

namespace lmvx::test {

// Every register write the camera received, in order: (address, value).
std::vector<std::pair<uint32_t, uint32_t>> RegisterWrites(const TestCamera& camera);
// The values written to one register, in order.
std::vector<uint32_t> WritesTo(const TestCamera& camera, uint32_t address);
// Commands of one code the camera received.
size_t Received(const TestCamera& camera, uint16_t command);

}  // namespace lmvx::test

#include <chrono>
#include <thread>

namespace lmvx::test {

// Polls `done` until it holds or `bound` passes (five seconds unless told); true when it held.
template <typename Done>
bool WaitUntil(Done done, std::chrono::seconds bound = std::chrono::seconds(5)) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace lmvx::test
