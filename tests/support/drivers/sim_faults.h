// Short names for the faults the simulated drivers inject into a request code.
#pragma once

#include <chrono>
#include <cstddef>

#include "support/drivers/sim_u3v_driver.h"

namespace lmvx::sim {

// The next `count` requests fail (negative: every one).
inline SimFault Failing(int count = -1) {
  SimFault fault;
  fault.fail = count;
  return fault;
}

inline SimFault Delayed(std::chrono::milliseconds delay) {
  SimFault fault;
  fault.delay = delay;
  return fault;
}

// A driver that answers only after `delay`, whatever cancels the request meanwhile (a
// closed handle included): the request fails then when it was cancelled.
inline SimFault DelayedPastCancel(std::chrono::milliseconds delay) {
  SimFault fault = Delayed(delay);
  fault.lateAfterCancel = true;
  return fault;
}

// Requests succeed with at most `bytes` of their reply.
inline SimFault Shortened(size_t bytes) {
  SimFault fault;
  fault.shortenTo = bytes;
  return fault;
}

}  // namespace lmvx::sim
