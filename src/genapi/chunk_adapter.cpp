/*
 * Finds the chunks in a frame buffer and points a node map's chunk ports at their data. The map
 * and the buffer may be attached in either order: each call stores its half, and Bind matches them
 * once both are there. Bind gathers the ids the ports ask for, has Walk fill in where each chunk
 * lies, then attaches or clears the chunk ports. Unbind clears the ports but keeps the buffer, so
 * another map can be bound to it.
 */
#include "genapi/chunk_adapter.h"

#include <algorithm>

#include "genapi/node_map.h"
#include "genapi/port_node.h"

namespace GenApi {

namespace {
// Widening each byte before the shift keeps a top byte of 0x80 or more out of the sign bit of int.
uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
constexpr int64_t kTagSize = 8;
}  // namespace

CChunkAdapterGEV::CChunkAdapterGEV(INodeMap* pNodeMap, int64_t) {
  if (pNodeMap) AttachNodeMap(pNodeMap);
}

// Clears the ports' addresses into the buffer, so an attached map must still be alive here.
CChunkAdapterGEV::~CChunkAdapterGEV() {
  Unbind();
}

void CChunkAdapterGEV::AttachNodeMap(INodeMap* pNodeMap) {
  auto* map = dynamic_cast<CNodeMap*>(pNodeMap);
  // A null pointer ends here too. Throwing before Unbind leaves the earlier map bound.
  if (!map) GENICAM_THROW(GenICam::InvalidArgumentException, "chunk adapter: not a node map of this engine");
  Unbind();
  map_ = map;
  if (buffer_) Bind(nullptr);
}

void CChunkAdapterGEV::DetachNodeMap() {
  Unbind();
  map_ = nullptr;
}

// Every step moves strictly towards the start and checks that the chunk's data fits before
// it, so no length can wrap or loop.
template <typename Seen>
bool CChunkAdapterGEV::Walk(const uint8_t* buffer, int64_t length, Seen&& seen) {
  if (!buffer || length < kTagSize) return false;
  int64_t end = length;
  while (end >= kTagSize) {
    const uint8_t* tag = buffer + end - kTagSize;
    const int64_t dataLength = BigEndian32(tag + 4);
    if (dataLength > end - kTagSize) return false;  // does not fit: stop here
    // With 28 bytes and a last data length of 4, start is 16; a data length of 8 in the next tag
    // then gives 0, and the walk succeeds.
    const int64_t start = end - kTagSize - dataLength;
    seen(BigEndian32(tag), start, dataLength);
    end = start;
  }
  // One to seven bytes left at the start cannot hold a tag, so the layout is rejected, though
  // `seen` has already had the chunks behind them.
  return end == 0;
}

bool CChunkAdapterGEV::CheckBufferLayout(const uint8_t* pBuffer, int64_t BufferLength) {
  return Walk(pBuffer, BufferLength, [](uint32_t, int64_t, int64_t) {});
}

void CChunkAdapterGEV::AttachBuffer(const uint8_t* pBuffer, int64_t BufferLength, AttachStatistics_t* pAttachStatistics) {
  buffer_ = pBuffer;
  length_ = BufferLength;
  // No Unbind is needed first: Bind sets every chunk port of the map anew, clearing those without
  // a chunk.
  Bind(pAttachStatistics);
}

void CChunkAdapterGEV::UpdateBuffer(const uint8_t* pBaseAddress) {
  if (!buffer_) GENICAM_THROW(GenICam::LogicalErrorException, "chunk adapter: no buffer attached to update");
  buffer_ = pBaseAddress;
  Bind(nullptr);
}

void CChunkAdapterGEV::DetachBuffer() {
  Unbind();
  buffer_ = nullptr;
  length_ = 0;
  chunks_.clear();
}

void CChunkAdapterGEV::Bind(AttachStatistics_t* statistics) {
  AttachStatistics_t counts;
  chunks_.clear();
  if (!map_) {
    Walk(buffer_, length_, [&](uint32_t, int64_t, int64_t) { ++counts.NumChunks; });
    if (statistics) *statistics = counts;
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(map_->Mutex());
  // A pChunkID that cannot be read binds nothing.
  const auto idOf = [](CChunkPortNode* port, uint64_t& id) {
    try {
      id = port->GetChunkID();
      return true;
    } catch (const GenICam::GenericException&) {
      return false;
    }
  };
  for (CPortNode* port : map_->Ports()) {
    uint64_t id = 0;
    if (!port->IsChunkPort() || !idOf(static_cast<CChunkPortNode*>(port), id)) continue;
    // Ports sharing an id share one entry, and each is attached to the same chunk below.
    if (std::none_of(chunks_.begin(), chunks_.end(), [&](const Chunk& c) { return c.id == id; }))
      chunks_.push_back({id});
  }
  // Both binary searches below rely on this order.
  std::sort(chunks_.begin(), chunks_.end(), [](const Chunk& a, const Chunk& b) { return a.id < b.id; });
  // The chunk nearest the start wins when an id repeats (the walk goes end to start).
  Walk(buffer_, length_, [&](uint32_t id, int64_t offset, int64_t length) {
    ++counts.NumChunks;
    auto at = std::lower_bound(chunks_.begin(), chunks_.end(), uint64_t{id},
                               [](const Chunk& c, uint64_t key) { return c.id < key; });
    if (at != chunks_.end() && at->id == id) {
      at->offset = offset;
      at->length = length;
    }
  });
  for (CPortNode* port : map_->Ports()) {
    if (!port->IsChunkPort()) continue;
    auto* chunkPort = static_cast<CChunkPortNode*>(port);
    ++counts.NumChunkPorts;
    uint64_t id = 0;
    // A failed read leaves id at 0; `known` keeps such a port from taking the chunk whose id
    // really is 0.
    const bool known = idOf(chunkPort, id);
    auto at = std::lower_bound(chunks_.begin(), chunks_.end(), id,
                               [](const Chunk& c, uint64_t key) { return c.id < key; });
    if (known && buffer_ && at != chunks_.end() && at->id == id && at->offset >= 0) {
      chunkPort->AttachChunk(buffer_ + at->offset, at->length);
      // Counted per port, so two ports on one chunk add two.
      ++counts.NumAttachedChunks;
    } else {
      chunkPort->AttachChunk(nullptr, 0);
    }
  }
  // Values cached from the previous binding no longer match the bytes behind the ports.
  map_->InvalidateNodes();
  if (statistics) *statistics = counts;
}

void CChunkAdapterGEV::Unbind() {
  if (!map_) return;
  std::lock_guard<std::recursive_mutex> lock(map_->Mutex());
  for (CPortNode* port : map_->Ports())
    if (port->IsChunkPort()) static_cast<CChunkPortNode*>(port)->AttachChunk(nullptr, 0);
  map_->InvalidateNodes();
}

}  // namespace GenApi
