#include "genapi/port_node.h"

#include <cstring>

namespace GenApi {

EAccessMode CPortNode::OwnAccessMode() const { return client_ ? client_->GetAccessMode() : NA; }

void CPortNode::Read(void* pBuffer, int64_t Address, int64_t Length) {
  CMapLock lock(*this);
  if (!client_) GENICAM_THROW(GenICam::AccessException, Describe() + " is not connected to a port");
  client_->Read(pBuffer, Address, Length);
}

void CPortNode::Write(const void* pBuffer, int64_t Address, int64_t Length) {
  CMapLock lock(*this);
  if (!client_) GENICAM_THROW(GenICam::AccessException, Describe() + " is not connected to a port");
  client_->Write(pBuffer, Address, Length);
}

void CChunkPortNode::Read(void* pBuffer, int64_t Address, int64_t Length) {
  CMapLock lock(*this);
  if (!data_) GENICAM_THROW(GenICam::AccessException, Describe() + ": its chunk is not in the attached buffer");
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
