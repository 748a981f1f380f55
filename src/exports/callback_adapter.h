// The adapter between the camera API object's event interface and the application's single
// C callback. One process-wide instance, constant-initialised and trivially destructible, so
// it outlives every camera API object and is usable during static initialisation and exit.
// Registration and delivery share one small spin lock: each delivery takes one consistent
// snapshot of (callback, context) and calls it without the lock held.
#pragma once

#include <atomic>

#include "control/callback_event.h"
#include "lumivex/lmvx.h"

namespace lmvx {

class CCallbackEventHandler : public ICallbackEvent {
 public:
  constexpr CCallbackEventHandler() = default;

  void OnDeviceConnected(IDevice* device) override;
  void OnDeviceDisconnected(IDevice* device) override;
  void OnLog(IDevice* device, LogEventRecord record) override;
  void OnDeviceNotification(IDevice* device, std::string serialNumber) override;

  // False when a callback is held already.
  bool Store(lmvx_EventCallback callback, LmvxCameraAPI context);
  // False when `callback` is not the held one.
  bool Clear(lmvx_EventCallback callback);
  bool Holds(lmvx_EventCallback callback) const;
  bool Empty() const;

 private:
  struct Snapshot {
    lmvx_EventCallback callback;
    LmvxCameraAPI context;
  };
  Snapshot Take() const;
  void Call(IDevice* device, uint32_t code, const lmvx_EventData& data) const;

  mutable std::atomic_flag busy_ = ATOMIC_FLAG_INIT;
  lmvx_EventCallback callback_ = nullptr;
  LmvxCameraAPI context_ = nullptr;
};

CCallbackEventHandler& CallbackAdapter();

}  // namespace lmvx
