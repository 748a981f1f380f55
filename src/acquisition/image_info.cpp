#include "acquisition/image_info.h"

#include <limits>

#include "acquisition/pixel_type.h"
#include "genapi/chunk_adapter.h"
#include "genapi/node_base.h"
#include "genapi/node_map_ref.h"

namespace lmvx {

namespace {
uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
constexpr uint64_t kTagSize = 8;

bool Readable(GenApi::INode* node) { return node != nullptr && GenApi::IsReadable(node->GetAccessMode()); }

// A chunk integer that must fit a 32-bit record field.
bool ReadU32(GenApi::INode* node, uint32_t& out) {
  auto* integer = GenApi::NodeCast<GenApi::IInteger>(node);
  if (integer == nullptr || !Readable(node)) return false;
  const int64_t value = integer->GetValue();
  if (value < 0 || value > int64_t{std::numeric_limits<uint32_t>::max()}) return false;
  out = static_cast<uint32_t>(value);
  return true;
}
}  // namespace

bool ParseChunkLayout(const uint8_t* buffer, uint64_t length, uint32_t& firstChunkLength) {
  firstChunkLength = 0;
  if (buffer == nullptr || length < kTagSize) return false;
  uint64_t end = length;  // bytes of the buffer not yet covered by a chunk
  uint32_t last = 0;
  while (end > 0) {
    if (end <= kTagSize) return false;
    const uint32_t dataLength = BigEndian32(buffer + end - 4);
    if (uint64_t{dataLength} > end - kTagSize) return false;
    end -= uint64_t{dataLength} + kTagSize;
    last = dataLength;
  }
  firstChunkLength = last;
  return true;
}

CImageInfo::CImageInfo() = default;

CImageInfo::~CImageInfo() { ReleaseChunkData(); }

// ---- Bitmap view of the record ---------------------------------------------------------

const uint8_t* CImageInfo::GetRawData(uint32_t line) const {
  const FrameRecord* r = record_;
  if (r == nullptr || r->Data() == nullptr || line >= r->sizeY) return nullptr;
  // The row's bits must end inside the buffer; every step is checked for overflow.
  const uint64_t lineBits = uint64_t{BitsPerPixel(r->pixelType)} * r->sizeX;
  uint64_t start = 0, endBits = 0;
  if (__builtin_mul_overflow(lineBits + uint64_t{r->paddingX} * 8, uint64_t{line}, &start) ||
      __builtin_add_overflow(start, lineBits + 7, &endBits))
    return nullptr;
  if ((endBits >> 3) > r->size || (start >> 3) >= r->size) return nullptr;
  return r->Data() + (start >> 3);
}

uint8_t* CImageInfo::GetRawData(uint32_t line) {
  return const_cast<uint8_t*>(static_cast<const CImageInfo*>(this)->GetRawData(line));
}

uint32_t CImageInfo::GetRawDataSize() const {
  if (record_ == nullptr) return 0;
  return record_->payloadType == kPayloadTypeImage ? record_->size : firstChunkLength_;
}

uint32_t CImageInfo::GetLineSize() const { return record_ ? record_->lineSize : 0; }
uint32_t CImageInfo::GetWidth() const { return record_ ? record_->sizeX : 0; }
uint32_t CImageInfo::GetHeight() const { return record_ ? record_->sizeY : 0; }
uint32_t CImageInfo::GetPaddingX() const { return record_ ? record_->paddingX : 0; }
uint32_t CImageInfo::GetPaddingY() const { return record_ ? record_->paddingY : 0; }

bool CImageInfo::GetSize(uint32_t* width, uint32_t* height) const {
  *width = GetWidth();
  *height = GetHeight();
  return record_ != nullptr;
}

bool CImageInfo::GetPadding(uint32_t* paddingX, uint32_t* paddingY) const {
  *paddingX = GetPaddingX();
  *paddingY = GetPaddingY();
  return record_ != nullptr;
}

bool CImageInfo::GetPixelType(uint32_t* pixelType) const {
  *pixelType = record_ ? record_->pixelType : 0;
  return record_ != nullptr;
}

// ---- Frame properties ------------------------------------------------------------------

bool CImageInfo::GetOffset(uint32_t* x, uint32_t* y) const {
  *x = record_ ? record_->offsetX : 0;
  *y = record_ ? record_->offsetY : 0;
  return record_ != nullptr;
}

uint64_t CImageInfo::GetTimestamp() const { return record_ ? record_->hostTimestamp : 0; }
uint64_t CImageInfo::GetCameraTimestamp() const { return record_ ? record_->cameraTimestamp : 0; }
uint64_t CImageInfo::GetImageID() const { return record_ ? record_->blockId : 0; }
uint32_t CImageInfo::GetMissingPackets() const { return record_ ? record_->missingPackets : 0; }
uint8_t* CImageInfo::GetDriverBlock() { return record_ ? record_->driverBlock : nullptr; }

void CImageInfo::SetFrameRecord(FrameRecord* record) {
  record_ = record;
  if (record != nullptr && record->payloadType != kPayloadTypeChunk) chunkMapPointer_ = nullptr;
}

// ---- Chunks ----------------------------------------------------------------------------

INodeInterface CImageInfo::GetChunkNode(const std::string& name) const {
  if (!chunkMap_) return INodeInterface();
  return INodeInterface(chunkMap_->GetNode(name.c_str()));
}

INodeInterface CImageInfo::GetChunkNode(const std::string& name) {
  return static_cast<const CImageInfo*>(this)->GetChunkNode(name);
}

INodeInterface CImageInfo::GetChunkRootNode() { return INodeInterface(chunkRoot_); }

bool CImageInfo::IsReadable(const std::string& name) {
  if (!chunkMap_) return false;
  try {
    return Readable(chunkMap_->GetNode(name.c_str()));
  } catch (const GenICam::GenericException&) {
    return false;
  }
}

void CImageInfo::LoadChunkNodeMap(const std::string& description, bool fromFile) {
  ReleaseChunkData();
  auto map = std::make_unique<GenApi::CNodeMapRef>("Device");
  if (fromFile)
    map->LoadXMLFromFile(description.c_str());
  else
    map->LoadXMLFromString(description.c_str());
  GenApi::INode* root = map->GetNode("ChunkDataControl");
  if (!Readable(root)) root = map->GetNode("ChunkData");
  chunkMap_ = std::move(map);
  chunkRoot_ = root;
  if (Readable(root)) adapter_ = std::make_unique<GenApi::CChunkAdapterGEV>(nullptr, -1);
}

bool CImageInfo::AttachChunkData(FrameRecord* record) {
  // A chunk feature the description cannot read (an unknown pixel format entry, say) gives
  // no geometry rather than an exception in the middle of a get.
  bool attached = false;
  try {
    attached = AttachChunkGeometry(record);
  } catch (const GenICam::GenericException&) {
    attached = false;
  }
  // Nothing is read through the adapter then: neither this frame's chunks nor an earlier
  // frame's, whose buffer may be back in the queue.
  if (!attached) {
    DetachAdapter();
    firstChunkLength_ = 0;
  }
  return attached;
}

bool CImageInfo::AttachChunkGeometry(FrameRecord* record) {
  if (!adapter_ || record == nullptr) return false;
  uint32_t first = 0;
  if (!ParseChunkLayout(record->Data(), record->size, first)) return false;
  firstChunkLength_ = first;
  // Attached anew for every frame: the adapter must not keep the previous frame's layout.
  DetachAdapter();
  chunkMapPointer_ = chunkMap_ ? chunkMap_->GetNodeMap() : nullptr;
  if (chunkMapPointer_ == nullptr) return false;
  adapter_->AttachNodeMap(chunkMapPointer_);
  adapter_->AttachBuffer(record->Data(), record->size);
  attached_ = true;

  GenApi::INode* pitch = chunkMap_->GetNode("ChunkLinePitch");
  if (!Readable(pitch)) pitch = chunkMap_->GetNode("ChunkStrideValue");
  GenApi::INode* const integers[] = {chunkMap_->GetNode("ChunkWidth"), chunkMap_->GetNode("ChunkHeight"),
                                     chunkMap_->GetNode("ChunkOffsetX"), chunkMap_->GetNode("ChunkOffsetY"), pitch};
  GenApi::INode* format = chunkMap_->GetNode("ChunkPixelFormat");
  auto* formatEnum = GenApi::NodeCast<GenApi::IEnumeration>(format);
  // A frame without geometry chunks (none described, or not sent) is still delivered for its
  // other chunks, but as no image: its record may hold an earlier image frame's geometry.
  bool described = formatEnum != nullptr && Readable(format);
  for (GenApi::INode* node : integers) described = described && Readable(node);
  if (!described) {
    ClearGeometry(*record);
    return true;
  }
  uint32_t values[5] = {};
  for (int i = 0; i < 5; ++i)
    if (!ReadU32(integers[i], values[i])) return false;
  const auto [width, height, offsetX, offsetY, lineSize] = values;
  if (first == 0) return false;
  const int64_t pixelValue = formatEnum->GetIntValue();
  if (pixelValue < 0 || pixelValue > int64_t{std::numeric_limits<uint32_t>::max()}) return false;
  const auto pixelType = static_cast<uint32_t>(pixelValue);
  // Padding follows from the pitch and the image chunk's length; a pitch shorter than a row
  // or an image larger than its chunk gives no geometry rather than a wrapped one.
  const uint64_t bpp = BitsPerPixel(pixelType);
  const uint64_t rowBits = bpp * width;
  if (uint64_t{lineSize} * 8 < rowBits) return false;
  const uint64_t paddingX = (uint64_t{lineSize} * 8 - rowBits + 7) >> 3;
  uint64_t imageBits = 0, paddingBytes = 0;
  if (__builtin_mul_overflow(rowBits, uint64_t{height}, &imageBits) || imageBits > UINT64_MAX - 7 ||
      __builtin_mul_overflow(paddingX, uint64_t{height}, &paddingBytes))
    return false;
  const uint64_t imageBytes = (imageBits + 7) >> 3;
  if (imageBytes > first || paddingBytes > first - imageBytes || paddingX > std::numeric_limits<uint32_t>::max())
    return false;
  const uint64_t used = imageBytes + paddingBytes;
  record->sizeX = width;
  record->sizeY = height;
  record->offsetX = offsetX;
  record->offsetY = offsetY;
  record->pixelType = pixelType;
  record->lineSize = lineSize;
  record->paddingX = static_cast<uint32_t>(paddingX);
  record->paddingY = static_cast<uint32_t>(first - used);
  return true;
}

void CImageInfo::DetachAdapter() {
  if (!adapter_) return;
  adapter_->DetachBuffer();
  adapter_->DetachNodeMap();
  attached_ = false;
}

void CImageInfo::ReleaseChunkData() {
  DetachAdapter();
  adapter_.reset();  // before the map its ports belong to
  chunkRoot_ = nullptr;
  chunkMapPointer_ = nullptr;
  chunkMap_.reset();
}

}  // namespace lmvx
