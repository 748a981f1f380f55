/*
 * Keeps a table of channels, each with the host address, frame count and payload size it was
 * given, while no image data ever moves. OpenChannel creates an entry; InitImageQueue and
 * SetPayloadSize update one and fail for a channel that has none, so opening comes first. Each
 * access to the table or to the engine-wide address happens under one mutex.
 */
#include "acquisition/channel_image_engine.h"

namespace lmvx {

void CChannelImageEngine::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  channels_.clear();
}

// Opening an open channel again replaces its address and frame count but keeps the payload size
// set earlier.
bool CChannelImageEngine::OpenChannel(uint32_t channel, uint32_t hostAddress, uint32_t frameCount) {
  std::lock_guard<std::mutex> lock(mutex_);
  Channel& entry = channels_[channel];
  entry.hostAddress = hostAddress;
  entry.frameCount = frameCount;
  return true;
}

void CChannelImageEngine::CloseChannel(uint32_t channel) {
  std::lock_guard<std::mutex> lock(mutex_);
  channels_.erase(channel);
}

// The caller's pointer is nulled so that no stale record survives the failure; the out parameter
// itself must not be null.
bool CChannelImageEngine::GetImageInfo(uint32_t, FrameRecord** record) {
  *record = nullptr;
  return false;
}

bool CChannelImageEngine::InitImageQueue(uint32_t channel, uint32_t count, uint8_t) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = channels_.find(channel);
  if (found == channels_.end()) return false;
  found->second.frameCount = count;
  return true;
}

bool CChannelImageEngine::SetPayloadSize(uint32_t channel, uint32_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = channels_.find(channel);
  if (found == channels_.end()) return false;
  found->second.payloadSize = size;
  return true;
}

void CChannelImageEngine::SetHostAddress(uint32_t address) {
  std::lock_guard<std::mutex> lock(mutex_);
  hostAddress_ = address;
}

bool CChannelImageEngine::IsChannelOpen(uint32_t channel) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return channels_.count(channel) != 0;
}

// Zero means either an unknown channel or a size not set yet; IsChannelOpen tells the two apart.
uint32_t CChannelImageEngine::PayloadSize(uint32_t channel) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = channels_.find(channel);
  return found == channels_.end() ? 0 : found->second.payloadSize;
}

uint32_t CChannelImageEngine::FrameCount(uint32_t channel) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = channels_.find(channel);
  return found == channels_.end() ? 0 : found->second.frameCount;
}

uint32_t CChannelImageEngine::HostAddress() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return hostAddress_;
}

}  // namespace lmvx
