// Conversion rules shared by the exported functions: texts and lists go through the calling
// thread's return storage, out-parameters of texts and lists are written on every call (also
// on failure), and no exception leaves an exported function.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "control/device_calls.h"
#include "node/node_interface.h"
#include "exports/return_storage.h"

namespace lmvx {

// Runs op and gives its result, or `failure` when it throws.
template <typename R, typename Op>
R Guarded(R failure, Op&& op) noexcept {
  try {
    return op();
  } catch (...) {
    return failure;
  }
}

// Runs op for its effect only; an exception is swallowed.
template <typename Op>
void GuardedVoid(Op&& op) noexcept {
  try {
    op();
  } catch (...) {
  }
}

// A call on a device: the device stays alive while `op` runs, even when another thread (or
// a handler inside `op`) deletes it meanwhile. A handle that names no listed device gives
// `failure` without running `op`, and last error kLastErrorUnknownDevice.
template <typename R, typename Op>
R OnDevice(const IDevice* device, R failure, Op&& op) {
  const CDeviceCalls::Hold call = CDeviceCalls::Instance().EnterCall(device);
  if (!call) return failure;
  return op();
}

// Guarded, as a call on a device.
template <typename R, typename Op>
R GuardedOn(const IDevice* device, R failure, Op&& op) noexcept {
  return Guarded(failure, [&]() -> R { return OnDevice(device, failure, op); });
}

// Text result: stored in text place `place`; never null.
template <typename Op>
const char* ReturnTextOf(int place, Op&& op) noexcept {
  try {
    return ReturnText(place, op());
  } catch (...) {
    try {
      return ReturnText(place, std::string());
    } catch (...) {
      return "";
    }
  }
}

// Text out-parameter: op(std::string& place) -> bool; *out is the place's text afterwards.
template <typename Op>
bool TextOut(int place, const char** out, Op&& op) noexcept {
  bool ok = false;
  try {
    std::string& text = GetReturnText(place);
    try {
      ok = op(text);
    } catch (...) {
      ok = false;
    }
    *out = text.c_str();
  } catch (...) {
    *out = "";
    return false;
  }
  return ok;
}

// Text list out-parameters: op(std::vector<std::string>& list) -> bool fills text list
// `place`; on failure the list keeps what the operation left there.
template <typename Op>
bool TextListOut(int place, const char*** list, uint32_t* count, Op&& op) noexcept {
  bool ok = false;
  try {
    try {
      ok = op(GetReturnTextList(place));
    } catch (...) {
      ok = false;
    }
    RebuildTextArray(place);
    const TReturnArray<const char*>& array = GetReturnTextArray(place);
    *list = array.Data();
    *count = array.Count();
  } catch (...) {
    *list = nullptr;
    *count = 0;
    return false;
  }
  return ok;
}

// Node list out-parameters: op(std::vector<INodeInterface>& fresh) -> bool; a failure gives
// an empty list.
template <typename Op>
bool NodeListOut(int place, GenApi::INode*** list, uint32_t* count, Op&& op) noexcept {
  bool ok = false;
  try {
    std::vector<INodeInterface> nodes;
    try {
      ok = op(nodes);
    } catch (...) {
      ok = false;
    }
    if (!ok) nodes.clear();
    TReturnArray<GenApi::INode*>& array = GetReturnNodeArray(place);
    CopyNodeVectorToReturnArray(array, nodes);
    *list = array.Data();
    *count = array.Count();
  } catch (...) {
    *list = nullptr;
    *count = 0;
    return false;
  }
  return ok;
}

}  // namespace lmvx
