// GigE Vision chunk adapter: binds the chunk ports of a node map (Port nodes with a
// ChunkID) to the chunks at the end of a frame buffer. A GEV chunk buffer is a sequence of
// [data][chunk id: u32 BE][data length: u32 BE], walked back from the buffer's end.
// Features on a chunk port whose chunk is absent are not available (NA).
#pragma once

#include <cstdint>
#include <vector>

#include "genapi/interfaces.h"

namespace GenApi {

struct AttachStatistics_t {
  int NumChunkPorts = 0;     // chunk ports in the node map
  int NumChunks = 0;         // chunks found in the buffer
  int NumAttachedChunks = 0; // chunks bound to a port
};

class CNodeMap;

class CChunkAdapterGEV {
 public:
  // MaxChunkCacheSize is accepted for compatibility; -1 means unlimited (nothing is cached
  // beyond the buffer itself, which stays the caller's).
  explicit CChunkAdapterGEV(INodeMap* pNodeMap = nullptr, int64_t MaxChunkCacheSize = -1);
  virtual ~CChunkAdapterGEV();
  CChunkAdapterGEV(const CChunkAdapterGEV&) = delete;
  CChunkAdapterGEV& operator=(const CChunkAdapterGEV&) = delete;

  // Raises InvalidArgumentException for a node map this engine did not build.
  void AttachNodeMap(INodeMap* pNodeMap);
  void DetachNodeMap();

  // True when the whole buffer is a well-formed chain of chunks.
  static bool CheckBufferLayout(const uint8_t* pBuffer, int64_t BufferLength);

  // Binds the chunk ports to the buffer's chunks (the buffer stays the caller's and must
  // live until DetachBuffer or the next attach). A malformed layout binds the chunks found
  // before the fault.
  void AttachBuffer(const uint8_t* pBuffer, int64_t BufferLength, AttachStatistics_t* pAttachStatistics = nullptr);
  // Same layout, new memory: rebinds to pBaseAddress with the attached length.
  void UpdateBuffer(const uint8_t* pBaseAddress);
  void DetachBuffer();

 private:
  struct Chunk {
    uint64_t id;
    int64_t offset = -1;  // -1: not in the buffer
    int64_t length = 0;
  };
  // Walks the tags back from the end, once, calling `seen` (id, offset, length) for each;
  // true when the tags cover the whole buffer.
  template <typename Seen>
  static bool Walk(const uint8_t* buffer, int64_t length, Seen&& seen);
  void Bind(AttachStatistics_t* statistics);
  void Unbind();

  CNodeMap* map_ = nullptr;
  const uint8_t* buffer_ = nullptr;
  int64_t length_ = 0;
  // One entry per chunk id a port of the map reads: a buffer of many tags costs no memory.
  std::vector<Chunk> chunks_;
};

}  // namespace GenApi
