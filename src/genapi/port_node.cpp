/*
 * Serves reads and writes of port nodes, either from a bound client or, for chunk ports, from the
 * data last attached. While a description is loaded, each Property handles the elements its class
 * knows and passes the rest to its base class. Chunk ports need an ID, and their data can be read
 * but not written.
 */
#include "genapi/port_node.h"

#include <cstring>

#include "genapi/builder.h"
#include "genapi/node_map.h"

namespace GenApi {

EAccessMode CPortNode::OwnAccessMode() const { return client_ ? client_->GetAccessMode() : NA; }

void CPortNode::Read(void* pBuffer, int64_t Address, int64_t Length) {
  // This is the map's recursive mutex, so a thread already holding it can enter; it stays held
  // during the client's call.
  CMapLock lock(*this);
  if (!client_) GENICAM_THROW(GenICam::AccessException, Describe() + " is not connected to a port");
  client_->Read(pBuffer, Address, Length);
}

void CPortNode::Write(const void* pBuffer, int64_t Address, int64_t Length) {
  CMapLock lock(*this);
  if (!client_) GENICAM_THROW(GenICam::AccessException, Describe() + " is not connected to a port");
  client_->Write(pBuffer, Address, Length);
}

bool CPortNode::Property(detail::CBuilder& b, detail::EProp id, detail::CXmlElement e) {
  if (id == detail::EProp::CacheChunkData) {
    cache_ = b.Bool(this, e, cache_);
  } else if (id == detail::EProp::SwapEndianess) {
    // Swapping the bytes of every access changes what each register means; refused rather
    // than read wrongly.
    if (b.Bool(this, e, false)) b.Fail(this, e, "<SwapEndianess>Yes</SwapEndianess> is not supported");
  } else {
    return CNodeImpl::Property(b, id, e);
  }
  return true;
}

bool CChunkPortNode::Property(detail::CBuilder& b, detail::EProp id, detail::CXmlElement e) {
  if (id == detail::EProp::ChunkID) {
    chunkId_ = b.Hex(this, e);
    // Recorded apart from the value, so an ID of 0 still counts as given in Finish.
    hasId_ = true;
  } else if (id == detail::EProp::pChunkID) {
    chunkIdNode_ = b.Read(this, e);
    hasId_ = true;
  } else {
    return CPortNode::Property(b, id, e);
  }
  return true;
}

void CChunkPortNode::Finish(detail::CBuilder& b) {
  if (!hasId_) b.Fail(this, element_, "needs <ChunkID> or <pChunkID>");
}

uint64_t CChunkPortNode::GetChunkID() const {
  // A node takes precedence over the constant and is asked on each call, so the ID may change
  // during the map's life.
  return chunkIdNode_ ? static_cast<uint64_t>(chunkIdNode_->ReadInt(false, false)) : chunkId_;
}

void CChunkPortNode::AttachChunk(const uint8_t* data, int64_t length) {
  // Null data detaches the chunk: the length becomes 0 whatever was passed, and Read throws from
  // then on.
  length_ = data ? length : 0;
  // With caching, data_ points into copy_ and the caller's buffer may go away. Without it, that
  // buffer must stay valid until the next attach.
  if (data && cache_) {
    copy_.assign(data, data + length_);
    data = copy_.data();
  }
  data_ = data;
}

void CChunkPortNode::Read(void* pBuffer, int64_t Address, int64_t Length) {
  CMapLock lock(*this);
  if (!data_) GENICAM_THROW(GenICam::AccessException, Describe() + ": its chunk is not in the attached buffer");
  // Subtracting avoids the overflow that Address + Length could cause, and the test before it
  // keeps the difference from being negative. In a 16-byte chunk, 4 bytes at 12 pass and 5 fail.
  if (Address < 0 || Length < 0 || Address > length_ || Length > length_ - Address)
    GENICAM_THROW(GenICam::OutOfRangeException, Describe() + ": read of " + std::to_string(Length) + " bytes at " +
                                                    std::to_string(Address) + " outside the chunk of " +
                                                    std::to_string(length_) + " bytes");
  if (Length > 0) std::memcpy(pBuffer, data_ + Address, static_cast<size_t>(Length));
}

void CChunkPortNode::Write(const void*, int64_t, int64_t) {
  GENICAM_THROW(GenICam::AccessException, Describe() + ": chunk data is read-only");
}

}  // namespace GenApi
