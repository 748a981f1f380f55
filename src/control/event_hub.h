// Registration of the event interface and delivery to it. Registration is safe from any
// thread, also from inside a delivery: once (Un)Register returns, no delivery to the old
// interface will start, and, unless the caller is itself inside a delivery, none is running.
// Called from outside any delivery, (Un)Register waits for the deliveries running on other
// threads to end; a handler must therefore never wait for a thread that may be registering
// (nor take a lock that thread holds while it calls Register or Unregister). Called from
// inside a delivery it never waits: the caller's own delivery, or another thread's running
// at the same time, may still be under way when it returns.
//
// An operation that holds locks while it raises events (connect, disconnect) opens a
// CHeldEvents scope before it takes them: the events its thread raises meanwhile are kept
// and delivered, in order and on the same thread, when the scope ends, after those locks
// are gone. A handler may then call back into the library for the same device.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "control/callback_event.h"

namespace lmvx {

class CEventHub {
 public:
  void Register(ICallbackEvent* sink);
  void Unregister() { Register(nullptr); }
  bool HasSink() const;
  // True while the calling thread is inside a delivery of any hub.
  static bool InsideAnyDelivery();

  // Calls `deliver` with the registered interface without any lock held; false when none.
  // Inside a CHeldEvents scope of this thread the call is kept for the scope's end, so
  // `deliver` must own what it uses (capture by value).
  bool Deliver(std::function<void(ICallbackEvent&)> deliver);

  // Builds the record (time now, text = source + ": " + message) and delivers it.
  bool NotifyLog(IDevice* device, uint32_t kind, uint32_t severity, uint32_t code, const std::string& message,
                 const std::string& source = kLogSource);

 private:
  friend class CHeldEvents;
  bool DeliverNow(const std::function<void(ICallbackEvent&)>& deliver);

  mutable std::mutex mutex_;
  std::condition_variable idle_;
  ICallbackEvent* sink_ = nullptr;
  uint64_t active_ = 0;  // deliveries running now, on every thread
};

// Keeps the events the current thread raises, of any hub, from its construction to its
// end, then delivers them on this thread. A scope opened inside another is inert: the
// outer one delivers. Declare it before the locks it must outlast.
class CHeldEvents {
 public:
  CHeldEvents();
  ~CHeldEvents();
  CHeldEvents(const CHeldEvents&) = delete;
  CHeldEvents& operator=(const CHeldEvents&) = delete;

 private:
  friend class CEventHub;
  struct Held {
    CEventHub* hub;
    std::function<void(ICallbackEvent&)> deliver;
  };
  std::vector<Held> held_;
  bool outermost_;
};

}  // namespace lmvx
