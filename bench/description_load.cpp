// Description download and load: the 0.69 MB description of the load benchmarks, plain and
// zipped, published by the test camera and loaded from its "local:" URL into a node map,
// against the floor of a bare UDP loop moving the same bytes in 536-byte READMEMs plus a load
// from memory (and zlib's inflate for the archive). Also our inflate against zlib's alone, and
// the CRC-32 check of an entry against zlib's.
// Run inside the test network:
//   tests/net/isolated build/release/bench/bench_description_load
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <memory>

#include "control/gvcp_packets.h"
#include "isolated_main.h"
#include "ratio_reporter.h"
#include "device/description_retrieval.h"
#include "device/device.h"
#include "large_description.h"
#include "support/camera/camera_description.h"
#include "support/camera_rig.h"
#include "support/zip_writer.h"
#include "archive/crc32.h"
#include "archive/zip_reader.h"

namespace {

using namespace lmvx;
using namespace lmvx::test;

// The two ranges lie 1 MiB apart (0x200000 - 0x100000 = 1,048,576 bytes), so the 0.69 MB text ends
// before the archive begins. A generated text above that size would run into the archive's range.
constexpr uint32_t kPlainAddress = 0x100000;
constexpr uint32_t kZipAddress = 0x200000;

// State shared by all benchmarks here: Prepare fills it once before they run, and the callback in
// main closes the socket and destroys the rig afterwards. The plain text, the archive and the bare
// deflate stream all come from the same text, so each variant ends with the same description.
struct Bench {
  std::unique_ptr<CameraRig> rig;
  CDevice* device = nullptr;
  int raw = -1;
  // The last request id used on the bare socket. BareRead steps it before each command, so an
  // answer can be matched to its own request.
  uint16_t id = 0;
  std::string text;
  std::string zip;
  std::string deflated;  // the archive's entry data alone
};

Bench& Shared() {
  static Bench bench;
  return bench;
}

// Builds the three forms of the description, puts the plain and zipped ones into the test camera's
// memory, and only then starts the API, connects, and opens the bare socket. Returns false if the
// rig, the connection or the socket fails, since every download benchmark needs all three.
bool Prepare() {
  Bench& b = Shared();
  b.text = lmvx::bench::LargeDescriptionText();
  b.zip = MakeZip("bench.xml", b.text);
  b.deflated = Deflate(b.text);
  b.rig = std::make_unique<CameraRig>(1, false);
  if (!b.rig->Ok()) return false;
  TestCamera& camera = b.rig->Camera(0);
  camera.PutMemory(kPlainAddress, b.text);
  camera.PutMemory(kZipAddress, b.zip);
  b.rig->StartApi();
  b.device = b.rig->Connect(0);
  b.raw = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (b.device == nullptr || b.raw < 0) return false;
  // The first exchanges of a fresh link are slow (neighbour discovery): not part of a load.
  std::vector<uint8_t> warm(kDescriptionReadPiece);
  // At 536 bytes a piece this makes 123 reads, the last one starting at 122 * 536 = 65392. The
  // results are ignored, because a link that does not work shows up as a failure in the benchmarks
  // themselves.
  for (uint32_t offset = 0; offset < 64 * 1024; offset += kDescriptionReadPiece) {
    b.device->GetMemory(kPlainAddress + offset, kDescriptionReadPiece, warm.data(), nullptr, 0.0, true);
  }
  return true;
}

// The floor: READMEMs of at most 536 bytes on a bare socket, each waiting for its answer.
bool BareRead(uint32_t address, size_t length, std::string& out) {
  Bench& b = Shared();
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(b.rig->Host(0).CameraAddress());
  to.sin_port = htons(gvcp::kPort);
  // The caller's string is reused between iterations, so after the first one this resize allocates
  // nothing.
  out.resize(length);
  std::vector<uint8_t> answer(gvcp::kBufferSize);
  uint8_t command[16];
  for (size_t offset = 0; offset < length; offset += kDescriptionReadPiece) {
    // Every piece is full-sized but possibly the last, which takes what is left of length.
    const auto piece = static_cast<uint16_t>(std::min<size_t>(kDescriptionReadPiece, length - offset));
    // READMEM counts are multiples of four, so a tail is rounded up: 5 bytes become (5 + 3) & ~3 =
    // 8, while 536 stays 536. Only the unrounded piece is copied out below, which drops the extra
    // bytes.
    const uint16_t rounded = static_cast<uint16_t>((piece + 3u) & ~3u);
    // GVCP does not allow request id 0, so the 16-bit counter goes from 65535 straight to 1.
    if (++b.id == 0) ++b.id;
    gvcp::BuildReadMem(command, 1, b.id, address + static_cast<uint32_t>(offset), rounded);
    if (sendto(b.raw, command, sizeof command, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) return false;
    for (;;) {
      pollfd pfd{b.raw, POLLIN, 0};
      // One second without a datagram ends the whole read with false. Nothing is sent again, so a
      // single lost packet fails the iteration instead of stretching its time unnoticed.
      if (poll(&pfd, 1, 1000) <= 0) return false;
      const ssize_t got = recv(b.raw, answer.data(), answer.size(), 0);
      // An acknowledge holds an 8-byte header, the 4-byte address and then the data, so a full
      // piece needs at least 12 + 536 = 548 bytes. Bytes 6 and 7 carry the id of the request
      // answered. Late answers to earlier requests, short datagrams and a recv result of -1 fail
      // this test, and the loop waits again.
      if (got >= 12 + piece && gvcp::Get16(&answer[6]) == b.id) break;
    }
    std::copy(answer.begin() + 12, answer.begin() + 12 + piece, out.begin() + static_cast<std::ptrdiff_t>(offset));
  }
  return true;
}

// Inflates a whole entry in one call into a buffer of the known final size, so no output has to
// grow or be flushed during the timing.
bool ZlibInflate(const std::string& deflated, std::string& out, size_t size) {
  out.resize(size);
  z_stream z{};
  // Negative window bits tell zlib to expect raw deflate data with no zlib header or checksum
  // trailer, which is how a zip entry stores it. A positive value would reject the stream at its
  // first bytes.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
  z.avail_in = static_cast<uInt>(deflated.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  // Z_FINISH promises that all input and all output space are there. Z_STREAM_END is returned only
  // when the stream really ended within size bytes; truncated input or a longer result gives
  // another code and thus false.
  const int ret = inflate(&z, Z_FINISH);
  // Called before the result is judged, so zlib's internal state is freed on failure as well.
  inflateEnd(&z);
  return ret == Z_STREAM_END;
}

void LibraryLoad(benchmark::State& state, bool zipped) {
  Bench& b = Shared();
  // The URL carries address and length of the chosen form. It is built once outside the loop and
  // so is not timed.
  const std::string url = zipped ? LocalUrlText("bench.zip", kZipAddress, b.zip.size())
                                 : LocalUrlText("bench.xml", kPlainAddress, b.text.size());
  for (auto _ : state) {
    // Map, state and retrieval are new in each iteration, so every load builds its nodes from
    // nothing. Their construction and destruction count towards the time, as the map's do in
    // FloorLoad.
    GenApi::CNodeMapRef map("Device");
    DescriptionState description;
    DescriptionContext context;
    // The retrieval reads the camera through this callback. Capturing b by reference is fine,
    // since it names the static object in Shared.
    context.readMemory = [&b](uint32_t address, uint16_t length, void* buffer) {
      return b.device->GetMemory(address, length, buffer, nullptr, 0.0, true);
    };
    context.port = b.device;
    CDescriptionRetrieval retrieval(std::move(context), map, description);
    if (!retrieval.LoadXmlFromUrl(url)) state.SkipWithError("load failed");
  }
  // Counts the plain text size for the zipped load too, so plain and zipped throughput are both
  // per byte of description delivered, not per byte on the wire.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.text.size()));
}

void FloorLoad(benchmark::State& state, bool zipped) {
  Bench& b = Shared();
  std::string bytes;
  std::string text;
  for (auto _ : state) {
    if (!BareRead(zipped ? kZipAddress : kPlainAddress, zipped ? b.zip.size() : b.text.size(), bytes)) {
      state.SkipWithError("bare READMEM failed");
    }
    // The entry data begin after the local header and the name.
    if (zipped && !ZlibInflate(bytes.substr(30 + 9, b.deflated.size()), text, b.text.size())) {
      state.SkipWithError("inflate failed");
    }
    GenApi::CNodeMapRef map("Device");
    // Making the gcstring from the received text is part of the timed floor.
    map.LoadXMLFromString(GenApi::gcstring(zipped ? text : bytes));
    map.Connect(b.device);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.text.size()));
}

// The download alone: 536-byte READMEMs through the device, and on the bare socket.
void BM_Download_Library(benchmark::State& state) {
  Bench& b = Shared();
  std::string bytes(b.text.size(), '\0');
  for (auto _ : state) {
    for (size_t offset = 0; offset < bytes.size(); offset += kDescriptionReadPiece) {
      // The exact length goes to GetMemory, even for a tail that is no multiple of four; BareRead
      // has to do that rounding itself.
      const auto piece = static_cast<uint16_t>(std::min<size_t>(kDescriptionReadPiece, bytes.size() - offset));
      if (!b.device->GetMemory(kPlainAddress + static_cast<uint32_t>(offset), piece, &bytes[offset], nullptr, 0.0,
                               true)) {
        state.SkipWithError("READMEM failed");
      }
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.text.size()));
}

void BM_Download_Floor(benchmark::State& state) {
  Bench& b = Shared();
  std::string bytes;
  for (auto _ : state) {
    if (!BareRead(kPlainAddress, b.text.size(), bytes)) state.SkipWithError("bare READMEM failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.text.size()));
}

void BM_LoadPlain_Library(benchmark::State& state) { LibraryLoad(state, false); }
void BM_LoadPlain_Floor(benchmark::State& state) { FloorLoad(state, false); }
void BM_LoadZipped_Library(benchmark::State& state) { LibraryLoad(state, true); }
void BM_LoadZipped_Floor(benchmark::State& state) { FloorLoad(state, true); }

void BM_Inflate_Library(benchmark::State& state) {
  const Bench& b = Shared();
  std::string out(b.text.size(), '\0');
  for (auto _ : state) {
    // Opening the archive and looking up its entry are timed along with the inflating, while the
    // floors start from the bare deflate stream. The tests below run in order: the reader must
    // exist before GetItem, and the entry must be found before it is unzipped.
    auto reader = zip::ZipReader::OpenFromMemory(b.zip.data(), static_cast<uint32_t>(b.zip.size()));
    zip::ZipEntry entry;
    if (!reader || reader->GetItem(0, entry) != zip::kOk ||
        reader->UnzipItemToMemory(0, out.data(), static_cast<uint32_t>(out.size())) != zip::kOk) {
      state.SkipWithError("unzip failed");
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.text.size()));
}

void BM_Inflate_Floor(benchmark::State& state) {
  const Bench& b = Shared();
  std::string out;
  for (auto _ : state) {
    if (!ZlibInflate(b.deflated, out, b.text.size())) state.SkipWithError("inflate failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.text.size()));
}

// zlib's inflate with the CRC-32 check every unzip owes its caller.
void BM_InflateChecked_Floor(benchmark::State& state) {
  const Bench& b = Shared();
  std::string out;
  for (auto _ : state) {
    if (!ZlibInflate(b.deflated, out, b.text.size())) state.SkipWithError("inflate failed");
    // Without DoNotOptimize the unused checksum could be dropped and the check would cost nothing.
    benchmark::DoNotOptimize(crc32(0, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(out.size())));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.text.size()));
}

// The entry check alone over the description's bytes: ours against zlib's crc32.
void BM_Crc32_Library(benchmark::State& state) {
  const Bench& b = Shared();
  for (auto _ : state) benchmark::DoNotOptimize(Crc32(0, b.text.data(), b.text.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.text.size()));
}

void BM_Crc32_Floor(benchmark::State& state) {
  const Bench& b = Shared();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        crc32(0, reinterpret_cast<const Bytef*>(b.text.data()), static_cast<uInt>(b.text.size())));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.text.size()));
}

// The network benchmarks report wall time, because they spend much of it waiting for answers,
// which the CPU time of the calling thread would leave out.
BENCHMARK(BM_Download_Library)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Download_Floor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadPlain_Library)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadPlain_Floor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadZipped_Library)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadZipped_Floor)->Unit(benchmark::kMillisecond)->UseRealTime();
// Inflating uses one core and no waits: CPU time is the steadier figure on a shared machine.
BENCHMARK(BM_Inflate_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Inflate_Floor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateChecked_Floor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32_Library)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Crc32_Floor)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Each row pairs a library benchmark with its floor by registered name, so renaming a benchmark
  // function means changing its row too. BM_Inflate_Library stands in two rows, once against
  // inflate alone and once against inflate plus the checksum.
  lmvx::bench::RatioReporter reporter({
      {"BM_Download_Library", "BM_Download_Floor", "bare UDP (download alone)", 1.5},
      {"BM_LoadPlain_Library", "BM_LoadPlain_Floor", "bare UDP + load", 1.5},
      {"BM_LoadZipped_Library", "BM_LoadZipped_Floor", "bare UDP + zlib inflate + load", 1.5},
      {"BM_Inflate_Library", "BM_Inflate_Floor", "zlib inflate alone", 1.1},
      {"BM_Inflate_Library", "BM_InflateChecked_Floor", "zlib inflate + CRC-32", 1.1},
      {"BM_Crc32_Library", "BM_Crc32_Floor", "zlib crc32 (the entry check alone)", 1.0},
  });
  return lmvx::bench::RunIsolatedBenchmarks(argc, argv, Prepare, reporter, [] {
    // The rig is destroyed here, while the program is still running normally, and not left to the
    // destruction of statics at exit.
    close(Shared().raw);
    Shared().rig.reset();
  });
}
