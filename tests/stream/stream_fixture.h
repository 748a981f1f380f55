// A socket-free stream engine with one open channel, fed with datagrams of the test camera's
// frame builder; frames are read back as the application would.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <vector>

#include "acquisition/socket_image_engine.h"
#include "support/camera/gvsp_sender.h"

namespace lmvx::streamtest {

inline constexpr uint32_t kCamera = 0xA9FE0102;  // 169.254.1.2
inline constexpr uint32_t kOtherCamera = 0xA9FE0202;
inline constexpr uint32_t kMono8 = 0x01080001;

inline uint32_t Feed(CSocketImageEngine& engine, const std::vector<test::Datagram>& datagrams,
                     uint32_t source = kCamera) {
  std::vector<GvspDatagram> in;
  for (const auto& d : datagrams) in.push_back({source, d.data(), d.size()});
  return engine.InjectDatagrams(in);
}

// The frame's bytes as a receiver must show them: the packets in `lost` zeroed.
inline std::vector<uint8_t> WithHoles(const test::GvspImage& image, size_t payloadBytes,
                                      const std::vector<uint32_t>& lost) {
  std::vector<uint8_t> bytes = image.data;
  for (uint32_t id : lost) {
    const size_t at = payloadBytes * (id - 1);
    std::fill(bytes.begin() + static_cast<long>(at),
              bytes.begin() + static_cast<long>(std::min(bytes.size(), at + payloadBytes)), 0);
  }
  return bytes;
}

// Takes the oldest frame, checks nothing, pops it; empty record when none.
struct Taken {
  bool got = false;
  FrameRecord record{};
  std::vector<uint8_t> bytes;
};
inline Taken TakeFrame(IImageEngine& engine, uint32_t channel = kCamera) {
  Taken taken;
  FrameRecord* record = nullptr;
  if (!engine.GetImageInfo(channel, &record)) return taken;
  taken.got = true;
  taken.record = *record;
  taken.bytes.assign(record->Data(), record->Data() + record->size);
  EXPECT_TRUE(engine.PopImage(channel, record));
  return taken;
}

}  // namespace lmvx::streamtest
