#include <algorithm>

#include "acquisition/bitmap_geometry.h"
#include "support/camera/gvsp_sender.h"

namespace lmvx::test {

namespace {
void PutBe(Datagram& out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
}  // namespace

std::vector<uint8_t> PatternBytes(uint64_t size, uint32_t blockId) {
  std::vector<uint8_t> bytes(size);
  for (uint64_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 7 + blockId) % 251);
  for (size_t i = 0; i < 4 && i < size; ++i) bytes[i] = static_cast<uint8_t>(blockId >> (24 - 8 * i));
  return bytes;
}

GvspImage PatternImage(uint16_t blockId, uint32_t pixelType, uint32_t width, uint32_t height, uint16_t paddingX,
                       uint16_t paddingY) {
  GvspImage image;
  image.blockId = blockId;
  image.pixelType = pixelType;
  image.width = width;
  image.height = height;
  image.paddingX = paddingX;
  image.paddingY = paddingY;
  image.timestamp = 0x0102030400000000ull + blockId;
  const auto geometry = ComputeBitmapGeometry(pixelType, width, height, paddingX, paddingY);
  image.data = PatternBytes(geometry ? geometry->size : 0, blockId);
  return image;
}

std::vector<uint8_t> ChunkLayout(const std::vector<ChunkPart>& parts) {
  std::vector<uint8_t> out;
  for (const ChunkPart& part : parts) {
    out.insert(out.end(), part.data.begin(), part.data.end());
    PutBe(out, part.id, 4);
    PutBe(out, part.data.size(), 4);
  }
  return out;
}

Datagram GvspHeader(uint16_t status, uint16_t blockId, uint8_t format, uint32_t packetId) {
  Datagram out;
  PutBe(out, status, 2);
  PutBe(out, blockId, 2);
  out.push_back(format);
  PutBe(out, packetId, 3);
  return out;
}

Datagram GvspLeader(const GvspImage& image) {
  Datagram out = GvspHeader(0, image.blockId, 1, 0);
  PutBe(out, 0, 2);
  PutBe(out, image.payloadType, 2);
  PutBe(out, image.timestamp, 8);
  if (image.payloadType != 1) return out;
  PutBe(out, image.pixelType, 4);
  PutBe(out, image.width, 4);
  PutBe(out, image.height, 4);
  PutBe(out, image.offsetX, 4);
  PutBe(out, image.offsetY, 4);
  PutBe(out, image.paddingX, 2);
  PutBe(out, image.paddingY, 2);
  return out;
}

Datagram GvspTrailer(const GvspImage& image, uint32_t packetId) {
  Datagram out = GvspHeader(0, image.blockId, 2, packetId);
  PutBe(out, 0, 2);
  PutBe(out, image.payloadType, 2);
  PutBe(out, image.height, 4);
  return out;
}

Datagram GvspPayload(uint16_t blockId, uint32_t packetId, const uint8_t* data, size_t size) {
  Datagram out = GvspHeader(0, blockId, 3, packetId);
  out.insert(out.end(), data, data + size);
  return out;
}

std::vector<Datagram> GvspFrame(const GvspImage& image, size_t payloadBytes) {
  std::vector<Datagram> out{GvspLeader(image)};
  uint32_t id = 1;
  for (size_t at = 0; at < image.data.size(); at += payloadBytes, ++id)
    out.push_back(GvspPayload(image.blockId, id, image.data.data() + at, std::min(payloadBytes, image.data.size() - at)));
  out.push_back(GvspTrailer(image, id));
  return out;
}

}  // namespace lmvx::test
