// Chunk frames as a camera sends them, and a description whose chunk features give the
// frame geometry (image chunk id 1, geometry chunk id 0xA0000001 with width, height,
// offset x, offset y, line pitch and pixel format as big-endian u32).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "acquisition/frame_record.h"

namespace lmvx::imagetest {

using Bytes = std::vector<uint8_t>;

// These ids must equal the `<ChunkID>` texts in ChunkDescription, which are hexadecimal without a
// prefix: 1 and A0000001.
inline constexpr uint32_t kImageChunk = 1;
inline constexpr uint32_t kGeometryChunk = 0xA0000001;
inline constexpr uint32_t kMono8 = 0x01080001;
inline constexpr uint32_t kBayerRG8 = 0x01080009;
inline constexpr uint32_t kMono16 = 0x01100007;

// Most significant byte first, the cast keeping the low 8 bits of each shift: kBayerRG8 is written
// as 01 08 00 09.
inline void PutBE(Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// The tag (id, then length) follows its data, so a reader has to start at the end of the buffer
// and step backwards. The length counts the data alone, without the 8 bytes of the tag.
inline void AppendChunk(Bytes& buffer, uint32_t id, const Bytes& data) {
  buffer.insert(buffer.end(), data.begin(), data.end());
  PutBE(buffer, id);
  PutBE(buffer, static_cast<uint32_t>(data.size()));
}

// The tests fill this by position, as in {4, 2, 3, 5, 6, kMono8}, so the field order matters. The
// defaults need an image chunk of at least 8 bytes: 2 rows with a pitch of 4.
struct ChunkGeometry {
  uint32_t width = 4, height = 2, offsetX = 0, offsetY = 0, pitch = 4, pixelType = kMono8;
};

// An image chunk of `imageBytes` bytes (pattern 1, 2, 3, ...) followed by the geometry chunk.
inline Bytes ChunkFrame(const ChunkGeometry& g, uint32_t imageBytes) {
  Bytes image(imageBytes);
  // The pattern wraps: byte 254 holds 255 and byte 255 holds 0.
  for (uint32_t i = 0; i < imageBytes; ++i) image[i] = static_cast<uint8_t>(i + 1);
  Bytes geometry;
  // This order fixes the register addresses in ChunkDescription: width at 0, height at 4, up to
  // the pixel format at 20.
  for (uint32_t v : {g.width, g.height, g.offsetX, g.offsetY, g.pitch, g.pixelType}) PutBE(geometry, v);
  Bytes frame;
  AppendChunk(frame, kImageChunk, image);
  AppendChunk(frame, kGeometryChunk, geometry);
  return frame;
}

// The record only borrows the vector's storage: `bytes` must outlive it and must not reallocate.
// The fields not set here are zero.
inline FrameRecord RecordOver(Bytes& bytes, uint16_t payloadType) {
  FrameRecord record{};
  record.data = reinterpret_cast<uintptr_t>(bytes.data());
  record.size = static_cast<uint32_t>(bytes.size());
  record.payloadType = payloadType;
  return record;
}

// `root`: "ChunkDataControl", "ChunkData" or "" (no chunk category at all).
inline std::string ChunkDescription(const std::string& root = "ChunkDataControl") {
  std::string x =
      "<?xml version=\"1.0\"?><RegisterDescription ModelName=\"C\" VendorName=\"L\" StandardNameSpace=\"None\" "
      "SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\" MajorVersion=\"1\" "
      "MinorVersion=\"0\" SubMinorVersion=\"0\" ToolTip=\"\" ProductGuid=\"00000000-0000-0000-0000-000000000000\" "
      "VersionGuid=\"00000000-0000-0000-0000-000000000000\" xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">";
  // Root links ChunkWidth in every variant, so an empty `root` removes the chunk category but not
  // the nodes.
  x += "<Category Name=\"Root\"><pFeature>ChunkWidth</pFeature></Category>";
  if (!root.empty())
    x += "<Category Name=\"" + root + "\"><pFeature>ChunkWidth</pFeature><pFeature>ChunkHeight</pFeature></Category>";
  x += "<Port Name=\"ImagePort\"><ChunkID>1</ChunkID></Port>";
  x += "<Port Name=\"GeometryPort\"><ChunkID>A0000001</ChunkID></Port>";
  // Same order as the values ChunkFrame writes, since the index times 4 becomes the address:
  // ChunkLinePitch, index 4, reads bytes 16 to 19.
  const char* names[] = {"ChunkWidth", "ChunkHeight", "ChunkOffsetX", "ChunkOffsetY", "ChunkLinePitch",
                         "ChunkPixelFormatReg"};
  for (int i = 0; i < 6; ++i)
    x += std::string("<IntReg Name=\"") + names[i] + "\"><Address>" + std::to_string(4 * i) +
         "</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>GeometryPort</pPort>"
         "<Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>";
  // The decimal values are kMono8, kBayerRG8 and kMono16. Another format in the register matches
  // no entry, which one of the geometry cases relies on.
  x += "<Enumeration Name=\"ChunkPixelFormat\">"
       "<EnumEntry Name=\"Mono8\"><Value>17301505</Value></EnumEntry>"
       "<EnumEntry Name=\"BayerRG8\"><Value>17301513</Value></EnumEntry>"
       "<EnumEntry Name=\"Mono16\"><Value>17825799</Value></EnumEntry>"
       "<pValue>ChunkPixelFormatReg</pValue></Enumeration>";
  x += "</RegisterDescription>";
  return x;
}

}  // namespace lmvx::imagetest
