#include "acquisition/gvsp_batch.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "acquisition/gvsp_assembler.h"
#include "acquisition/gvsp_packet.h"

namespace lmvx {

CGvspBatch::CGvspBatch()
    : messages_(new mmsghdr[kMessages]()),
      pieces_(new iovec[3 * kMessages]()),
      sources_(new sockaddr_in[kMessages]()),
      headers_(new uint8_t[kGvspHeaderSize * kMessages]()),
      // Not zero-filled: a spill area is read only where the kernel wrote, and pages that
      // packets never reach (most of them, at common packet sizes) stay untouched.
      spill_(new uint8_t[kSpillStride * kMessages]),
      placeSize_(new size_t[kMessages]()),
      gather_(new bool[kMessages]()) {
  // What stays the same from batch to batch is set once: each message's source address,
  // its header piece and where its spill area starts.
  for (unsigned i = 0; i < kMessages; ++i) {
    iovec* piece = &pieces_[3 * i];
    piece[0] = {headers_.get() + kGvspHeaderSize * i, kGvspHeaderSize};
    piece[2] = {spill_.get() + kSpillStride * i, kMaxPayload};
    msghdr& header = messages_[i].msg_hdr;
    header.msg_name = &sources_[i];
    header.msg_iov = piece;
    header.msg_iovlen = 3;
  }
}

void CGvspBatch::Prepare(const ChannelLookup& lookup) {
  prepared_ = Aim{};
  FrameBufferPool* pool = aim_.nextId ? lookup(aim_.source) : nullptr;
  FrameRecord* record = pool ? pool->FindReceiving(aim_.blockId) : nullptr;
  if (record) {
    // Packets above the highest one placed have not arrived yet: their places may be aimed
    // at. A frame without packets yet is aimed with the channel's packet size.
    const FrameReceipt& receipt = pool->Receipt(record->index);
    prepared_ = aim_;
    prepared_.nextId = receipt.highestId + 1;
    prepared_.bytesPerPacket = receipt.bytesPerPacket ? receipt.bytesPerPacket : pool->bytesPerPacket;
    if (prepared_.bytesPerPacket == 0) prepared_ = Aim{};
  }
  // Only as many messages as the last batch filled twice over are set up (at least a few):
  // a receiver that keeps up takes a few datagrams per wake-up, and a burst doubles the
  // batch at each full one up to kMessages.
  const unsigned limit = std::clamp(2 * lastCount_, kMinMessages, kMessages);
  unsigned aimed = 0;
  for (unsigned i = 0; i < limit; ++i) {
    iovec* piece = &pieces_[3 * i];
    CGvspAssembler::Place place;
    if (prepared_.nextId) {
      const uint64_t offset = uint64_t{prepared_.bytesPerPacket} * (uint64_t{prepared_.nextId} + i - 1);
      if (offset < record->size)
        place = {record->Data() + offset, static_cast<size_t>(std::min<uint64_t>(prepared_.bytesPerPacket, record->size - offset))};
    }
    aimed += place.size != 0;
    piece[1] = {place.at, place.size};
    piece[2].iov_len = kMaxPayload - place.size;
    placeSize_[i] = place.size;
    msghdr& header = messages_[i].msg_hdr;
    header.msg_namelen = sizeof(sockaddr_in);  // the kernel wrote the last length there
    header.msg_flags = 0;
    messages_[i].msg_len = 0;
  }
  // The aimed frame's remaining packets, its trailer and the next leader; right after a
  // trailer only the next leader, so that the frame after it is aimed at from its first packet.
  wanted_ = prepared_.nextId ? std::min(limit, aimed + 2) : endedOnTrailer_ ? 1 : limit;
}

bool CGvspBatch::Shaped(FrameReceipt& receipt, uint32_t frameSize) const {
  if (receipt.bytesPerPacket == 0) return receipt.Shape(prepared_.bytesPerPacket, frameSize);
  return receipt.bytesPerPacket == prepared_.bytesPerPacket;
}

uint32_t CGvspBatch::Process(unsigned count, const ChannelLookup& lookup) {
  count = std::min(count, wanted_);
  lastCount_ = count;
  endedOnTrailer_ = count && messages_[count - 1].msg_len >= kGvspHeaderSize &&
                    ParseGvspHeader(headers_.get() + kGvspHeaderSize * (count - 1)).format == kGvspTrailer;
  FrameBufferPool* aimedPool = prepared_.nextId ? lookup(prepared_.source) : nullptr;
  FrameRecord* aimed = aimedPool ? aimedPool->FindReceiving(prepared_.blockId) : nullptr;

  // First pass: book what landed in place; make everything else contiguous in its spill
  // area before any of it is written anywhere (a packet's place may hold another's bytes).
  for (unsigned i = 0; i < count; ++i) {
    gather_[i] = false;
    const mmsghdr& message = messages_[i];
    if ((message.msg_hdr.msg_flags & MSG_TRUNC) || message.msg_len < kGvspHeaderSize) continue;
    const GvspHeader header = ParseGvspHeader(headers_.get() + kGvspHeaderSize * i);
    const size_t payload = message.msg_len - kGvspHeaderSize;
    const uint32_t source = ntohl(sources_[i].sin_addr.s_addr);
    if (aimed && source == prepared_.source && header.status == 0 && header.format == kGvspPayload &&
        header.blockId == prepared_.blockId && header.packetId == prepared_.nextId + i && placeSize_[i] != 0 &&
        payload == placeSize_[i] && Shaped(aimedPool->Receipt(aimed->index), aimed->size)) {
      if (CGvspAssembler::BookPlaced(*aimedPool, *aimed, header.packetId, payload)) ++placed_;
      if (header.packetId == 1) aimedPool->bytesPerPacket = static_cast<uint32_t>(payload);
      continue;
    }
    const size_t inPlace = std::min(payload, placeSize_[i]);
    if (inPlace) {
      uint8_t* spill = spill_.get() + kSpillStride * i;
      std::memmove(spill + inPlace, spill, payload - inPlace);
      std::memcpy(spill, pieces_[3 * i + 1].iov_base, inPlace);
    }
    gather_[i] = true;
  }

  uint32_t delivered = 0;
  for (unsigned i = 0; i < count; ++i) {
    if (!gather_[i]) continue;
    const uint32_t source = ntohl(sources_[i].sin_addr.s_addr);
    FrameBufferPool* pool = lookup(source);
    if (!pool) continue;
    ++gathered_;
    const GvspHeader header = ParseGvspHeader(headers_.get() + kGvspHeaderSize * i);
    if (header.status != 0) continue;
    const uint8_t* data = spill_.get() + kSpillStride * i;
    const size_t size = messages_[i].msg_len - kGvspHeaderSize;
    switch (header.format) {
      case kGvspLeader:
        CGvspAssembler::OnLeader(*pool, header, data, size, pool->payloadSize);
        break;
      case kGvspTrailer:
        delivered += CGvspAssembler::OnTrailer(*pool, header);
        continue;
      case kGvspPayload:
        CGvspAssembler::OnPayload(*pool, header, data, size);
        break;
      default:
        continue;
    }
    aim_ = Aim{source, header.blockId, 1};
  }
  return delivered;
}

unsigned CGvspBatch::Scatter(std::span<const GvspDatagram> datagrams) {
  const unsigned count = static_cast<unsigned>(std::min<size_t>(datagrams.size(), wanted_));
  for (unsigned i = 0; i < count; ++i) {
    const GvspDatagram& datagram = datagrams[i];
    msghdr& header = messages_[i].msg_hdr;
    size_t copied = 0;
    for (size_t p = 0; p < header.msg_iovlen && copied < datagram.size; ++p) {
      const size_t n = std::min(header.msg_iov[p].iov_len, datagram.size - copied);
      if (n) std::memcpy(header.msg_iov[p].iov_base, datagram.bytes + copied, n);
      copied += n;
    }
    header.msg_flags = copied < datagram.size ? MSG_TRUNC : 0;
    messages_[i].msg_len = static_cast<unsigned>(copied);
    sources_[i] = sockaddr_in{};
    sources_[i].sin_family = AF_INET;
    sources_[i].sin_addr.s_addr = htonl(datagram.source);
  }
  return count;
}

}  // namespace lmvx
