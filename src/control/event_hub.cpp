#include "control/event_hub.h"

#include <chrono>

namespace lmvx {

namespace {
// Deliveries of each hub the current thread is inside; a handler that unregisters must not
// wait for its own delivery.
thread_local const CEventHub* t_hub = nullptr;
thread_local uint64_t t_depth = 0;
// The scope that keeps this thread's events, if any.
thread_local CHeldEvents* t_held = nullptr;
}  // namespace

CHeldEvents::CHeldEvents() : outermost_(t_held == nullptr) {
  if (outermost_) t_held = this;
}

CHeldEvents::~CHeldEvents() {
  if (!outermost_) return;
  // Handlers run outside the scope: what they call keeps or delivers its own events.
  t_held = nullptr;
  for (Held& held : held_) held.hub->DeliverNow(held.deliver);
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
  if (t_held != nullptr) {
    if (!HasSink()) return false;
    try {
      t_held->held_.push_back({this, std::move(deliver)});
    } catch (...) {
      return false;  // no memory to keep it: the event is lost, as with a throwing handler
    }
    return true;
  }
  return DeliverNow(deliver);
}

bool CEventHub::DeliverNow(const std::function<void(ICallbackEvent&)>& deliver) {
  ICallbackEvent* sink;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sink = sink_;
    if (sink == nullptr) return false;
    ++active_;
  }
  const CEventHub* outerHub = t_hub;
  const uint64_t outerDepth = t_depth;
  t_depth = outerHub == this ? outerDepth + 1 : 1;
  t_hub = this;
  try {
    deliver(*sink);
  } catch (...) {
    // The interface must not throw; a throwing handler loses its event, nothing more.
  }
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
  LogEventRecord record;
  record.kind = kind;
  record.time = std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::system_clock::now().time_since_epoch()).count();
  record.severity = severity;
  record.code = code;
  record.text = source + ": " + message;
  return Deliver([device, record = std::move(record)](ICallbackEvent& sink) { sink.OnLog(device, record); });
}

}  // namespace lmvx
