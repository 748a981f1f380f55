// One attempt of a GVCP exchange: the request, where its answer must come from, and the
// results. The caller, the receive threads and the worker share it by pointer, so nobody
// writes into a caller's variables and an attempt that ended can be answered harmlessly.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "control/gvcp_packets.h"

namespace lmvx {

class CDevice;

enum class PendingKind : uint32_t {
  kNone = 0,
  kDiscoveryBroadcast = 1,
  kDiscoveryOne = 2,
  kForceIp = 3,
  kConnect = 4,
  kDisconnect = 5,
  kWriteRegister = 7,
  kReadRegister = 8,
  kWriteRegisters = 9,
  kReadRegisters = 10,
  kReadMemory = 11,
  kWriteMemory = 12,
};

// Completion codes of an attempt.
inline constexpr uint32_t kCompletionSuccess = 0;
inline constexpr uint32_t kCompletionFailure = 1;
inline constexpr uint32_t kCompletionTimeout = 2;

struct GvcpExchange {
  PendingKind kind = PendingKind::kNone;
  CDevice* device = nullptr;
  uint32_t destination = 0;  // host order; broadcast for discovery cycles and FORCEIP
  uint8_t flags = gvcp::kFlagAckRequested;

  // Request.
  std::vector<uint32_t> addresses;
  std::vector<uint32_t> values;
  uint32_t address = 0;
  uint16_t length = 0;
  std::vector<uint8_t> data;
  uint64_t mac = 0;
  uint32_t newIp = 0, newMask = 0, newGateway = 0;

  // Set by the caller when the request is sent.
  gvcp::ExpectedAck expected;

  // Results, written under the completion lock by the thread that completes the attempt.
  bool statusWritten = false;
  uint32_t status = 0;
  std::vector<uint32_t> readValues;
  std::vector<uint8_t> readData;
  bool indexWritten = false;
  uint16_t index = 0;

  // Guarded by the completion lock of the camera API object.
  bool completed = false;
  uint32_t completion = kCompletionFailure;
};

using ExchangePtr = std::shared_ptr<GvcpExchange>;

}  // namespace lmvx
