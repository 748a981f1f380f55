#include "genapi/chunk_adapter.h"

#include "genapi/node_map.h"
#include "genapi/port_node.h"

namespace GenApi {

namespace {
uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
constexpr int64_t kTagSize = 8;
}  // namespace

CChunkAdapterGEV::CChunkAdapterGEV(INodeMap* pNodeMap, int64_t) {
  if (pNodeMap) AttachNodeMap(pNodeMap);
}

CChunkAdapterGEV::~CChunkAdapterGEV() {
  Unbind();
}

void CChunkAdapterGEV::AttachNodeMap(INodeMap* pNodeMap) {
  auto* map = dynamic_cast<CNodeMap*>(pNodeMap);
  if (!map) GENICAM_THROW(GenICam::InvalidArgumentException, "chunk adapter: not a node map of this engine");
  Unbind();
  map_ = map;
  if (buffer_) Bind(nullptr);
}

void CChunkAdapterGEV::DetachNodeMap() {
  Unbind();
  map_ = nullptr;
}

// Walks the tags back from the end. Every step moves strictly towards the start and checks
// that the chunk's data fits before it, so no length can wrap or loop.
void CChunkAdapterGEV::Walk(const uint8_t* buffer, int64_t length, std::vector<Chunk>& chunks, bool& complete) {
  chunks.clear();
  complete = false;
  if (!buffer || length < kTagSize) return;
  int64_t end = length;
  while (end >= kTagSize) {
    const uint8_t* tag = buffer + end - kTagSize;
    uint32_t id = BigEndian32(tag);
    int64_t dataLength = BigEndian32(tag + 4);
    if (dataLength > end - kTagSize) return;  // does not fit: stop here
    int64_t start = end - kTagSize - dataLength;
    chunks.push_back({id, start, dataLength});
    end = start;
  }
  complete = end == 0;
}

bool CChunkAdapterGEV::CheckBufferLayout(const uint8_t* pBuffer, int64_t BufferLength) {
  std::vector<Chunk> chunks;
  bool complete = false;
  Walk(pBuffer, BufferLength, chunks, complete);
  return complete && !chunks.empty();
}

void CChunkAdapterGEV::AttachBuffer(const uint8_t* pBuffer, int64_t BufferLength, AttachStatistics_t* pAttachStatistics) {
  bool complete = false;
  Walk(pBuffer, BufferLength, chunks_, complete);
  buffer_ = pBuffer;
  length_ = BufferLength;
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
  counts.NumChunks = static_cast<int>(chunks_.size());
  if (map_) {
    std::lock_guard<std::recursive_mutex> lock(map_->Mutex());
    for (CPortNode* port : map_->Ports()) {
      if (!port->IsChunkPort()) continue;
      auto* chunkPort = static_cast<CChunkPortNode*>(port);
      ++counts.NumChunkPorts;
      const Chunk* found = nullptr;
      uint64_t id = 0;
      bool known = true;
      try {
        id = chunkPort->GetChunkID();
      } catch (const GenICam::GenericException&) {
        known = false;  // a pChunkID that cannot be read binds nothing
      }
      // The chunk nearest the start wins when an id repeats (walk order is end to start).
      for (const Chunk& c : chunks_)
        if (known && c.id == id) found = &c;
      if (found && buffer_) {
        chunkPort->AttachChunk(buffer_ + found->offset, found->length);
        ++counts.NumAttachedChunks;
      } else {
        chunkPort->AttachChunk(nullptr, 0);
      }
    }
    map_->InvalidateNodes();
  }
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
