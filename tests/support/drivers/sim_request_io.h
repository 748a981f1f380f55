// Reading a request's little-endian input fields and writing its reply, for the simulated
// drivers: every length is checked against the request's buffers.
#pragma once

#include <cstddef>
#include <cstring>

#include "platform/driver.h"

namespace lmvx::sim {

// The field at `offset` of the request's input; false when the input is too short.
template <typename T>
bool InputAt(const platform::DriverRequest& request, size_t offset, T& value) {
  if (request.input == nullptr || request.inputLength < offset + sizeof value) return false;
  std::memcpy(&value, static_cast<const uint8_t*>(request.input) + offset, sizeof value);
  return true;
}

// The whole reply, or false when the output buffer cannot take it.
template <typename T>
bool Reply(platform::DriverRequest& request, const T& value) {
  if (request.output == nullptr || request.outputLength < sizeof value) return false;
  std::memcpy(request.output, &value, sizeof value);
  request.bytesReturned = sizeof value;
  return true;
}

}  // namespace lmvx::sim
