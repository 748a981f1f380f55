#include "control/event_hub.h"

#include <algorithm>
#include <chrono>

#include "platform/library_thread.h"

namespace lmvx {

namespace {
// Deliveries of each hub the current thread is inside; a handler that unregisters must not
// wait for its own delivery.
thread_local const CEventHub* t_hub = nullptr;
thread_local uint64_t t_depth = 0;
// The scope that keeps this thread's events, if any.
thread_local CHeldEvents* t_held = nullptr;
// The decision behind the delivery running on this thread (tests read it from the handler).
thread_local DeliveryStamp t_stamp;
std::atomic<uint64_t> g_lastRecordId{0};
std::atomic<uint64_t> g_decisions{0};

LogEventRecord MakeLogRecord(uint32_t kind, uint32_t severity, uint32_t code, const std::string& source,
                             const std::string& message) {
  LogEventRecord record;
  record.kind = kind;
  record.time = std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::system_clock::now().time_since_epoch()).count();
  record.severity = severity;
  record.code = code;
  record.text = source + ": " + message;
  return record;
}
}  // namespace

CHeldEvents::CHeldEvents() : outermost_(t_held == nullptr) {
  if (outermost_) t_held = this;
}

CHeldEvents::~CHeldEvents() {
  if (!outermost_) return;
  // Handlers run outside the scope: what they call keeps or delivers its own events.
  t_held = nullptr;
  for (Held& held : held_) {
    if (held.device) {
      held.hub->Submit(held.device, held.news, held.number, std::move(held.deliver));
    } else {
      held.hub->DeliverNow(held.deliver);
    }
  }
}

DeliveryStamp CurrentDeliveryStamp() { return t_stamp; }

uint64_t DeliveryDecisionsSoFar() { return g_decisions.load(); }

DeliveryStamp CConnectionEvents::Stamp(ConnectionNews news, uint64_t number) const {
  return {id_, news, number, latest_, connectedNow_, ++g_decisions};
}

CConnectionEvents::CConnectionEvents() : id_(++g_lastRecordId) {}

CConnectionEvents::Change CConnectionEvents::Set(std::atomic<bool>& flag, bool connected) {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool was = flag.exchange(connected);
  if (was != connected) {
    ++latest_;
    connectedNow_ = connected;
  }
  return {was, latest_};
}

uint64_t CConnectionEvents::NumberForRecord(const std::atomic<bool>& flag, ConnectionNews news) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return news == ConnectionNews::kConnected && !flag ? latest_ + 1 : latest_;
}

void CConnectionEvents::Retire() {
  std::deque<Pending> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    alive_ = false;
    dropped.swap(pending_);
  }
}

bool CConnectionEvents::Deliverable(ConnectionNews news, uint64_t number) const {
  if (!alive_) return false;
  switch (news) {
    case ConnectionNews::kNone:
      return true;
    case ConnectionNews::kConnected:
      // Only while that connection is still the device's latest state.
      return number >= delivered_ && number == latest_ && connectedNow_;
    case ConnectionNews::kDisconnected:
      return number >= delivered_;
  }
  return false;
}

void CEventHub::Register(ICallbackEvent* sink) {
  std::unique_lock<std::mutex> lock(mutex_);
  sink_ = sink;
  // From inside a delivery (of any hub) waiting could deadlock (two handlers unregistering
  // at once), so only new deliveries are held off there; anywhere else the call waits for
  // running ones.
  if (InsideAnyDelivery()) return;
  idle_.wait(lock, [&] { return active_ == 0; });
}

bool CEventHub::InsideAnyDelivery() { return t_hub != nullptr && t_depth > 0; }

bool CEventHub::HasSink() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sink_ != nullptr;
}

bool CEventHub::Deliver(std::function<void(ICallbackEvent&)> deliver) {
  return Deliver(nullptr, ConnectionNews::kNone, 0, std::move(deliver));
}

void CEventHub::SetWorker(TaskQueue* worker) {
  worker_ = worker;
  hasWorker_ = true;
}

bool CEventHub::HandsToWorker(Route route) const {
  if (!hasWorker_) return false;
  if (route == Route::kWorker) return true;
  const TaskQueue* worker = worker_.load();
  return OnLibraryThread() && (worker == nullptr || !worker->IsWorkerThread());
}

bool CEventHub::Post(const ConnectionEventsPtr& device, ConnectionNews news, uint64_t number,
                     std::function<void(ICallbackEvent&)> deliver) {
  TaskQueue* worker = worker_.load();
  if (worker == nullptr || !HasSink()) return false;
  // The device's record travels with the event: a device gone by then is not named.
  return worker->TryEnqueue([this, device, news, number, deliver = std::move(deliver)] {
    if (device) {
      Submit(device, news, number, deliver);
    } else {
      DeliverNow(deliver);
    }
  });
}

bool CEventHub::Deliver(const ConnectionEventsPtr& device, ConnectionNews news, uint64_t number,
                        std::function<void(ICallbackEvent&)> deliver, Route route) {
  if (HandsToWorker(route)) return Post(device, news, number, std::move(deliver));
  if (t_held != nullptr) {
    if (!HasSink()) return false;
    try {
      t_held->held_.push_back({this, device, news, number, std::move(deliver)});
    } catch (...) {
      return false;  // no memory to keep it: the event is lost, as with a throwing handler
    }
    return true;
  }
  if (device) return Submit(device, news, number, std::move(deliver));
  return DeliverNow(deliver);
}

bool CEventHub::Submit(const ConnectionEventsPtr& device, ConnectionNews news, uint64_t number,
                       std::function<void(ICallbackEvent&)> deliver) {
  CConnectionEvents& order = *device;
  std::unique_lock<std::mutex> lock(order.mutex_);
  if (!order.Deliverable(news, number)) return false;
  if (news == ConnectionNews::kNone) {
    // Only the device's life matters: delivered here, in this thread's order.
    const DeliveryStamp stamp = order.Stamp(news, number);
    lock.unlock();
    return DeliverNow(deliver, stamp);
  }
  const auto later = std::find_if(order.pending_.begin(), order.pending_.end(),
                                  [&](const CConnectionEvents::Pending& p) { return p.number > number; });
  try {
    order.pending_.insert(later, {news, number, std::move(deliver)});
  } catch (...) {
    return false;  // no memory to keep it: the event is lost, as with a throwing handler
  }
  // A thread delivering this device's connection events (this one, from a handler, or
  // another) delivers it after its current one; nobody waits.
  if (order.draining_) return true;
  order.draining_ = true;
  // The device's record outlives its device: the drain reads only the record.
  const ConnectionEventsPtr keep = device;
  while (!order.pending_.empty()) {
    CConnectionEvents::Pending next = std::move(order.pending_.front());
    order.pending_.pop_front();
    if (!order.Deliverable(next.news, next.number)) continue;
    order.delivered_ = std::max(order.delivered_, next.number);
    const DeliveryStamp stamp = order.Stamp(next.news, next.number);
    lock.unlock();
    DeliverNow(next.deliver, stamp);
    lock.lock();
  }
  order.draining_ = false;
  return true;
}

bool CEventHub::DeliverNow(const std::function<void(ICallbackEvent&)>& deliver, const DeliveryStamp& stamp) {
  ICallbackEvent* sink;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sink = sink_;
    if (sink == nullptr) return false;
    ++active_;
  }
  const CEventHub* outerHub = t_hub;
  const uint64_t outerDepth = t_depth;
  const DeliveryStamp outerStamp = t_stamp;
  t_depth = outerHub == this ? outerDepth + 1 : 1;
  t_hub = this;
  t_stamp = stamp;
  try {
    deliver(*sink);
  } catch (...) {
    // The interface must not throw; a throwing handler loses its event, nothing more.
  }
  t_stamp = outerStamp;
  t_hub = outerHub;
  t_depth = outerDepth;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    --active_;
  }
  idle_.notify_all();
  return true;
}

bool CEventHub::NotifyLog(IDevice* device, uint32_t kind, uint32_t severity, uint32_t code,
                          const std::string& message, const std::string& source) {
  if (!HasSink()) return false;
  LogEventRecord record = MakeLogRecord(kind, severity, code, source, message);
  return Deliver([device, record = std::move(record)](ICallbackEvent& sink) { sink.OnLog(device, record); });
}

bool CEventHub::NotifyLog(IDevice* device, const ConnectionEventsPtr& events, ConnectionNews news, uint64_t number,
                          uint32_t kind, uint32_t severity, uint32_t code, const std::string& message,
                          Route route) {
  if (!HasSink()) return false;
  LogEventRecord record = MakeLogRecord(kind, severity, code, kLogSource, message);
  return Deliver(
      events, news, number,
      [device, record = std::move(record)](ICallbackEvent& sink) { sink.OnLog(device, record); }, route);
}

}  // namespace lmvx
