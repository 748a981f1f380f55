#include "genapi/chunk_adapter.h"

namespace GenApi {

CChunkAdapterGEV::CChunkAdapterGEV(INodeMap* pNodeMap, int64_t) {
  if (pNodeMap) AttachNodeMap(pNodeMap);
}
CChunkAdapterGEV::~CChunkAdapterGEV() = default;
void CChunkAdapterGEV::AttachNodeMap(INodeMap*) {}
void CChunkAdapterGEV::DetachNodeMap() {}
bool CChunkAdapterGEV::CheckBufferLayout(const uint8_t*, int64_t) { return false; }
void CChunkAdapterGEV::AttachBuffer(const uint8_t*, int64_t, AttachStatistics_t*) {}
void CChunkAdapterGEV::UpdateBuffer(const uint8_t*) {}
void CChunkAdapterGEV::DetachBuffer() {}

}  // namespace GenApi
