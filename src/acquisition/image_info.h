// The image object: what the application receives for a frame. A bitmap view of a borrowed
// frame record (every property is read from the record at call time) plus the frame's id,
// timestamps, region offset, missing packets and its chunk features, read by name through a
// chunk node map of its own. An object without a record answers null, 0 and false.
//
// Threads: an image object is used by the one application thread that holds it; the device
// sets and clears its record. ClearChunkAdapterAttached may come from another application
// thread (acquisition start), so the attached flag is atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "acquisition/frame_record.h"
#include "acquisition/image_bitmap.h"
#include "node/node_interface.h"

namespace GenApi {
class CChunkAdapterGEV;
class CNodeMapRef;
struct INode;
struct INodeMap;
}  // namespace GenApi

namespace lmvx {

// Single inheritance from IImageBitmap: an image object and its bitmap view share one
// address, so the application may pass it wherever a bitmap is taken.
class IImageInfo : public IImageBitmap {
 public:
  ~IImageInfo() override = default;
  virtual bool GetOffset(uint32_t* x, uint32_t* y) const = 0;
  virtual uint64_t GetTimestamp() const = 0;
  virtual uint64_t GetCameraTimestamp() const = 0;
  virtual uint64_t GetImageID() const = 0;
  virtual uint32_t GetMissingPackets() const = 0;
  virtual uint8_t* GetDriverBlock() = 0;
  virtual INodeInterface GetChunkNode(const std::string& name) const = 0;
  virtual INodeInterface GetChunkNode(const std::string& name) = 0;
  virtual INodeInterface GetChunkRootNode() = 0;
  virtual bool IsReadable(const std::string& name) = 0;
};

// Walks a GigE Vision chunk layout back from its end ([data][id u32 BE][length u32 BE]...)
// and gives the data length of the chunk at the start of the buffer. Linear and in 64 bits:
// every step moves towards the start by at least the 8-byte tag. A tag at the very start
// (a first chunk without data) does not count as a layout.
bool ParseChunkLayout(const uint8_t* buffer, uint64_t length, uint32_t& firstChunkLength);

class CImageInfo final : public IImageInfo {
 public:
  CImageInfo();
  ~CImageInfo() override;
  CImageInfo(const CImageInfo&) = delete;
  CImageInfo& operator=(const CImageInfo&) = delete;

  // IImageBitmap over the record. A row is given only when it lies wholly inside the
  // record's buffer; Resize refuses and Reset does nothing (the frame is not ours).
  uint8_t* GetRawData(uint32_t line) override;
  const uint8_t* GetRawData(uint32_t line) const override;
  uint32_t GetRawDataSize() const override;
  uint32_t GetLineSize() const override;
  bool GetSize(uint32_t* width, uint32_t* height) const override;
  uint32_t GetWidth() const override;
  uint32_t GetHeight() const override;
  bool GetPadding(uint32_t* paddingX, uint32_t* paddingY) const override;
  uint32_t GetPaddingX() const override;
  uint32_t GetPaddingY() const override;
  bool GetPixelType(uint32_t* pixelType) const override;
  bool Resize(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override { return false; }
  void Reset() override {}

  // IImageInfo.
  bool GetOffset(uint32_t* x, uint32_t* y) const override;
  uint64_t GetTimestamp() const override;
  uint64_t GetCameraTimestamp() const override;
  uint64_t GetImageID() const override;
  uint32_t GetMissingPackets() const override;
  uint8_t* GetDriverBlock() override;
  INodeInterface GetChunkNode(const std::string& name) const override;
  INodeInterface GetChunkNode(const std::string& name) override;
  INodeInterface GetChunkRootNode() override;
  bool IsReadable(const std::string& name) override;

  // Used by the device.
  void SetFrameRecord(FrameRecord* record);
  void ClearFrameRecord() { record_ = nullptr; }
  FrameRecord* GetFrameRecord() const { return record_; }
  // Builds the chunk node map from a description (a file name when fromFile, else the XML
  // text) and makes the chunk adapter when the chunk root is readable. GenICam exceptions
  // of the load reach the caller.
  void LoadChunkNodeMap(const std::string& description, bool fromFile);
  bool HasChunkNodeMap() const { return chunkMap_ != nullptr; }
  // Binds the record's chunks to the chunk node map (anew for every frame: layouts may
  // differ from frame to frame) and copies the frame geometry of the chunk features into
  // the record. False, record unchanged and no chunk readable, when there is no adapter, the
  // layout does not hold or the geometry chunks give a geometry that does not fit its chunk.
  // A frame without geometry chunks keeps its geometry (true): its other chunks are readable.
  bool AttachChunkData(FrameRecord* record);
  void ReleaseChunkData();
  void ClearChunkAdapterAttached() { attached_ = false; }
  bool ChunkAdapterAttached() const { return attached_; }
  uint32_t FirstChunkLength() const { return firstChunkLength_; }

 private:
  void DetachAdapter();
  bool AttachChunkGeometry(FrameRecord* record);

  GenApi::INodeMap* chunkMapPointer_ = nullptr;  // the map the adapter is attached to
  GenApi::INode* chunkRoot_ = nullptr;
  std::unique_ptr<GenApi::CChunkAdapterGEV> adapter_;
  std::unique_ptr<GenApi::CNodeMapRef> chunkMap_;
  FrameRecord* record_ = nullptr;  // borrowed from the stream engine
  uint32_t firstChunkLength_ = 0;
  std::atomic<bool> attached_{false};
};

}  // namespace lmvx
