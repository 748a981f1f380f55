// The simulated filter driver's reading of the network: packets as the adapter hands them
// over (IPv4 with UDP) or bare GVSP datagrams, in any order and shape, fed to the parser and
// one camera's frame assembly. No input may read out of bounds or grow a frame past its limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "support/drivers/sim_gvsp_assembler.h"
#include "support/drivers/sim_packet_tap.h"

namespace {

constexpr size_t kFrameLimit = 1 << 20;

}  // namespace

// The input is a row of records: a flag byte (bit 0: an IPv4 packet, else a GVSP datagram), a
// 16-bit little-endian length, then that many bytes (cut at the input's end).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lmvx::sim::SimGvspAssembler assembler(kFrameLimit);
  const auto sink = [](lmvx::sim::SimFilterFrame&& frame) {
    if (frame.payload.size() > kFrameLimit) std::abort();
  };
  while (size >= 3) {
    const bool ipv4 = (data[0] & 1) != 0;
    size_t length = static_cast<size_t>(data[1] | data[2] << 8);
    data += 3;
    size -= 3;
    if (length > size) length = size;
    if (ipv4) {
      lmvx::sim::UdpDatagramView view;
      if (lmvx::sim::ParseIpv4Udp(data, length, view)) {
        if (view.data < data || view.data + view.size > data + length) std::abort();
        assembler.OnDatagram(view.data, view.size, sink);
      }
    } else {
      assembler.OnDatagram(data, length, sink);
    }
    data += length;
    size -= length;
  }
  return 0;
}
