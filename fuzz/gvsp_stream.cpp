// GVSP datagram runs into a small pool: the input is cut into datagrams (2-byte length
// prefixes) from two sources, fed through the receive path in pool-buffer or
// application-buffer mode, with frames taken, held and popped between runs. The channels
// have the frame-size limits a connection gives them: one from a declared payload size, the
// other (unless the input declares one) the limit of a camera that declared none. Checks:
// every record in exactly one list, delivered bytes inside their buffers and the limit, pool
// memory within records x limit, application memory never written past its end.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "acquisition/frame_size_limit.h"
#include "acquisition/socket_image_engine.h"

using namespace lmvx;

namespace {
constexpr uint32_t kA = 0x0A000002, kB = 0x0A000003;
constexpr size_t kUserBytes = 3000, kGuard = 64;

void Check(CSocketImageEngine& engine, uint32_t channel) {
  engine.WithPool(channel, [](FrameBufferPool& pool) {
    uint32_t inLists = 0;
    for (auto list : {FrameBufferPool::List::Free, FrameBufferPool::List::Receiving, FrameBufferPool::List::Ready,
                      FrameBufferPool::List::Held})
      inLists += pool.CountIn(list);
    if (inLists != pool.RecordCount()) std::abort();
    for (uint32_t i = 0; i < pool.RecordCount(); ++i) {
      const FrameRecord* r = pool.RecordAt(i);
      if (r->index != i) std::abort();
      if (pool.ListOf(i) == FrameBufferPool::List::Ready && (r->size > pool.Capacity(i) || r->size > pool.frameLimit))
        std::abort();
    }
    if (pool.PoolBufferBytes() > uint64_t{pool.RecordCount()} * std::max<uint64_t>(pool.frameLimit, 1)) std::abort();
  });
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  ++data;
  --size;
  CSocketImageEngine engine{CSocketImageEngine::NoSockets{}};
  engine.OpenChannel(kA, 0, 3);
  engine.OpenChannel(kB, 0, 2);
  // As a connection and AcquisitionStart set them from the camera's PayloadSize.
  const auto declare = [&](uint32_t channel, uint32_t payloadSize) {
    engine.SetFrameSizeLimit(channel, FrameSizeLimitFor(payloadSize, 0));
    engine.SetPayloadSize(channel, payloadSize);
  };
  declare(kB, 4096);
  std::vector<std::vector<uint8_t>> user;
  if (mode & 1) {
    engine.ResetImageQueue(kA);
    engine.InitImageQueue(kA, 3, false);
    for (size_t i = 0; i < 3; ++i) {
      user.emplace_back(kUserBytes / (i + 1) + kGuard, 0x5A);
      engine.AddToUserImageQueue(kA, user.back().data(), static_cast<uint32_t>(kUserBytes / (i + 1)));
    }
  }
  if (mode & 2) declare(kA, 2048);
  std::vector<GvspDatagram> run;
  size_t at = 0, n = 0;
  while (at + 2 <= size) {
    const size_t length = std::min<size_t>(data[at] << 8 | data[at + 1], size - at - 2);
    run.push_back({(n++ & 3) == 3 ? kB : kA, data + at + 2, length});
    at += 2 + length;
    if (run.size() == 70 || at + 2 > size) {
      engine.InjectDatagrams(run);
      run.clear();
      for (uint32_t channel : {kA, kB}) {
        FrameRecord* record = nullptr;
        if (engine.GetImageInfo(channel, &record)) {
          volatile uint8_t sum = 0;
          for (uint32_t i = 0; i < record->size; ++i) sum = sum + record->Data()[i];
          if (mode & 4) engine.HoldImage(channel, record);
          else engine.PopImage(channel, record);
        }
        Check(engine, channel);
      }
    }
  }
  for (size_t i = 0; i < user.size(); ++i)
    for (size_t g = kUserBytes / (i + 1); g < user[i].size(); ++g)
      if (user[i][g] != 0x5A) std::abort();
  return 0;
}
