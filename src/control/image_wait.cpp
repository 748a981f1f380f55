// Waiting for images: a device's waiters sleep on its condition; the image-wait poll (every
// 5 ms while anyone waits) and the GigE engine's frame listener (the socket engine's at each
// completed frame, the filter-driver engine's watcher while anyone waits) wake the listed
// devices whose queue holds an image.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "acquisition/kernel_image_engine.h"
#include "control/lumivex_api.h"

namespace lmvx {

namespace {
// Longest wait: whole milliseconds of it still fit 31 bits (about 24.8 days).
constexpr double kMaxWaitSeconds = 2147483.0;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

bool CLumivexAPI::WaitForImage(CDevice* device, double timeoutSeconds) {
  if (!device->IsConnected()) return false;
  if (!IsBufferEmpty(device)) return true;
  device->ResetImageArrived();
  // 0.0 and NaN take the default; huge and infinite ones are clamped so that no conversion
  // to an integer count overflows. Negative ones test once.
  if (timeoutSeconds == 0.0 || std::isnan(timeoutSeconds)) timeoutSeconds = TotalTimeoutSeconds();
  timeoutSeconds = std::min(timeoutSeconds, kMaxWaitSeconds);
  const int64_t start = NowNs();
  device->SetWaitStart(start);
  AddImageWaiter(device);
  // A frame that completed before the device was listed woke nobody: look once more.
  if (!IsBufferEmpty(device)) device->SignalImageArrived();
  const int64_t elapsedMs = (NowNs() - start) / 1000000;
  const auto remainingMs = std::max<int64_t>(0, static_cast<int64_t>(timeoutSeconds * 1000.0) - elapsedMs);
  const bool arrived = device->AwaitImage(std::chrono::milliseconds(remainingMs));
  RemoveImageWaiter(device);
  return arrived;
}

void CLumivexAPI::AddImageWaiter(CDevice* device) {
  std::lock_guard<std::mutex> lock(imageWaitMutex_);
  imageWaiters_.push_back(device);
  SetPollTimer(true);
}

void CLumivexAPI::RemoveImageWaiter(CDevice* device) {
  std::lock_guard<std::mutex> lock(imageWaitMutex_);
  const auto at = std::find(imageWaiters_.begin(), imageWaiters_.end(), device);
  if (at != imageWaiters_.end()) imageWaiters_.erase(at);
  if (imageWaiters_.empty()) SetPollTimer(false);
}

size_t CLumivexAPI::ImageWaiterCount() const {
  std::lock_guard<std::mutex> lock(imageWaitMutex_);
  return imageWaiters_.size();
}

bool CLumivexAPI::ImageWaitPollRunning() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return imageWaitTimer_ != nullptr && imageWaitTimer_->IsActive();
}

// With the image-wait lock held.
void CLumivexAPI::SetPollTimer(bool on) {
  std::lock_guard<std::mutex> lock(stateMutex_);
  // The filter driver's engine watches for frames only while somebody waits for one.
  if (auto* kernel = dynamic_cast<CKernelImageEngine*>(gigeEngine_.get())) kernel->WatchFrames(on);
  if (!imageWaitTimer_) return;  // shut down: waits end by their own time
  if (!on) {
    imageWaitTimer_->Stop();
  } else {
    // Started even when it looks active: a stop that its thread has not yet acted on still
    // counts as active, and the poll would end after it, leaving the new waiter unpolled.
    imageWaitTimer_->SetOneShot(false);
    imageWaitTimer_->Start(kImageWaitPollIntervalMs);
  }
}

void CLumivexAPI::PollImageWaiters() {
  std::lock_guard<std::mutex> lock(imageWaitMutex_);
  CDevice* previous = nullptr;
  for (CDevice* device : imageWaiters_) {
    if (device == previous) continue;  // listed once per wait: one look is enough
    previous = device;
    // The engine's own answer: a device disconnected meanwhile has no queue and stays asleep.
    if (!IsBufferEmpty(device)) device->SignalImageArrived();
  }
}

}  // namespace lmvx
