// Engine internals: the Port node. It forwards register accesses to the client port bound
// by Connect, or, for a chunk port (a Port with a ChunkID), to the chunk of the attached
// frame buffer that carries its id.
#pragma once

#include "genapi/node_base.h"

namespace GenApi {

class CPortNode : public CNodeImpl, public virtual IPort {
 public:
  using CNodeImpl::CNodeImpl;

  EInterfaceType GetPrincipalInterfaceType() const override { return intfIPort; }
  void* GetInterface(EInterfaceType type) override { return InterfaceOf(this, type); }
  void Read(void* pBuffer, int64_t Address, int64_t Length) override;
  void Write(const void* pBuffer, int64_t Address, int64_t Length) override;

  void Bind(IPort* client) { client_ = client; }
  CPortNode* AsPortNode() override { return this; }
  virtual bool IsChunkPort() const { return false; }

 protected:
  EAccessMode OwnAccessMode() const override;
  IPort* client_ = nullptr;
};

class CChunkPortNode final : public CPortNode, public virtual IChunkPort {
 public:
  CChunkPortNode(CNodeMap& map, detail::CXmlElement element, uint64_t chunkId)
      : CPortNode(map, element), chunkId_(chunkId) {}

  void* GetInterface(EInterfaceType type) override { return InterfaceOf(this, type); }
  uint64_t GetChunkID() const override { return chunkId_; }
  int64_t GetChunkLength() const override { return data_ ? length_ : 0; }
  void Read(void* pBuffer, int64_t Address, int64_t Length) override;
  void Write(const void* pBuffer, int64_t Address, int64_t Length) override;
  bool IsChunkPort() const override { return true; }

  // The chunk's data (null: the chunk is absent from the attached buffer).
  void AttachChunk(const uint8_t* data, int64_t length) {
    data_ = data;
    length_ = data ? length : 0;
  }

 protected:
  EAccessMode OwnAccessMode() const override { return data_ ? RO : NA; }

 private:
  uint64_t chunkId_;
  const uint8_t* data_ = nullptr;
  int64_t length_ = 0;
};

}  // namespace GenApi
