// Assembles GVSP packets into the frame records of one channel's pool: leaders take a free
// record, payload packets are placed by their packet id, trailers deliver the frame with its
// lost packets counted and their bytes zeroed. A frame whose trailer is lost is delivered
// when a later frame of the channel completes; a frame whose leader is lost never starts.
//
// Threads: stateless; every call is made with the engine's lock held, on a receive thread
// (or a test feeding datagrams).
#pragma once

#include <cstddef>
#include <cstdint>

#include "acquisition/frame_buffer_pool.h"
#include "acquisition/gvsp_packet.h"

namespace lmvx {

class CGvspAssembler {
 public:
  // Whether the channel takes datagrams at all (open, with a buffer mode ready).
  static bool Accepts(const FrameBufferPool& pool) {
    return pool.open && pool.Initialised() && (pool.poolAllocates || pool.userBuffersComplete);
  }
  // `body` follows the header; the results count the frames moved to ready.
  // `payloadSize`: the size chunk frames are received into (0: the record's buffer size).
  static void OnLeader(FrameBufferPool& pool, const GvspHeader& header, const uint8_t* body, size_t bodySize,
                       uint32_t payloadSize);
  static uint32_t OnTrailer(FrameBufferPool& pool, const GvspHeader& header);
  // A payload packet whose bytes are elsewhere: checked, then copied to its place.
  static void OnPayload(FrameBufferPool& pool, const GvspHeader& header, const uint8_t* data, size_t size);

  // Where payload packet `packetId` of a receiving record belongs: its address and length
  // within the buffer; length 0 when the place is not known or lies outside the frame.
  struct Place {
    uint8_t* at = nullptr;
    size_t size = 0;
  };
  static Place PlaceOf(FrameBufferPool& pool, FrameRecord& record, uint32_t packetId);
  // Books a payload packet that already lies at its place (`PlaceOf` gave exactly `size`
  // bytes for it); false when the packet is not wanted there (duplicate).
  static bool BookPlaced(FrameBufferPool& pool, FrameRecord& record, uint32_t packetId, size_t size);

  // Delivers a receiving record: holes zeroed, lost packets counted (the trailer too when it
  // never came), then ready. The holes are zeroed here, under the engine lock: outside it the
  // record's buffer could be freed or its pool set up again meanwhile, and the work is bounded
  // by the channel's frame size limit, as is the receipt of the frame's own packets.
  static void Deliver(FrameBufferPool& pool, FrameRecord& record);
};

uint64_t SteadyNowNanoseconds();

}  // namespace lmvx
