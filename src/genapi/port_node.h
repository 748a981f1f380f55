// Engine internals: the Port node. It forwards register accesses to the client port bound
// by Connect, or, for a chunk port (a Port with a ChunkID), to the chunk of the attached
// frame buffer that carries its id.
#pragma once

#include <cstdint>
#include <vector>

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
  bool Property(detail::CBuilder& b, detail::EProp id, detail::CXmlElement e) override;

 protected:
  EAccessMode OwnAccessMode() const override;
  IPort* client_ = nullptr;
  bool cache_ = false;  // CacheChunkData: acted on by chunk ports, harmless elsewhere
};

// A Port with a ChunkID (hexadecimal digits, as cameras write it) or a pChunkID naming the
// node that holds the id. With CacheChunkData the port reads its own copy of the chunk, taken
// when the buffer is attached or updated, so later writes into the buffer change nothing.
class CChunkPortNode final : public CPortNode, public virtual IChunkPort {
 public:
  using CPortNode::CPortNode;

  void* GetInterface(EInterfaceType type) override { return InterfaceOf(this, type); }
  // The id; raises when pChunkID names a node that cannot be read.
  uint64_t GetChunkID() const override;
  bool Property(detail::CBuilder& b, detail::EProp id, detail::CXmlElement e) override;
  void Finish(detail::CBuilder& b) override;
  int64_t GetChunkLength() const override { return data_ ? length_ : 0; }
  void Read(void* pBuffer, int64_t Address, int64_t Length) override;
  void Write(const void* pBuffer, int64_t Address, int64_t Length) override;
  bool IsChunkPort() const override { return true; }

  // The chunk's data (null: the chunk is absent from the attached buffer).
  void AttachChunk(const uint8_t* data, int64_t length);

 protected:
  EAccessMode OwnAccessMode() const override { return data_ ? RO : NA; }

 private:
  uint64_t chunkId_ = 0;
  CNodeImpl* chunkIdNode_ = nullptr;  // pChunkID
  bool hasId_ = false;
  std::vector<uint8_t> copy_;  // the chunk's bytes with CacheChunkData
  const uint8_t* data_ = nullptr;
  int64_t length_ = 0;
};

}  // namespace GenApi
