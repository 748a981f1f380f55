// The device's image queue: wait for a frame, take the oldest one as the current image
// object, hold it aside or give it back, and manage the engine's queue. Image objects are
// the device's; a held one stays valid until it is popped, the current one until the device
// is destroyed (it is refilled by every get). The image calls read only the device's own
// state (what the connection decided: chunk maps, payload size) and never a feature: a
// feature call may wait for the camera, and fails at once on the library's worker.
#include <algorithm>

#include "control/lumivex_api.h"
#include "device/device.h"

namespace lmvx {

void CDevice::InitImageObjects() {
  images_.push_back(std::make_unique<CImageInfo>());
  current_ = images_.back().get();
  // The chunk map of every image object without a frame follows the connection: built at
  // connect when the camera has chunk data, released at disconnect. An image the application
  // still has keeps its chunk data readable until its pop, whatever the connection does.
  static constexpr auto imagesWithoutFrame = [](const CDevice& device) {
    std::vector<CImageInfo*> images;
    std::lock_guard<std::mutex> lock(device.imagesMutex_);
    for (auto& image : device.images_)
      if (image->GetFrameRecord() == nullptr) images.push_back(image.get());
    return images;
  };
  SetChunkHooks({[](CDevice& device) {
                   std::lock_guard<std::recursive_mutex> state(device.imageStateMutex_);
                   for (CImageInfo* image : imagesWithoutFrame(device)) device.LoadImageChunkMap(*image);
                 },
                 [](CDevice& device) {
                   std::lock_guard<std::recursive_mutex> state(device.imageStateMutex_);
                   for (CImageInfo* image : imagesWithoutFrame(device)) image->ReleaseChunkData();
                 }});
}

CImageInfo& CDevice::CurrentImage() { return *current_.load(std::memory_order_acquire); }

size_t CDevice::ImageObjectCount() const {
  std::lock_guard<std::mutex> lock(imagesMutex_);
  return images_.size();
}

void CDevice::ClearChunkAdaptersAttached() {
  std::lock_guard<std::mutex> lock(imagesMutex_);
  for (auto& image : images_) image->ClearChunkAdapterAttached();
}

// A description that cannot be loaded leaves the image without chunk features (and a log
// record); the operation that asked for it keeps its result.
void CDevice::LoadImageChunkMap(CImageInfo& image) {
  std::shared_ptr<const std::string> source;
  bool fromFile = false;
  {
    std::lock_guard<std::mutex> lock(chunkHooksMutex_);
    source = chunkSource_;
    fromFile = chunkSourceIsFile_;
  }
  try {
    image.LoadChunkNodeMap(*source, fromFile);
  } catch (const std::exception& e) {
    image.ReleaseChunkData();
    api_->NotifyLog(this, 1, 2, 0, std::string("Unable to load the chunk node map: ") + e.what());
  } catch (...) {
    image.ReleaseChunkData();
    api_->NotifyLog(this, 1, 2, 0, "Unable to load the chunk node map.");
  }
}

void CDevice::SignalImageArrived() {
  imageArrived_ = true;
  // Taking the mutex orders the flag before a waiter's next look: none sleeps through it.
  { std::lock_guard<std::mutex> lock(imageWaitMutex_); }
  imageWaitCondition_.notify_all();
}

bool CDevice::AwaitImage(std::chrono::milliseconds time) {
  std::unique_lock<std::mutex> lock(imageWaitMutex_);
  return imageWaitCondition_.wait_for(lock, time, [this] { return imageArrived_.load(); });
}

bool CDevice::WaitForImage(double timeoutSeconds) {
  FollowPayloadSizeAfterDrops();
  if (api_->WaitForImage(this, timeoutSeconds)) return true;
  // Frames dropped over the limit during the wait are admitted from the next one on.
  FollowPayloadSizeAfterDrops();
  return false;
}

bool CDevice::GetImageInfo(IImageInfo** image) {
  *image = nullptr;
  if (!connected_) return false;
  FollowPayloadSizeAfterDrops();
  const CHeldEvents held;  // records raised below wait for the image-state lock to go
  // The engine's answer and the current image object change together: a hold or pop of
  // another thread between them would leave the answer a frame held aside or given back.
  std::lock_guard<std::recursive_mutex> state(imageStateMutex_);
  FrameRecord* record = nullptr;
  if (!api_->GetImageInfo(this, &record) || record == nullptr) return false;
  CImageInfo& current = CurrentImage();
  // The frame the current image already shows is handed out again untouched: other threads
  // may be reading the image meanwhile.
  if (current.GetFrameRecord() == record) {
    *image = &current;
    return true;
  }
  // Chunk data is readable when the connection gave the image objects chunk maps (the
  // camera offered chunk features); the call asks no feature, so it does the same on every
  // thread, the worker included. A frame whose chunks cannot be read (no chunk map, a layout
  // that does not hold, a frame cut short) is handed out all the same, as no image and
  // without chunk features: a get never loses a frame it found.
  if (record->payloadType == kPayloadTypeChunk && !current.AttachChunkData(record)) ClearGeometry(*record);
  current.SetFrameRecord(record);
  *image = &current;
  return true;
}

bool CDevice::HoldImage(IImageInfo* image) {
  // A chunk map that fails to load below logs under the image-state lock: the record waits
  // for the lock to go.
  const CHeldEvents held;
  if (!connected_ || api_->IsBufferEmpty(this)) return false;
  std::lock_guard<std::recursive_mutex> state(imageStateMutex_);
  CImageInfo& current = CurrentImage();
  FrameRecord* record = current.GetFrameRecord();
  if (image != &current || record == nullptr) return false;
  record->held = 1;
  if (!api_->HoldImage(this, record)) {
    record->held = 0;
    return false;
  }
  auto fresh = std::make_unique<CImageInfo>();
  CImageInfo* next = fresh.get();
  {
    std::lock_guard<std::mutex> lock(imagesMutex_);
    images_.push_back(std::move(fresh));
    current_.store(next, std::memory_order_release);
  }
  if (chunksBuilt_) LoadImageChunkMap(*next);  // as the connection did for the others
  return true;
}

bool CDevice::PopImage(IImageInfo* image) {
  // No connection needed: every engine keeps a disconnected camera's records for their pops,
  // and a record refused here would stay out for good.
  if (image == nullptr) return false;
  std::lock_guard<std::recursive_mutex> state(imageStateMutex_);
  // Only the device's own image objects are popped (an unknown pointer is not followed), and
  // only the one passed: two images may carry the same driver index (one from before a
  // reconnect). The current one needs no look through the list: only this thread replaces it.
  CImageInfo* current = &CurrentImage();
  CImageInfo* target = image == current ? current : nullptr;
  if (target == nullptr) {
    std::lock_guard<std::mutex> lock(imagesMutex_);
    for (auto& own : images_)
      if (own.get() == image) target = own.get();
  }
  FrameRecord* record = target ? target->GetFrameRecord() : nullptr;
  if (record == nullptr) return false;  // nothing handed out (or already popped)
  if (target != current && record->held == 0) return false;
  target->ClearFrameRecord();
  if (!api_->PopImage(this, record)) {
    // The engine refused: the image keeps its frame.
    target->SetFrameRecord(record);
    return false;
  }
  if (target == current) return true;
  std::unique_ptr<CImageInfo> gone;
  {
    std::lock_guard<std::mutex> lock(imagesMutex_);
    const auto at = std::find_if(images_.begin(), images_.end(), [&](const auto& p) { return p.get() == target; });
    if (at != images_.end() && at + 1 != images_.end()) {
      gone = std::move(*at);
      images_.erase(at);
    }
  }
  return true;  // `gone` (and its chunk map) is destroyed outside the list lock
}

bool CDevice::ClearImageBuffer() { return connected_ && api_->ClearImageBuffer(this); }
bool CDevice::IsBufferEmpty() { return connected_ && api_->IsBufferEmpty(this); }
bool CDevice::IsBufferFull() { return connected_ && api_->IsBufferFull(this); }
uint32_t CDevice::GetPendingImagesCount() { return connected_ ? api_->GetPendingImagesCount(this) : 0; }

bool CDevice::SetImageBufferFrameCount(uint32_t count) {
  imageBufferFrameCount_ = count;  // for the channel of the next connection
  return true;
}

bool CDevice::ResetImageQueue() { return api_->ResetImageQueue(this); }
bool CDevice::InitKernelImageQueue(uint32_t count) { return api_->InitImageQueue(this, count, 1); }
bool CDevice::InitUserImageQueue(uint32_t count) { return api_->InitImageQueue(this, count, 0); }
bool CDevice::AddToUserImageQueue(void* buffer, uint32_t size) {
  return api_->AddToUserImageQueue(this, buffer, size);
}

}  // namespace lmvx
