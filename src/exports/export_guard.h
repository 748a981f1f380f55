// No exception may leave an exported function: each runs its body through Guarded, which
// returns the function's failure value instead.
#pragma once

namespace lmvx {

template <typename Result, typename Body>
Result Guarded(Result failure, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

template <typename Body>
void GuardedVoid(Body&& body) noexcept {
  try {
    body();
  } catch (...) {
  }
}

}  // namespace lmvx
