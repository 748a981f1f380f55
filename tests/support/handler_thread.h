// Where the library may run an event handler: on its worker, or on a thread of the
// application inside its own call; never on another thread the library started (a stream's,
// a timer's, the stream upkeep's). A sink that holds a check fails the test that used it
// when a delivery came anywhere else.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>

#include "control/lumivex_api.h"
#include "platform/library_thread.h"

namespace lmvx::test {

inline bool OnHandlerThread() { return !OnLibraryThread() || CLumivexAPI::OnAnyWorker(); }

class HandlerThreadCheck {
 public:
  HandlerThreadCheck() = default;
  HandlerThreadCheck(const HandlerThreadCheck&) = delete;
  HandlerThreadCheck& operator=(const HandlerThreadCheck&) = delete;
  ~HandlerThreadCheck() { EXPECT_EQ(stray_.load(), 0u) << "events delivered on a library thread other than the worker"; }
  // Called first thing in every delivery.
  void Note() {
    if (!OnHandlerThread()) ++stray_;
  }

 private:
  std::atomic<size_t> stray_{0};
};

}  // namespace lmvx::test
