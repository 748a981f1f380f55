// Chunk layouts from a camera: the walk over any bytes, and binding them to a node map with
// chunk ports (ids 1 and 2), read back through the chunk features; then the same bytes as a
// chunk-data frame of an image object, whose geometry chunk (id 0xA0000001) sizes the
// record: every row it then gives must lie inside the frame.
#include <cstddef>
#include <cstdint>
#include <string>

#include "acquisition/image_info.h"
#include "genapi/genapi.h"
#include "images/chunk_fixture.h"

namespace {
const char kDescription[] =
    "<?xml version=\"1.0\"?><RegisterDescription ModelName=\"F\" VendorName=\"L\" StandardNameSpace=\"None\" "
    "SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\" MajorVersion=\"1\" "
    "MinorVersion=\"0\" SubMinorVersion=\"0\" ToolTip=\"\" ProductGuid=\"00000000-0000-0000-0000-000000000000\" "
    "VersionGuid=\"00000000-0000-0000-0000-000000000000\" xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">"
    "<Category Name=\"Root\"><pFeature>ChunkWidth</pFeature></Category>"
    "<Port Name=\"WidthPort\"><ChunkID>1</ChunkID></Port><Port Name=\"InfoPort\"><ChunkID>2</ChunkID></Port>"
    "<IntReg Name=\"ChunkWidth\"><Address>0</Address><Length>4</Length><AccessMode>RO</AccessMode>"
    "<pPort>WidthPort</pPort><Endianess>BigEndian</Endianess></IntReg>"
    "<IntReg Name=\"ChunkInfo\"><Address>2</Address><Length>8</Length><AccessMode>RO</AccessMode>"
    "<pPort>InfoPort</pPort><Endianess>BigEndian</Endianess></IntReg>"
    "</RegisterDescription>";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static GenApi::CNodeMapRef* map = [] {
    auto* m = new GenApi::CNodeMapRef("Device");
    m->LoadXMLFromString(kDescription);
    return m;
  }();
  (void)GenApi::CChunkAdapterGEV::CheckBufferLayout(data, static_cast<int64_t>(size));
  GenApi::CChunkAdapterGEV adapter(nullptr, -1);
  adapter.AttachNodeMap(map->GetNodeMap());
  adapter.AttachBuffer(data, static_cast<int64_t>(size));
  for (const char* name : {"ChunkWidth", "ChunkInfo"}) {
    try {
      auto* node = dynamic_cast<GenApi::IInteger*>(map->GetNode(name));
      if (node && (node->GetAccessMode() == GenApi::RO || node->GetAccessMode() == GenApi::RW)) (void)node->GetValue();
    } catch (const GenICam::GenericException&) {
    }
  }
  adapter.DetachBuffer();

  static lmvx::CImageInfo* image = [] {
    auto* i = new lmvx::CImageInfo();
    i->LoadChunkNodeMap(lmvx::imagetest::ChunkDescription(), false);
    return i;
  }();
  lmvx::FrameRecord record{};
  record.data = reinterpret_cast<uintptr_t>(data);
  record.size = static_cast<uint32_t>(size);
  record.payloadType = lmvx::kPayloadTypeChunk;
  if (image->AttachChunkData(&record)) {
    image->SetFrameRecord(&record);
    if (image->GetRawDataSize() > size) __builtin_trap();
    for (uint32_t line : {0u, record.sizeY / 2, record.sizeY - 1, record.sizeY}) {
      const uint8_t* row = image->GetRawData(line);
      if (row != nullptr && (row < data || row >= data + size)) __builtin_trap();
    }
    image->ClearFrameRecord();
  }
  return 0;
}
