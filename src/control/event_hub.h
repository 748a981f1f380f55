// Registration of the event interface and delivery to it.
//
// Which thread runs a handler, decided here for every event the library raises: the worker,
// and an application thread inside its own call, deliver at once (inside a CHeldEvents scope:
// when the scope ends); any other thread the library started (stream upkeep, GVCP and GVSP
// receive threads, command timers, the USB3 Vision link monitors, the timers, the
// filter-driver watcher) hands the event to the worker, which delivers it in the order
// handed. So a handler runs inside the application's own call or on the worker, never on a
// thread that carries a stream or a deadline, and never where a library call would mean
// something else than on the worker. A raiser that may hold a lock of its own (a socket or
// stream engine reporting through its sink) asks for the worker outright (Route::kWorker).
// Without a worker (a hub on its own) every event is delivered at once.
//
// Registration is safe from any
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
//
// A device's connection events (connected, disconnected, and the log records that say so)
// reach the application in the order the connection changed, one at a time: each change
// takes the next number of the device's CConnectionEvents, each such event carries the
// number of the change it reports, and an event older than one already delivered for the
// device, or a "connected" whose connection has ended, is dropped. While one thread
// delivers a device's connection event, another thread's event for that device is handed
// to it and delivered after it (never waited for). Held events of a device that has been
// destroyed meanwhile are dropped.
//
// For tests that judge each delivery: while a handler runs, CurrentDeliveryStamp() says which
// device record the event names, the change it reports, and the device's latest change and
// connection as they were when the hub decided to deliver it (under the record's lock).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "control/callback_event.h"
#include "control/task_queue.h"

namespace lmvx {

// What an event says about its device's connection.
enum class ConnectionNews { kNone, kConnected, kDisconnected };

// The hub's decision to deliver the event whose handler runs now on this thread.
struct DeliveryStamp {
  uint64_t record = 0;  // the device's CConnectionEvents (unique in the process); 0: none named
  ConnectionNews news = ConnectionNews::kNone;
  uint64_t number = 0;      // the change the event reports
  uint64_t latest = 0;      // the device's latest change at the decision
  bool connected = false;   // its connection as of that change
  uint64_t decision = 0;    // the hub's count of decisions to deliver, this one included
};
// The stamp of the innermost delivery running on this thread; all zero outside any delivery.
DeliveryStamp CurrentDeliveryStamp();
// Decisions to deliver an event naming a device taken so far in the process: one taken after a
// device's record was retired is never delivered, so every event of a deleted device was
// decided at or before the count read once its delete returned.
uint64_t DeliveryDecisionsSoFar();

// One device's connection as its events report it; shared by the device and its events
// still on their way, so an event outliving its device finds it retired.
class CConnectionEvents {
 public:
  CConnectionEvents();
  struct Change {
    bool was;         // the flag before
    uint64_t number;  // the device's latest change after this one
  };
  // Sets `flag`; a connection made or ended takes the next change number.
  Change Set(std::atomic<bool>& flag, bool connected);
  // The number a record about the connection carries when raised now: the current
  // connection's, or, before a connection is made, that of the one being made.
  uint64_t NumberForRecord(const std::atomic<bool>& flag, ConnectionNews news) const;
  // The device is gone: nothing more is delivered for it.
  void Retire();
  // This record's number in the process: never reused, unlike the device's address.
  uint64_t Id() const { return id_; }

 private:
  friend class CEventHub;
  struct Pending {
    ConnectionNews news;
    uint64_t number;
    std::function<void(ICallbackEvent&)> deliver;
  };
  bool Deliverable(ConnectionNews news, uint64_t number) const;
  // What a delivery decided now reports (the caller holds mutex_).
  DeliveryStamp Stamp(ConnectionNews news, uint64_t number) const;

  const uint64_t id_;
  mutable std::mutex mutex_;  // a leaf: nothing else is taken under it
  bool alive_ = true;
  uint64_t latest_ = 0;      // number of the latest change
  bool connectedNow_ = false;  // the flag as of the latest change
  uint64_t delivered_ = 0;   // newest change the application was told of
  bool draining_ = false;    // a thread is delivering this device's connection events
  std::deque<Pending> pending_;  // by number, oldest first
};

using ConnectionEventsPtr = std::shared_ptr<CConnectionEvents>;

class CEventHub {
 public:
  // kByThread: the rule above; kWorker: on the worker, whatever thread raises it.
  enum class Route { kByThread, kWorker };

  // The worker that delivers the events other library threads raise. Once it is gone
  // (DetachWorker, before the queue dies), what they raise is dropped.
  void SetWorker(TaskQueue* worker);
  void DetachWorker() { worker_ = nullptr; }

  void Register(ICallbackEvent* sink);
  void Unregister() { Register(nullptr); }
  bool HasSink() const;
  // True while the calling thread is inside a delivery of any hub.
  static bool InsideAnyDelivery();

  // Calls `deliver` with the registered interface without any lock held; false when none.
  // Inside a CHeldEvents scope of this thread the call is kept for the scope's end, so
  // `deliver` must own what it uses (capture by value).
  // Handed to the worker instead when the rule above says so.
  bool Deliver(std::function<void(ICallbackEvent&)> deliver);
  // The same for an event naming a device: `device` is that device's connection record
  // (null: none), and `news`/`number` what the event says of its connection.
  bool Deliver(const ConnectionEventsPtr& device, ConnectionNews news, uint64_t number,
               std::function<void(ICallbackEvent&)> deliver, Route route = Route::kByThread);

  // Builds the record (time now, text = source + ": " + message) and delivers it.
  bool NotifyLog(IDevice* device, uint32_t kind, uint32_t severity, uint32_t code, const std::string& message,
                 const std::string& source = kLogSource);
  bool NotifyLog(IDevice* device, const ConnectionEventsPtr& events, ConnectionNews news, uint64_t number,
                 uint32_t kind, uint32_t severity, uint32_t code, const std::string& message,
                 Route route = Route::kByThread);

 private:
  friend class CHeldEvents;
  // True when the calling thread hands its events to the worker.
  bool HandsToWorker(Route route) const;
  bool Post(const ConnectionEventsPtr& device, ConnectionNews news, uint64_t number,
            std::function<void(ICallbackEvent&)> deliver);
  bool DeliverNow(const std::function<void(ICallbackEvent&)>& deliver, const DeliveryStamp& stamp = {});
  // Delivers now (or hands to the thread delivering that device's events) unless dropped.
  bool Submit(const ConnectionEventsPtr& device, ConnectionNews news, uint64_t number,
              std::function<void(ICallbackEvent&)> deliver);

  mutable std::mutex mutex_;
  std::condition_variable idle_;
  ICallbackEvent* sink_ = nullptr;
  uint64_t active_ = 0;  // deliveries running now, on every thread
  std::atomic<TaskQueue*> worker_{nullptr};
  std::atomic<bool> hasWorker_{false};  // false: a hub on its own, which delivers at once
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
    ConnectionEventsPtr device;
    ConnectionNews news;
    uint64_t number;
    std::function<void(ICallbackEvent&)> deliver;
  };
  std::vector<Held> held_;
  bool outermost_;
};

}  // namespace lmvx
